# Script mode: install (or, given PREFIX, take what is installed there), then build and run the
# consumer two ways.

include(${CMAKE_CURRENT_LIST_DIR}/../support/run-helpers.cmake)

# On Windows the consumer's puts writes a CR LF.
function(expect_greeting program)
  run(${EMULATOR} ${program} ${WORK_DIR}/consumer.ini)
  string(REPLACE "\r\n" "\n" LAST_OUTPUT "${LAST_OUTPUT}")
  if(NOT LAST_OUTPUT STREQUAL "hello\n")
    message(FATAL_ERROR "${program} printed '${LAST_OUTPUT}', expected 'hello'")
  endif()
endfunction()

if(PREFIX)
  file(REMOVE_RECURSE ${WORK_DIR})
  set(prefix ${PREFIX})
else()
  install_fresh(${HALVET_BINARY_DIR} ${WORK_DIR})
  set(prefix ${WORK_DIR}/prefix)
endif()

string(REPLACE ";" " " flags "${CONSUMER_FLAGS}")
set(toolchain)
if(TOOLCHAIN_FILE)
  # The prefix lies outside the cross compiler's root, where packages are looked for by default.
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH)
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR} ${toolchain}
    -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
expect_greeting(${WORK_DIR}/build/consumer${EXE_SUFFIX})

find_program(PKG_CONFIG pkg-config)
if(NOT CXX_COMPILER)
  find_program(CXX_COMPILER NAMES c++ g++ clang++)
endif()
if(PKG_CONFIG AND CXX_COMPILER)
  file(GLOB_RECURSE pc_file ${prefix}/*/halvet.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run(${PKG_CONFIG} --cflags --libs halvet)
  # The consumer chooses its standard; a -std here could lower a later one.
  if(LAST_OUTPUT MATCHES "-std=")
    message(FATAL_ERROR "halvet.pc sets the language standard: ${LAST_OUTPUT}")
  endif()
  separate_arguments(pc_flags UNIX_COMMAND "${LAST_OUTPUT}")
  run(${CXX_COMPILER} -std=c++23 ${CONSUMER_FLAGS} ${CONSUMER_SOURCE_DIR}/main.cpp ${pc_flags}
      -o ${WORK_DIR}/consumer-pc${EXE_SUFFIX})
  expect_greeting(${WORK_DIR}/consumer-pc${EXE_SUFFIX})
else()
  message(FATAL_ERROR "pkg-config or a C++ compiler is missing")
endif()
