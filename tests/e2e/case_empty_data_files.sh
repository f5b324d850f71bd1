#!/usr/bin/env bash
# Data files that hold no records are reported in the engine log and the
# viewer still runs with the bare character.
source "$(dirname "$0")/lib.sh"
e2e_begin "$1"
echo 0 >"$WORK/vorlanMuscleData.txt"
: >"$WORK/vorlanSkinData.txt"
open_viewer
expect_image_not_blank "$(screenshot bare)"
close_viewer
expect_clean_exit
expect_log_line "Input file cannot be found: vorlanMuscleData.txt"
expect_log_line "Input file cannot be found: vorlanSkinData.txt"
