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
  printf '%s\n' "${samples[@]}" | sort -n | awk -v label="$label" '
    { v[NR] = $1 / 1000 }
    END { n = NR; i = int(n * 0.5) + 1; j = int(n * 0.9) + 1; if (j > n) j = n
          printf "result\t%s-ffprobe\tmedian\t%.2f\nresult\t%s-ffprobe\tp90\t%.2f\nresult\t%s-ffprobe\tmax\t%.2f\n",
                 label, v[i], label, v[j], label, v[n] }'
}
probe mp4 "$bench/clip.mp4"
probe mp3 "$bench/tagged-300.mp3"

source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT
# Into a file, not a pipe: services Wine starts with the first program inherit
# its output and would keep a pipe open until the session ends.
/usr/lib/wine/wine64 "$QUORVA_BUILD/bin/media_bench.exe" "Z:$(echo "$bench" | tr '/' '\\')" "$runs" \
  >"$bench/results.txt" 2>&1 || status=$?
tr -d '\r' <"$bench/results.txt"
exit "${status:-0}"
