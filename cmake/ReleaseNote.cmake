# Every program carries its own name and release version in an ELF note (owner "NUV", type 1),
# so that the publisher's signature over the whole file also covers which program it is and
# which release: the updater refuses a signed program served under another name, or one that
# is not newer than the installed program. The description is the name, a NUL, the version, a
# NUL, then NULs up to 64 bytes; the symbol nuv_release_note marks the note's start.
function(nuv_release_note target program_name)
  string(LENGTH "${program_name}${NUV_CLIENT_VERSION}" used)
  if(used GREATER 62)
    message(FATAL_ERROR "Name and version of ${target} do not fit their release note")
  endif()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/release_note_${target}.cpp")
  file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT [[
// Written by the build: the program's release note. A section of type note, so the linker
// keeps it without any reference and strip leaves it in place.
asm(".pushsection .note.nuv.release,\"a\",@note\n"
    ".balign 4\n"
    ".globl nuv_release_note\n"
    ".hidden nuv_release_note\n"
    "nuv_release_note:\n"
    ".long 4\n"
    ".long 64\n"
    ".long 1\n"
    ".asciz \"NUV\"\n"
    "1:\n"
    ".asciz \"@program_name@\"\n"
    ".asciz \"@NUV_CLIENT_VERSION@\"\n"
    ".fill 64 - (. - 1b), 1, 0\n"
    ".popsection\n");
]])
  target_sources(${target} PRIVATE "${source}")
endfunction()
