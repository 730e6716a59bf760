#!/usr/bin/env python3
"""Compares our SVG pictures with rsvg-convert's on a real-world set.

    compare.py --exe SVG_BENCH_EXE --corpus CACHE --out DIR [--count 500] [--box 256]

Run by compare.sh (which builds svg_bench.exe, fetches the set with
fetch.sh and starts a Wine session). Picks a deterministic sample of about
COUNT files from every source under CACHE/tree (a fixed share per source,
ordered by a hash of the path, equal contents once), draws each through
our engine (svg_bench.exe --render) and through rsvg-convert at BOX pixels
on white, and reports the mean absolute error per file (0…255 over the
three channels): the same (< 4), visibly different (4…16), wrong (> 16),
no picture from us where rsvg draws one; then the worst files with the
features they use. Writes DIR/report.md and DIR/results.tsv.
"""
import argparse
import collections
import hashlib
import os
import re
import subprocess
import sys

# Share of the sample per source (folder under tree/); the rest of the
# count is spread over sources not named here.
QUOTAS = {
    'deb-papirus-icon-theme': 70, 'deb-breeze-icon-theme': 60, 'deb-adwaita-icon-theme': 50,
    'deb-inkscape': 90, 'deb-inkscape-tutorials': 40, 'npm-flag-icons': 60, 'npm-twemoji-svg': 60,
    'npm-bootstrap-icons': 35, 'npm-fortawesome-fontawesome-free': 35,
}
MAX_BYTES = 8 << 20

FEATURES = [
    ('gradient', re.compile(rb'<(?:\w+:)?(?:linear|radial)Gradient\b')),
    ('text', re.compile(rb'<(?:\w+:)?text\b')),
    ('filter', re.compile(rb'<(?:\w+:)?filter\b')),
    ('mask', re.compile(rb'<(?:\w+:)?mask\b')),
    ('clip', re.compile(rb'<(?:\w+:)?clipPath\b')),
    ('pattern', re.compile(rb'<(?:\w+:)?pattern\b')),
    ('marker', re.compile(rb'<(?:\w+:)?marker\b')),
    ('image', re.compile(rb'<(?:\w+:)?image\b')),
    ('use', re.compile(rb'<(?:\w+:)?use\b')),
    ('group opacity', re.compile(rb'<g\b[^>]*\sopacity=|<g\b[^>]*style="[^"]*[;\s"]opacity:')),
    ('style sheet', re.compile(rb'<style\b')),
    ('dashes', re.compile(rb'stroke-dasharray')),
]


def features_of(data):
    return [name for name, pattern in FEATURES if pattern.search(data)] or ['plain shapes']


def family(name):
    """A file's name without its language, size or variant suffixes."""
    stem = name.split('.')[0]
    return re.sub(r'[-_](symbolic|rtl|ltr|\d+|[a-z]{2}(_[A-Z]{2})?)$', '', stem)


def sample(corpus, count):
    tree = os.path.join(corpus, 'tree')
    sources = sorted(d for d in os.listdir(tree) if os.path.isdir(os.path.join(tree, d)))
    scale = count / sum(QUOTAS.get(s, 20) for s in sources)
    chosen, seen = [], set()
    for source in sources:
        candidates = []
        for folder, _, names in os.walk(os.path.join(tree, source)):
            for name in names:
                path = os.path.join(folder, name)
                if not name.endswith('.svg') or os.path.islink(path):
                    continue
                size = os.path.getsize(path)
                if 0 < size <= MAX_BYTES:
                    rel = os.path.relpath(path, tree)
                    candidates.append((family(name), hashlib.sha1(rel.encode()).hexdigest(), path))
        # One of each family first (an icon in every size, a tutorial in every
        # language), then the second of each, and so on.
        candidates.sort(key=lambda c: (c[0], c[1]))
        rank, previous, ordered = 0, None, []
        for key, digest, path in candidates:
            rank = rank + 1 if key == previous else 0
            previous = key
            ordered.append((rank, digest, path))
        ordered.sort()
        candidates = [(digest, path) for _, digest, path in ordered]
        want = round(QUOTAS.get(source, 20) * scale)
        taken = 0
        for _, path in candidates:
            if taken >= want:
                break
            with open(path, 'rb') as f:
                digest = hashlib.sha1(f.read()).hexdigest()
            if digest in seen:
                continue
            seen.add(digest)
            chosen.append((source, path))
            taken += 1
    return chosen


def raw_rgb(png, size=None):
    """The PNG's pixels on white as RGB bytes (resized to `size` if given), and its size."""
    args = ['convert', png, '-background', 'white', '-alpha', 'remove', '-alpha', 'off']
    if size:
        args += ['-resize', f'{size[0]}x{size[1]}!']
    info = subprocess.run(['identify', '-format', '%w %h', png], capture_output=True, text=True)
    if info.returncode != 0:
        return None, None
    width, height = map(int, info.stdout.split()[:2])
    data = subprocess.run(args + ['-depth', '8', 'rgb:-'], capture_output=True).stdout
    return data, size or (width, height)


