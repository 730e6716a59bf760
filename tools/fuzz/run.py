#!/usr/bin/env python3
"""Fuzzing run through the real exports: generates seeds, their mutants and
the hostile set, drives them in batches through fuzz_host.exe under Wine
(restarting after a crash or a hang), saves every culprit and prints a table
per format. Needs a running Wine session (tools/fuzz/fuzz.sh starts one).

  run.py --build BUILD [--seed 1] [--per-seed 12] [--media-per-seed N] [--formats wmf,emf]
         [--out DIR] [--known FILE] [--leak LOADS] [--jobs N] [--skip-slow] [--resume] [--real]

Each finished batch's results are kept in OUT/results/; with --resume and the
same arguments an interrupted run goes on from the batches still missing.

Exit code 1 when an input crashed, hung or killed the viewer window and is
not listed in the known-failures file (one "NAME OUTCOME" per line)."""

import argparse
import concurrent.futures
import collections
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mutate  # noqa: E402
import seeds   # noqa: E402
import seeds_documents  # noqa: E402
import seeds_pictures  # noqa: E402
import seeds_real  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BATCH = 150
# Silence on the pipe for this long means the host's own watchdog died with it.
PIPE_SILENCE_S = 90  # beyond the batch host's own 60 s limit for a blocked thread
MEMORY_FINDING_KB = 512 * 1024


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def make_corpus(folder, seed, per_seed, formats, hostile, media_per_seed, skip_slow, real=False):
    os.makedirs(folder, exist_ok=True)
    inputs = []  # (name, format, path)

    def add(name, fmt, data):
        path = os.path.join(folder, name)
        with open(path, 'wb') as out:
            out.write(data)
        inputs.append((name, fmt, path))
    # The later formats' seeds come last, so that the earlier seeds keep their
    # numbers (and the names in the known-failures list).
    ours = seeds.seeds() + seeds_documents.seeds() + seeds_pictures.seeds()
    for index, (fmt, ext, data) in enumerate(ours):
        if formats and fmt not in formats:
            continue
        add(f'{fmt}-s{index}{ext}', fmt, data)
        count = min(per_seed, media_per_seed) if fmt == 'media' else per_seed
        for number, (kind, mutant) in enumerate(mutate.mutants(seed, index, data, fmt, count)):
            add(f'{fmt}-s{index}-m{number}-{kind}{ext}', fmt, mutant)
    # Real-world seeds are named by what made them and mutated from numbers
    # after ours, so that adding them changes no earlier name.
    for offset, (fmt, ext, name, data) in enumerate(seeds_real.seeds() if real else []):
        if formats and fmt not in formats:
            continue
        stem = os.path.splitext(name)[0]
        add(f'{fmt}-real-{stem}{ext}', fmt, data)
        count = min(per_seed, media_per_seed) if fmt == 'media' else per_seed
        for number, (kind, mutant) in enumerate(mutate.mutants(seed, len(ours) + offset, data, fmt, count)):
            add(f'{fmt}-real-{stem}-m{number}-{kind}{ext}', fmt, mutant)
    if hostile:
        for fmt, ext, name, data in seeds.hostile() + seeds_documents.hostile() + seeds_pictures.hostile():
            if (formats and fmt not in formats) or (skip_slow and name in seeds_documents.SLOW):
                continue
            add(f'{fmt}-hostile-{name}{ext}', fmt, data)
    return inputs


def host_command(build, plugin, list_path, extra):
    return [os.path.join(ROOT, 'cmake', 'wine-run.sh'), os.path.join(build, 'bin', 'fuzz_host.exe'),
            '--dll', windows_path(plugin), '--list', windows_path(list_path)] + extra


def read_lines(process, lines):
    for raw in process.stdout:
        lines.put(raw.decode('utf-8', 'replace').strip())
    lines.put(None)


