# `cpack -G DEB` in the build directory: a Debian package of what `cmake --install`
# puts in place (cmake/install_layout.cmake), installed under /usr, its dependencies
# found by dpkg-shlibdeps from the libraries the programs link. scripts/check_deb.sh
# builds it with the distribution's hardening flags.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chorix-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Chorix")
set(CPACK_PACKAGE_CONTACT "${CHORIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for the Chorix song-text database: importer, upgrader, reader")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tabimprt converts OLGA tablature archives (a ZIP of ZIPs) into Chorix
import archives; chorix-upgrade brings an old Chorix song database up to
version 1.3; chorixdb checks, lists and exports a database without changing
it. The command interpreter and archivers that tabimprt runs (doscmd, pkunzip
and pkzip) are in /usr/libexec/chorix-tools.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
