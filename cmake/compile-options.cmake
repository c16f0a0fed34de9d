# Warnings for the project's own targets, and the sanitizers for every target that a sanitized build
# compiles. Debian's test framework comes prebuilt and is linked as it is, without them.

function(halvet_warnings target)
  if(MSVC)
    # The sources are UTF-8 (the window's Japanese texts); MSVC would read them in the ANSI code page.
    target_compile_options(${target} PRIVATE /W4 /utf-8 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  endif()
  if(WIN32)
    # <windows.h> without its min and max macros and its rarely used parts.
    target_compile_definitions(${target} PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
  endif()
endfunction()

if(HALVET_SANITIZE)
  if(MSVC)
    set(HALVET_SANITIZER_FLAGS /fsanitize=address)
  else()
    set(HALVET_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                               -fno-omit-frame-pointer)
  endif()
  add_compile_options(${HALVET_SANITIZER_FLAGS})
  if(NOT MSVC)  # cl passes the option on to its linker itself
    add_link_options(${HALVET_SANITIZER_FLAGS})
  endif()
endif()
