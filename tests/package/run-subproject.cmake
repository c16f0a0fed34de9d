# Script mode: configure a parent project that adds Halvet with add_subdirectory, build its program,
# install it, and find nothing of Halvet installed.

include(${CMAKE_CURRENT_LIST_DIR}/../support/run-helpers.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${PARENT_SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DHALVET_SOURCE_DIR=${HALVET_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --target parent)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix ${prefix})
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
if(NOT installed STREQUAL "bin/parent")
  message(FATAL_ERROR "installing the parent installed: ${installed}")
endif()
