#!/usr/bin/env python3
"""Fails when a product folder includes a header of a folder at its own level
or above it, or when a file of viewer/ includes a viewer/ header of its own
level or above it, so that folders and the viewer's files stay free of cycles.

    tools/check_layers.py [repository root]
    tools/check_layers.py --self-test
"""
import pathlib
import re
import sys
import tempfile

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

# The files of viewer/ by name (without extension), from the bottom up: the
# window's state, then the geometry and facts resting on it, the pieces that
# paint draws, painting, the engines' glue, the load, the commands, input and
# the window procedure. A file includes only viewer headers of lines below its
# own (and its own header); a file missing here fails the check.
VIEWER_LAYERS = [
    ["viewer_state", "timers", "view_layout", "worker_results"],
    ["layout", "file_info", "file_facts", "clipboard", "office_job", "folder_list"],
    ["toolbar", "info_panel"],
    ["paint"],
    ["text_view", "gif_playback", "media_playback", "preview_hosting"],
    ["pdf_view"],
    ["document_pages"],
    ["load"],
    ["settings_commands"],
    ["input"],
    ["viewer_window"],
]
VIEWER_RANK = {name: rank for rank, names in enumerate(VIEWER_LAYERS) for name in names}

INCLUDE = re.compile(r'^\s*#\s*include\s+"(\w+)/([^"]+)"', re.MULTILINE)


def check(root: pathlib.Path) -> list[str]:
    wrong = []
    for folder in RANK:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            includes = INCLUDE.findall(text)
            for target, _ in includes:
                if target in RANK and target != folder and RANK[target] >= RANK[folder]:
                    wrong.append(f"{path.relative_to(root)} includes {target}/")
            if folder != "viewer":
                continue
            name = path.stem
            if name not in VIEWER_RANK:
                wrong.append(f"{path.relative_to(root)} has no place in the viewer's order")
                continue
            for target, header in includes:
                if target != "viewer":
                    continue
                other = pathlib.PurePosixPath(header).stem
                if other == name:
                    continue
                if other not in VIEWER_RANK:
                    wrong.append(f"{path.relative_to(root)} includes viewer/{header}, which has no place in the order")
                elif VIEWER_RANK[other] >= VIEWER_RANK[name]:
                    wrong.append(f"{path.relative_to(root)} includes viewer/{header} of its own level or above")
    return wrong


def self_test() -> int:
    """The check must catch a viewer file that includes one above it."""
    cases = [
        ("viewer/viewer_state.cpp", '#include "viewer/paint.h"\n', True),
        ("viewer/toolbar.cpp", '#include "viewer/info_panel.h"\n', True),
        ("viewer/paint.cpp", '#include "viewer/toolbar.h"\n#include "viewer/paint.h"\n', False),
        ("viewer/new_piece.cpp", '#include "viewer/viewer_state.h"\n', True),
        ("engines/image/x.cpp", '#include "viewer/paint.h"\n', True),
        ("viewer/load.cpp", '#include "engines/render_dispatch.h"\n', False),
    ]
    failures = 0
    for relative, text, should_fail in cases:
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            path = root / relative
            path.parent.mkdir(parents=True)
            path.write_text(text, encoding="utf-8")
            failed = bool(check(root))
            if failed != should_fail:
                failures += 1
                print(f"self-test: {relative} with {text.strip()!r}: expected {'a' if should_fail else 'no'} finding")
    print("self-test passed" if not failures else f"self-test: {failures} case(s) wrong")
    return 1 if failures else 0


def main() -> int:
    if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
        return self_test()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1])
    wrong = check(root)
    for line in wrong:
        print(line)
    print(f"{len(wrong)} include(s) against the folder order" if wrong else "folder order kept")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
