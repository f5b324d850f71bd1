# Helpers for the cases that drive the viewer's keyboard and mouse controls.
# Source after lib.sh, once wait_render_window has set WIN_X, WIN_Y, WIN_W,
# WIN_H and VIEWER_WINDOW.

# Keys go to the window under the pointer (there is no window manager), so
# the pointer rests inside the window, in the bottom-right corner, away from
# the character, the overlays and the Quit button.
pointer_home() { xdotool mousemove $((WIN_X + WIN_W - 20)) $((WIN_Y + WIN_H - 20)); }

# press KEY...: taps keys one after another and lets a few frames pass.
press()
{
    pointer_home
    local key
    for key in "$@"; do
        xdotool key "$key"
        sleep 0.4
    done
}

# crop IMAGE NAME LEFT TOP WIDTH HEIGHT: a part of a screenshot as $WORK/NAME.png.
crop()
{
    convert "$1" -crop "${5}x${6}+${3}+${4}" +repage "$WORK/$2.png" || fail "cannot crop $1"
    echo "$WORK/$2.png"
}

# scene_shot NAME: the middle of the window, where the character stands (clear
# of the overlays in the left corners and of the Quit button).
scene_shot()
{
    local full
    full=$(screenshot "$1-full")
    crop "$full" "$1" $((WIN_W / 4)) $((WIN_H / 5)) $((WIN_W / 2)) $((WIN_H * 3 / 5))
}

expect_images_alike()
{
    local diff
    diff=$(image_difference "$1" "$2")
    awk -v d="$diff" -v m="${3:-50}" 'BEGIN { exit !(d <= m) }' ||
        fail "$1 and $2 differ in $diff pixels"
}

# freeze_scene: stops the animations (Space) and the muscle dynamics (Enter;
# a damped muscle may swing for a while), so that later pictures differ only
# by what a key changed.
freeze_scene()
{
    press space Return
    sleep 1
    local a b
    a=$(scene_shot frozen-a)
    sleep 0.5
    b=$(scene_shot frozen-b)
    expect_images_alike "$a" "$b"
}
