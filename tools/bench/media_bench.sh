#!/usr/bin/env bash
# Builds and runs the media benchmark under Wine, and times ffprobe reading
# the same files' streams in the same run.
#   tools/bench/media_bench.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-10}
bash "$root/tools/setup.sh"
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
cmake --build "$QUORVA_BUILD" --target quorva media_bench
bash "$root/tools/make_fixtures.sh" "$QUORVA_BUILD/fixtures" >/dev/null
bench="$QUORVA_BUILD/bench-media"
rm -rf "$bench" && mkdir -p "$bench"
cp "$QUORVA_BUILD/bin/quorva.dll" "$QUORVA_BUILD/fixtures/clip.mp4" "$QUORVA_BUILD/fixtures/tagged-300.mp3" "$bench/"

# Median, 90th percentile and largest of "sample LABEL MILLISECONDS" lines, per label.
summarise() {
  awk -F'\t' '$1 == "sample" { print $2 "\t" $3 }' | sort -t$'\t' -k1,1 -k2,2n | awk -F'\t' '
    function flush() { if (n) { i = int(n * 0.5) + 1; j = int(n * 0.9) + 1; if (j > n) j = n
        printf "result\t%s\tmedian\t%.2f\nresult\t%s\tp90\t%.2f\nresult\t%s\tmax\t%.2f\n", key, v[i], key, v[j], key, v[n] } n = 0 }
    $1 != key { flush(); key = $1 } { v[++n] = $2 } END { flush() }'
}

# ffprobe reading each file's streams, RUNS times after one warm-up, in milliseconds.
probe() {
  local label=$1 file=$2 samples=()
  ffprobe -v error -show_streams "$file" >/dev/null
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    ffprobe -v error -show_streams "$file" >/dev/null
    end=$(date +%s%N)
    samples+=("$(( (end - start) / 1000 ))")
  done
  for sample in "${samples[@]}"; do printf 'sample\t%s-ffprobe\t%s\n' "$label" "$(awk -v us="$sample" 'BEGIN { printf "%.2f", us / 1000 }')"; done
}

source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT
# Into a file, not a pipe: services Wine starts with the first program inherit
# its output and would keep a pipe open until the session ends.
# The viewer and the platform's player run in processes of their own. This
# Wine's media session may fault in a leftover media thread some time after
# a player was shut down (docs/WINE.md), taking the process with it: samples
# are written as they are taken, and a side whose process died early is run
# again (at most eight processes) until it has RUNS samples. One process of
# each side plays both files first, unmeasured, to warm the file cache.
for side in viewer platform; do
  for file in mp4 mp3; do
    /usr/lib/wine/wine64 "$QUORVA_BUILD/bin/media_bench.exe" "Z:$(echo "$bench" | tr '/' '\\')" 1 "$side" "$file" \
      >/dev/null 2>&1 || true
  done
done
for side in viewer platform; do
  for file in mp4 mp3; do
    out="$bench/$side-$file.txt"
    : >"$out"
    for attempt in $(seq 8); do
      have=$(grep -c "^sample.$file-.*started" "$out" || true)
      [ "$have" -ge "$runs" ] && break
      /usr/lib/wine/wine64 "$QUORVA_BUILD/bin/media_bench.exe" "Z:$(echo "$bench" | tr '/' '\\')" \
        "$((runs - have))" "$side" "$file" >>"$out" 2>&1 || echo "$side $file: process $attempt ended with status $?" >&2
    done
  done
done
{ probe mp4 "$bench/clip.mp4"; probe mp3 "$bench/tagged-300.mp3"; cat "$bench"/viewer-*.txt "$bench"/platform-*.txt | tr -d '\r'; } | summarise
