#!/usr/bin/env bash
# Times the SVG engine under Wine on a generated 2 MB map-like drawing, from
# file to bitmap, beside merely reading the same file, and prints a table;
# then times it beside rsvg-convert and resvg on a set of drawings of
# different kinds (tools/bench/svg_bench.py) at 256 and 1024 pixels.
#   tools/bench/svg_bench.sh [--runs N] [--bytes N] [--no-compare]
# The drawings are generated into $QUORVA_BUILD/bench-inputs; the tables are
# also written to $QUORVA_BUILD/svg-bench-results.md. resvg is its npm
# package, installed on first use into ~/.cache/quorva-bench-node (outside
# the repository); without it that column stays empty. Not part of tools/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
command_line="tools/bench/svg_bench.sh${*:+ $*}"
runs=7 bytes=2000000 compare=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --bytes) bytes=$2; shift 2 ;;
    --no-compare) compare=0; shift ;;
    *) sed -n '6,7p' "$0" >&2; exit 2 ;;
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
  if [ "$compare" = 1 ]; then
    node_dir=${QUORVA_RESVG_DIR:-$HOME/.cache/quorva-bench-node}
    if [ ! -d "$node_dir/node_modules/@resvg/resvg-js" ] && command -v npm >/dev/null; then
      mkdir -p "$node_dir"
      (cd "$node_dir" && npm install --silent --no-audit --no-fund @resvg/resvg-js >/dev/null 2>&1) || true
    fi
    echo
    echo "Beside rsvg-convert $(rsvg-convert --version | awk '{print $3}') and resvg (@resvg/resvg-js $(node -p "require('$node_dir/node_modules/@resvg/resvg-js/package.json').version" 2>/dev/null || echo '—')), medians of $runs runs, milliseconds:"
    echo
    python3 "$root/tools/bench/svg_bench.py" --exe "$QUORVA_BUILD/bin/svg_bench.exe" --inputs "$inputs/kinds" \
      --map "$map" --runs "$runs" --resvg "$node_dir"
  fi
} | tee "$QUORVA_BUILD/svg-bench-results.md"
