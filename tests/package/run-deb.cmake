# Script mode: builds Debian's packages as a Debian user gets them (a build for the prefix /usr, with
# Debian's hardening flags, then cpack -G DEB), unpacks them into a scratch root with dpkg-deb, and
# checks what they hold there: the files in Debian's places, stripped programs, the dependencies
# that dpkg-shlibdeps found, the tool runs, the manual page has no warning and names every command
# and option, the completion completes, the consumer builds against libhalvet-dev's files, the
# Python module imports (when the build has one), the Ansible collection is found and runs, and
# lintian reports no error.

include(${CMAKE_CURRENT_LIST_DIR}/../support/run-helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)

# Debian's flags for a package: hardening on, no debug information (the packages hold none).
set(flags "")
set(link_flags "")
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
  foreach(kind CPPFLAGS CXXFLAGS)
    run(${DPKG_BUILDFLAGS} --get ${kind})
    string(STRIP "${LAST_OUTPUT}" got)
    string(APPEND flags " ${got}")
  endforeach()
  string(REGEX REPLACE "(^| )-g( |$)" " " flags "${flags}")
  run(${DPKG_BUILDFLAGS} --get LDFLAGS)
  string(STRIP "${LAST_OUTPUT}" link_flags)
endif()
run(${CMAKE_COMMAND} -S ${HALVET_SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${link_flags}" "-DCMAKE_MODULE_LINKER_FLAGS=${link_flags}"
    -DHALVET_BUILD_TESTS=OFF -DHALVET_BUILD_DEMO=OFF
    # Debian links its programs with the shared C library, whose security updates then reach them.
    -DHALVET_STATIC_TOOL=OFF)
run(${CMAKE_COMMAND} --build ${build})
run(${CMAKE_COMMAND} -E chdir ${build} cpack -G DEB -B ${WORK_DIR}/deb)

# One package for each component; python3-halvet when the build installs the Python module.
set(expected halvet libhalvet-dev ansible-halvet-ini)
file(GLOB_RECURSE install_scripts ${build}/cmake_install.cmake)
set(with_python FALSE)
foreach(script ${install_scripts})
  file(STRINGS ${script} python_rules REGEX "CMAKE_INSTALL_COMPONENT STREQUAL \"python\"")
  if(python_rules)
    set(with_python TRUE)
  endif()
endforeach()
if(with_python)
  list(APPEND expected python3-halvet)
endif()
file(GLOB debs ${WORK_DIR}/deb/*.deb)
list(LENGTH debs count)
list(LENGTH expected expected_count)
if(NOT count EQUAL expected_count)
  message(FATAL_ERROR "cpack made ${count} packages, not the ${expected_count} of ${expected}: ${debs}")
endif()

set(root ${WORK_DIR}/root)
foreach(package ${expected})
  file(GLOB deb ${WORK_DIR}/deb/${package}_${EXPECTED_VERSION}-1_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "no package ${package}_${EXPECTED_VERSION}-1 among ${debs}")
  endif()
  set(deb_${package} ${deb})
  run(dpkg-deb -x ${deb} ${root})
  foreach(file copyright changelog.Debian.gz)
    if(NOT EXISTS ${root}/usr/share/doc/${package}/${file})
      message(FATAL_ERROR "${package} holds no /usr/share/doc/${package}/${file}")
    endif()
  endforeach()
endforeach()

set(lib usr/lib/${MULTIARCH})
foreach(file usr/bin/halvet usr/share/man/man1/halvet.1.gz
             usr/share/bash-completion/completions/halvet usr/include/halvet/halvet.hpp
             ${lib}/libhalvet.a ${lib}/cmake/Halvet/HalvetConfig.cmake ${lib}/pkgconfig/halvet.pc
             usr/share/ansible/collections/ansible_collections/halvet/ini/plugins/modules/ini_file.py)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the packages hold no ${file}")
  endif()
endforeach()

# Stripped, and the C library among the tool's dependencies as dpkg-shlibdeps writes it.
run(file ${root}/usr/bin/halvet)
if(NOT LAST_OUTPUT MATCHES ", stripped")
  message(FATAL_ERROR "the packaged halvet is not stripped: ${LAST_OUTPUT}")
endif()
run(dpkg-deb -f ${deb_halvet} Depends)
if(NOT LAST_OUTPUT MATCHES "libc6 \\(>= [0-9.]+\\)")
  message(FATAL_ERROR "halvet depends on '${LAST_OUTPUT}', not on the C library by dpkg-shlibdeps")
endif()
run(dpkg-deb -f ${deb_ansible-halvet-ini} Depends Architecture)
if(NOT LAST_OUTPUT MATCHES "halvet \\(= ${EXPECTED_VERSION}-1\\)" OR NOT LAST_OUTPUT MATCHES "all")
  message(FATAL_ERROR "ansible-halvet-ini's fields: ${LAST_OUTPUT}")
endif()

# The packaged tool, from the scratch root.
set(tool ${root}/usr/bin/halvet)
run(${tool} --version)
if(NOT LAST_OUTPUT STREQUAL "halvet ${EXPECTED_VERSION}\n")
  message(FATAL_ERROR "packaged halvet --version printed '${LAST_OUTPUT}'")
endif()
run(${tool} ${WORK_DIR}/packaged.ini set app greeting hello place world)
file(READ ${WORK_DIR}/packaged.ini saved)
if(NOT saved STREQUAL "[app]\ngreeting=hello\nplace=world\n")
  message(FATAL_ERROR "packaged halvet saved '${saved}'")
endif()
run(${tool} --format=json ${WORK_DIR}/packaged.ini list)
if(NOT LAST_OUTPUT STREQUAL "[{\"section\": \"app\", \"keys\": [[\"greeting\", \"hello\"], [\"place\", \"world\"]]}]\n")
  message(FATAL_ERROR "packaged halvet list printed '${LAST_OUTPUT}'")
endif()

# The manual, gzipped as Debian's are: no warning from man, and every command and option of the
# help in it.
set(manual ${root}/usr/share/man/man1/halvet.1.gz)
execute_process(COMMAND man --warnings -E UTF-8 -l ${manual}
                RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man --warnings -l halvet.1.gz (${status}):\n${warnings}")
endif()
if(NOT page MATCHES "halvet ${EXPECTED_VERSION}")
  message(FATAL_ERROR "the manual does not name version ${EXPECTED_VERSION}")
endif()
# man hyphenates and adjusts; the words are looked for in the unfilled source.
run(gzip -dc ${manual})
string(REPLACE "\\-" "-" source "${LAST_OUTPUT}")
run(${tool} --help)
string(REGEX MATCHALL "\n  halvet FILE [a-z-]+|\n  (-h, )?--[a-z-]+" shown "${LAST_OUTPUT}")
foreach(item ${shown})
  string(REGEX REPLACE "^\n  (halvet FILE |-h, )?" "" name "${item}")
  string(REGEX MATCH "\n\\.TP\n\\.(B|BR|BI) ([^\n]* )?${name}( |\n|=)" found "${source}")
  if(NOT found)
    message(FATAL_ERROR "the manual has no entry for ${name}")
  endif()
endforeach()

run(bash ${COMPLETION_TEST} ${root}/usr/share/bash-completion/completions/halvet ${root}/usr/bin)

# The consumer, against libhalvet-dev's library, headers, CMake package and pkg-config file.
run(${CMAKE_COMMAND} -DPREFIX=${root}/usr -DWORK_DIR=${WORK_DIR}/consumer
    -DCONSUMER_SOURCE_DIR=${CONSUMER_SOURCE_DIR} -DGENERATOR=${GENERATOR}
    -DCXX_COMPILER=${CXX_COMPILER} -P ${CMAKE_CURRENT_LIST_DIR}/run-consumer.cmake)

# The Python module, from python3-halvet's files, by Debian's python3.
if(with_python)
  file(GLOB module_files ${root}/usr/lib/python3*/*-packages/halvet/__init__.py)
  if(NOT module_files)
    message(FATAL_ERROR "python3-halvet holds no halvet/__init__.py under /usr/lib/python3")
  endif()
  list(GET module_files 0 module_file)
  string(REGEX REPLACE "(/dist-packages|/site-packages)/.*" "\\1" module_dir "${module_file}")
  run(${CMAKE_COMMAND} -E env PYTHONPATH=${module_dir} /usr/bin/python3 -c
      "print(__import__('halvet').__file__, end='')")
  if(NOT LAST_OUTPUT MATCHES "^${root}/")
    message(FATAL_ERROR "import halvet found '${LAST_OUTPUT}', not python3-halvet's module")
  endif()
else()
  message(STATUS "the build has no Python module: no python3-halvet to try")
endif()

# The collection, where the package puts it: ansible-doc shows it, and a task runs the packaged
# tool.
find_program(ANSIBLE ansible)
if(ANSIBLE)
  set(ansible_env ${CMAKE_COMMAND} -E env
      ANSIBLE_COLLECTIONS_PATH=${root}/usr/share/ansible/collections
      ANSIBLE_LOCAL_TEMP=${WORK_DIR}/ansible-tmp ANSIBLE_REMOTE_TEMP=${WORK_DIR}/ansible-tmp
      HOME=${WORK_DIR} ANSIBLE_NOCOLOR=1 PYTHONDONTWRITEBYTECODE=1
      "PATH=${root}/usr/bin:$ENV{PATH}")
  run(${ansible_env} ansible-doc halvet.ini.ini_file)
  if(NOT LAST_OUTPUT MATCHES "modify_inactive_option")
    message(FATAL_ERROR "ansible-doc halvet.ini.ini_file showed:\n${LAST_OUTPUT}")
  endif()
  run(${ansible_env} ${ANSIBLE} -i localhost, -c local localhost
      -e ansible_python_interpreter=/usr/bin/python3 -m halvet.ini.ini_file
      -a "path=${WORK_DIR}/packaged.ini section=app option=greeting value=ansible")
  file(READ ${WORK_DIR}/packaged.ini saved)
  if(NOT saved STREQUAL "[app]\ngreeting=ansible\nplace=world\n")
    message(FATAL_ERROR "the packaged module saved '${saved}'")
  endif()
else()
  message(STATUS "no ansible (Debian's ansible-core): the packaged collection is not run")
endif()

# lintian: no error. The warnings left are listed in docs/packaging.md.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is missing (scripts/common.sh's HALVET_TEST_PACKAGES install it)")
endif()
execute_process(COMMAND ${LINTIAN} --display-level ">=warning" ${debs}
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err)
message(STATUS "lintian (${status}):\n${report}")
if(report MATCHES "(^|\n)E: " OR NOT status MATCHES "^[01]$")
  message(FATAL_ERROR "lintian found errors (${status}):\n${report}${err}")
endif()
