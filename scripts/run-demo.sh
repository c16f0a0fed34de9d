#!/usr/bin/env bash
# Installs what the demonstration window needs, builds it and starts it in the current directory,
# where it reads and writes Test.ini. Without a display it runs on a virtual X display for a few
# seconds, which still shows that the program starts and runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

halvet_install_packages "${HALVET_BUILD_PACKAGES[@]}" "${HALVET_DEMO_PACKAGES[@]}"

dir="$HALVET_ROOT/build/demo"
cmake -S "$HALVET_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVET_BUILD_TESTS=OFF
cmake --build "$dir" -j "$HALVET_JOBS" --target halvet-demo
program="$dir/demo/halvet-demo"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

seconds=${HALVET_DEMO_SECONDS:-5}
echo "No display (DISPLAY and WAYLAND_DISPLAY are empty): starting halvet-demo on a virtual X display" \
  "(Xvfb) for $seconds seconds."
status=0
QT_QPA_PLATFORM=xcb xvfb-run -a timeout "$seconds" "$program" || status=$?
# timeout ends a window that is still open with 124: the program ran until it was stopped.
if [ "$status" -eq 124 ]; then
  echo "halvet-demo ran for $seconds seconds and was closed."
  exit 0
fi
echo "halvet-demo ended early with status $status." >&2
exit "$status"
