#!/usr/bin/env bash
# Times the SVG engine under Wine on a generated 2 MB map-like drawing, from
# file to bitmap, beside merely reading the same file, and prints a table.
#   tools/bench/svg_bench.sh [--runs N] [--bytes N]
# The drawing is generated once into $QUORVA_BUILD/bench-inputs; the table is
# also written to $QUORVA_BUILD/svg-bench-results.md. Not part of tools/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
command_line="tools/bench/svg_bench.sh${*:+ $*}"
runs=7 bytes=2000000
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --bytes) bytes=$2; shift 2 ;;
    *) sed -n '4,6p' "$0" >&2; exit 2 ;;
  esac
done

bash "$root/tools/setup.sh"
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
cmake --build "$QUORVA_BUILD" --target svg_bench keep_alive

inputs=$QUORVA_BUILD/bench-inputs
map=$inputs/map-$bytes.svg
mkdir -p "$inputs"
if [ ! -f "$map" ] || [ "$root/tools/bench/svg_map.py" -nt "$map" ]; then
  python3 "$root/tools/bench/svg_map.py" "$map" "$bytes"
fi

source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT

winpath() { echo "Z:$(realpath -m "$1" | tr '/' '\\')"; }
run_box() {  # box width, box height
  /usr/lib/wine/wine64 "$QUORVA_BUILD/bin/svg_bench.exe" --runs "$runs" --box "$1" "$2" --breakdown "$(winpath "$map")" |
    tr -d '\r' | awk -F'\t' -v box="$1 × $2" '
      $1 == "info" { info = $3 }
      $1 == "result" { value[$3] = $4 }
      END {
        printf "| %s | %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f× |\n", box, info, value["read"], value["parse"],
          value["draw (software - read - parse)"], value["software"], value["engine"], value["engine"] / value["read"]
      }'
}

{
  echo "Command: \`$command_line\` — medians of $runs runs, milliseconds, under Wine $(/usr/lib/wine/wine64 --version 2>/dev/null | tr -d '\r')."
  echo "Input: \`$(basename "$map")\`, $(stat -c %s "$map") bytes, $(grep -o '<[a-z]' "$map" | wc -l) elements."
  echo
  echo "| box | drawing | read | parse | draw | software path | RenderSvgFile | engine ÷ read |"
  echo "|---|---|---|---|---|---|---|---|"
  run_box 4096 4096
  run_box 512 512
} | tee "$QUORVA_BUILD/svg-bench-results.md"
