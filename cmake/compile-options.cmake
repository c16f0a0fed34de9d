# Warnings for the project's own targets, and the sanitizers for every target of a sanitized build
# (the test framework included, so that containers crossing into it agree on their layout).

function(halvet_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

if(HALVET_SANITIZE)
  set(HALVET_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                             -fno-omit-frame-pointer)
  add_compile_options(${HALVET_SANITIZER_FLAGS})
  add_link_options(${HALVET_SANITIZER_FLAGS})
endif()
