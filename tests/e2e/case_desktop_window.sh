#!/usr/bin/env bash
# The viewer as a desktop window under a real window manager (openbox):
# - a key held while the window loses the keyboard counts as released;
# - resizing keeps the paused figure's proportions, down to 1x1 and back;
# - minimised, it renders nothing and uses (almost) no processor time, and
#   restored it animates again;
# - the manager's close request (the title bar's close button) ends it cleanly.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/controls.sh"
e2e_begin "$1"
start_window_manager
open_viewer
wmctrl -i -a "$VIEWER_WINDOW"
freeze_scene

# Focus: W held raises the stiffness every 0.1 s. Another window takes the
# keyboard while W is down and gets its release; the value must stop there.
stiffness_line() { crop "$1" "$2-stiffness" 20 54 330 18; }
start=$(screenshot focus-start)
xdotool keydown w
sleep 0.3
xmessage -geometry +700+600 "another window" &
OTHER_PID=$!
other=$(timeout 10 xdotool search --sync --name "^xmessage$" | head -n 1)
[ -n "$other" ] || fail "the other window did not appear"
wmctrl -i -a "$other"
sleep 0.3
xdotool keyup w
sleep 0.3
held=$(screenshot focus-held)
sleep 1
later=$(screenshot focus-later)
expect_images_differ "$(stiffness_line "$start" start)" "$(stiffness_line "$held" held)" 20
expect_images_alike "$(stiffness_line "$held" held)" "$(stiffness_line "$later" later)"
kill "$OTHER_PID"
wmctrl -i -a "$VIEWER_WINDOW"
sleep 0.3

# Resize: the figure's height over width (overlays hidden with Tab, the Quit
# button and the cursor's corner blacked out) stays put.
proportion()
{
    local w h
    w=$(identify -format %w "$1")
    h=$(identify -format %h "$1")
    convert "$1" -fill black -draw "rectangle $((w - 140)),0 $w,70" \
        -draw "rectangle $((w - 60)),$((h - 60)) $w,$h" -fuzz 15% -format "%@" info: |
        awk -F'[x+]' '{ printf "%.4f\n", $2 / $1 }'
}
resize_to()
{
    wmctrl -i -r "$VIEWER_WINDOW" -e "0,-1,-1,$1,$2"
    sleep 1.5
    window_geometry "$VIEWER_WINDOW"
    WIN_X=$X WIN_Y=$Y WIN_W=$WIDTH WIN_H=$HEIGHT
    [ "$WIN_W" -gt 40 ] && [ "$WIN_H" -gt 40 ] && pointer_home
}
press Tab
sleep 0.5
before=$(proportion "$(screenshot resize-before)")
resize_to 1000 400
[ "$WIN_W" -eq 1000 ] && [ "$WIN_H" -eq 400 ] || fail "window is ${WIN_W}x$WIN_H, not 1000x400"
after=$(proportion "$(screenshot resize-after)")
note "figure height / width: $before at 1024x768, $after at 1000x400"
awk -v a="$before" -v b="$after" 'BEGIN { exit !(b > a * 0.96 && b < a * 1.04) }' ||
    fail "resizing changed the figure's proportions from $before to $after"
resize_to 1 1
note "smallest size the manager allowed: ${WIN_W}x$WIN_H"
resize_to 800 600
kill -0 "$VIEWER_PID" 2>/dev/null || fail "the viewer ended while being resized"
expect_image_not_blank "$(screenshot resize-back)"

# Minimise: no frames, only the occasional wake-up for window messages.
xdotool windowminimize "$VIEWER_WINDOW"
wait_map_state "$VIEWER_WINDOW" IsUnMapped
sleep 0.5
cpu_before=$(cpu_seconds)
sleep 3
cpu_after=$(cpu_seconds)
note "processor time while minimised: $cpu_before s -> $cpu_after s over 3 s"
awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { exit !(b - a < 0.3) }' ||
    fail "minimised, the viewer used $cpu_before -> $cpu_after s of processor time in 3 s"

# Restored, it renders and animates again.
wmctrl -i -a "$VIEWER_WINDOW"
wait_map_state "$VIEWER_WINDOW" IsViewable
press space
a=$(scene_shot restored-a)
sleep 0.7
b=$(scene_shot restored-b)
expect_images_differ "$a" "$b"

# The window manager's close request ends the viewer cleanly.
wmctrl -i -c "$VIEWER_WINDOW"
expect_clean_exit
expect_log_clean
