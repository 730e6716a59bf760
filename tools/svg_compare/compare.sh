#!/usr/bin/env bash
# Draws a real-world SVG set through our engine and through rsvg-convert and
# reports how far they differ (tools/svg_compare/compare.py).
#   tools/svg_compare/compare.sh [--count N] [--box PIXELS]
# The set is fetched on first use into ~/.cache/quorva-svg-corpus (or
# $QUORVA_SVG_CORPUS), outside the repository; pictures and the report go to
# $QUORVA_BUILD/svg-compare (report.md, results.tsv, ours/, rsvg/).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=${QUORVA_SVG_CORPUS:-$HOME/.cache/quorva-svg-corpus}
bash "$root/tools/setup.sh"
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
cmake --build "$QUORVA_BUILD" --target svg_bench keep_alive
bash "$root/tools/svg_compare/fetch.sh" "$corpus"
out=$QUORVA_BUILD/svg-compare
rm -rf "$out"
mkdir -p "$out"
source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT
python3 "$root/tools/svg_compare/compare.py" --exe "$QUORVA_BUILD/bin/svg_bench.exe" --corpus "$corpus" --out "$out" "$@"
