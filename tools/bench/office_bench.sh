#!/usr/bin/env bash
# Times a cached Office view (file to first painted page, the PDF already in
# the cache) beside the same PDF opened directly, under Wine with the test
# Office server and the test pdfium.dll, and prints a table.
#   tools/bench/office_bench.sh [--runs N] [--pages N]
# Not part of tools/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
command_line="tools/bench/office_bench.sh${*:+ $*}"
bash "$root/tools/setup.sh"
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
cmake --build "$QUORVA_BUILD" --target office_bench quorva office_double pdfium_double_full keep_alive

source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT

/usr/lib/wine/wine64 "$QUORVA_BUILD/bin/office_bench.exe" "$@" | tr -d '\r' | awk -F' ' -v cmd="$command_line" '
  $1 == "error" { print; failed = 1 }
  $1 == "info" { pages = $3; runs = $5; again = $7 }
  $1 == "result" { value[$2] = $4 }
  END {
    if (failed) exit 1
    printf "Command: `%s` (medians of %s runs, %s pages; Office started again during the runs: %s)\n\n", cmd, runs, pages, again
    print "| view | ms |"
    print "|---|---|"
    printf "| PDF opened directly | %s |\n", value["pdf"]
    printf "| Office document, cached PDF | %s |\n", value["office"]
    printf "| ratio | %s× |\n", value["ratio"]
  }'
