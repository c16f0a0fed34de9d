# cpack -G DEB in a build folder configured with -DCMAKE_INSTALL_PREFIX=/usr makes Debian's packages,
# one for each install component:
#   halvet              tool     the tool, its manual page and bash completion
#   libhalvet-dev       dev      the static library (in the multiarch folder), headers, CMake package,
#                                pkg-config file
#   python3-halvet      python   the Python module, when the build has one
#   ansible-halvet-ini  ansible  the Ansible collection halvet.ini, where Ansible looks
# Included after every folder's install rules, so that it sees every component.

include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME halvet)
set(CPACK_PACKAGE_VENDOR "The Halvet developers")
set(CPACK_PACKAGE_CONTACT "The Halvet developers <halvet@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(HALVET_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
# dpkg-shlibdeps finds what the programs need (the tool links the C++ runtime statically, which
# leaves the C library).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME halvet)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libhalvet-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE_IS_MULTI_ARCH_SAME ON)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-halvet)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS python3)
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_NAME ansible-halvet-ini)
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_ARCHITECTURE all)
# The module runs the tool on the managed host; Ansible itself is needed where playbooks start.
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_DEPENDS "halvet (= ${HALVET_DEB_VERSION}), ansible-core | ansible")

# The first line of each is the package's summary; the lines are kept under 80 columns, since
# cpack does not fold them.
string(CONCAT CPACK_COMPONENT_TOOL_DESCRIPTION
       "tool that edits settings files keeping every other byte\n"
       "halvet reads, queries and edits INI-style settings files from the shell,\n"
       "changing only the lines it edits: every comment, blank line, line end and\n"
       "byte-order mark stays. Each edit is all or nothing, under a lock on the file.")
string(CONCAT CPACK_COMPONENT_DEV_DESCRIPTION
       "C++20 library that edits settings files keeping every other byte\n"
       "The class Halvet loads an INI-style settings file, answers questions, edits\n"
       "it and writes it back with every comment and blank line kept, never leaving\n"
       "a damaged file. This package holds the static library, its headers, its\n"
       "CMake package and its pkg-config file.")
string(CONCAT CPACK_COMPONENT_PYTHON_DESCRIPTION
       "Python module that edits settings files keeping every other byte\n"
       "The module halvet opens an INI-style settings file under its lock, edits it\n"
       "in Python's way and saves it with every comment, blank line and line end\n"
       "kept.")
string(CONCAT CPACK_COMPONENT_ANSIBLE_DESCRIPTION
       "Ansible collection halvet.ini: ini_file keeping every other byte\n"
       "The module halvet.ini.ini_file takes the options of community.general's\n"
       "ini_file and edits the file through the halvet tool on the managed host:\n"
       "only the lines a task edits change, the file is locked while it is edited,\n"
       "and a task that changes nothing writes nothing.")

# Debian's policy: each package's folder under /usr/share/doc holds its copyright and changelog.
find_program(HALVET_GZIP gzip)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
               ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
if(HALVET_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
                     COMMAND ${HALVET_GZIP} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog.Debian
                     DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian VERBATIM)
  add_custom_target(halvet-deb-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
endif()
get_cmake_property(HALVET_COMPONENTS COMPONENTS)
foreach(component tool dev python ansible)
  if(component IN_LIST HALVET_COMPONENTS)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    if(HALVET_GZIP)
      install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
              DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    endif()
  endif()
endforeach()
# Only the packages named above; a component of another name would make a package nobody meant.
set(CPACK_COMPONENTS_ALL)
foreach(component tool dev python ansible)
  if(component IN_LIST HALVET_COMPONENTS)
    list(APPEND CPACK_COMPONENTS_ALL ${component})
  endif()
endforeach()
include(CPack)
