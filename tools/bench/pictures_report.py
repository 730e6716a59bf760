#!/usr/bin/env python3
"""Times vipsthumbnail and ImageMagick on the benchmark inputs and prints the
table beside pictures_bench's figures (see pictures_bench.sh)."""
import argparse
import os
import platform
import resource
import shutil
import statistics
import subprocess
import time

SET_NAMES = {
    "jpeg24": "24 MP JPEG (6000 × 4000)",
    "photos12": "50 photos of 12 MP (4000 × 3000 JPEG)",
    "png4000": "4000 × 4000 PNG with alpha",
    "webp24": "24 MP WebP (6000 × 4000, lossy)",
    "raw24": "RAW-shaped NEF with a 6000 × 4000 JPEG preview",
}
# The libraries' own command-line decoders, for the sets they read: a fitted
# 1024-pixel decode (their process start is measured and subtracted).
LIBRARY_DECODERS = {
    "webp24": ("dwebp -scale", lambda source, out: ["dwebp", "-quiet", "-scale", "1024", "683", source, "-ppm", "-o", out]),
}
SIDE = 256
STEP_NAMES = {
    "wic_factory_ms": "create a WIC factory (every decode does)",
    "com_enter_leave_ms": "enter and leave a COM apartment",
    "wic_open_decoder_ms": "open the WIC decoder of the file",
    "wic_all_rows_as_decoded_ms": "copy every row out as the codec gives it",
    "wic_all_rows_as_pbgra_ms": "every row through WIC's converter to premultiplied BGRA",
    "wic_fant_scaler_to_1024x768_ms": "WIC's Fant scaler to 1024 × 768, then the converter (the former way)",
    "decode_image_file_1024x768_ms": "DecodeImageFile into 1024 × 768, all of it",
    "thumbnail_ms": "ListGetPreviewBitmapW at 256 × 256, all of it",
    "thumbnail_decode_256_ms": "… its DecodeImageFile into 256 × 256",
    "thumbnail_badge_ms": "… its AddExtensionBadge",
    "viewer_load_return_ms": "ListLoadW, all of it",
    "viewer_before_first_paint_ms": "… before the first WM_PAINT",
    "viewer_first_paint_ms": "… the first WM_PAINT",
}


def parse_sets(argv_sets):
    sets = {}
    for entry in argv_sets:
        sets[entry[0]] = entry[1:]
    return sets


def read_ours(path):
    results, notes = {}, []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "result" and len(fields) == 4:
                results.setdefault(fields[1], {})[fields[2]] = float(fields[3])
            elif fields[0] == "note" and len(fields) >= 2:
                notes.append(fields[1])
    return results, notes


def children_cpu_ms():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (usage.ru_utime + usage.ru_stime) * 1000.0


def time_command(command, cpu=None):
    """Wall milliseconds of one run; its CPU milliseconds (all threads) appended to `cpu`."""
    cpu_start = children_cpu_ms()
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = (time.perf_counter() - start) * 1000.0
    if cpu is not None:
        cpu.append(children_cpu_ms() - cpu_start)
    return wall


def peer_commands(work):
    def vips(source, index):
        return ["vipsthumbnail", source, "-s", f"{SIDE}x{SIDE}", "-o", os.path.join(work, f"vips{index}.png")]

    def magick(source, index):
        return ["convert", source, "-thumbnail", f"{SIDE}x{SIDE}", os.path.join(work, f"magick{index}.png")]

    return {"vipsthumbnail": vips, "convert -thumbnail": magick}


def time_peers(sets, runs, work):
    os.makedirs(work, exist_ok=True)
    tiny = os.path.join(work, "tiny.png")
    subprocess.run(["convert", "-size", "16x16", "xc:gray", tiny], check=True)
    figures, cpu_figures, startup = {}, {}, {}
    for peer, command in peer_commands(work).items():
        time_command(command(tiny, "tiny"))
        startup[peer] = statistics.median(time_command(command(tiny, "tiny")) for _ in range(5))
        for label, paths in sets.items():
            try:
                time_command(command(paths[0], "warm"))
            except subprocess.CalledProcessError:
                continue  # the peer cannot read this format
            cpu = []
            samples = [time_command(command(path, index), cpu) for _ in range(runs) for index, path in enumerate(paths)]
            figures[(peer, label)] = statistics.median(samples)
            cpu_figures[(peer, label)] = statistics.median(cpu)
    return figures, cpu_figures, startup


