#!/usr/bin/env bash
# Builds and runs the DXF/STL benchmark under Wine; prints a Markdown table.
#   tools/bench/cad_bench.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/tools/setup.sh"
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
cmake --build "$QUORVA_BUILD" --target cad_bench
source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT
/usr/lib/wine/wine64 "$QUORVA_BUILD/bin/cad_bench.exe" "" "${1:-5}" 2>&1 | tr -d '\r'
