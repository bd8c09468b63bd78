# Install rules (`cmake --install`) and the Debian package (`cpack -G DEB` in an optimised build).
#
# Layout below the prefix (/usr in the package):
#   bin/nuvclient                      the launcher: fills the user's install folder, runs its NuvClient
#   lib/nuvclient/                     NuvClient, NuvUpdate, devcon, devcon64, and nuvclient-tunneld,
#                                      the tunnel service that holds every network right
#   lib/systemd/system/                nuvclient-tunneld.socket (root and the group nuvclient may
#                                      open it) and nuvclient-tunneld.service, which it starts
#   lib/sysusers.d/nuvclient.conf      the system group nuvclient
#   share/applications/nuvclient.desktop, share/icons/hicolor/<n>x<n>/apps/nuvclient.png
#   share/man/man1/nuvclient.1.gz, share/doc/nuvclient/copyright, changelog.Debian.gz
#   share/lintian/overrides/nuvclient  the two lintian warnings the package overrides, with reasons
# and in the configuration folder (/etc for the prefix /usr, else <prefix>/etc), conffiles:
#   nuvclient/deploy.ini               the tunnel service's settings, root's alone (0600): it
#                                      holds the L2TP key; OpenVPN's files go beside it
#   xdg/nuvclient/deploy.ini           the programs' own settings, readable by all; the launcher
#                                      links the files of this folder into each install folder
# No file of the package carries a capability, setuid or setgid bit.
include(GNUInstallDirs)

set(NUV_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(NUV_PACKAGE_NAME nuvclient)
set(NUV_DEB_MAINTAINER "NuvClient maintainers <nuvclient@nuvzone.example>")
# 2: the tunnel service replaces the capability copies of openvpn and pptp.
set(NUV_DEB_RELEASE 2)

set(nuv_programs NuvClient devcon devcon64 nuvclient-tunneld)
if(TARGET NuvUpdate)
  list(APPEND nuv_programs NuvUpdate)
endif()
install(TARGETS ${nuv_programs} RUNTIME DESTINATION lib/${NUV_PACKAGE_NAME})

install(FILES "${NUV_PACKAGING_DIR}/nuvclient.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 128 256)
  install(FILES "${NUV_PACKAGING_DIR}/icons/${size}/nuvclient.png"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Files of the configuration folder, as "source|folder below it|mode". They are conffiles of the
# package, so dpkg keeps an administrator's changes over upgrades.
set(NUV_SYSCONF_FILES "${NUV_PACKAGING_DIR}/tunneld/deploy.ini|${NUV_PACKAGE_NAME}|0600"
                      "${NUV_PACKAGING_DIR}/deploy.ini|xdg/${NUV_PACKAGE_NAME}|0644")

# ---- the tunnel service: started by its socket, for root and the group nuvclient
# The service unit names /usr/lib/nuvclient/nuvclient-tunneld: the units are the package's, whose
# prefix is /usr.
install(FILES "${NUV_PACKAGING_DIR}/systemd/nuvclient-tunneld.service"
              "${NUV_PACKAGING_DIR}/systemd/nuvclient-tunneld.socket"
        DESTINATION lib/systemd/system)
install(FILES "${NUV_PACKAGING_DIR}/sysusers/nuvclient.conf" DESTINATION lib/sysusers.d)
install(FILES "${NUV_PACKAGING_DIR}/debian/lintian-overrides"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${NUV_PACKAGE_NAME})

# What depends on the prefix chosen at install time (cmake --install --prefix, or /usr for the
# package) is written by a script at install time: the launcher names the programs' folder and
# the configuration folder, which is /etc for /usr.
set(NUV_DEB_VERSION "${PROJECT_VERSION}-${NUV_DEB_RELEASE}")
install(CODE "
  set(NUV_PACKAGING_DIR \"${NUV_PACKAGING_DIR}\")
  set(NUV_STAGING_DIR \"${PROJECT_BINARY_DIR}/packaging\")
  set(NUV_PACKAGE_NAME \"${NUV_PACKAGE_NAME}\")
  set(NUV_SYSCONF_FILES \"${NUV_SYSCONF_FILES}\")
  set(NUV_DEB_VERSION \"${NUV_DEB_VERSION}\")
  set(NUV_DEB_MAINTAINER \"${NUV_DEB_MAINTAINER}\")
")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallPrefixed.cmake")

# ---- the Debian package
set(nuv_conffiles "")
foreach(entry IN LISTS NUV_SYSCONF_FILES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 source)
  list(GET parts 1 folder)
  get_filename_component(name "${source}" NAME)
  string(APPEND nuv_conffiles "/etc/${folder}/${name}\n")
endforeach()
file(WRITE "${PROJECT_BINARY_DIR}/packaging/conffiles" "${nuv_conffiles}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${NUV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${NUV_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client of the 누브존 IP-change service")
# The long description, in lines under 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "NuvClient logs a subscriber of the 누브존 service in, brings up the
service's tunnel (OpenVPN, PPTP or L2TP) and switches the PC's public IP
address among the addresses of the account. NuvUpdate keeps it up to date.
Each user runs the programs from an own install folder under
~/.local/share/nuvclient, which the menu entry fills on the first start.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NUV_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps. The tunnel service runs openvpn, and nft for the leak
# guard; xdg-utils opens pages and the log; the web API trusts the system's certificate store;
# every text is Korean and needs a font with Hangul.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "openvpn, nftables, xdg-utils, ca-certificates, fonts-nanum | fonts-noto-cjk")
# PPTP and L2TP (with IPsec) tunnels.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ppp, pptp-linux, xl2tpd, charon-systemd")
# A Secret Service keeps the saved password. Any one will do (desktops bring their own), and
# without one the password stays in the vault file, so it is only suggested; libsecret itself
# comes from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
# postinst makes the group and starts the service's socket, prerm stops them, postrm forgets
# them; preinst, postinst and postrm also clear what releases with capability copies left.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${NUV_PACKAGING_DIR}/debian/preinst" "${NUV_PACKAGING_DIR}/debian/postinst"
    "${NUV_PACKAGING_DIR}/debian/prerm" "${NUV_PACKAGING_DIR}/debian/postrm"
    "${PROJECT_BINARY_DIR}/packaging/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Installed with DESTDIR and the prefix /usr, so the install script sees /usr and writes /etc.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only optimised builds carry the hardening flags; the package refuses any other.
set(CPACK_NUV_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/PackageGuard.cmake")
include(CPack)
