# For test scripts run with cmake -P: run a command or fail with what it printed, and install the
# project's build into a fresh prefix.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# Empties work_dir and installs the build at binary_dir into work_dir/prefix.
function(install_fresh binary_dir work_dir)
  file(REMOVE_RECURSE ${work_dir})
  run(${CMAKE_COMMAND} --install ${binary_dir} --prefix ${work_dir}/prefix)
endfunction()
