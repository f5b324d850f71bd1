#!/usr/bin/env bash
# Draws the simulation's cost per frame against workload size from the
# figures scripts/bench.sh gathered, on log-log axes, with the line of
# linear growth through the reference workload, as a PNG (ImageMagick).
#
#   bench/plot-scaling.sh <figures file> <output.png>
set -euo pipefail
FIGURES=${1:?usage: plot-scaling.sh <figures file> <output.png>}
OUTPUT=${2:?usage: plot-scaling.sh <figures file> <output.png>}
MVG=$(mktemp --suffix=.mvg)
trap 'rm -f "$MVG"' EXIT

awk '
$1 == "figure" { value[$2, $3] = $4 }
function px(x) { return left + (log(x) - log(xmin)) / (log(xmax) - log(xmin)) * (right - left) }
function py(y) { return bottom - (log(y) - log(ymin)) / (log(ymax) - log(ymin)) * (bottom - top) }
function size(w) { return value[w, "muscleVertices"] + value[w, "skinVertices"] }
function cost(w) { return value[w, "simulationMs"] }
END {
    width = 720; height = 460; left = 90; right = 690; top = 60; bottom = 390
    xmin = 3000; xmax = 300000; ymin = 0.05; ymax = 50
    print "viewbox 0 0 " width " " height
    print "fill white rectangle 0,0 " width "," height
    print "font \"DejaVu-Sans\""
    print "fill black font-size 17 text " left ",32 \"Simulation cost per frame against workload size\""
    print "font-size 12 fill #555555 text " left ",50 \"muscles + skins + vertex uploads, headless, CPU time on one core; log-log axes\""

    print "stroke #dddddd stroke-width 1"
    split("3000 10000 30000 100000 300000", xs, " ")
    for (i in xs) { x = px(xs[i]); print "line " x "," top " " x "," bottom }
    split("0.1 0.3 1 3 10 30", ys, " ")
    for (i in ys) { y = py(ys[i]); print "line " left "," y " " right "," y }
    print "stroke black stroke-width 1.5 line " left "," bottom " " right "," bottom
    print "line " left "," top " " left "," bottom
    print "stroke none fill black font-size 12"
    split("3k 10k 30k 100k 300k", xl, " ")
    for (i = 1; i <= 5; ++i) print "text " px(xs[i]) - 12 "," bottom + 18 " \"" xl[i] "\""
    for (i = 1; i <= 6; ++i) print "text " left - 40 "," py(ys[i]) + 4 " \"" ys[i] "\""
    print "font-size 13 text " (left + right) / 2 - 170 "," bottom + 44 " \"simulated vertices per frame (muscle surface points + skin vertices)\""
    print "push graphic-context translate 30," (top + bottom) / 2 + 40 " rotate -90 text 0,0 \"ms per frame\" pop graphic-context"

    if (cost("reference") > 0) {
        # Linear growth through the reference workload.
        x0 = size("reference"); y0 = cost("reference")
        print "stroke #999999 stroke-width 1.5 stroke-dasharray 6 4 fill none"
        print "line " px(xmin) "," py(y0 * xmin / x0) " " px(xmax) "," py(y0 * xmax / x0)
        print "stroke-dasharray none"
    }
    n = split("reference reference-4x reference-16x", ws, " ")
    split("1x 4x 16x", names, " ")
    path = ""
    for (i = 1; i <= n; ++i) if (cost(ws[i]) > 0) path = path " " px(size(ws[i])) "," py(cost(ws[i]))
    if (path != "") print "stroke #1f5fbf stroke-width 2.5 stroke-linejoin round fill none polyline" path
    print "stroke none"
    for (i = 1; i <= n; ++i) {
        if (cost(ws[i]) <= 0) continue
        x = px(size(ws[i])); y = py(cost(ws[i]))
        print "fill #1f5fbf circle " x "," y " " x + 5 "," y
        printf "fill black font-size 12 text %d,%d \"%s: %.2f ms\"\n", x - 95, y - 10, names[i], cost(ws[i])
    }
    if (cost("demo") > 0) {
        x = px(size("demo")); y = py(cost("demo"))
        print "fill #d0661a circle " x "," y " " x + 5 "," y
        printf "fill black font-size 12 text %d,%d \"demo: %.2f ms\"\n", x + 8, y + 16, cost("demo")
    }
    ly = top + 14
    print "fill #1f5fbf circle " left + 20 "," ly " " left + 25 "," ly
    print "fill black font-size 12 text " left + 32 "," ly + 4 " \"reference workload and its 4x and 16x copies\""
    print "fill #d0661a circle " left + 20 "," ly + 20 " " left + 25 "," ly + 20
    print "fill black text " left + 32 "," ly + 24 " \"demo character\""
    print "stroke #999999 stroke-width 1.5 stroke-dasharray 6 4 line " left + 12 "," ly + 40 " " left + 28 "," ly + 40
    print "stroke none stroke-dasharray none fill black text " left + 32 "," ly + 44 " \"linear growth from the reference\""
}' "$FIGURES" >"$MVG"
convert "mvg:$MVG" "$OUTPUT"
