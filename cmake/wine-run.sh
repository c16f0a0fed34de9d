#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests: wine-run.sh WINE PROGRAM [ARGUMENT...].
#
# Under load Wine now and then fails to start a program at all: the process ends at once with a
# failure status, having printed nothing, or only Wine's own lines ("wine: ...", "wine client
# error:..."). Only such a run is started again, up to twice more. A program that started always
# says something of its own before it fails (a test program's "Running main() from ...", the
# tool's "halvet: ..."), so a failed test is never run again. Each new start is said on stderr and,
# when HALVET_WINE_RESTARTS names a file, counted there, one line each, for the run's summary.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: wine-run.sh WINE PROGRAM [ARGUMENT...]" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/halvet-wine-run-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

# True when the run printed nothing but Wine's own lines.
only_wine_spoke() {
  [ ! -s "$scratch/out" ] &&
    ! grep -qvE '^(wine: |wine client error|wineserver: |[0-9a-f]{4}:(err|fixme|warn):)' "$scratch/err"
}

# Standard output passes through as it comes, so that a test that hangs until its time-out still
# shows what it printed; standard error follows each run.
attempt=1
while :; do
  "$@" 2>"$scratch/err" | tee "$scratch/out"
  status=${PIPESTATUS[0]}
  cat "$scratch/err" >&2
  if [ "$status" -eq 0 ] || [ "$attempt" -ge 3 ] || ! only_wine_spoke; then
    exit "$status"
  fi
  echo "wine-run: Wine did not start $2 (status $status, attempt $attempt); starting it again" >&2
  if [ -n "${HALVET_WINE_RESTARTS:-}" ]; then
    echo "$2 status $status" >>"$HALVET_WINE_RESTARTS"
  fi
  attempt=$((attempt + 1))
done
