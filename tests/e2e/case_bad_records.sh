#!/usr/bin/env bash
# A data file saved on Windows (byte-order mark, CRLF) with one muscle the
# viewer cannot build: that muscle is skipped with a message naming its
# record, the skin drops its influences, and the viewer runs with the rest.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
muscles="$WORK/vorlanMuscleData.txt"
cp "$muscles" "$muscles.orig"
sed -i '3s/^leftDeltoid leftClavicle /leftDeltoid noSuchBone /' "$muscles"
grep -q '^leftDeltoid noSuchBone ' "$muscles" || fail "the demo muscle file changed its layout"
{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' "$muscles"; } >"$muscles.crlf"
mv "$muscles.crlf" "$muscles"
open_viewer
expect_image_not_blank "$(screenshot bad-record)"
close_viewer
wait_exit
[ "$VIEWER_STATUS" -eq 0 ] || fail "exit code $VIEWER_STATUS"
# The engine echoes critical log lines to standard error; no exception may end
# the run.
if grep -q "An exception has occured" "$WORK/stderr.txt"; then fail "$(cat "$WORK/stderr.txt")"; fi
# The record count is the demo's, whatever its catalogue holds.
count=$(head -1 "$muscles.orig" | cut -d' ' -f1)
expect_log_line "vorlanMuscleData.txt, line 3, muscle record 1 of $count ('leftDeltoid'): the viewer cannot build this muscle, origin bone 'noSuchBone' is not in the character's skeleton; muscle skipped"
expect_log_line "skin 'bodySkin': muscle 'leftDeltoid' names no muscle; its influences are dropped"
if grep -q "Input file cannot be found" "$WORK/Ogre.log"; then fail "a data file was not read"; fi
