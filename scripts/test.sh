#!/usr/bin/env bash
# Builds everything and runs every test: unit tests (headless engine) and
# end-to-end cases (the real viewer under Xvfb, driven with xdotool).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
cd build
ctest --output-on-failure -L unit -j "$(nproc)"
ctest --output-on-failure -L e2e
