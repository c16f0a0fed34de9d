#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test twice: a normal optimised build, and
# one with AddressSanitizer and UndefinedBehaviorSanitizer; then, where clang is present, fuzzes the
# class for about a minute.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

halvet_install_packages "${HALVET_BUILD_PACKAGES[@]}" "${HALVET_TEST_PACKAGES[@]}"

# The builds are the CMake presets of CMakePresets.json, so that the fast loop of the README
# rebuilds the very same folders.
build_and_test() {
  local preset=$1
  local dir
  dir="$HALVET_ROOT/build/$2"
  echo "== $preset build"
  cmake -S "$HALVET_ROOT" --preset "$preset"
  cmake --build "$dir" -j "$HALVET_JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$HALVET_JOBS" | tee "$dir/ctest.log"
  summaries+=("$preset: $(grep -E 'tests passed' "$dir/ctest.log")")
}
summaries=()

build_and_test normal release
build_and_test sanitized sanitize

# The fuzzer works in a copy of the seed corpus, so that what it adds stays out of the repository.
fuzz_briefly() {
  local dir="$HALVET_ROOT/build/fuzz"
  echo "== fuzz build"
  cmake -S "$HALVET_ROOT" --preset fuzz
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
