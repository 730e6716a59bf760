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

# Audio and video (ffmpeg): a 2-second 320 x 240, 25 fps H.264/AAC clip in
# three containers; the same picture as H.265/Opus MP4, VP8/Vorbis Matroska
# and MPEG-4 Visual/MP3 AVI; MP3s with ID3 tags and a 300 x 300 or 64 x 64
# picture and a variable-rate MP3; WAV, FLAC, M4A and ADTS AAC of the same
# tone; a ".mkv" that is not one.
media=(ffmpeg -nostdin -loglevel error -y)
"${media[@]}" -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2:sample_rate=44100 \
  -c:v libx264 -preset veryfast -threads 1 -pix_fmt yuv420p -b:v 400k -c:a aac -b:a 128k -ac 2 -shortest "$out/clip.mp4"
"${media[@]}" -i "$out/clip.mp4" -c copy "$out/clip.mkv"
# Long enough to pause and resume while it plays.
"${media[@]}" -f lavfi -i testsrc=size=160x120:rate=10:duration=30 -f lavfi -i sine=frequency=330:duration=30 \
  -c:v libx264 -preset veryfast -threads 1 -pix_fmt yuv420p -b:v 50k -c:a aac -b:a 32k -ac 1 -shortest "$out/long.mp4"
"${media[@]}" -i "$out/clip.mp4" -c copy "$out/clip.mov"
clip_sources=(-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2:sample_rate=48000)
"${media[@]}" "${clip_sources[@]}" -c:v libx265 -preset ultrafast -x265-params log-level=none:pools=1:frame-threads=1 \
  -tag:v hvc1 -pix_fmt yuv420p -b:v 300k -c:a libopus -b:a 64k -ac 2 -shortest "$out/hevc-opus.mp4"
"${media[@]}" "${clip_sources[@]}" -c:v libvpx -deadline realtime -cpu-used 8 -threads 1 -b:v 300k \
  -c:a libvorbis -ar 44100 -ac 2 -b:a 96k -shortest "$out/vp8-vorbis.mkv"
"${media[@]}" "${clip_sources[@]}" -c:v mpeg4 -b:v 300k -c:a libmp3lame -ar 44100 -ac 2 -b:a 96k -shortest "$out/clip.avi"
"${media[@]}" -f lavfi -i sine=frequency=440:duration=2:sample_rate=44100 -ac 2 -c:a pcm_s16le "$out/tone.wav"
"${media[@]}" -i "$out/tone.wav" -c:a flac "$out/tone.flac"
"${media[@]}" -i "$out/tone.wav" -c:a aac -b:a 128k "$out/tone.m4a"
"${media[@]}" -i "$out/tone.wav" -c:a aac -b:a 128k -f adts "$out/tone.aac"
for side in 300 64; do
  convert -size ${side}x${side} xc:'#C83232' "$out/cover-$side.png"
  "${media[@]}" -i "$out/tone.wav" -i "$out/cover-$side.png" -map 0 -map 1 -c:a libmp3lame -b:a 128k -c:v png \
    -disposition:v attached_pic -id3v2_version 3 -metadata title="Quorva Tone" -metadata artist="Test Artist" \
    -metadata album="Fixture Album" "$out/tagged-$side.mp3"
done
"${media[@]}" -f lavfi -i "sine=frequency=440:duration=2:sample_rate=44100,volume=0.5" -f lavfi -i anoisesrc=duration=2:amplitude=0.3 \
  -filter_complex amix=inputs=2 -ac 2 -c:a libmp3lame -q:a 2 "$out/vbr.mp3"
for _ in $(seq 200); do echo 'not a matroska file'; done >"$out/garbage.mkv"
# A 1,321-page PDF (catalog, one pages node, page objects, xref) for the page navigator.
python3 - "$out/manual-1321.pdf" <<'PY'
import sys
count = 1321
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [ %s] /Count %d >>' % (b''.join(b'%d 0 R ' % (n + 3) for n in range(count)), count)]
objects += [b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>'] * count
data, offsets = b'%PDF-1.7\n', []
for number, body in enumerate(objects, 1):
    offsets.append(len(data))
    data += b'%d 0 obj\n' % number + body + b'\nendobj\n'
xref = len(data)
data += b'xref\n0 %d\n0000000000 65535 f\r\n' % (len(objects) + 1) + b''.join(b'%010d 00000 n\r\n' % o for o in offsets)
data += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
open(sys.argv[1], 'wb').write(data)
PY
# What ffprobe reads of each stream ("FILE video|audio BITS_PER_SECOND|N/A"), for the header reader's tests.
for file in clip.mp4 clip.mov clip.mkv hevc-opus.mp4 vp8-vorbis.mkv clip.avi tone.wav tone.flac tagged-300.mp3 vbr.mp3 tone.m4a tone.aac; do
  ffprobe -v error -show_entries stream=codec_type,bit_rate -of csv=p=0 "$out/$file" | sed "s/^/$file /; s/,/ /"
done >"$out/streams.txt"
touch "$stamp"
