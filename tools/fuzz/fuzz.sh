#!/usr/bin/env bash
# Builds the plug-in and the batch host, then runs tools/fuzz/run.py under a
# private Xvfb and Wine session.
#   tools/fuzz/fuzz.sh [run.py arguments, e.g. --seed 7 --per-seed 40 --leak 1000]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja "${launcher[@]}" >/dev/null
cmake --build "$QUORVA_BUILD" --target quorva fuzz_host keep_alive pdfium_double_full
source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT
python3 "$root/tools/fuzz/run.py" --build "$QUORVA_BUILD" --known "$root/tools/fuzz/known_failures.txt" "$@"
