# Read by cpack for each package it builds. A package of a Debug or Asan build would ship
# programs without the hardening flags (or with the sanitizers), so it is refused.
if(NOT CPACK_NUV_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  message(FATAL_ERROR "Packages are built from a Release or RelWithDebInfo build, "
                      "not from \"${CPACK_NUV_BUILD_TYPE}\".")
endif()
