# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix), and runs
# what it builds under Wine (wine64) when Wine is installed:
#   cmake -S . -B build/mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix threads variant: the win32 one has no std::thread in GCC 12.
set(HALVET_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HALVET_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVET_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HALVET_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HALVET_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A project that looks for packages it installed elsewhere itself may say BOTH.
if(NOT DEFINED CMAKE_FIND_ROOT_PATH_MODE_PACKAGE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()

# The runtime DLLs of MinGW are not on Wine's path: link them in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian puts wine64 outside PATH unless the wine package is installed too. Wine keeps its Windows
# folder (a prefix) in the build tree, prints nothing of its own, and asks for no display. It turns
# Windows' UTF-16 file names into Linux ones in the code page of its locale, which without one (LANG
# unset, as on build machines) is ASCII and cannot hold a Japanese name: the programs run under
# C.UTF-8, which every glibc has, whatever the caller's locale. wine-run.sh starts a program again
# when Wine failed to start it, and only then.
find_program(HALVET_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(HALVET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env LC_ALL=C.UTF-8 WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      DISPLAY= WAYLAND_DISPLAY= bash ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${HALVET_WINE})
endif()
