#!/usr/bin/env bash
# Makes the screenshots README shows (docs/screenshots/*.png) from our own
# fixtures, through tools/view.sh. Run it again whenever the look changes.
#   tools/readme_screenshots.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
out=$root/docs/screenshots
view() { bash "$root/tools/view.sh" "$@" >/dev/null; }

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
bash "$root/tools/make_fixtures.sh" "$QUORVA_BUILD/fixtures"
photo=$QUORVA_BUILD/fixtures/camera.jpg

view "$photo" --size 1100 700 --ini 'Language=1\nDarkTheme=1\nInfoOpen=1' --screenshot "$out/photo-dark.png"
view "$photo" --size 1100 700 --ini 'Language=1\nDarkTheme=0\nInfoOpen=1' --screenshot "$out/photo-light.png"
view "$root/settings/guide_text.cpp" --size 1000 620 --ini 'Language=1\nDarkTheme=1\nInfoOpen=0' --screenshot "$out/code-dark.png"
view "$out/drawing.svg" --size 1000 620 --ini 'Language=1\nDarkTheme=0\nInfoOpen=0' --screenshot "$out/drawing-light.png"
view "$photo" --ini 'Language=1\nDarkTheme=1' --settings --screenshot "$out/settings-dark.png"
view "$photo" --ini 'Language=1\nDarkTheme=0' --settings --screenshot "$out/settings-light.png"
echo "screenshots in $out"
