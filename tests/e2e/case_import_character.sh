#!/usr/bin/env bash
# One command imports a motion capture (no body of its own) as a humanoid with
# muscles; the working directory it writes starts the viewer, which shows the
# moving character and ends cleanly. Importing into the now busy folder again
# is refused with exit code 1.
source "$(dirname "$0")/lib.sh"
BUILD_RUN=$(cd "$1" && pwd)
TOOLS="$BUILD_RUN/../tools"
IMPORT_ROOT=$(mktemp -d /tmp/musclesim-import-e2e.XXXXXX)
trap 'rm -rf "$IMPORT_ROOT"' EXIT
IMPORTED="$IMPORT_ROOT/boxer"

"$TOOLS/musclesim-import" /usr/share/assimp/models/BVH/Boxing_Toes.bvh --output "$IMPORTED" \
    >"$IMPORT_ROOT/report.txt" 2>&1 || { cat "$IMPORT_ROOT/report.txt" >&2; fail "import failed"; }
grep -q "muscles: 34 placed" "$IMPORT_ROOT/report.txt" || fail "no muscles placed: $(cat "$IMPORT_ROOT/report.txt")"
tail -n 1 "$IMPORT_ROOT/report.txt" | grep -qF "$IMPORTED/musclesim" || fail "report does not end with the command"

"$TOOLS/musclesim-import" /usr/share/assimp/models/BVH/Boxing_Toes.bvh --output "$IMPORTED" \
    >/dev/null 2>"$IMPORT_ROOT/refused.txt"
[ $? -eq 1 ] || fail "importing into a busy folder did not exit with 1"
grep -q "is not empty" "$IMPORT_ROOT/refused.txt" || fail "unclear refusal: $(cat "$IMPORT_ROOT/refused.txt")"

e2e_begin "$IMPORTED" "$TOOLS"
trap 'e2e_cleanup; rm -rf "$IMPORT_ROOT"' EXIT
open_viewer
expect_moving_character
