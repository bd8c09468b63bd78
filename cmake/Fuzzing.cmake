# NUV_FUZZ: the libFuzzer build of the fuzz targets (fuzz/), with clang only. Everything is
# compiled with coverage for libFuzzer and with AddressSanitizer and UndefinedBehaviorSanitizer;
# the fuzz targets link libFuzzer's own main. scripts/fuzz.sh configures it.
option(NUV_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(NUV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "NUV_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
# The fuzz build's own build type: optimised for speed, assertions kept.
set(CMAKE_CXX_FLAGS_FUZZ "-O2" CACHE STRING "C++ flags of the Fuzz build type" FORCE)
mark_as_advanced(CMAKE_CXX_FLAGS_FUZZ)
