#!/usr/bin/env bash
# Builds everything and runs the viewer on the bundled demo character.
#
# With a display it simply starts the viewer (the engine's configuration
# dialog first, then the window). Without one (no DISPLAY) it runs the viewer
# under Xvfb, accepts the dialog, lets the character fight for a few seconds,
# saves screenshots (wireframe, then solid) to build/demo-screenshots/ and
# closes the window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh

if [ -n "${DISPLAY:-}" ]; then
    cd build/run
    exec ./musclesim
fi

OUT="$PWD/build/demo-screenshots"
rm -rf "$OUT"
mkdir -p "$OUT"
source tests/e2e/lib.sh
E2E_TIMEOUT=90
e2e_begin build/run
start_viewer
accept_dialog
wait_render_window 4
# The viewer starts in wireframe; F7 twice switches to solid for the rest.
for i in 1 2 3 4 5 6; do
    [ "$i" -eq 3 ] && { xdotool key F7; sleep 0.3; xdotool key F7; sleep 0.5; }
    cp "$(screenshot "demo$i")" "$OUT/demo$i.png"
    sleep 1.2
done
close_viewer
wait_exit
echo
echo "The viewer ran headless under Xvfb (exit code $VIEWER_STATUS)."
echo "Screenshots of the window: $OUT/"
ls -1 "$OUT"
