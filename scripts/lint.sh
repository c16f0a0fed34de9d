#!/usr/bin/env bash
# Runs clang-format and clang-tidy (with the repository's own configuration) over every C++ source of
# the project: the library, the tool, the window, the tests, the fuzz target and the benchmarks, the
# Windows files against a MinGW build.
# Configures and builds a folder of its own (build/lint, or the one given) for the compile commands
# and the files Qt generates. Fails on any finding and on any file that does not compile.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
halvet_install_packages "${HALVET_BUILD_PACKAGES[@]}" "${HALVET_LINT_PACKAGES[@]}" \
  "${HALVET_BENCH_PACKAGES[@]}" g++-mingw-w64-x86-64-posix

build=${1:-$HALVET_ROOT/build/lint}
# Quiet when they work; when they fail, what the compiler said is the finding.
quietly() {
  local output status=0
  output=$("$@" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    printf '%s\n' "$output" | grep -E -A3 '(error|Error|FAILED)' || printf '%s\n' "$output"
    echo "lint: '$*' failed (status $status)" >&2
    exit 1
  fi
}
quietly cmake -S "$HALVET_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVET_BUILD_TESTS=ON \
  -DHALVET_BUILD_BENCH=ON
quietly cmake --build "$build" -j "$HALVET_JOBS"

bash "$HALVET_ROOT/scripts/check-format.sh"
cd "$HALVET_ROOT"
mapfile -t sources < <(find document cli demo tests fuzz bench python -name '*.cpp' ! -name '*_win32*' \
  ! -path '*/win32/*' | sort)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$HALVET_JOBS" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=$?
# The Windows files, with the commands of a MinGW build (configured only: nothing is generated) and
# clang told the target and where MinGW's C++ headers are.
windows_build=$build-windows
quietly cmake -S "$HALVET_ROOT" -B "$windows_build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$HALVET_ROOT/cmake/mingw-w64-x86_64.cmake" -DHALVET_BUILD_DEMO=OFF
mapfile -t windows_sources < <(find document cli tests \( -name '*_win32*.cpp' \
  -o -path '*/win32/*.cpp' \) | sort)
mingw_cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | head -n 1)
printf '%s\n' "${windows_sources[@]}" |
  xargs -P "$HALVET_JOBS" -n 1 clang-tidy -p "$windows_build" --quiet \
    --extra-arg=--target=x86_64-w64-windows-gnu --extra-arg=-isystem"$mingw_cxx" \
    --extra-arg=-isystem"$mingw_cxx/x86_64-w64-mingw32" >>"$log" 2>&1 || status=$?
sources+=("${windows_sources[@]}")
# xargs says 123 when a clang-tidy run failed (a file that does not compile); anything else is its
# own failure.
if [ "$status" -ne 0 ] || grep -qE '(warning|error):' "$log"; then
  grep -E -A3 '(warning|error):' "$log" || cat "$log"
  echo "clang-tidy: findings above (status $status)" >&2
  exit 1
fi
echo "clang-tidy: ${#sources[@]} files clean"
