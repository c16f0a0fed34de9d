# Every test has a time limit, so that a test that hangs fails within minutes instead of holding
# the run for ctest's 25 (docs/development.md tells how to give one more):
# - a folder that adds tests calls halvet_test_time_limits() once, and at the folder's end each
#   test it added with add_test and no TIMEOUT of its own gets HALVET_TEST_TIMEOUT seconds;
# - a GoogleTest program's tests, which are known only when ctest lists them, are registered with
#   halvet_discover_tests(), which gives them that limit unless its PROPERTIES hold a TIMEOUT.
# A test that needs longer sets its own TIMEOUT, scaled by halvet_time_limit() as the default is.

# The sanitized build runs some three times slower; under Wine every start of a program and every
# lock goes through the one Wine server.
set(HALVET_TEST_TIME_SCALE "" CACHE STRING
    "Factor for the tests' time limits (empty: 3 for the sanitized build and Wine, else 1)")
if(HALVET_TEST_TIME_SCALE)
  set(_halvet_time_scale ${HALVET_TEST_TIME_SCALE})
elseif(HALVET_SANITIZE OR (WIN32 AND CMAKE_CROSSCOMPILING))
  set(_halvet_time_scale 3)
else()
  set(_halvet_time_scale 1)
endif()

# Sets out to a limit of seconds for the normal build, scaled for this one.
function(halvet_time_limit out seconds)
  math(EXPR scaled "${seconds} * ${_halvet_time_scale}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# The longest a test may take unless it says otherwise; the slowest take seconds.
halvet_time_limit(HALVET_TEST_TIMEOUT 120)

# Gives each test that this folder adds with add_test, before or after the call, the default time
# limit unless it sets its own.
function(halvet_test_time_limits)
  get_property(scheduled DIRECTORY PROPERTY HALVET_TIME_LIMITS_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY HALVET_TIME_LIMITS_SCHEDULED TRUE)
    cmake_language(DEFER CALL _halvet_set_time_limits)
  endif()
endfunction()

# gtest_discover_tests(target ...), with the default time limit unless PROPERTIES hold a TIMEOUT.
function(halvet_discover_tests target)
  set(limit "")
  if(NOT "TIMEOUT" IN_LIST ARGN)
    set(limit PROPERTIES TIMEOUT ${HALVET_TEST_TIMEOUT})
  endif()
  gtest_discover_tests(${target} ${limit} ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY HALVET_LIMITED_DISCOVERIES ${target})
  halvet_test_time_limits()
endfunction()

function(_halvet_set_time_limits)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT own)
    if(NOT own)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${HALVET_TEST_TIMEOUT})
    endif()
  endforeach()
  # Each gtest_discover_tests adds one file that ctest runs to list a program's tests.
  get_property(discoveries DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  get_property(limited DIRECTORY PROPERTY HALVET_LIMITED_DISCOVERIES)
  list(LENGTH discoveries all)
  list(LENGTH limited with_limits)
  if(all GREATER with_limits)
    message(WARNING "${CMAKE_CURRENT_SOURCE_DIR}: a GoogleTest program registered with "
                    "gtest_discover_tests has tests without a time limit: register it with "
                    "halvet_discover_tests (cmake/test-time-limits.cmake)")
  endif()
endfunction()
