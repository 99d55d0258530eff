#!/usr/bin/env python3
"""Checks the include graph of the source folders.

Each folder may include only itself and the folders below it, and no two files
may include each other. The folders in STEPS_ONLY open, filter and save only
through process/: they neither include the engine or the profiler nor call
them or the file readers and writers. With --dot the folder graph is printed in Graphviz form
(one edge per folder pair, labelled with the number of include lines).
"""
import os
import re
import sys
from collections import Counter

# Bottom to top. A folder may include any folder with a lower rank, or its own.
RANK = {
    "core": 0,
    "core/io": 1, "core/colour": 1, "core/metadata": 1,
    "core/tiles": 2,
    "noise": 3, "imageio": 3,
    "process/settings": 4, "process": 4,
    "batch": 5,
    "ui": 6,
    "view": 7,
    "dialogs": 8, "panels": 8,
    "app": 9,
    # The build-time tools, one folder each under tools/, may use every layer.
    "tools": 10,
}
# Folders of one rank that still must not see each other.
APART = {("noise", "imageio"), ("imageio", "noise"), ("dialogs", "panels")}
# Pairs of one rank where one side may use the other: the tool panels open
# the annotation and match-criteria dialogs; the per-image steps read the
# settings store.
ALLOWED_SAME_RANK = {("panels", "dialogs"), ("process", "process/settings")}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# The per-image steps (process/jimagesteps.h) are the one path from a file
# through the filter back to disk, so that a preview cannot drift from the
# result; these folders go through them.
STEPS_ONLY = {"app", "panels"}
STEPS_ONLY_HEADERS = {"noise/jdenoiser.h", "noise/jautoprofiler.h", "imageio/jtifffile.h",
                      "imageio/jtiffwriter.h", "imageio/jjpegfile.h"}
STEPS_ONLY_NAMES = re.compile(
    r"\b(JDenoiser|JAutoProfiler|readImageFile|readImageInfo|writeImageFile|readTiffImage|"
    r"readTiffInfo|writeTiffFile|readJpegImage|writeJpegFile)\b")


def folder_of(path):
    d = os.path.dirname(path)
    if d.startswith("tools/"):
        return "tools"
    return d if d in RANK else None


def source_folders():
    """Each folder whose files are checked, with the layer it belongs to."""
    for top in RANK:
        if top == "tools":
            if os.path.isdir(top):
                for name in sorted(os.listdir(top)):
                    if os.path.isdir(os.path.join(top, name)):
                        yield os.path.join(top, name), top
        elif os.path.isdir(top):
            yield top, top


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    os.chdir(root)
    edges = Counter()
    file_edges = set()
    errors = []
    for folder, top in source_folders():
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cpp")):
                continue
            src = os.path.join(folder, name)
            with open(src, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    if top in STEPS_ONLY:
                        code = line.split("//", 1)[0]
                        name = STEPS_ONLY_NAMES.search(code)
                        if name:
                            errors.append(f"{src}:{number} uses {name.group(1)}: "
                                          f"{top} goes through process/jimagesteps.h")
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if top in STEPS_ONLY and target in STEPS_ONLY_HEADERS:
                        errors.append(f"{src} includes {target}: "
                                      f"{top} goes through process/jimagesteps.h")
                    tf = folder_of(target)
                    if tf is None:
                        continue
                    a, b = os.path.splitext(src)[0], os.path.splitext(target)[0]
                    if a != b:
                        file_edges.add((a, b))
                    if tf == top:
                        continue
                    edges[(top, tf)] += 1
                    if RANK[tf] > RANK[top] or (RANK[tf] == RANK[top] and (top, tf) not in ALLOWED_SAME_RANK) \
                            or (top, tf) in APART:
                        errors.append(f"{src} includes {target}: {tf} is not below {top}")
    for a, b in sorted(file_edges):
        if (b, a) in file_edges and a < b:
            errors.append(f"{a} and {b} include each other (header or source)")
    if "--dot" in sys.argv:
        print("digraph layers {")
        for (a, b), n in sorted(edges.items()):
            print(f'  "{a}" -> "{b}" [label={n}];')
        print("}")
    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
