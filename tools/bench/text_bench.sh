#!/usr/bin/env bash
# Benchmarks the text view: our highlighter against Debian's `highlight`
# (--out-format=rtf) on the same files, and the whole open of each file in a
# real viewer window under Wine. Writes docs/PERFORMANCE_TEXT.md.
#   tools/bench/text_bench.sh [runs]      (default 9 runs per file; medians)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-9}
bash "$root/tools/setup.sh"
if ! command -v highlight >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends highlight
fi
export QUORVA_BUILD=${QUORVA_BUILD:-$root/build}
cmake -S "$root" -B "$QUORVA_BUILD" -G Ninja >/dev/null
cmake --build "$QUORVA_BUILD" --target text_bench

inputs="$QUORVA_BUILD/text-bench-inputs"
mkdir -p "$inputs"
python3 - "$inputs" <<'PY'
# Deterministic inputs of 100 KB and 1 MB: real C++ and Python from this
# machine's system headers and library, generated JSON, HTML and a log.
import glob, json, os, random, sys
out = sys.argv[1]

def cut(text, size):
    data = text.encode("utf-8")
    while len(data) < size:
        data += data
    data = data[:size]
    end = data.rfind(b"\n")
    return data[: end + 1] if end > 0 else data

def files(pattern):
    return "".join(open(p, encoding="utf-8", errors="replace").read() for p in sorted(glob.glob(pattern)))

rng = random.Random(7)
words = "alpha beta gamma delta value index count name total status error user cache item".split()
def json_text():
    items = [{"id": i, "name": " ".join(rng.choice(words) for _ in range(3)), "active": rng.random() < 0.5,
              "score": round(rng.random() * 1000, 3), "tags": [rng.choice(words) for _ in range(4)],
              "owner": None if i % 7 == 0 else {"login": rng.choice(words) + str(i), "level": i % 5}}
             for i in range(20000)]
    return json.dumps({"items": items}, indent=2)
def html_text():
    rows = []
    for i in range(30000):
        rows.append('<tr class="row-%d" data-id="%d"><td><a href="/item/%d?x=%s">%s</a></td>'
                    '<td style="width: 20px">%d</td><!-- %s --></tr>' % (i % 3, i, i, rng.choice(words),
                    " ".join(rng.choice(words) for _ in range(4)), rng.randrange(1000), rng.choice(words)))
    return "<!DOCTYPE html>\n<html>\n<body>\n<table>\n" + "\n".join(rows) + "\n</table>\n</body>\n</html>\n"
def log_text():
    lines = []
    for i in range(40000):
        lines.append("2024-05-%02d 12:%02d:%02d.%03d [%s] worker-%d: %s %s from 10.0.%d.%d in %d ms" % (
            i % 28 + 1, i % 60, (i * 7) % 60, i % 1000, rng.choice(["INFO", "WARN", "ERROR", "DEBUG"]), i % 8,
            rng.choice(words), rng.choice(words), i % 256, (i * 3) % 256, rng.randrange(5000)))
    return "\n".join(lines) + "\n"

sources = {
    "cpp": files("/usr/include/c++/12/bits/*.h"),
    "py": files("/usr/lib/python3.11/*.py"),
    "json": json_text(),
    "html": html_text(),
    "log": log_text(),
}
for kind, text in sources.items():
    for label, size in (("100k", 100 * 1024), ("1m", 1024 * 1024)):
        with open(os.path.join(out, "%s-%s.%s" % (kind, label, kind)), "wb") as f:
            f.write(cut(text, size))
PY
# A real file: Debian's iso-codes list of languages (875 KB of JSON, 49,084
# lines), coloured as .json and the same bytes uncoloured as .txt.
real=()
if [ -f /usr/share/iso-codes/json/iso_639-3.json ]; then
  cp /usr/share/iso-codes/json/iso_639-3.json "$inputs/iso_639-3.json"
  cp /usr/share/iso-codes/json/iso_639-3.json "$inputs/iso_639-3.txt"
  real=(iso_639-3.json iso_639-3.txt)
fi

source "$root/tools/wine_session.sh"
wine_session_start headless
trap wine_session_stop EXIT

names=(cpp-100k.cpp cpp-1m.cpp py-100k.py py-1m.py json-100k.json json-1m.json html-100k.html html-1m.html
       log-100k.log log-1m.log "${real[@]}")
