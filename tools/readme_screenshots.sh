#!/usr/bin/env bash
# Makes the screenshots README shows (docs/screenshots/*.png) from our own
# fixtures, through tools/view.sh. Run it again whenever the look changes.
#   tools/readme_screenshots.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
out=$root/docs/screenshots
# Each call ends with "--screenshot FILE". This Wine's media player can fault
# while the host exits after the picture is written (docs/WINE.md): a run
# counts when it wrote its picture.
view() {
  local shot=${*: -1}
  rm -f "$shot"
  bash "$root/tools/view.sh" "$@" >/dev/null || [ -s "$shot" ] || { echo "no screenshot $shot" >&2; exit 1; }
}

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
# The real pdfium cannot be had here: PDF pages come from the tests' own
# pdfium.dll, which paints each page in one colour.
cmake --build "$QUORVA_BUILD" --target pdfium_double_full >/dev/null
bash "$root/tools/make_fixtures.sh" "$QUORVA_BUILD/fixtures"
fixtures=$QUORVA_BUILD/fixtures
photo=$fixtures/camera.jpg
pdfium=$QUORVA_BUILD/bin/pdfium_double/full/pdfium.dll

for theme in dark light; do
  dark=$([ $theme = dark ] && echo 1 || echo 0)
  view "$photo" --size 1100 700 --ini "Language=1\nDarkTheme=$dark\nInfoOpen=1" --screenshot "$out/photo-$theme.png"
  view "$fixtures/manual-1321.pdf" --size 1000 700 --ini "Language=1\nDarkTheme=$dark\nInfoOpen=0" --beside "$pdfium" \
    --screenshot "$out/pdf-$theme.png"
  view "$fixtures/tagged-300.mp3" --size 1100 700 --ini "Language=1\nDarkTheme=$dark\nInfoOpen=1\nInfoWidth=460" \
    --screenshot "$out/media-$theme.png"
  view "$photo" --ini "Language=1\nDarkTheme=$dark" --settings --screenshot "$out/settings-$theme.png"
done
view /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf --size 1000 620 --ini 'Language=1\nDarkTheme=1\nInfoOpen=0' \
  --screenshot "$out/font-dark.png"
view "$out/drawing.dxf" --size 1000 620 --ini 'Language=1\nDarkTheme=0\nInfoOpen=0' --screenshot "$out/cad-light.png"
view "$root/settings/guide_text.cpp" --size 1000 620 --ini 'Language=1\nDarkTheme=1\nInfoOpen=0' --screenshot "$out/code-dark.png"
view "$out/drawing.svg" --size 1000 620 --ini 'Language=1\nDarkTheme=0\nInfoOpen=0' --screenshot "$out/drawing-light.png"
echo "screenshots in $out"
