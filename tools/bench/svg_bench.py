#!/usr/bin/env python3
"""Times our SVG engine beside rsvg-convert and resvg on a set of drawings.

    svg_bench.py --exe SVG_BENCH_EXE --inputs DIR --map MAP.svg [--runs N]
                 [--boxes 256,1024] [--resvg NODE_MODULES_PARENT]

Writes the drawing set into DIR (deterministic; one of each kind a viewer
meets: a trivial drawing, a flag of large fills, gradients, curvy strokes
with joins and dashes, an icon of many small curves, a drawing with group
opacity, and the map given) and prints a Markdown table, medians in ms:

- ours: RenderSvgFile inside svg_bench.exe under Wine (the process is
  started once per file and box; only the call is timed);
- rsvg-convert: the process's time for the file minus its time for an empty
  drawing at the same size (process start and library loading excluded);
- resvg: @resvg/resvg-js rendering the file N times in one node process
  (when that package is installed under --resvg).

Must run inside a Wine session (svg_bench.sh starts one).
"""
import argparse
import math
import os
import random
import statistics
import subprocess
import sys
import time

SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">{body}</svg>\n'


def trivial():
    return SVG.format(w=100, h=100, body='<rect x="10" y="10" width="80" height="80" fill="#2a6"/>')


def flag():
    body = ''.join(f'<rect y="{i * 40}" width="760" height="40" fill="{"#b22" if i % 2 == 0 else "#fff"}"/>'
                   for i in range(13))
    body += '<rect width="304" height="280" fill="#236"/>'
    for row in range(9):
        for col in range(6 if row % 2 == 0 else 5):
            cx, cy = 25 + col * 50 + (25 if row % 2 else 0), 16 + row * 30
            points = ' '.join(f'{cx + (10 if k % 2 == 0 else 4) * math.sin(k * math.pi / 5):.1f},'
                              f'{cy - (10 if k % 2 == 0 else 4) * math.cos(k * math.pi / 5):.1f}' for k in range(10))
            body += f'<polygon points="{points}" fill="#fff"/>'
    return SVG.format(w=760, h=520, body=body)


def gradients():
    body = ('<defs><linearGradient id="l" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#f80"/>'
            '<stop offset="0.5" stop-color="#08f" stop-opacity="0.6"/><stop offset="1" stop-color="#0a4"/></linearGradient>'
            '<radialGradient id="r" cx="0.5" cy="0.5" r="0.5" fx="0.3" fy="0.3" spreadMethod="reflect">'
            '<stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#a0a"/></radialGradient></defs>'
            '<rect width="400" height="400" fill="url(#l)"/>')
    for i in range(12):
        body += f'<circle cx="{60 + (i % 4) * 95}" cy="{70 + (i // 4) * 120}" r="45" fill="url(#r)"/>'
    return SVG.format(w=400, h=400, body=body)


def strokes():
    rng = random.Random(7)
    body = ''
    for i in range(60):
        x, y = rng.uniform(0, 500), rng.uniform(0, 500)
        d = f'M{x:.1f} {y:.1f}'
        for _ in range(6):
            d += ' C' + ' '.join(f'{rng.uniform(0, 500):.1f} {rng.uniform(0, 500):.1f}' for _ in range(3))
        dash = ' stroke-dasharray="12 6"' if i % 5 == 0 else ''
        body += (f'<path d="{d}" fill="none" stroke="#{rng.randrange(0x1000000):06x}" stroke-width="{1 + i % 7}"'
                 f' stroke-linejoin="{("round", "miter", "bevel")[i % 3]}" stroke-linecap="round"{dash}/>')
    return SVG.format(w=500, h=500, body=body)


def icon():
    rng = random.Random(11)
    body = '<g fill="#333">'
    for i in range(40):
        cx, cy = rng.uniform(2, 22), rng.uniform(2, 22)
        r = rng.uniform(0.4, 2.5)
        body += (f'<path d="M{cx - r:.2f} {cy:.2f}a{r:.2f} {r:.2f} 0 1 0 {2 * r:.2f} 0a{r:.2f} {r:.2f} 0 1 0 '
                 f'{-2 * r:.2f} 0zM{cx:.2f} {cy - r / 2:.2f}q{r:.2f} {r:.2f} 0 {r:.2f}z"/>')
    body += '</g><path d="M3 21 Q12 3 21 21" fill="none" stroke="#c33" stroke-width="1.5"/>'
    return SVG.format(w=24, h=24, body=body)


