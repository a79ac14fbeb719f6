# `make package`: one Debian package, vardex_<version>_<arch>.deb, with the
# library, header, CMake and pkg-config files, tools and docs. Its dependencies
# come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vardex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the vardex developers")
set(CPACK_PACKAGE_CONTACT "the vardex developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client library and tools for the network SPI flash programmer")
set(CPACK_PACKAGE_DESCRIPTION "libvardex talks to an SPI flash programmer on TCP port 9002: erase, program,
read back and verify the flash, move files, drive GPIO pins and control outputs.
Includes the vardex command-line tool, the vardex-sim simulated programmer, the
C header, CMake and pkg-config files and a Wireshark dissector. Licence: MIT.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Install with DESTDIR so that install-time files (vardex.pc) see the real prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
