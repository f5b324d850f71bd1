#!/usr/bin/env bash
# Prints the benchmark figures gathered by scripts/bench.sh as tables, with
# where the reference workload stands against its targets.
#
#   bench/summary.sh <figures file>
set -euo pipefail
awk '
$1 == "figure" { value[$2, $3] = $4; seen[$2] = 1 }
function v(w, k) { return ((w, k) in value) ? value[w, k] : -1 }
function cell(w, k, format) { return v(w, k) < 0 ? sprintf("%12s", "-") : sprintf(format, v(w, k)) }
function row(label, k, format,    i, line) {
    line = sprintf("%-44s", label)
    for (i = 1; i <= n; ++i) line = line cell(ws[i], k, format)
    print line
}
function verdict(ok) { return ok ? "met" : "MISSED" }
END {
    n = split("demo reference reference-4x reference-16x crowd", ws, " ")
    header = sprintf("%-44s", "")
    for (i = 1; i <= n; ++i) header = header sprintf("%12s", ws[i])
    print "Simulation, headless, one core (medians)"
    print header
    row("muscles", "muscles", "%12d")
    row("muscle surface points", "muscleVertices", "%12d")
    row("skins", "skins", "%12d")
    row("skin vertices", "skinVertices", "%12d")
    row("bone weights per skin vertex (non-zero)", "bonesPerSkinVertex", "%12.2f")
    row("muscle influences per skin vertex", "influencesPerSkinVertex", "%12.2f")
    print "Per frame"
    row("MuscleManager::updateMuscles (ms)", "updateMusclesMs", "%12.3f")
    row("  per muscle surface point (ns)", "updateMusclesPerVertexNs", "%12.1f")
    row("SkinManager::updateSkins (ms)", "updateSkinsMs", "%12.3f")
    row("  per skin vertex (ns)", "updateSkinsPerVertexNs", "%12.1f")
    row("both, with vertex uploads (ms)", "simulationMs", "%12.3f")
    row("  per vertex (ns)", "simulationPerVertexNs", "%12.1f")
    row("skins per tie, bone or influence (ns)", "skinsPerTieNs", "%12.2f")
    row("peer: Ogre software skinning per tie (ns)", "peerPerTieNs", "%12.2f")
    print "Per frame, wall clock, tasks on 1 core and on all cores"
    row("both, 1 core (ms)", "wallOneCoreMs", "%12.3f")
    row("both, all cores (ms)", "wallAllCoresMs", "%12.3f")
    row("arithmetic alone, all cores / 1 core", "arithmeticCoresRatio", "%12.2f")
    row("with the animation step, 1 core (ms)", "animatedOneCoreMs", "%12.3f")
    row("with the animation step, all cores (ms)", "animatedAllCoresMs", "%12.3f")
    print "One-time"
    row("coincident-vertex search, skin mesh (ms)", "coincidentSearchSkinMeshMs", "%12.3f")
    row("coincident-vertex search, muscle mesh (ms)", "coincidentSearchMuscleMeshMs", "%12.4f")
    row("skin bone binding, all skins (ms)", "skinBoneBindingMs", "%12.3f")
    row("first update: muscle binding, all skins (ms)", "muscleBindingMs", "%12.3f")
    print "Memory"
    row("simulation data (MB)", "simulationMB", "%12.2f")
    row("  bytes per skin vertex", "bytesPerSkinVertex", "%12.0f")
    row("  bytes per muscle surface point", "bytesPerMuscleVertex", "%12.0f")
    row("process growth while loading (MB)", "processGrowthMB", "%12.1f")

    if (v("reference", "glRenderOnlyMs") >= 0) {
        print ""
        print "OpenGL under Xvfb (Mesa llvmpipe), reference workload, 800x600, ms per frame"
        printf "  render only %.2f, update + render %.2f (simulation inside %.3f), update only %.3f\n",
            v("reference", "glRenderOnlyMs"), v("reference", "glUpdateAndRenderMs"),
            v("reference", "glSimulationInFrameMs"), v("reference", "glUpdateOnlyMs")
        printf "  update only, simulation with uploads on one core (thread CPU time) %.3f\n",
            v("reference", "glSimulationUpdateOnlyMs")
    }
    if (v("demo", "viewerFps") >= 0) {
        print ""
        print "Viewer, demo character, Xvfb 800x600, OpenGL on llvmpipe"
        printf "  %.1f frames per second (%.2f ms per frame); simulation %.3f ms per frame, %.2f %% of the frame\n",
            v("demo", "viewerFps"), v("demo", "viewerFrameMs"), v("demo", "viewerSimulationMs"),
            v("demo", "viewerSimulationPercent")
    }

    print ""
    print "Targets, reference workload (ratios: medians of ratios taken side by side)"
    frame = v("reference", "simulationMs")
    printf "  per frame (muscles + skins + uploads)   %8.3f ms    target <= 0.15 ms  %s\n", frame, verdict(frame >= 0 && frame <= 0.15)
    sweep = v("reference", "updateMusclesPerVertexNs")
    printf "  muscles per surface point               %8.1f ns    target <= 8 ns     %s\n", sweep, verdict(sweep >= 0 && sweep <= 8)
    # The ratios are medians of ratios bench.sh took side by side: within a
    # round (peer), within one benchmark (cores) or in pairs of runs (growth,
    # GL).
    if (v("ratios", "peer") > 0) {
        peer = v("ratios", "peer")
        printf "  skins per tie / Ogre skinning per tie   %8.2f x     target <= 1.5 x    %s\n", peer, verdict(peer <= 1.5)
    }
    if (v("ratios", "cores") > 0) {
        cores = v("ratios", "cores")
        printf "  crowd, all cores / 1 core, throughput   %8.2f x     target >= 1.8 x    %s\n", cores, verdict(cores >= 1.8)
        # What the cores gave to arithmetic alone, between the same frames.
        if (v("ratios", "arithmeticCores") > 0)
            printf "    the cores themselves, arithmetic only %8.2f x\n", v("ratios", "arithmeticCores")
        # The whole frame of a program that animates its crowd, the
        # animation step beside the simulation.
        if (v("ratios", "animatedCores") > 0)
            printf "    with the animation step beside it     %8.2f x\n", v("ratios", "animatedCores")
    }
    if (v("ratios", "growth") > 0) {
        growth = v("ratios", "growth")
        printf "  16x / 1x, per vertex                    %8.2f x     target <= 1.25 x   %s\n", growth, verdict(growth <= 1.25)
    }
    if (v("ratios", "gl") > 0) {
        gl = v("ratios", "gl")
        printf "  GL update only / headless               %8.2f x     target <= 1.15 x   %s\n", gl, verdict(gl <= 1.15)
    }
    bind = v("reference", "muscleBindingMs")
    printf "  first update'"'"'s muscle binding           %8.3f ms    target <= 20 ms    %s\n", bind, verdict(bind >= 0 && bind <= 20)
    memory = v("reference", "simulationMB")
    printf "  simulation data                         %8.2f MB    target <= 16 MB    %s\n", memory, verdict(memory >= 0 && memory <= 16)
}' "${1:?usage: summary.sh <figures file>}"
