#!/usr/bin/env bash
# Fuzzes the two data-file readers: builds fuzz_muscle_data and
# fuzz_skin_data (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for SECONDS
# (default 60) on the demo media of build/.
#
#   ./scripts/fuzz.sh [SECONDS]
#
# Each target starts from the seeds in tests/fuzz/seeds/<target>/ (records cut
# from the generated data files, and hand-made files), with the format's
# tokens as dictionary (tests/fuzz/<target>.dict); inputs
# that reach new code are kept in build-fuzz/corpus/<target>/ for the next
# run. A crash, hang or sanitizer report stops the target, leaves the input
# in build-fuzz/findings/<target>/ and fails the script; so does a leak, found
# by a leak-checking pass over the kept inputs after the run.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}

./scripts/build.sh
cmake -S . -B build-fuzz -DFUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ_RUN_DIR="$PWD/build/run" >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_muscle_data fuzz_skin_data

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
status=0
for target in muscle_data skin_data; do
    corpus=build-fuzz/corpus/$target
    findings=build-fuzz/findings/$target
    mkdir -p "$corpus" "$findings"
    echo "== fuzz_$target for ${SECONDS_EACH} s"
    # Inputs of up to 8 KB (a few records) keep a run at tens of inputs a
    # second; -timeout and -rss_limit_mb catch an input that costs far more
    # time or memory than its size justifies.
    # LeakSanitizer's scan after every input would be nine tenths of the time
    # (the engine keeps a few allocations from one input to the next), so
    # the run leaves it out and a second pass checks every input it kept.
    if ! { build-fuzz/tests/fuzz/fuzz_$target "$corpus" "tests/fuzz/seeds/$target" \
        -dict="tests/fuzz/$target.dict" -max_total_time="$SECONDS_EACH" \
        -max_len=8192 -timeout=10 -rss_limit_mb=2048 -detect_leaks=0 \
        -print_final_stats=1 -artifact_prefix="$findings/" &&
        build-fuzz/tests/fuzz/fuzz_$target "$corpus" "tests/fuzz/seeds/$target" \
        -runs=0 -detect_leaks=1 -artifact_prefix="$findings/"; } \
        2>"build-fuzz/fuzz_$target.log"; then
        status=1
        echo "fuzz_$target found a problem; input in $findings/, log build-fuzz/fuzz_$target.log" >&2
        tail -n 40 "build-fuzz/fuzz_$target.log" >&2
    else
        grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' \
            "build-fuzz/fuzz_$target.log" || true
    fi
done
exit $status
