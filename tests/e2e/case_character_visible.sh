#!/usr/bin/env bash
# The viewer starts, shows the animated character, and closing the window ends
# it with exit code 0 and nothing on standard error.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
open_viewer
expect_moving_character