windows=()
for name in "${names[@]}"; do windows+=("Z:$(echo "$inputs/$name" | tr / '\\')"); done
"$root/cmake/wine-run.sh" "$QUORVA_BUILD/bin/text_bench.exe" "$runs" "${windows[@]}" | tr -d '\r' >"$inputs/ours.tsv"

python3 - "$inputs" "$runs" "$root/docs/PERFORMANCE_TEXT.md" <<'PY'
import os, statistics, subprocess, sys, time
inputs, runs, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def highlight_ms(path, syntax):
    command = ["highlight", "--out-format=rtf", "-i", path, "-o", os.devnull]
    if syntax:
        command.insert(1, "--syntax=" + syntax)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)

empty = os.path.join(inputs, "empty.cpp")
open(empty, "w").write("int x;\n")
startup = highlight_ms(empty, None)

rows = []
for line in open(os.path.join(inputs, "ours.tsv")):
    name, size, ours, plain, coloured, complete, rtf, resize = line.rstrip("\n").split("\t")
    size = int(size)
    theirs = highlight_ms(os.path.join(inputs, name), "txt" if name.endswith((".log", ".txt")) else None)
    mb = size / 1e6
    ours = float(ours)
    net = max(theirs - startup, 0.001)
    rows.append((name, size, ours, mb / (ours / 1000), theirs, net, mb / (net / 1000), net / ours,
                 float(plain), float(coloured), float(complete), name.endswith((".log", ".txt")), float(resize)))

load = open("/proc/loadavg").read().split()[0]
cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
with open(target, "w") as f:
    f.write("# Text view performance\n\n")
    f.write("Measured by `tools/bench/text_bench.sh %d` (medians of %d runs; the open of each file %d runs)\n"
            "on %s, %d cores, load average %s when the table was written (the machine is shared: other builds\n"
            "were running). Our code runs under Wine 8; `highlight` %s runs natively.\n\n"
            % (runs, runs, max(1, runs // 2), cpu, os.cpu_count(), load,
               subprocess.run(["highlight", "--version"], capture_output=True, text=True).stdout.split("\n")[1].strip()))
    f.write("## Highlighter: text to RTF\n\n")
    f.write("Whole file in memory to the RTF document (`BuildHighlightedRtf`), against `highlight --out-format=rtf -i FILE -o /dev/null`\n"
            "(a process per run; its start-up on a one-line file, %.1f ms, is subtracted for the net column and the ratio).\n"
            "The log file goes to `highlight --syntax=txt`; ours applies its common rules to it (the view never colours logs).\n\n" % startup)
    f.write("| file | size | ours ms | ours MB/s | highlight ms | highlight net ms | highlight net MB/s | ours faster |\n")
    f.write("|---|---:|---:|---:|---:|---:|---:|---:|\n")
    for r in rows:
        f.write("| %s | %d | %.2f | %.0f | %.1f | %.1f | %.1f | %.0f× |\n" % (r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]))
    f.write("\n## Whole open in the viewer\n\n")
    f.write("A viewer window of 1000 × 700 opens the file (`ListLoadW`: read the prefix the view shows, detect the\n"
            "encoding, create the control, stream the first piece of plain text, paint). The colouring pass then runs at\n"
            "once rather than after its 180 ms timer: highlight the text, stream the first piece of RTF into a fresh\n"
            "control, paint. The rest of the text arrives piece by piece while the window stays responsive; the last\n"
            "column is the time until all of it is in. Coloured sources show their first 512 KiB, plain text 1 MiB.\n\n")
    f.write("| file | plain text painted ms | coloured text painted ms | + 180 ms timer | all pieces in ms | resize ms |\n")
    f.write("|---|---:|---:|---:|---:|---:|\n")
    for r in rows:
        coloured = "never coloured" if r[11] else "%.0f" % r[9]
        timer = "—" if r[11] else "%.0f" % (r[9] + 180)
        f.write("| %s | %.0f | %s | %s | %.0f | %.0f |\n" % (r[0], r[8], coloured, timer, r[10], r[12]))
    f.write("\nWhy in pieces: this Wine's rich-edit control lays text out at roughly 5 to 15 µs per character on this\n"
            "machine (RTF with many colour runs about twice that), lays out a single long paragraph in time growing with\n"
            "the square of its length, and replaces an existing long text in quadratic time. Streaming 512 KiB of coloured\n"
            "source in one go took several seconds here; the first piece (2 K characters) fills the view at once and\n"
            "later pieces of 8 K characters each arrive on an idle timer. Long lines are broken into paragraphs of at most\n"
            "1024 characters for the same reason.\n")
print(open(target).read())
PY
