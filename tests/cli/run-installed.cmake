# Script mode: install into a fresh prefix, then run the installed halvet on a file.

include(${CMAKE_CURRENT_LIST_DIR}/../support/run-helpers.cmake)

install_fresh(${HALVET_BINARY_DIR} ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

set(tool ${prefix}/bin/${TOOL_NAME})
if(NOT EXISTS ${tool})
  message(FATAL_ERROR "${TOOL_NAME} was not installed into ${prefix}/bin")
endif()
set(tool ${EMULATOR} ${tool})
run(${tool} --version)
if(NOT LAST_OUTPUT STREQUAL "halvet ${EXPECTED_VERSION}\n")
  message(FATAL_ERROR "installed halvet --version printed '${LAST_OUTPUT}'")
endif()
run(${tool} ${WORK_DIR}/installed.ini set app greeting hello)
run(${tool} ${WORK_DIR}/installed.ini get app greeting)
if(NOT LAST_OUTPUT STREQUAL "hello\n")
  message(FATAL_ERROR "installed halvet get printed '${LAST_OUTPUT}', expected 'hello'")
endif()
