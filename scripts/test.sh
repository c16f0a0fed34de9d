#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test twice: a normal optimised build, and
# one with AddressSanitizer and UndefinedBehaviorSanitizer; then, where clang is present, fuzzes the
# class for about a minute.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

halvet_install_packages "${HALVET_BUILD_PACKAGES[@]}" "${HALVET_TEST_PACKAGES[@]}"

build_and_test() {
  local name=$1
  shift
  local dir="$HALVET_ROOT/build/$name"
  echo "== $name build"
  cmake -S "$HALVET_ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$HALVET_JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$HALVET_JOBS" | tee "$dir/ctest.log"
  summaries+=("$name: $(grep -E 'tests passed' "$dir/ctest.log")")
}
summaries=()

build_and_test release -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_and_test sanitize -DCMAKE_BUILD_TYPE=Debug -DHALVET_SANITIZE=ON

# The fuzzer works in a copy of the seed corpus, so that what it adds stays out of the repository.
fuzz_briefly() {
  local dir="$HALVET_ROOT/build/fuzz"
  echo "== fuzz build"
  cmake -S "$HALVET_ROOT" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVET_SANITIZE=ON -DHALVET_BUILD_FUZZ=ON -DHALVET_BUILD_TESTS=OFF \
    -DHALVET_BUILD_CLI=OFF -DHALVET_BUILD_DEMO=OFF
  cmake --build "$dir" -j "$HALVET_JOBS"
  rm -rf "$dir/corpus"
  cp -r "$HALVET_ROOT/fuzz/corpus" "$dir/corpus"
  "$dir/fuzz/halvet-fuzz" -max_total_time=60 -print_final_stats=1 -artifact_prefix="$dir/" \
    "$dir/corpus"
}

if command -v clang++ >/dev/null; then
  fuzz_briefly
else
  echo "== no clang++: fuzzing skipped"
fi

# ctest's verdicts last, where a reader of the log looks first.
printf '%s\n' "${summaries[@]}"
