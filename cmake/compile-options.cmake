# Warnings for the project's own targets, and the sanitizers for every target that a sanitized build
# compiles. Debian's test framework comes prebuilt and is linked as it is, without them.

function(halvet_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

if(HALVET_SANITIZE)
  set(HALVET_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                             -fno-omit-frame-pointer)
  add_compile_options(${HALVET_SANITIZER_FLAGS})
  add_link_options(${HALVET_SANITIZER_FLAGS})
endif()
