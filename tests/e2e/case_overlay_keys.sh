#!/usr/bin/env bash
# Tab hides the settings and statistics overlays and shows them again; holding
# W raises the stiffness multiplier, which its settings line shows.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/controls.sh"
e2e_begin "$1"
open_viewer
# The staff swings behind the translucent overlays; a still scene keeps them
# comparable.
freeze_scene

settings() { crop "$1" "$2-settings" 10 10 350 134; }
statistics() { crop "$1" "$2-statistics" 10 $((WIN_H - 126)) 290 116; }
stiffness_line() { crop "$1" "$2-stiffness" 20 54 330 18; }

shown=$(screenshot shown)
expect_image_not_blank "$(settings "$shown" shown)"
expect_image_not_blank "$(statistics "$shown" shown)"

press Tab
hidden=$(screenshot hidden)
expect_images_differ "$(settings "$shown" shown)" "$(settings "$hidden" hidden)"
expect_images_differ "$(statistics "$shown" shown)" "$(statistics "$hidden" hidden)"

press Tab
again=$(screenshot again)
expect_images_alike "$(settings "$shown" shown)" "$(settings "$again" again)"
expect_image_not_blank "$(statistics "$again" again)"

pointer_home
xdotool keydown w
sleep 0.5
xdotool keyup w
sleep 0.3
raised=$(screenshot raised)
expect_images_differ "$(stiffness_line "$shown" shown)" "$(stiffness_line "$raised" raised)" 20
# Only the stiffness line changed: the size line above it reads as before.
expect_images_alike "$(crop "$shown" size-before 20 36 330 18)" \
    "$(crop "$raised" size-after 20 36 330 18)"

press Escape
expect_clean_exit
expect_log_clean
