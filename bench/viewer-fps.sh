#!/usr/bin/env bash
# Frames per second of the real viewer with the demo character under Xvfb at
# 800x600 (OpenGL on Mesa's CPU renderer), and the share of each frame that
# the simulation takes, both from the viewer's own log line
# (MUSCLESIM_FRAME_COST, see control/FrameCostLog.h) in the same run.
#
#   bench/viewer-fps.sh <run folder> [seconds, default 20]
#
# Prints "figure demo <key> <value>" lines: viewerFps, viewerFrameMs,
# viewerSimulationMs, viewerSimulationPercent, means over the logged groups
# of 120 frames after the first (start-up) group.
set -u
RUN_FOLDER=${1:?usage: viewer-fps.sh <run folder> [seconds]}
SECONDS_TO_RUN=${2:-20}
FRAMES_PER_LINE=120

source "$(dirname "$0")/../tests/e2e/lib.sh"
E2E_TIMEOUT=120
e2e_begin "$RUN_FOLDER" >/dev/null

cat >"$WORK/ogre.cfg" <<'CFG'
Render System=OpenGL Rendering Subsystem

[OpenGL Rendering Subsystem]
FSAA=0
Fixed Pipeline Enabled=Yes
Full Screen=No
RTT Preferred Mode=FBO
VSync=No
Video Mode=800 x 600
sRGB Gamma Conversion=No
CFG

export MUSCLESIM_FRAME_COST=$FRAMES_PER_LINE
start_viewer
accept_dialog
wait_render_window 1
sleep "$SECONDS_TO_RUN"
close_viewer
wait_exit

grep -o 'Frame cost over .*' "$WORK/Ogre.log" | awk -v skip=1 '
    {
        # ... N frames: F frames per second (M ms per frame), simulation S ms per frame (P % ...
        for (i = 1; i <= NF; ++i) {
            if ($(i + 1) == "frames" && $(i + 2) == "per" && $(i + 3) == "second") fps = $i
            if ($(i + 1) == "ms" && $(i + 2) == "per" && $(i + 3) == "frame),") frame = substr($i, 2)
            if ($(i - 1) == "simulation") sim = $i
        }
        if (NR <= skip) next
        n++; fpsSum += fps; frameSum += frame; simSum += sim
    }
    END {
        if (n == 0) { print "viewer-fps: no frame cost lines in the log" > "/dev/stderr"; exit 1 }
        printf "figure demo viewerFps %.1f\n", fpsSum / n
        printf "figure demo viewerFrameMs %.3f\n", frameSum / n
        printf "figure demo viewerSimulationMs %.3f\n", simSum / n
        printf "figure demo viewerSimulationPercent %.2f\n", 100 * simSum / frameSum
        printf "figure demo viewerFrameGroups %d\n", n
    }'
