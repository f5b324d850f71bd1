# End-to-end harness: runs the real viewer under Xvfb in a scratch copy of the
# program's working directory and drives it with xdotool.
#
# A case script sources this file, calls e2e_begin with the run folder the
# build produced, and then uses the helpers below. Every helper that waits has
# a timeout, so a hung viewer fails the case instead of the whole test run.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_begin "$1"
#   open_viewer
#   ...
#   close_viewer; expect_clean_exit

set -u

E2E_TIMEOUT=${E2E_TIMEOUT:-60}

fail()
{
    echo "FAIL: $*" >&2
    if [ -n "${WORK:-}" ]; then
        for f in stderr.txt stdout.txt; do
            [ -s "$WORK/$f" ] && { echo "--- $f" >&2; tail -n 20 "$WORK/$f" >&2; }
        done
        [ -f "$WORK/Ogre.log" ] && { echo "--- Ogre.log (errors)" >&2; grep -iE 'error|exception' "$WORK/Ogre.log" | grep -v '_EXTENSIONS = ' | tail -n 20 >&2; }
        echo "(work folder kept: $WORK)" >&2
        KEEP_WORK=1
    fi
    exit 1
}

note() { echo "e2e: $*"; }

e2e_cleanup()
{
    if [ -n "${VIEWER_PID:-}" ] && kill -0 "$VIEWER_PID" 2>/dev/null; then
        kill -9 "$VIEWER_PID" 2>/dev/null
    fi
    if [ -n "${WM_PID:-}" ]; then
        kill "$WM_PID" 2>/dev/null
        wait "$WM_PID" 2>/dev/null
    fi
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    if [ -z "${KEEP_WORK:-}" ] && [ -n "${WORK:-}" ]; then
        rm -rf "$WORK"
    fi
}

# e2e_begin RUN_DIR [TOOLS_DIR]: copies the working directory and starts a
# private Xvfb. TOOLS_DIR holds xclose (default: the build's, beside RUN_DIR).
e2e_begin()
{
    RUN_DIR=$(cd "$1" && pwd) || fail "no run folder: $1"
    TOOLS_DIR="${2:-$RUN_DIR/../tools}"
    [ -x "$RUN_DIR/musclesim" ] || fail "$RUN_DIR/musclesim is not built"
    [ -x "$TOOLS_DIR/xclose" ] || fail "$TOOLS_DIR/xclose is not built"
    WORK=$(mktemp -d /tmp/musclesim-e2e.XXXXXX)
    cp -r "$RUN_DIR/." "$WORK/"
    rm -f "$WORK"/*.log "$WORK"/screenshot*.jpg
    trap e2e_cleanup EXIT

    local fdfile="$WORK/.display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 1 100); do
        [ -s "$fdfile" ] && break
        sleep 0.1
    done
    [ -s "$fdfile" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$fdfile")"
    "$TOOLS_DIR/xclose" --prepare || fail "cannot prepare $DISPLAY"
    note "Xvfb on $DISPLAY, working in $WORK"
}

# start_window_manager: runs openbox on the private display, as users run the
# viewer under a window manager; returns once the manager answers.
start_window_manager()
{
    openbox --sm-disable >/dev/null 2>&1 &
    WM_PID=$!
    local i
    for i in $(seq 1 100); do
        wmctrl -m >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "openbox did not start"
}

# map_state WINDOW: IsViewable, IsUnMapped or IsUnviewable.
map_state() { xwininfo -id "$1" | awk '/Map State:/ { print $3 }'; }

# wait_map_state WINDOW STATE: waits (up to 10 s) until the window is in STATE.
wait_map_state()
{
    local i
    for i in $(seq 1 100); do
        [ "$(map_state "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    fail "window $1 is $(map_state "$1"), not $2"
}

# cpu_seconds: the viewer's processor time so far (user + system), in seconds.
cpu_seconds()
{
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f\n", ($14 + $15) / hz }' "/proc/$VIEWER_PID/stat"
}

# window_geometry WINDOW: sets X and Y (the window's absolute top-left corner,
# inside any frame), WIDTH and HEIGHT. Under a reparenting window manager
# xdotool's geometry counts the frame's offset twice; xwininfo does not.
window_geometry()
{
    eval "$(xwininfo -id "$1" | awk '
        /Absolute upper-left X/ { print "X=" $NF }
        /Absolute upper-left Y/ { print "Y=" $NF }
        /^ *Width:/ { print "WIDTH=" $NF }
        /^ *Height:/ { print "HEIGHT=" $NF }')"
}

start_viewer()
{
    (cd "$WORK" && exec ./musclesim >stdout.txt 2>stderr.txt) &
    VIEWER_PID=$!
}

# The engine's configuration dialog only reacts to the mouse.
click_dialog_button()
{
    local dx=$1 dy=$2 dialog
    dialog=$(timeout "$E2E_TIMEOUT" xdotool search --sync --name "Rendering Settings" | head -n 1)
    [ -n "$dialog" ] || fail "configuration dialog did not appear"
    sleep 0.5
    window_geometry "$dialog"
    xdotool mousemove $((X + dx)) $((Y + dy)) click 1
}

accept_dialog() { click_dialog_button 446 352; }
cancel_dialog() { click_dialog_button 376 352; }

# Waits for the render window and its first frames; sets VIEWER_WINDOW.
wait_render_window()
{
    VIEWER_WINDOW=$(timeout "$E2E_TIMEOUT" xdotool search --sync --name "OGRE Render Window" | head -n 1)
    [ -n "$VIEWER_WINDOW" ] || fail "render window did not appear"
    # Without a window manager keys go to the window under the pointer.
    window_geometry "$VIEWER_WINDOW"
    WIN_X=$X WIN_Y=$Y WIN_W=$WIDTH WIN_H=$HEIGHT
    xdotool mousemove $((WIN_X + WIN_W - 20)) $((WIN_Y + WIN_H - 20))
    sleep "${1:-3}"
}

# open_viewer [SECONDS]: starts the viewer, accepts the configuration dialog
# and waits for the render window and SECONDS (3) of its frames.
open_viewer()
{
    start_viewer
    accept_dialog
    wait_render_window "${1:-3}"
}

# screenshot NAME: the render window's contents as $WORK/NAME.png.
screenshot()
{
    import -window "$VIEWER_WINDOW" "$WORK/$1.png" 2>/dev/null || fail "screenshot $1 failed"
    echo "$WORK/$1.png"
}

# Standard deviation of the grey levels (0 for a single-colour image).
image_spread() { convert "$1" -colorspace Gray -format "%[fx:standard_deviation]" info:; }

# Number of pixels that differ noticeably between two images.
image_difference()
{
    compare -metric AE -fuzz 8% "$1" "$2" null: 2>&1 | sed 's/[^0-9.e+].*//'
}