def opacity():
    body = ''
    for i in range(30):
        body += (f'<g opacity="0.5"><rect x="{i * 12}" y="{i * 8}" width="120" height="90" fill="#36c"/>'
                 f'<circle cx="{i * 12 + 110}" cy="{i * 8 + 80}" r="40" fill="#c63"/></g>')
    return SVG.format(w=500, h=360, body=body)


KINDS = [('trivial', trivial), ('flag', flag), ('gradients', gradients), ('strokes', strokes), ('icon', icon),
         ('opacity', opacity)]


def median_ms(action, runs):
    values = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        values.append((time.perf_counter() - start) * 1000)
    return statistics.median(values)


def rsvg_ms(path, box, runs):
    def run(file):
        subprocess.run(['rsvg-convert', '-w', str(box), '-h', str(box), '--keep-aspect-ratio', file],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    empty = os.path.join(os.path.dirname(path), 'empty.svg')
    if not os.path.exists(empty):
        with open(empty, 'w') as f:
            f.write(SVG.format(w=10, h=10, body=''))
    return max(0.0, median_ms(lambda: run(path), runs) - median_ms(lambda: run(empty), runs))


RESVG_SCRIPT = r'''
const {Resvg} = require('@resvg/resvg-js');
const fs = require('fs');
const [file, box, runs] = [process.argv[1], Number(process.argv[2]), Number(process.argv[3])];
const data = fs.readFileSync(file);
const times = [];
for (let i = 0; i < runs + 1; i++) {
  const start = process.hrtime.bigint();
  const image = new Resvg(data, {fitTo: {mode: 'width', value: box}, background: 'white', font: {loadSystemFonts: false}}).render();
  if (image.width < 1) throw new Error('empty');
  if (i > 0) times.push(Number(process.hrtime.bigint() - start) / 1e6);  // the first warms the library; the drawings have no text, so no fonts are loaded
}
times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)]);
'''


def resvg_ms(path, box, runs, modules):
    if not modules:
        return None
    result = subprocess.run(['node', '-e', RESVG_SCRIPT, path, str(box), str(runs)], cwd=modules,
                            capture_output=True, text=True)
    return float(result.stdout.strip()) if result.returncode == 0 else None


def ours_ms(exe, path, box, runs):
    windows = 'Z:' + os.path.realpath(path).replace('/', '\\')
    result = subprocess.run(['/usr/lib/wine/wine64', exe, '--runs', str(runs), '--box', str(box), str(box), windows],
                            capture_output=True, text=True)
    for line in result.stdout.replace('\r', '').splitlines():
        fields = line.split('\t')
        if len(fields) == 4 and fields[0] == 'result' and fields[2] == 'engine':
            return float(fields[3])
    return None


def cell(value):
    return '—' if value is None else f'{value:.1f}'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--inputs', required=True)
    parser.add_argument('--map', required=True)
    parser.add_argument('--runs', type=int, default=7)
    parser.add_argument('--boxes', default='256,1024')
    parser.add_argument('--resvg', default='')
    args = parser.parse_args()
    os.makedirs(args.inputs, exist_ok=True)
    files = []
    for name, make in KINDS:
        path = os.path.join(args.inputs, f'{name}.svg')
        with open(path, 'w') as f:
            f.write(make())
        files.append((name, path))
    files.append(('map (2 MB)', args.map))
    modules = args.resvg if args.resvg and os.path.isdir(os.path.join(args.resvg, 'node_modules', '@resvg')) else ''
    print('| drawing | bytes | box | ours | rsvg-convert (start excluded) | resvg | ours ÷ rsvg | ours ÷ resvg |')
    print('|---|---:|---:|---:|---:|---:|---:|---:|')
    for name, path in files:
        for box in [int(b) for b in args.boxes.split(',')]:
            ours = ours_ms(args.exe, path, box, args.runs)
            rsvg = rsvg_ms(path, box, args.runs)
            resvg = resvg_ms(path, box, args.runs, modules)
            ratio = lambda a, b: '—' if a is None or not b else f'{a / b:.2f}×'
            print(f'| {name} | {os.path.getsize(path)} | {box} | {cell(ours)} | {cell(rsvg)} | {cell(resvg)} | '
                  f'{ratio(ours, rsvg)} | {ratio(ours, resvg)} |', flush=True)


if __name__ == '__main__':
    sys.exit(main())
