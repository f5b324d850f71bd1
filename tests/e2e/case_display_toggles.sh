#!/usr/bin/env bash
# With the animations stopped (Space), F6 hides the staff, F5 the skins, F2
# shows the muscles' locator spheres and centre lines, and F4 hides the muscle
# meshes on its second press (the first leaves them visible); each second
# press of F6, F5 and F2 brings back the picture before.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/controls.sh"
e2e_begin "$1"
open_viewer
freeze_scene
before=$(scene_shot before)

# The staff may stand mostly outside the middle of the window at the frozen
# moment (an overhead strike): a smaller part of it still shows it went.
press F6
expect_images_differ "$before" "$(scene_shot no-staff)" 200
press F6
expect_images_alike "$before" "$(scene_shot staff-back)"

press F5
expect_images_differ "$before" "$(scene_shot no-skins)"
press F5
expect_images_alike "$before" "$(scene_shot skins-back)"

press F2
expect_images_differ "$before" "$(scene_shot locators)"
press F2
expect_images_alike "$before" "$(scene_shot locators-hidden)"

press F4
expect_images_alike "$before" "$(scene_shot f4-once)"
press F4
expect_images_differ "$before" "$(scene_shot f4-twice)"

press Escape
expect_clean_exit
expect_log_clean
