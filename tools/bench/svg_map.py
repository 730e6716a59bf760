#!/usr/bin/env python3
"""Writes a map-like SVG drawing of about the given size (default 2 MB).

    svg_map.py OUT.svg [BYTES]

Deterministic: the same arguments give the same file. What map exporters
produce: a style sheet of classes, water with curved banks, parks, thousands
of small building polygons, minor and major roads as polylines and paths with
round caps, dashed railways, and a few labels (which the engine skips).
"""
import math
import random
import sys

out = sys.argv[1]
target = int(sys.argv[2]) if len(sys.argv) > 2 else 2_000_000
rng = random.Random(20240611)
W, H = 10000, 8000


def f(v):
    return f"{v:.1f}".rstrip("0").rstrip(".")


def wobble_line(x, y, steps, step, heading, turn):
    points = [(x, y)]
    for _ in range(steps):
        heading += rng.uniform(-turn, turn)
        x += step * math.cos(heading)
        y += step * math.sin(heading)
        points.append((x, y))
    return points


def polygon(cx, cy, radius, corners, jitter):
    result = []
    for i in range(corners):
        a = 2 * math.pi * i / corners
        r = radius * rng.uniform(1 - jitter, 1 + jitter)
        result.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return result


def points_attr(points):
    return " ".join(f"{f(x)},{f(y)}" for x, y in points)


head = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    f'<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="800" viewBox="0 0 {W} {H}">',
    "<style><![CDATA[",
    ".land{fill:#f2efe9}.water{fill:#aad3df;stroke:#7fb2c6;stroke-width:3}",
    ".park{fill:#c8facc;stroke:#9ccc9c;stroke-width:2}",
    ".building{fill:#d9d0c9;stroke:#c4b6ab;stroke-width:1}",
    ".road{fill:none;stroke-linecap:round;stroke-linejoin:round}",
    ".minor{stroke:#ffffff;stroke-width:8}.major{stroke:#f9b29c;stroke-width:18}",
    ".casing{fill:none;stroke:#d0a090;stroke-width:24;stroke-linecap:round;stroke-linejoin:round}",
    ".rail{fill:none;stroke:#777;stroke-width:4;stroke-dasharray:24 12}",
    ".label{font:40px sans-serif;fill:#333}",
    "]]></style>",
    f'<rect class="land" width="{W}" height="{H}"/>',
]
body = []

# Water: a river of cubic curves and a few lakes.
river = wobble_line(-200, 3000, 60, 200, 0.1, 0.35)
d = f"M{f(river[0][0])} {f(river[0][1])}"
for a, b in zip(river[1:], river[2:]):
    d += f" Q{f(a[0])} {f(a[1])} {f((a[0] + b[0]) / 2)} {f((a[1] + b[1]) / 2)}"
body.append(f'<path class="water" style="fill:none;stroke-width:120" d="{d}"/>')
for _ in range(12):
    body.append(f'<polygon class="water" points="{points_attr(polygon(rng.uniform(0, W), rng.uniform(0, H), rng.uniform(150, 500), 40, 0.25))}"/>')

# Parks.
body.append('<g id="parks">')
for _ in range(150):
    body.append(f'<polygon class="park" points="{points_attr(polygon(rng.uniform(0, W), rng.uniform(0, H), rng.uniform(80, 300), 14, 0.3))}"/>')
body.append("</g>")

# Roads and railways come last; buildings fill whatever size is left.
roads = ['<g id="roads">']
for _ in range(1200):
    line = wobble_line(rng.uniform(0, W), rng.uniform(0, H), rng.randint(6, 24), rng.uniform(40, 120), rng.uniform(0, 6.3), 0.4)
    roads.append(f'<polyline class="road minor" points="{points_attr(line)}"/>')
for _ in range(40):
    line = wobble_line(rng.uniform(0, W), rng.uniform(0, H), 40, 150, rng.uniform(0, 6.3), 0.15)
    d = "M" + " L".join(f"{f(x)} {f(y)}" for x, y in line)
    roads.append(f'<path class="casing" d="{d}"/><path class="road major" d="{d}"/>')
roads.append("</g>")
rails = ['<g id="rail">']
for _ in range(8):
    line = wobble_line(rng.uniform(0, W), rng.uniform(0, H), 50, 150, rng.uniform(0, 6.3), 0.08)
    rails.append(f'<polyline class="rail" points="{points_attr(line)}"/>')
rails.append("</g>")
labels = ['<g id="labels">'] + [
    f'<text class="label" x="{f(rng.uniform(0, W))}" y="{f(rng.uniform(0, H))}">Street {i}</text>' for i in range(60)
] + ["</g>"]
tail = roads + rails + labels + ["</svg>"]

fixed = sum(len(s) + 1 for s in head + body + tail)
buildings = ['<g id="buildings">']
size = fixed + len(buildings[0]) + 6
while size < target:
    block_x, block_y = rng.uniform(0, W - 400), rng.uniform(0, H - 300)
    for _ in range(rng.randint(5, 15)):
        x, y = block_x + rng.uniform(0, 400), block_y + rng.uniform(0, 300)
        w, h = rng.uniform(15, 60), rng.uniform(15, 60)
        if rng.random() < 0.7:
            item = f'<rect class="building" x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}"/>'
        else:
            item = f'<polygon class="building" points="{points_attr(polygon(x, y, w / 2, rng.randint(5, 8), 0.2))}"/>'
        buildings.append(item)
        size += len(item) + 1
buildings.append("</g>")

with open(out, "w", encoding="utf-8") as stream:
    stream.write("\n".join(head + body + buildings + tail) + "\n")
