#!/usr/bin/env bash
# Cancelling the configuration dialog ends the program quietly, with no window.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
start_viewer
cancel_dialog
expect_clean_exit
if xdotool search --name "OGRE Render Window" >/dev/null 2>&1; then
    fail "a render window was opened"
fi
