#!/usr/bin/env bash
# Builds and runs the PDF benchmark under Wine with the test pdfium.dll.
#   tools/bench/pdf_bench.sh [RUNS] [TURNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/tools/setup.sh"
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
cmake --build "$QUORVA_BUILD" --target quorva quorva_pdf pdf_bench pdfium_double_full
bench="$QUORVA_BUILD/bench-pdf"
rm -rf "$bench" && mkdir -p "$bench"
cp "$QUORVA_BUILD/bin/quorva.dll" "$QUORVA_BUILD/bin/quorva_pdf.exe" "$QUORVA_BUILD/bin/pdfium_double/full/pdfium.dll" "$bench/"
source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT
# Into a file, not a pipe: services Wine starts with the first program inherit
# its output and would keep a pipe open until the session ends.
/usr/lib/wine/wine64 "$QUORVA_BUILD/bin/pdf_bench.exe" "Z:$(echo "$bench" | tr '/' '\\')" "${1:-15}" "${2:-60}" \
  >"$bench/results.txt" 2>&1 || status=$?
tr -d '\r' <"$bench/results.txt"
exit "${status:-0}"
