#!/usr/bin/env bash
# Runs clang-format and clang-tidy (with the repository's own configuration) over every C++ source of
# the project: the library, the tool, the window, the tests, the fuzz target and the benchmarks.
# Configures and builds a folder of its own (build/lint, or the one given) for the compile commands
# and the files Qt generates. Fails on any finding and on any file that does not compile.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
halvet_install_packages "${HALVET_BUILD_PACKAGES[@]}" "${HALVET_LINT_PACKAGES[@]}" \
  "${HALVET_BENCH_PACKAGES[@]}"

build=${1:-$HALVET_ROOT/build/lint}
cmake -S "$HALVET_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVET_BUILD_TESTS=ON \
  -DHALVET_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$HALVET_JOBS" >/dev/null

bash "$HALVET_ROOT/scripts/check-format.sh"
cd "$HALVET_ROOT"
mapfile -t sources < <(find document cli demo tests fuzz bench -name '*.cpp' | sort)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$HALVET_JOBS" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=$?
# xargs says 123 when a clang-tidy run failed (a file that does not compile); anything else is its
# own failure.
if [ "$status" -ne 0 ] || grep -qE '(warning|error):' "$log"; then
  grep -E -A3 '(warning|error):' "$log" || cat "$log"
  echo "clang-tidy: findings above (status $status)" >&2
  exit 1
fi
echo "clang-tidy: ${#sources[@]} files clean"
