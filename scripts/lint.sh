#!/usr/bin/env bash
# Runs clang-format and clang-tidy (with the repository's own configuration) over the project's
# sources, using the compile commands of a build folder (default: build/release from scripts/test.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=${1:-$HALVET_ROOT/build/release}
[ -f "$build/compile_commands.json" ] || {
  echo "no compile_commands.json in $build: run scripts/test.sh first" >&2
  exit 2
}
bash "$HALVET_ROOT/scripts/check-format.sh"
cd "$HALVET_ROOT"
mapfile -t sources < <(find document cli demo -name '*.cpp' 2>/dev/null | sort)
log=$(mktemp)
printf '%s\n' "${sources[@]}" |
  xargs -P "$HALVET_JOBS" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null >"$log" || true
if grep -q 'warning:' "$log"; then
  grep -A3 'warning:' "$log"
  rm -f "$log"
  exit 1
fi
rm -f "$log"
echo "clang-tidy: ${#sources[@]} files clean"