expect_image_not_blank()
{
    local spread
    spread=$(image_spread "$1")
    awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || fail "$1 looks blank (spread $spread)"
}

expect_images_differ()
{
    local diff
    diff=$(image_difference "$1" "$2")
    awk -v d="$diff" -v m="${3:-500}" 'BEGIN { exit !(d > m) }' ||
        fail "$1 and $2 differ in only $diff pixels"
}

# expect_motion FIRST NAME [PIXELS]: the picture moves on from FIRST. A loaded
# machine may render a frame a second or less, so later pictures are taken for
# up to 10 s until one differs in more than PIXELS (default 500).
expect_motion()
{
    local later diff attempt
    for attempt in $(seq 1 20); do
        sleep 0.5
        later=$(screenshot "$2-$attempt")
        diff=$(image_difference "$1" "$later")
        awk -v d="$diff" -v m="${3:-500}" 'BEGIN { exit !(d > m) }' && return 0
    done
    fail "the picture did not move from $1 in 10 s (last difference $diff pixels)"
}

# expect_moving_character [PIXELS]: the opened viewer shows a picture that is
# not blank and moves, and closing its window ends it cleanly.
expect_moving_character()
{
    local first
    first=$(screenshot first)
    expect_image_not_blank "$first"
    expect_motion "$first" later "${1:-500}"
    close_viewer
    expect_clean_exit
    expect_log_clean
}

close_viewer() { "$TOOLS_DIR/xclose" "$VIEWER_WINDOW" || fail "could not close the window"; }

# wait_exit: waits for the viewer to end; sets VIEWER_STATUS.
wait_exit()
{
    local i
    for i in $(seq 1 $((E2E_TIMEOUT * 10))); do
        kill -0 "$VIEWER_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$VIEWER_PID" 2>/dev/null && fail "viewer did not exit within ${E2E_TIMEOUT}s"
    wait "$VIEWER_PID"
    VIEWER_STATUS=$?
    VIEWER_PID=
}

expect_clean_exit()
{
    wait_exit
    [ "$VIEWER_STATUS" -eq 0 ] || fail "exit code $VIEWER_STATUS"
    [ ! -s "$WORK/stderr.txt" ] || fail "unexpected error output: $(head -c 300 "$WORK/stderr.txt")"
}

# The engine log must not report errors of ours or missing media.
expect_log_clean()
{
    local bad
    bad=$(grep -nE 'Error|ERROR|Exception|cannot be found|Cannot' "$WORK/Ogre.log" | grep -v 'Input file cannot be found' | head -n 5)
    [ -z "$bad" ] || fail "Ogre.log reports problems:\n$bad"
}

expect_log_line() { grep -qF "$1" "$WORK/Ogre.log" || fail "Ogre.log lacks: $1"; }
