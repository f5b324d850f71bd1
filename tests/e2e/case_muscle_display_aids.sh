#!/usr/bin/env bash
# The muscles of the data file are built without complaint, and their display
# aids start hidden: F2 shows the locator spheres and centre lines, F3 the
# orientation locators, and a second press of either brings back the picture
# before.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/controls.sh"
if ! awk 'NR == 1 { exit !($1 > 0) }' "$1/vorlanMuscleData.txt" 2>/dev/null; then
    note "skipped: the media in $1 has no muscles"
    exit 0
fi
e2e_begin "$1"
open_viewer
freeze_scene
before=$(scene_shot before)

press F2
expect_images_differ "$before" "$(scene_shot locators)" 20
press F2
expect_images_alike "$before" "$(scene_shot locators-hidden)"

press F3
expect_images_differ "$before" "$(scene_shot orientation)" 20
press F3
expect_images_alike "$before" "$(scene_shot orientation-hidden)"

press Escape
expect_clean_exit
expect_log_clean
grep -q "Muscle data file" "$WORK/Ogre.log" && fail "Ogre.log: $(grep "Muscle data file" "$WORK/Ogre.log")"
grep -q "Input file cannot be found: vorlanMuscleData.txt" "$WORK/Ogre.log" &&
    fail "the muscle data file was not read"
exit 0
