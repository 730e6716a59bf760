#!/usr/bin/env bash
# Runs tools/wine_repro/mfplay_repro.cpp (the platform's media player alone,
# no code of the plug-in) under a headless Wine session on clips ffmpeg
# writes, and prints what each mode shows (docs/WINE.md).
#   tools/wine_repro/mfplay_repro.sh [players]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
players=${1:-5}
bash "$root/tools/setup.sh"
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
cmake --build "$QUORVA_BUILD" --target mfplay_repro keep_alive
clips=$QUORVA_BUILD/wine-repro
mkdir -p "$clips"
media=(ffmpeg -nostdin -loglevel error -y)
"${media[@]}" -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 \
  -c:v libx264 -preset veryfast -threads 1 -pix_fmt yuv420p -c:a aac -shortest "$clips/h264-aac.mp4"
"${media[@]}" -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v mjpeg "$clips/mjpeg.mp4"
"${media[@]}" -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 \
  -c:v mjpeg -c:a pcm_s16le -shortest "$clips/mjpeg-pcm.avi"

source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT
win() { echo "Z:$(realpath "$1" | tr '/' '\\')"; }
run() {
  echo "== mfplay_repro $*"
  local status=0
  timeout 300 "$root/cmake/wine-run.sh" "$QUORVA_BUILD/bin/mfplay_repro.exe" "$@" | tr -d '\r' || status=$?
  echo "== exit status $status"
}
run update-video "$(win "$clips/h264-aac.mp4")"
run leftovers "$(win "$clips/h264-aac.mp4")" "$players"
for clip in mjpeg.mp4 mjpeg-pcm.avi; do run play "$(win "$clips/$clip")" "$players"; done
