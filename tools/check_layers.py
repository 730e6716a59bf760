#!/usr/bin/env python3
"""Fails when a product folder includes a header of a folder at its own level
or above it, so that the folders stay free of cycles.

    tools/check_layers.py [repository root]
"""
import pathlib
import re
import sys

# From the bottom up; folders on one line may not include each other.
LAYERS = [
    ["base"],
    ["settings"],
    ["formats"],
    ["documents", "media"],
    ["engines"],
    ["info"],
    ["viewer"],
    ["host"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"(\w+)/[^"]+"', re.MULTILINE)


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1])
    wrong = []
    for folder in RANK:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if target in RANK and target != folder and RANK[target] >= RANK[folder]:
                    wrong.append(f"{path.relative_to(root)} includes {target}/")
    for line in wrong:
        print(line)
    print(f"{len(wrong)} include(s) against the folder order" if wrong else "folder order kept")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