def drive_batch(build, plugin, batch, work, results, name='batch'):
    """Runs one batch, restarting after each crash or hang, until every input has a result."""
    list_path = os.path.join(work, name + '.txt')
    with open(list_path, 'w', encoding='utf-8') as out:
        out.write(''.join(windows_path(path) + '\n' for _, _, path in batch))
    start = 0
    while start < len(batch):
        process = subprocess.Popen(host_command(build, plugin, list_path, ['--start', str(start)]),
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        lines = queue.Queue()
        threading.Thread(target=read_lines, args=(process, lines), daemon=True).start()
        current = None
        peak_before = None
        finished = False
        while True:
            try:
                line = lines.get(timeout=PIPE_SILENCE_S)
            except queue.Empty:
                process.kill()
                if current is not None:
                    results[batch[current][0]] = {'outcome': 'hang', 'phase': 'pipe'}
                break
            if line is None:
                break
            words = line.split()
            if not words:
                continue
            if words[0] == 'begin':
                current = int(words[1])
            elif words[0] == 'end':
                index = int(words[1])
                fields = dict(word.split('=') for word in words[2:])
                peak = int(fields['peak'])
                growth = 0 if peak_before is None else max(0, peak - peak_before)
                peak_before = peak
                outcome = 'gone' if fields['gone'] == '1' else ('shown' if fields['load'] == '1' else 'declined')
                if growth > MEMORY_FINDING_KB:
                    outcome = 'memory'
                results[batch[index][0]] = {'outcome': outcome, 'thumb': fields['thumb'] == '1', 'growth_kb': growth}
                current = None
            elif words[0] == 'hang':
                results[batch[int(words[1])][0]] = {'outcome': 'hang', 'phase': words[2]}
            elif words[0] == 'done':
                finished = True
        process.wait()
        if finished:
            return
        if current is None:
            # Died between files: nothing to blame; carry on after the last result.
            done = [i for i, item in enumerate(batch) if item[0] in results]
            start = (max(done) + 1) if done else start + 1
            continue
        if batch[current][0] not in results:
            results[batch[current][0]] = {'outcome': 'crash', 'exit': process.returncode}
        start = current + 1


def leak_run(build, plugin, inputs, loads, work):
    list_path = os.path.join(work, 'leak.txt')
    with open(list_path, 'w', encoding='utf-8') as out:
        out.write(''.join(windows_path(path) + '\n' for _, _, path in inputs))
    output = subprocess.run(host_command(build, plugin, list_path, ['--leak', str(loads)]),
                            capture_output=True, timeout=max(600, loads * 3))
    text = output.stdout.decode('utf-8', 'replace')
    with open(os.path.join(work, 'leak.log'), 'w', encoding='utf-8') as log:
        log.write(text + f'exit code {output.returncode}\n')
    counts = []
    for line in text.splitlines():
        words = line.split()
        if words and words[0] == 'leak':
            fields = dict(word.split('=') for word in words[2:])
            counts.append((int(words[1]), int(fields['windows']), int(fields['gdi']),
                           int(fields.get('platform-windows', 0))))
    return counts


def table(inputs, results):
    rows = collections.OrderedDict()
    for name, fmt, _ in inputs:
        row = rows.setdefault(fmt, collections.Counter())
        result = results.get(name, {'outcome': 'missing'})
        row['inputs'] += 1
        row[result['outcome']] += 1
        row['thumbnails'] += bool(result.get('thumb'))
        row['max_growth_mb'] = max(row['max_growth_mb'], result.get('growth_kb', 0) // 1024)
    columns = ['inputs', 'shown', 'declined', 'thumbnails', 'crash', 'gone', 'hang', 'memory', 'max_growth_mb']
    lines = ['| format | ' + ' | '.join(c.replace('_', ' ') for c in columns) + ' |',
             '|---|' + '---:|' * len(columns)]
    total = collections.Counter()
    for fmt, row in rows.items():
        lines.append(f'| {fmt} | ' + ' | '.join(str(row[c]) for c in columns) + ' |')
        for c in columns:
            total[c] = max(total[c], row[c]) if c == 'max_growth_mb' else total[c] + row[c]
    lines.append('| **all** | ' + ' | '.join(str(total[c]) for c in columns) + ' |')
    return '\n'.join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--per-seed', type=int, default=12)
    parser.add_argument('--media-per-seed', type=int, default=1 << 30,
                        help='fewer mutants of the audio and video seeds: each can hold the player for seconds')
    parser.add_argument('--formats', default='')
    parser.add_argument('--out', default='')
    parser.add_argument('--known', default='')
    parser.add_argument('--no-hostile', action='store_true')
    parser.add_argument('--skip-slow', action='store_true',
                        help='leave out the hostile inputs known to hold the player for a minute')
    parser.add_argument('--real', action='store_true',
                        help='add the real-world seeds (tools/fuzz/seeds_real.py) and their mutants')
    parser.add_argument('--leak', type=int, default=0)
    parser.add_argument('--leak-only', action='store_true', help='skip the fuzzing run, only the leak run')
    parser.add_argument('--jobs', type=int, default=1, help='batch hosts running at once')
    parser.add_argument('--resume', action='store_true',
                        help='keep the results of the batches an earlier run with the same arguments finished')
    args = parser.parse_args()
    out = args.out or os.path.join(args.build, 'fuzz')
    saved = os.path.join(out, 'results')
    if args.resume and os.path.isdir(saved):
        for leftover in ('corpus', 'plugin', 'culprits'):
            shutil.rmtree(os.path.join(out, leftover), ignore_errors=True)
    else:
        shutil.rmtree(out, ignore_errors=True)
    os.makedirs(saved, exist_ok=True)
    formats = set(f for f in args.formats.split(',') if f)
    inputs = make_corpus(os.path.join(out, 'corpus'), args.seed, args.per_seed, formats, not args.no_hostile,
                         args.media_per_seed, args.skip_slow, args.real)

    # The plug-in keeps its settings beside itself: a copy of its own.
    plugin_folder = os.path.join(out, 'plugin')
    os.makedirs(plugin_folder)
    plugin = os.path.join(plugin_folder, 'quorva.dll')
    shutil.copy(os.path.join(args.build, 'bin', 'quorva.dll'), plugin)
    # PDFs go through our test pdfium.dll, found beside the plug-in as the real
    # library would be; without it every PDF would only take the failure path.
    pdfium = os.path.join(args.build, 'bin', 'pdfium_double', 'full', 'pdfium.dll')
    if not os.path.exists(pdfium):
        print(f'missing {pdfium}: build the pdfium_double_full target', file=sys.stderr)
        return 2
    shutil.copy(pdfium, plugin_folder)
    # pdfium runs only in our worker, which is looked for beside the plug-in too.
    shutil.copy(os.path.join(args.build, 'bin', 'quorva_pdf.exe'), plugin_folder)

    results = {}
    began = time.monotonic()
    firsts = []
    finished = [0]
    for first in range(0, 0 if args.leak_only else len(inputs), BATCH):
        kept = os.path.join(saved, f'batch-{first}.json')
        if os.path.exists(kept):
            with open(kept, encoding='utf-8') as file:
                results.update(json.load(file))
            finished[0] += len(inputs[first:first + BATCH])
        else:
            firsts.append(first)
    lock = threading.Lock()

    def run_batch(first):
        batch = inputs[first:first + BATCH]
        mine = {}
        drive_batch(args.build, plugin, batch, out, mine, f'batch-{first}')
        with open(os.path.join(saved, f'batch-{first}.json'), 'w', encoding='utf-8') as file:
            json.dump(mine, file)
        with lock:
            results.update(mine)
            finished[0] += len(batch)
            print(f'{finished[0]}/{len(inputs)} inputs', file=sys.stderr, flush=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        list(pool.map(run_batch, firsts))
    elapsed = time.monotonic() - began

    known = {}
    if args.known and os.path.exists(args.known):
        for line in open(args.known, encoding='utf-8'):
            words = line.split('#')[0].split()
            if len(words) == 2:
                known[words[0]] = words[1]
    failures, expected, mended = [], [], []
    for name, fmt, path in inputs:
        outcome = results.get(name, {}).get('outcome', 'missing')
        if outcome in ('crash', 'hang', 'gone', 'memory', 'missing'):
            culprits = os.path.join(out, 'culprits', outcome)
            os.makedirs(culprits, exist_ok=True)
            shutil.copy(path, culprits)
            (expected if known.get(name) == outcome else failures).append((name, outcome, results.get(name, {})))
        elif name in known:
            mended.append(name)

    if args.leak_only:
        failures = []
    report = [f'seed {args.seed}, {args.per_seed} mutants per seed, {len(inputs)} inputs, {elapsed:.0f} s', '',
              table(inputs, results), '']
    for name, outcome, detail in failures:
        report.append(f'FAIL {outcome} {name} {detail}')
    for name, outcome, detail in expected:
        report.append(f'known {outcome} {name}')
    for name in mended:
        report.append(f'mended (remove from the known list) {name}')
    if args.leak:
        valid = [item for item in inputs if not re.search(r'-m\d+-', item[0]) and '-hostile-' not in item[0]]
        counts = leak_run(args.build, plugin, valid, args.leak, out)
        report.append('')
        report.append('leak run: loads, windows, GDI objects (ours), platform windows: ' +
                      ', '.join(f'{n}/{w}/{g}/{p}' for n, w, g, p in counts))
        if counts and counts[-1][0] == args.leak:
            report.append(f'after {args.leak} loads: windows {counts[-1][1] - counts[0][1]:+d}, '
                          f'GDI objects {counts[-1][2] - counts[0][2]:+d}; windows of the platform\'s own '
                          f'threads {counts[-1][3] - counts[0][3]:+d}')
        else:
            report.append('leak run did not finish')
    text = '\n'.join(report)
    print(text)
    with open(os.path.join(out, 'report.md'), 'w', encoding='utf-8') as out_file:
        out_file.write(text + '\n')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
