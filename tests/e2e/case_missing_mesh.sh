#!/usr/bin/env bash
# A missing mesh ends start-up with exactly one error line and exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
rm -f "$WORK/media/generated/staff.mesh"
start_viewer
accept_dialog
wait_exit
[ "$VIEWER_STATUS" -eq 0 ] || fail "exit code $VIEWER_STATUS"
lines=$(wc -l <"$WORK/stderr.txt")
[ "$lines" -eq 1 ] || fail "expected one error line, got $lines"
grep -q '^An exception has occured! .*staff.mesh' "$WORK/stderr.txt" ||
    fail "unexpected error line: $(cat "$WORK/stderr.txt")"
