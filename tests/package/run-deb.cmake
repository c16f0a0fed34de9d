# Script mode: builds the Debian package with cpack, unpacks it into a scratch root with dpkg-deb,
# and checks what it holds there: the tool runs, the manual page has no warning and names every
# command and option, the completion completes, and the consumer builds against the library.

include(${CMAKE_CURRENT_LIST_DIR}/../support/run-helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} -E chdir ${HALVET_BINARY_DIR} cpack -G DEB -B ${WORK_DIR}/deb)
file(GLOB deb ${WORK_DIR}/deb/*.deb)
list(LENGTH deb count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages: ${deb}")
endif()
set(root ${WORK_DIR}/root)
run(dpkg-deb -x ${deb} ${root})

foreach(file usr/bin/halvet usr/share/man/man1/halvet.1 usr/share/bash-completion/completions/halvet
             usr/include/halvet/halvet.hpp usr/lib/libhalvet.a usr/lib/cmake/Halvet/HalvetConfig.cmake
             usr/lib/pkgconfig/halvet.pc)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the package holds no ${file}")
  endif()
endforeach()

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

# The manual: no warning from man, and every command and option of the help in it.
set(manual ${root}/usr/share/man/man1/halvet.1)
execute_process(COMMAND man --warnings -E UTF-8 -l ${manual}
                RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man --warnings -l halvet.1 (${status}):\n${warnings}")
endif()
if(NOT page MATCHES "halvet ${EXPECTED_VERSION}")
  message(FATAL_ERROR "the manual does not name version ${EXPECTED_VERSION}")
endif()
# man hyphenates and adjusts; the words are looked for in the unfilled source.
file(READ ${manual} source)
string(REPLACE "\\-" "-" source "${source}")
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

# The consumer, against the unpacked library, headers, CMake package and pkg-config file.
run(${CMAKE_COMMAND} -DPREFIX=${root}/usr -DWORK_DIR=${WORK_DIR}/consumer
    -DCONSUMER_SOURCE_DIR=${CONSUMER_SOURCE_DIR} -DGENERATOR=${GENERATOR}
    -DCXX_COMPILER=${CXX_COMPILER} -P ${CMAKE_CURRENT_LIST_DIR}/run-consumer.cmake)
