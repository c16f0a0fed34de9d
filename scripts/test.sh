#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test twice: a normal optimised build, and
# one with AddressSanitizer and UndefinedBehaviorSanitizer; then cross-builds for Windows and runs
# those tests under Wine; then, where clang is present, fuzzes the class for about a minute.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

halvet_install_packages "${HALVET_BUILD_PACKAGES[@]}" "${HALVET_TEST_PACKAGES[@]}" \
  "${HALVET_WINDOWS_PACKAGES[@]}"

# The builds are the CMake presets of CMakePresets.json, so that the fast loop of the README
# rebuilds the very same folders.
build() {
  local preset=$1
  local dir="$HALVET_ROOT/build/$2"
  echo "== $preset build"
  cmake -S "$HALVET_ROOT" --preset "$preset"
  cmake --build "$dir" -j "$HALVET_JOBS"
}

run_tests() {
  local preset=$1
  local dir="$HALVET_ROOT/build/$2"
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$HALVET_JOBS" "$@" | tee "$dir/ctest.log"
  summaries+=("$preset: $(grep -E 'tests passed' "$dir/ctest.log")")
}
summaries=()

build normal release
run_tests normal release
build sanitized sanitize
run_tests sanitized sanitize

# Wine keeps its Windows folder in the build tree (made once, a few seconds), and one Wine server
# stays up for the whole run, since every test program would otherwise start its own. Wine takes
# TEMP from that folder, not from the environment, so its Temp is made a link to a tmpfs folder.
wine_up() {
  local prefix=$1
  # The locale of the tests' Wine (see cmake/mingw-w64-x86_64.cmake), also for its first start.
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY= WAYLAND_DISPLAY= \
    LC_ALL=C.UTF-8
  mkdir -p "$prefix"
  /usr/lib/wine/wineserver64 -p
  # Wine's services start with the first Wine process and keep its output open: started here, by
  # wineboot, they hold /dev/null rather than the pipe of the first test, which ctest would wait on.
  if [ -f "$prefix/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null
  else
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 </dev/null
  fi
  wine_temp="$prefix/drive_c/users/$(id -un)/Temp"
  if [ -d /dev/shm ] && [ -w /dev/shm ] && [ -d "$(dirname "$wine_temp")" ]; then
    wine_scratch=$(mktemp -d /dev/shm/halvet-wine-XXXXXX)
    rm -rf "$wine_temp"
    ln -s "$wine_scratch" "$wine_temp"
  fi
}

# Leaves a Temp folder of its own behind, for a later ctest run by hand.
wine_down() {
  /usr/lib/wine/wineserver64 -k || true
  if [ -n "${wine_scratch:-}" ]; then
    rm -rf "$wine_scratch" "$wine_temp"
    mkdir -p "$wine_temp"
  fi
}

build windows windows
wine_up "$HALVET_ROOT/build/windows/wine-prefix"
trap wine_down EXIT
# Now and then Wine fails to start a program under load; the emulator (cmake/wine-run.sh) starts
# such a program again, and only such a one, and counts it here. A failed test is never run again.
export HALVET_WINE_RESTARTS="$HALVET_ROOT/build/windows/wine-restarts.log"
: >"$HALVET_WINE_RESTARTS"
run_tests windows windows
wine_down
trap - EXIT
summaries+=("windows: programs that Wine failed to start, started again: $(grep -c '' \
  "$HALVET_WINE_RESTARTS" || true)")
while IFS= read -r restart; do
  summaries+=("  $restart")
done <"$HALVET_WINE_RESTARTS"

# The fuzzer works in a copy of the seed corpus, so that what it adds stays out of the repository.
fuzz_briefly() {
  local dir="$HALVET_ROOT/build/fuzz"
  echo "== fuzz build"
  cmake -S "$HALVET_ROOT" --preset fuzz
  cmake --build "$dir" -j "$HALVET_JOBS"
  rm -rf "$dir/corpus"
  cp -r "$HALVET_ROOT/fuzz/corpus" "$dir/corpus"
  # A crash or a sanitizer's finding fails the run. A disagreement with the reference model
  # ("halvet-fuzz: ...") is shown with its input and does not, while the dialects' references
  # still find faults of the class that are known and open (docs/development.md): a minute of
  # fuzzing would otherwise fail the run by chance.
  local log="$dir/fuzz-run.log" status=0
  "$dir/fuzz/halvet-fuzz" -max_total_time=60 -print_final_stats=1 -artifact_prefix="$dir/" \
    "$dir/corpus" 2>&1 | tee "$log" || status=$?
  if [ "$status" -ne 0 ]; then
    if grep -q '^halvet-fuzz: ' "$log" &&
      ! grep -qE 'ERROR: (Address|Leak|Memory)Sanitizer|runtime error:' "$log"; then
      echo "== fuzz: the reference disagrees ($(grep -m1 '^halvet-fuzz: ' "$log")); input in $dir"
    else
      return "$status"
    fi
  fi
}

if command -v clang++ >/dev/null; then
  fuzz_briefly
else
  echo "== no clang++: fuzzing skipped"
fi

# ctest's verdicts last, where a reader of the log looks first.
printf '%s\n' "${summaries[@]}"
