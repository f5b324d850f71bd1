#!/usr/bin/env bash
# The GUI cursor is where the pointer is: a click with the real pointer on the
# Quit button (top-right corner) ends the viewer with exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
open_viewer
xdotool mousemove $((WIN_X + WIN_W - 56)) $((WIN_Y + 28))
sleep 0.5
xdotool click 1
expect_clean_exit
expect_log_clean
grep -q 'Quit' "$WORK/CEGUI.log" || fail "CEGUI.log does not mention the layout's Quit button"
