# Optimised builds (Release, RelWithDebInfo), and so the Debian package, carry Debian's
# hardening: position-independent executables, full RELRO (relro + bind now), the strong stack
# protector, _FORTIFY_SOURCE=2 (which needs the optimiser), stack-clash protection and, on x86,
# control-flow protection. Debug and Asan builds keep their command lines, so their ccache
# entries stay valid.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported(OUTPUT_VARIABLE nuv_pie_output LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "The linker cannot make position-independent executables:\n${nuv_pie_output}")
endif()

set(nuv_optimised "$<CONFIG:Release,RelWithDebInfo>")

# Qt is built with reduced relocations and insists on -fPIC (not -fPIE) in code that includes it;
# PIC objects link into a PIE just as well, so every object is PIC and every program is PIE.
add_compile_options("$<${nuv_optimised}:-fPIC>")
add_link_options("$<$<AND:${nuv_optimised},$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-pie>")

add_compile_options("$<${nuv_optimised}:-fstack-protector-strong>"
                    "$<${nuv_optimised}:-U_FORTIFY_SOURCE>"
                    "$<${nuv_optimised}:-D_FORTIFY_SOURCE=2>")
add_link_options("$<${nuv_optimised}:LINKER:-z,relro,-z,now>")

foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "NUV_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options("$<${nuv_optimised}:${flag}>")
  endif()
endforeach()
