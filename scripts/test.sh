#!/usr/bin/env bash
# Builds everything and runs every test: unit tests (headless engine) and
# end-to-end cases (the real viewer under Xvfb, driven with xdotool); then the
# unit tests again built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/), failing on any report; then each fuzz target of the data
# readers for a minute (scripts/fuzz.sh, build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
(
    cd build
    ctest --output-on-failure -L unit -j "$(nproc)"
    ctest --output-on-failure -L e2e
)

cmake -S . -B build-sanitize -DSANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-sanitize -j "$(nproc)" --target unit_tests
(
    cd build-sanitize
    export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    ctest --output-on-failure -L unit -j "$(nproc)"
)

./scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
