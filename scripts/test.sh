#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test twice: a normal optimised build, and
# one with AddressSanitizer and UndefinedBehaviorSanitizer.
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
  ctest --test-dir "$dir" --output-on-failure -j "$HALVET_JOBS"
}

build_and_test release -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_and_test sanitize -DCMAKE_BUILD_TYPE=Debug -DHALVET_SANITIZE=ON