def time_library_decoders(sets, runs, work):
    """(name, milliseconds with the process start subtracted) per set that has a decoder."""
    figures = {}
    for label, (name, command) in LIBRARY_DECODERS.items():
        if label not in sets or not shutil.which(command("", "")[0]):
            continue
        out = os.path.join(work, f"library-{label}.out")
        tiny = os.path.join(work, "tiny.webp")
        subprocess.run(["cwebp", "-quiet", os.path.join(work, "tiny.png"), "-o", tiny], check=True)
        start = statistics.median(time_command(command(tiny, out)) for _ in range(5))
        time_command(command(sets[label][0], out))
        samples = [time_command(command(path, out)) for _ in range(runs) for path in sets[label]]
        figures[label] = (name, statistics.median(samples) - start, start)
    return figures


def route_table(ours, libraries, sets):
    """Our route beside the platform codec alone on the same files, and the libraries' own decoders."""
    out = ["", "Our decoders against the platform codec alone (DecodeImageFileWithPlatformCodec) on the same files "
           "in the same run, medians in ms (– where the platform has no codec for the format):", "",
           "| input | first paint, ours | decode → 1024 × 768, ours | platform | platform ÷ ours "
           "| platform decode ÷ our first paint | first paint ÷ our decode | decode → 256, ours | platform "
           "| platform ÷ ours | library's own decoder, fitted 1024 (start subtracted) | ours ÷ library |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for label in sets:
        mine = ours.get(label, {})
        paint, decode, small = mine.get("first_paint_end_ms", 0), mine.get("decode_ms", 0), mine.get("decode_256_ms", 0)
        platform, platform_small = mine.get("platform_decode_ms", 0), mine.get("platform_decode_256_ms", 0)
        name, library, _ = libraries.get(label, ("", 0, 0))
        out.append(f"| {SET_NAMES.get(label, label)} | {number(paint)} | {number(decode)} | {number(platform)} "
                   f"| {ratio(platform, decode)} | {ratio(platform, paint)} | {ratio(paint, decode)} "
                   f"| {number(small, 1)} | {number(platform_small, 1)} | {ratio(platform_small, small)} "
                   f"| {name + ' ' + number(library) if name else '–'} | {ratio(decode, library)} |")
    return out


def version_of(command):
    try:
        output = subprocess.run(command, capture_output=True, text=True, check=False).stdout
        return output.splitlines()[0].strip() if output else "?"
    except OSError:
        return "?"


def cpu_name():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "?"


def number(value, digits=0):
    return f"{value:.{digits}f}" if value else "–"


def ratio(numerator, denominator):
    return f"{numerator / denominator:.2f}" if numerator and denominator else "–"


def report(ours, notes, peers, peers_cpu, startup, sets, args, libraries):
    out = []
    out.append(f"Command: `{args.command}`")
    out.append("")
    out.append(
        f"Machine: {cpu_name()}, {os.cpu_count()} cores, load average {args.load} before the run; "
        f"{version_of(['/usr/lib/wine/wine64', '--version'])}; "
        f"{version_of(['convert', '-version']).replace('Version: ', '')}; {version_of(['vips', '--version'])}."
    )
    out.append("")
    out.append(
        "| input | ListLoadW → end of first paint, ms | DecodeImageFile → 1024 × 768, ms | paint ÷ decode "
        "| thumbnails/s, ours (Wine) | vipsthumbnail/s (native) | convert -thumbnail/s (native) "
        "| ours ÷ convert | ours ÷ vips |"
    )
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for label in sets:
        mine = ours.get(label, {})
        paint = mine.get("first_paint_end_ms", 0)
        decode = mine.get("decode_ms", 0)
        thumbs = mine.get("thumbnails_per_s", 0)
        vips_ms = peers.get(("vipsthumbnail", label), 0)
        magick_ms = peers.get(("convert -thumbnail", label), 0)
        vips = 1000.0 / vips_ms if vips_ms else 0
        magick = 1000.0 / magick_ms if magick_ms else 0
        out.append(
            f"| {SET_NAMES.get(label, label)} | {number(paint)} | {number(decode)} | {ratio(paint, decode)} "
            f"| {number(thumbs, 2)} | {number(vips, 2)} | {number(magick, 2)} | {ratio(thumbs, magick)} "
            f"| {ratio(thumbs, vips)} |"
        )
    out.append("")
    samples = ", ".join(
        f"{label} {int(ours.get(label, {}).get('samples', 0))}" for label in sets
    )
    out.append(
        f"Medians over every file of a set and every run (our samples per set: {samples}; "
        f"peers: {args.runs} runs of every file). Thumbnails per second = 1000 ÷ median milliseconds per "
        f"thumbnail, {SIDE} × {SIDE}; each peer thumbnail is one process written to PNG, and starting the "
        "process alone takes "
        + ", ".join(f"{number(ms, 1)} ms for {peer}" for peer, ms in startup.items())
        + "."
    )
    inside = []
    for label in sets:
        mine = ours.get(label, {})
        inside.append(f"{label} {int(mine.get('painted_inside_load', 0))}/{int(mine.get('samples', 0))}")
    out.append(f"First paint ended before ListLoadW returned: {', '.join(inside)} loads.")
    out.append("")
    out.append(
        "CPU time per item, ms (all threads of a peer counted; less disturbed than the wall clock by other load "
        "on a shared machine; Wine counts ours in ticks of 10 ms):"
    )
    out.append("")
    out.append(
        "| input | ListLoadW, ours | DecodeImageFile, ours | load ÷ decode | thumbnail, ours | vipsthumbnail "
        "| convert -thumbnail | convert ÷ ours |"
    )
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|")
    for label in sets:
        mine = ours.get(label, {})
        thumb = mine.get("thumbnail_cpu_ms", 0)
        magick = peers_cpu.get(("convert -thumbnail", label), 0)
        load, decode = mine.get("load_cpu_ms", 0), mine.get("decode_cpu_ms", 0)
        out.append(
            f"| {SET_NAMES.get(label, label)} | {number(load)} | {number(decode)} | {ratio(load, decode)} | {number(thumb)} "
            f"| {number(peers_cpu.get(('vipsthumbnail', label), 0))} | {number(magick)} | {ratio(magick, thumb)} |"
        )
    failures = sum(int(ours.get(label, {}).get("failures", 0)) for label in sets)
    if failures:
        out.append(f"**{failures} calls of ours failed** (no window or no bitmap).")
    breakdowns = [label for label in ours if label.startswith("breakdown-")]
    if breakdowns:
        out.append("")
        out.append("Where the time goes (ours, medians of 3; wall clock, then CPU time), ms:")
        out.append("")
        out.append(
            "| step | "
            + " | ".join(f"{SET_NAMES.get(label[10:], label[10:])}, {kind}" for label in breakdowns for kind in ("wall", "CPU"))
            + " |"
        )
        out.append("|---|" + "---:|" * (2 * len(breakdowns)))
        steps = []
        for label in breakdowns:
            steps += [step for step in ours[label] if not step.startswith("cpu:") and step not in steps]
        for step in steps:
            values = []
            for label in breakdowns:
                values += [ours[label].get(step), ours[label].get("cpu:" + step)]
            out.append(
                f"| {STEP_NAMES.get(step, step)} | " + " | ".join("–" if v is None else f"{v:.1f}" for v in values) + " |"
            )
    out += route_table(ours, libraries, sets)
    if notes:
        out.append("")
    for note in notes:
        out.append(f"- {note}")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ours", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--out", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--command", default="tools/bench/pictures_bench.sh")
    parser.add_argument("--load", default="?", help="load average when the run began")
    parser.add_argument("--set", nargs="+", action="append", default=[])
    args = parser.parse_args()
    sets = parse_sets(args.set)
    ours, notes = read_ours(args.ours)
    for tool in ("vipsthumbnail", "convert"):
        if not shutil.which(tool):
            raise SystemExit(f"pictures_report: {tool} is missing")
    peers, peers_cpu, startup = time_peers(sets, args.runs, args.work)
    libraries = time_library_decoders(sets, args.runs, args.work)
    text = report(ours, notes, peers, peers_cpu, startup, sets, args, libraries)
    with open(args.out, "w", encoding="utf-8") as out:
        out.write(text)
    print(text, end="")


if __name__ == "__main__":
    main()
