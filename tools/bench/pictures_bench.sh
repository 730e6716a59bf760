#!/usr/bin/env bash
# Times the pictures path of quorva.dll under Wine beside vipsthumbnail,
# ImageMagick and libwebp's dwebp (run natively) on the same generated photos,
# with the platform codec's route on the same files, and prints the tables.
#   tools/bench/pictures_bench.sh [--runs N] [--photo-runs N] [--peer-runs N] [--no-breakdown]
# Inputs are generated once into $QUORVA_BUILD/bench-inputs; the table is also
# written to $QUORVA_BUILD/bench-results.md. Not part of tools/test.sh or CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
command_line="tools/bench/pictures_bench.sh${*:+ $*}"
runs=7 photo_runs=1 peer_runs=3 breakdown=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --photo-runs) photo_runs=$2; shift 2 ;;
    --peer-runs) peer_runs=$2; shift 2 ;;
    --no-breakdown) breakdown=; shift ;;
    *) sed -n '4,6p' "$0" >&2; exit 2 ;;
  esac
done

bash "$root/tools/setup.sh" libvips-tools
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
cmake --build "$QUORVA_BUILD" --target quorva pictures_bench keep_alive

# Photo-like content (fractal plasma with sensor-like noise), not flat colour,
# so that the JPEG coder has real work; quality 90 with 4:2:0 chroma like a camera.
inputs=$QUORVA_BUILD/bench-inputs
stamp=$inputs/.generated-v2
if [ ! -f "$stamp" ]; then
  echo "bench: generating inputs in $inputs (a few minutes, once)"
  rm -rf "$inputs"
  mkdir -p "$inputs/photos"
  convert -seed 24 -size 6000x4000 plasma:fractal -blur 0x1 -attenuate 0.6 +noise Gaussian \
    -depth 8 -quality 90 -sampling-factor 2x2 "$inputs/photo24mp.jpg"
  convert -seed 12 -size 4000x3000 plasma:fractal -blur 0x1 "$inputs/base.miff"
  for i in $(seq -w 1 50); do
    n=$((10#$i))
    convert "$inputs/base.miff" -seed "$n" -roll "+$((n * 331 % 4000))+$((n * 197 % 3000))" \
      -modulate "$((90 + n % 20)),$((80 + n * 7 % 50)),$((n * 37 % 200))" -attenuate 0.6 +noise Gaussian \
      -depth 8 -quality 90 -sampling-factor 2x2 "$inputs/photos/photo$i.jpg"
  done
  rm -f "$inputs/base.miff"
  # Transparent towards the corners, so that the alpha channel matters.
  convert -seed 40 -size 4000x4000 plasma:fractal -blur 0x1 \
    \( -size 4000x4000 radial-gradient:white-black \) -alpha off -compose CopyOpacity -composite \
    -depth 8 "PNG32:$inputs/alpha4000.png"
  touch "$stamp"
fi

# The formats of our own decoders beside JPEG: the 24 MP photo as lossy WebP,
# and a RAW-shaped NEF (a TIFF structure with a thumbnail in IFD0 and the
# photo as the JPEG strip of a SubIFD) built from the public layout.
if [ ! -f "$inputs/photo24mp.webp" ]; then
  cwebp -quiet -q 90 "$inputs/photo24mp.jpg" -o "$inputs/photo24mp.webp"
fi
if [ ! -f "$inputs/photo24mp.nef" ]; then
  convert "$inputs/photo24mp.jpg" -resize 160x120 -quality 85 "$inputs/thumb.jpg"
  PYTHONPATH="$root/tools/fuzz" python3 - "$inputs/thumb.jpg" "$inputs/photo24mp.jpg" "$inputs/photo24mp.nef" <<'PY'
import sys
import seeds_pictures
thumb, preview = (open(path, 'rb').read() for path in sys.argv[1:3])
open(sys.argv[3], 'wb').write(seeds_pictures.sub_ifd_raw(thumb, preview, 1))
PY
fi

source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT

winpath() { echo "Z:$(realpath -m "$1" | tr '/' '\\')"; }
photos=("$inputs"/photos/*.jpg)
args=(--dll "$(winpath "$QUORVA_BUILD/bin")")
[ -z "$breakdown" ] || args+=(--breakdown jpeg24 "$(winpath "$inputs/photo24mp.jpg")"
                              --breakdown png4000 "$(winpath "$inputs/alpha4000.png")")
args+=(--runs "$runs" --set jpeg24 "$(winpath "$inputs/photo24mp.jpg")")
args+=(--runs "$runs" --set png4000 "$(winpath "$inputs/alpha4000.png")")
args+=(--runs "$runs" --set webp24 "$(winpath "$inputs/photo24mp.webp")")
args+=(--runs "$runs" --set raw24 "$(winpath "$inputs/photo24mp.nef")")
args+=(--runs "$photo_runs" --set photos12)
for photo in "${photos[@]}"; do args+=("$(winpath "$photo")"); done

load=$(cut -d' ' -f1-3 /proc/loadavg)
ours=$QUORVA_BUILD/bench-ours.tsv
echo "bench: running pictures_bench under Wine"
/usr/lib/wine/wine64 "$QUORVA_BUILD/bin/pictures_bench.exe" "${args[@]}" | tr -d '\r' >"$ours"

echo "bench: running the peers natively"
python3 "$root/tools/bench/pictures_report.py" --ours "$ours" --runs "$peer_runs" --command "$command_line" --load "$load" \
  --out "$QUORVA_BUILD/bench-results.md" --work "$QUORVA_BUILD/bench-peers" \
  --set jpeg24 "$inputs/photo24mp.jpg" --set photos12 "${photos[@]}" --set png4000 "$inputs/alpha4000.png" \
  --set webp24 "$inputs/photo24mp.webp" --set raw24 "$inputs/photo24mp.nef"
