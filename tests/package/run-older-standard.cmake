# A consumer built as C++17 is told once, by the public header, that Halvet needs C++20, and hears
# of no line inside Halvet's headers beyond that one.
execute_process(COMMAND ${CXX_COMPILER} -std=c++17 -fsyntax-only -I${INCLUDE_DIR} -x c++ -
                INPUT_FILE ${CONSUMER}
                RESULT_VARIABLE status
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "a C++17 build of the consumer compiled")
endif()
if(NOT err MATCHES "Halvet needs C\\+\\+20 or later")
  message(FATAL_ERROR "no word of C++20 in what the compiler said:\n${err}")
endif()
# Every diagnostic that points into the headers is the one #error.
string(REGEX MATCHALL "halvet/[^:\n]*:[0-9]+:[0-9]+: [a-z ]*error[^\n]*" inside "${err}")
list(LENGTH inside count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${count} errors inside Halvet's headers, not one:\n${err}")
endif()
