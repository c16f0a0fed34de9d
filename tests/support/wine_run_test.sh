#!/usr/bin/env bash
# Checks cmake/wine-run.sh with stand-ins for Wine: a run that printed nothing of its own (nothing
# at all, or only Wine's lines) is started again and counted, up to three runs in all; a program
# that spoke, a failed test above all, runs once and keeps its status and output.
set -uo pipefail
wine_run=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/halvet-wine-run-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HALVET_WINE_RESTARTS="$work/restarts"
failures=0

# check LABEL STATUS RESTARTS OUTPUT -- COMMAND...: runs COMMAND through wine-run.sh.
check() {
  local label=$1 want_status=$2 want_restarts=$3 want_out=$4
  shift 5
  rm -f "$HALVET_WINE_RESTARTS" "$work/started"
  local out status restarts
  out=$(bash "$wine_run" "$@" 2>"$work/err")
  status=$?
  restarts=0
  [ ! -f "$HALVET_WINE_RESTARTS" ] || restarts=$(wc -l <"$HALVET_WINE_RESTARTS")
  if [ "$status" != "$want_status" ] || [ "$restarts" != "$want_restarts" ] ||
    [ "$out" != "$want_out" ]; then
    echo "FAILED: $label: status $status (want $want_status), restarts $restarts" \
      "(want $want_restarts), output '$out' (want '$want_out'), stderr:" >&2
    cat "$work/err" >&2
    failures=$((failures + 1))
  fi
}

# A stand-in that fails the first N starts the way Wine does (printing what MESSAGE says), then
# runs as a program that prints "started" and exits with STATUS.
cat >"$work/flaky" <<'EOF'
#!/usr/bin/env bash
# flaky N MESSAGE STATUS
starts=$(cat "$WORK/started" 2>/dev/null || echo 0)
echo $((starts + 1)) >"$WORK/started"
if [ "$starts" -lt "$1" ]; then
  [ -z "$2" ] || echo "$2" >&2
  exit 1
fi
echo started
exit "$3"
EOF
export WORK=$work

check "a silent start failure, then a passing test" 0 1 started -- bash "$work/flaky" 1 "" 0
check "Wine's own line, then a passing test" 0 1 started -- \
  bash "$work/flaky" 1 "wine: could not load kernel32.dll, status c0000135" 0
check "Wine's lines twice, then a failed test, which runs once" 1 2 started -- \
  bash "$work/flaky" 2 "0024:err:module:import_dll Library x not found" 1
check "Wine never starts it: three runs, then its status" 53 2 "" -- sh -c 'exit 53'
check "a failed assertion runs once" 1 0 "[  FAILED  ] T.Case" -- \
  sh -c 'echo "[  FAILED  ] T.Case"; exit 1'
check "a program's own error line runs once" 3 0 "" -- \
  sh -c 'echo "halvet: f.ini: locked by another process" >&2; exit 3'
check "a pass runs once" 0 0 ok -- sh -c 'echo ok'

[ "$failures" -eq 0 ] && echo "wine-run.sh: every case as expected"
exit $((failures > 0))
