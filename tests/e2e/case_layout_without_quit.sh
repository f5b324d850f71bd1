#!/usr/bin/env bash
# A GUI layout without a "Quit" button stops start-up with one error line
# that names it, exit code 0 and no crash while the half-built GUI, input
# devices and engine are torn down.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
sed -i 's/name="Quit"/name="Leave"/' "$WORK/media/gui/tarrowLayout.xml"
start_viewer
accept_dialog
wait_exit
[ "$VIEWER_STATUS" -eq 0 ] || fail "exit code $VIEWER_STATUS"
lines=$(wc -l <"$WORK/stderr.txt")
[ "$lines" -eq 1 ] || fail "expected one error line, got $lines: $(cat "$WORK/stderr.txt")"
grep -q "^An exception has occured! .*Quit" "$WORK/stderr.txt" ||
    fail "unexpected error line: $(cat "$WORK/stderr.txt")"
