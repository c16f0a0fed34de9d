# cpack -G DEB in the build folder makes a Debian package of everything the install rules install:
# the tool, its manual page and bash completion, the library, its headers, its CMake package and
# its pkg-config file.

set(CPACK_PACKAGE_NAME halvet)
set(CPACK_PACKAGE_VENDOR "The Halvet developers")
set(CPACK_PACKAGE_CONTACT "The Halvet developers <halvet@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "settings files kept byte for byte: a C++ class and a tool")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Halvet reads, queries and edits INI-style settings files, keeping every comment, blank "
       "line and line end. The package holds the command-line tool halvet with its manual page "
       "and bash completion, and the C++20 library with its headers, CMake package and "
       "pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The tool links the C++ runtime statically; dpkg-shlibdeps finds what is left (the C library).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
