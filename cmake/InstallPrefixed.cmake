# Run by `cmake --install` and cpack, after Packaging.cmake's install(CODE) set the NUV_ values.
# Writes what depends on the prefix of this install: the launcher, the configuration folder's
# files, and the compressed manual page and changelog.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(nuv_sysconf /etc)
else()
  set(nuv_sysconf "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(nuv_executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)

set(NUV_PROGRAM_DIR "${CMAKE_INSTALL_PREFIX}/lib/${NUV_PACKAGE_NAME}")
# The launcher links the programs' own settings; the service's folder is root's alone.
set(NUV_DEPLOYMENT_DIR "${nuv_sysconf}/xdg/${NUV_PACKAGE_NAME}")
set(NUV_SERVICE_CONFIG_DIR "${nuv_sysconf}/${NUV_PACKAGE_NAME}")
configure_file("${NUV_PACKAGING_DIR}/nuvclient.in" "${NUV_STAGING_DIR}/bin/nuvclient" @ONLY)
file(INSTALL "${NUV_STAGING_DIR}/bin/nuvclient" DESTINATION "${CMAKE_INSTALL_PREFIX}/bin"
     FILE_PERMISSIONS ${nuv_executable})

# Modes as octal digits, so the list of files can say which one is root's alone.
set(nuv_mode_0600 OWNER_READ OWNER_WRITE)
set(nuv_mode_0644 OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(entry IN LISTS NUV_SYSCONF_FILES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 source)
  list(GET parts 1 folder)
  list(GET parts 2 mode)
  if(NOT DEFINED nuv_mode_${mode})
    message(FATAL_ERROR "${source}: no mode ${mode} for a configuration file")
  endif()
  file(INSTALL "${source}" DESTINATION "${nuv_sysconf}/${folder}" FILE_PERMISSIONS ${nuv_mode_${mode}})
endforeach()

# gzip -n: no name or time stamp, so the same sources give the same package.
function(nuv_gzip source target)
  execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
endfunction()
configure_file("${NUV_PACKAGING_DIR}/debian/changelog.in" "${NUV_STAGING_DIR}/changelog.Debian" @ONLY)
nuv_gzip("${NUV_STAGING_DIR}/changelog.Debian" "${NUV_STAGING_DIR}/changelog.Debian.gz")
nuv_gzip("${NUV_PACKAGING_DIR}/nuvclient.1" "${NUV_STAGING_DIR}/nuvclient.1.gz")
file(INSTALL "${NUV_STAGING_DIR}/nuvclient.1.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1")
file(INSTALL "${NUV_STAGING_DIR}/changelog.Debian.gz" "${NUV_PACKAGING_DIR}/debian/copyright"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/share/doc/${NUV_PACKAGE_NAME}")
