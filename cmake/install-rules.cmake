# Installs the library, its header, a CMake package (find_package(Halvet), Halvet::halvet) and a
# pkg-config file: the component dev, the package libhalvet-dev.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HALVET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Halvet)

install(TARGETS halvet EXPORT HalvetTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY document/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT HalvetTargets NAMESPACE Halvet:: DESTINATION ${HALVET_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(cmake/HalvetConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/HalvetConfig.cmake
                              INSTALL_DESTINATION ${HALVET_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/HalvetConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/HalvetConfig.cmake ${PROJECT_BINARY_DIR}/HalvetConfigVersion.cmake
        DESTINATION ${HALVET_CMAKE_DIR} COMPONENT dev)

# Relative, so that the installed tree may be moved. No -std flag: the header needs C++20 or later,
# and a consumer building with a later standard must not be lowered to it.
# A static library leaves its system libraries to the program that links it.
set(HALVET_PC_SYSTEM_LIBS " -pthread")
if(WIN32)
  set(HALVET_PC_SYSTEM_LIBS " -pthread -lbcrypt")
endif()
file(RELATIVE_PATH HALVET_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(cmake/halvet.pc.in ${PROJECT_BINARY_DIR}/halvet.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/halvet.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
