#!/usr/bin/env bash
# Builds the benchmarks in Release and prints the simulation's figures: cost
# per frame and per vertex, one-time costs and memory for the demo character,
# the reference workload and its 4x and 16x scalings (headless, one core);
# frames on the OpenGL render system under Xvfb; the viewer's frames per
# second with the simulation's share of the frame.
#
#   scripts/bench.sh            build into build-release/ and run everything
#   BENCH_BUILD=build scripts/bench.sh      reuse another build folder
#   scripts/bench.sh --plot     also redraw docs/bench-scaling.png
#
# Raw output and the figures file are kept in <build>/bench-results/.
# Measure on an otherwise idle machine: other processes inflate the times.
# Takes about twenty minutes after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
PLOT=0
[ "${1:-}" = "--plot" ] && PLOT=1

BUILD=$(realpath -m "${BENCH_BUILD:-build-release}")
./scripts/setup.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target bench_simulation bench_gl musclesim xclose \
    static_media >/dev/null

OUT="$BUILD/bench-results"
rm -rf "$OUT"
mkdir -p "$OUT"
# The benchmarks write their engine logs into the working directory.
REPO=$PWD
cd "$OUT"
RAW="$OUT/figures-raw.txt"
FIGURES="$OUT/figures.txt"
# The benchmark thread's CPU time: on a shared 2-core machine other processes
# would otherwise add the time they hold the core (they still share caches).
BENCH_FLAGS=(--clock=thread --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
             --benchmark_min_time=0.3 --benchmark_color=false)
ROUNDS=3

# The workloads take turns, round after round, so that a slow phase of the
# machine weighs on all of them alike; every figure is the median of the
# rounds' medians.
echo "== Headless benchmarks (Google Benchmark; thread CPU time; $ROUNDS rounds of 3 repetitions),"
echo "   and OpenGL frames under Xvfb once a round"
for round in $(seq "$ROUNDS"); do
    roundRaw="$OUT/figures-round$round.txt"
    for workload in demo reference reference-4x reference-16x crowd; do
        log="$OUT/$workload-round$round.txt"
        "$BUILD/bench/bench_simulation" --workload="$workload" "${BENCH_FLAGS[@]}" >"$log" 2>&1 ||
            { cat "$log"; exit 1; }
        if [ "$round" = 1 ]; then grep -E '^workload' "$log" || true; fi
        grep '^figure' "$log" >>"$roundRaw"
    done
    # The OpenGL frames take their turn too: their update-only figure is
    # compared with the headless frame of the same rounds.
    gl="$OUT/gl-round$round.txt"
    xvfb-run -a -s "-screen 0 1024x768x24" "$BUILD/bench/bench_gl" --workload=reference \
        >"$gl" 2>&1 || { cat "$gl"; exit 1; }
    grep '^figure' "$gl" >>"$roundRaw"
    # The round's figures, and the targets' ratios from them alone: two
    # figures taken minutes apart on a shared machine differ by more than the
    # ratios move.
    cat "$roundRaw" >>"$RAW"
    awk '
        { value[$2, $3] = $4 }
        function ratio(key, a, b) { if (a > 0 && b > 0) print "figure ratios", key, a / b }
        END {
            ratio("peer", value["reference", "skinsPerTieNs"], value["reference", "peerPerTieNs"])
            if (value["crowd", "coresRatio"] > 0) print "figure ratios cores", value["crowd", "coresRatio"]
            if (value["crowd", "arithmeticCoresRatio"] > 0)
                print "figure ratios arithmeticCores", value["crowd", "arithmeticCoresRatio"]
            if (value["crowd", "animatedCoresRatio"] > 0)
                print "figure ratios animatedCores", value["crowd", "animatedCoresRatio"]
        }' "$roundRaw" >>"$RAW"
done
echo "OpenGL under Xvfb (reference workload, 800x600): $(grep -v '^figure' "$OUT/gl-round1.txt" | tail -1)"

# The growth ratio compares two workloads, so two processes: only their frames,
# run one right after the other, a few pairs, each pair giving a ratio.
PAIRS=5
echo
echo "== Growth: reference and reference-16x frames in turn ($PAIRS pairs)"
# One figure of a workload's frames (muscles, skins and uploads, one core).
frameFigure() {
    "$BUILD/bench/bench_simulation" --workload="$1" --benchmark_filter='frame/simulation/manual_time' \
        "${BENCH_FLAGS[@]}" 2>&1 | awk -v key="$2" '$1 == "figure" && $3 == key { print $4 }'
}
for pair in $(seq "$PAIRS"); do
    one=$(frameFigure reference simulationPerVertexNs)
    sixteen=$(frameFigure reference-16x simulationPerVertexNs)
    ratio=$(awk -v a="$one" -v b="$sixteen" 'BEGIN { if (a > 0 && b > 0) print b / a }')
    [ -n "$ratio" ] || { echo "bench.sh: pair $pair gave no per-vertex figure"; exit 1; }
    printf "  pair %d: %.1f and %.1f ns per vertex, %.2f x\n" "$pair" "$one" "$sixteen" "$ratio"
    echo "figure ratios growth $ratio" >>"$RAW"
done

# The GL update against the headless frame the same way: the reference
# frames headless, then bench_gl's frames right after them. The host's speed
# can change from one minute to the next, and a round puts minutes between
# its headless reference and its GL frames.
echo
echo "== GL update only against headless: reference frames in turn ($PAIRS pairs)"
for pair in $(seq "$PAIRS"); do
    headless=$(frameFigure reference simulationMs)
    gl=$(xvfb-run -a -s "-screen 0 1024x768x24" "$BUILD/bench/bench_gl" --workload=reference 2>&1 |
        awk '$1 == "figure" && $3 == "glSimulationUpdateOnlyMs" { print $4 }')
    ratio=$(awk -v a="$headless" -v b="$gl" 'BEGIN { if (a > 0 && b > 0) print b / a }')
    [ -n "$ratio" ] || { echo "bench.sh: GL pair $pair gave no figure"; exit 1; }
    printf "  pair %d: %.3f ms headless, %.3f ms GL update only, %.2f x\n" "$pair" "$headless" "$gl" "$ratio"
    echo "figure ratios gl $ratio" >>"$RAW"
done

echo
echo "== Viewer with the demo character under Xvfb (800x600, 20 s)"
"$REPO/bench/viewer-fps.sh" "$BUILD/run" 20 >"$OUT/viewer.txt" 2>&1 || { cat "$OUT/viewer.txt"; exit 1; }
grep -v '^figure' "$OUT/viewer.txt" || true
grep '^figure' "$OUT/viewer.txt" >>"$RAW"

# One value per figure: the median of its rounds.
sort -k2,2 -k3,3 -k4,4g "$RAW" | awk '
    function flush() { if (n) print "figure", key, v[int((n + 1) / 2)] }
    { k = $2 " " $3; if (k != key) { flush(); key = k; n = 0 } v[++n] = $4 }
    END { flush() }' >"$FIGURES"

echo
"$REPO/bench/summary.sh" "$FIGURES"
echo
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Raw output: $OUT/"
if [ "$PLOT" = 1 ]; then
    mkdir -p "$REPO/docs"
    "$REPO/bench/plot-scaling.sh" "$FIGURES" "$REPO/docs/bench-scaling.png"
    echo "Plot: docs/bench-scaling.png"
fi