def mean_absolute_error(a, b):
    if not a or len(a) != len(b):
        return None
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def blank(data):
    return data is not None and data.count(255) == len(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--corpus', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--count', type=int, default=500)
    parser.add_argument('--box', type=int, default=256)
    args = parser.parse_args()
    ours_dir, rsvg_dir = os.path.join(args.out, 'ours'), os.path.join(args.out, 'rsvg')
    os.makedirs(ours_dir, exist_ok=True)
    os.makedirs(rsvg_dir, exist_ok=True)
    files = sample(args.corpus, args.count)
    listing = os.path.join(args.out, 'list.txt')
    with open(listing, 'w', encoding='utf-8') as f:
        for _, path in files:
            f.write('Z:' + os.path.realpath(path).replace('/', '\\') + '\n')

    # Ours: one Wine process for the whole list; a crash leaves the rest undrawn,
    # so the list is resumed after the file that took the process down.
    drawn = {}
    start = 0
    while start < len(files):
        part = os.path.join(args.out, 'part.txt')
        with open(listing, encoding='utf-8') as f:
            lines = f.read().splitlines()[start:]
        with open(part, 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')
        part_dir = os.path.join(args.out, 'part')
        os.makedirs(part_dir, exist_ok=True)
        result = subprocess.run(['/usr/lib/wine/wine64', args.exe, '--box', str(args.box), str(args.box), '--render',
                                 'Z:' + os.path.realpath(part).replace('/', '\\'),
                                 'Z:' + os.path.realpath(part_dir).replace('/', '\\')],
                                capture_output=True, text=True, timeout=3600)
        last = -1
        for line in result.stdout.replace('\r', '').splitlines():
            fields = line.split('\t')
            if len(fields) == 4 and fields[0] == 'rendered':
                index = start + int(fields[1])
                drawn[index] = (int(fields[2]), int(fields[3]))
                png = os.path.join(part_dir, fields[1] + '.png')
                if os.path.exists(png):
                    os.replace(png, os.path.join(ours_dir, f'{index}.png'))
                last = int(fields[1])
        if start + last + 1 >= len(files):
            break
        drawn[start + last + 1] = 'crash'
        start = start + last + 2

    rows = []
    for index, (source, path) in enumerate(files):
        with open(path, 'rb') as f:
            data = f.read()
        rsvg_png = os.path.join(rsvg_dir, f'{index}.png')
        try:
            ok = subprocess.run(['rsvg-convert', '-w', str(args.box), '-h', str(args.box), '--keep-aspect-ratio',
                                 '-b', 'white', '-o', rsvg_png, path], capture_output=True, timeout=60).returncode == 0
        except subprocess.TimeoutExpired:
            ok = False
        reference, size = raw_rgb(rsvg_png) if ok else (None, None)
        state = drawn.get(index)
        ours_png = os.path.join(ours_dir, f'{index}.png')
        if state == 'crash':
            verdict, error = 'crash', None
        elif reference is None:
            verdict, error = 'no reference', None
        elif not state or state == (0, 0) or not os.path.exists(ours_png):
            verdict, error = ('no picture' if not blank(reference) else 'both empty'), None
        else:
            ours, _ = raw_rgb(ours_png, size)
            error = mean_absolute_error(ours, reference)
            if error is None or (blank(ours) and not blank(reference)):
                verdict = 'no picture'  # nothing from us, or only white, where rsvg draws something
            else:
                verdict = 'same' if error < 4 else 'different' if error <= 16 else 'wrong'
        rows.append((index, source, path, verdict, error, features_of(data)))

    with open(os.path.join(args.out, 'results.tsv'), 'w') as f:
        for index, source, path, verdict, error, features in rows:
            f.write(f'{index}\t{source}\t{verdict}\t{"" if error is None else f"{error:.2f}"}\t{",".join(features)}\t{path}\n')
    judged = [r for r in rows if r[3] in ('same', 'different', 'wrong', 'no picture', 'crash')]
    counts = collections.Counter(r[3] for r in rows)
    total = len(judged) or 1
    lines = [f'Files: {len(rows)} sampled, {len(judged)} with a picture from rsvg-convert, box {args.box} px on white.', '',
             '| verdict | files | share |', '|---|---:|---:|']
    for verdict, label in [('same', 'the same (MAE < 4)'), ('different', 'visibly different (4…16)'),
                           ('wrong', 'wrong (> 16)'), ('no picture', 'no picture from us (or only white)'), ('crash', 'engine crashed')]:
        lines.append(f'| {label} | {counts[verdict]} | {100 * counts[verdict] / total:.1f} % |')
    lines += ['', f'Not judged: {counts["no reference"]} without a picture from rsvg-convert, '
              f'{counts["both empty"]} empty in both.', '']
    lines += ['| source | files | same | different | wrong | no picture |', '|---|---:|---:|---:|---:|---:|']
    for source in sorted({r[1] for r in judged}):
        mine = collections.Counter(r[3] for r in judged if r[1] == source)
        lines.append(f'| {source} | {sum(mine.values())} | {mine["same"]} | {mine["different"]} | {mine["wrong"]} | '
                     f'{mine["no picture"] + mine["crash"]} |')
    bad = [r for r in judged if r[3] != 'same']
    by_feature = collections.Counter(name for r in bad for name in r[5])
    lines += ['', 'Features of the files that are not the same (a file counts once per feature):', '',
              '| feature | files |', '|---|---:|']
    lines += [f'| {name} | {n} |' for name, n in by_feature.most_common()]
    worst = sorted(bad, key=lambda r: -(r[4] if r[4] is not None else 1000))[:30]
    lines += ['', 'Worst files:', '', '| MAE | verdict | features | file |', '|---:|---|---|---|']
    for index, source, path, verdict, error, features in worst:
        rel = os.path.relpath(path, os.path.join(args.corpus, 'tree'))
        lines.append(f'| {"—" if error is None else f"{error:.1f}"} | {verdict} | {", ".join(features)} | `{rel}` |')
    report = '\n'.join(lines) + '\n'
    with open(os.path.join(args.out, 'report.md'), 'w') as f:
        f.write(report)
    sys.stdout.write(report)


if __name__ == '__main__':
    sys.exit(main())
