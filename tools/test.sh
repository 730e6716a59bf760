#!/usr/bin/env bash
# Builds everything and runs every test under Wine, in parallel.
#   tools/test.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}

# ccache (when installed) lets several checkouts share compiled objects.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja "${launcher[@]}" >/dev/null
cmake --build "$QUORVA_BUILD"

bash "$root/tools/make_fixtures.sh" "$QUORVA_BUILD/fixtures"

source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT
ctest --test-dir "$QUORVA_BUILD" -j "$(nproc)" --output-on-failure --timeout 300 "$@"
