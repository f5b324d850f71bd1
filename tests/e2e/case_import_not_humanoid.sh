#!/usr/bin/env bash
# A rigged character that is not humanoid imports with a clear report and no
# muscles, and the viewer runs it.
source "$(dirname "$0")/lib.sh"
BUILD_RUN=$(cd "$1" && pwd)
TOOLS="$BUILD_RUN/../tools"
IMPORT_ROOT=$(mktemp -d /tmp/musclesim-import-e2e.XXXXXX)
trap 'rm -rf "$IMPORT_ROOT"' EXIT
IMPORTED="$IMPORT_ROOT/bones"

"$TOOLS/musclesim-import" /usr/share/assimp/models/FBX/huesitos.fbx --output "$IMPORTED" \
    >"$IMPORT_ROOT/report.txt" 2>&1 || { cat "$IMPORT_ROOT/report.txt" >&2; fail "import failed"; }
grep -q "^not humanoid: " "$IMPORT_ROOT/report.txt" || fail "no 'not humanoid' line: $(cat "$IMPORT_ROOT/report.txt")"

e2e_begin "$IMPORTED" "$TOOLS"
trap 'e2e_cleanup; rm -rf "$IMPORT_ROOT"' EXIT
open_viewer
expect_moving_character 100
