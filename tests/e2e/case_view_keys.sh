#!/usr/bin/env bash
# A left-button drag turns the view; F7 steps through points and solid back to
# wireframe; Print Screen twice writes screenshot1.jpg and screenshot2.jpg;
# Escape ends the viewer with exit code 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/controls.sh"
e2e_begin "$1"
open_viewer
freeze_scene
before=$(scene_shot before)

# Drag from the left of the character towards it: about 15 degrees round the
# origin, which keeps the character (standing well off the origin, near the
# camera) in view, so that the render modes below still draw it.
xdotool mousemove $((WIN_X + WIN_W / 3)) $((WIN_Y + WIN_H / 2))
sleep 0.3
xdotool mousedown 1
for step in 1 2; do
    xdotool mousemove_relative -- 25 0
    sleep 0.1
done
xdotool mouseup 1
sleep 0.5
pointer_home
sleep 0.3
turned=$(scene_shot turned)
expect_images_differ "$before" "$turned"

press F7
points=$(scene_shot points)
expect_images_differ "$turned" "$points"
press F7
expect_images_differ "$turned" "$(scene_shot solid)"
press F7
expect_images_alike "$turned" "$(scene_shot wireframe)"

press Print Print
for n in 1 2; do
    file "$WORK/screenshot$n.jpg" | grep -q 'JPEG image data' ||
        fail "screenshot$n.jpg is missing or not a JPEG"
done
[ ! -e "$WORK/screenshot3.jpg" ] || fail "a third screenshot was written"

press Escape
expect_clean_exit
expect_log_clean
