#!/usr/bin/env bash
# Writes the test fixtures that need Linux tools (ImageMagick, exiftool) into
# the folder given; the tests read them from BUILD/fixtures.
set -euo pipefail
out=${1:?usage: make_fixtures.sh FOLDER}
mkdir -p "$out"
stamp="$out/.made-by-$(sha1sum "$0" | cut -c1-12)"
[ -f "$stamp" ] && exit 0

convert -size 640x480 plasma:fractal -seed 7 -quality 90 "$out/camera.jpg"
exiftool -q -overwrite_original -Make=Canon "-Model=Canon EOS R5" "-DateTimeOriginal=2024:05:17 14:03:22" \
  -Software=QuorvaTest -ISO=200 -ExposureTime=1/250 "-LensModel=RF24-105mm F4 L IS USM" "$out/camera.jpg"
convert -size 320x200 xc:steelblue -quality 85 "$out/make-only.jpg"
exiftool -q -overwrite_original -Make=Canon "$out/make-only.jpg"
for i in $(seq -w 1 20); do
  convert -size 200x150 "xc:rgb($((10#$i * 10)),90,140)" -quality 85 "$out/series-$i.jpg"
  exiftool -q -overwrite_original -Make=Maker "-Model=Model $i" "$out/series-$i.jpg"
done
convert -size 300x200 xc:orange -depth 8 "$out/plain.png"
convert -size 64x48 xc:gray -define tiff:endian=msb "$out/motorola.tif"
exiftool -q -overwrite_original -Make=Nikon "-Model=Z 6" -ISO=800 "$out/motorola.tif"
head -c 1500 "$out/camera.jpg" > "$out/truncated.jpg"
touch "$stamp"
