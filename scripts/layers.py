#!/usr/bin/env python3
"""Checks the include graph of the source folders.

Usage: layers.py [--dot] [ROOT]   (ROOT: the source tree, by default this
script's parent folder)

Each folder may include only itself and the folders below it, and no two files
may include each other. Every file below a folder of RANK is checked; a
sub-folder not listed there belongs to its nearest listed ancestor (app/main/
is app). The folders in STEPS_ONLY open, filter and save only through process/:
they neither include the engine, the profiler or the file readers and writers
nor call them. With --dot the folder graph is printed in Graphviz form (one
edge per folder pair, labelled with the number of include lines).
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
# What those folders may not include, by pattern so that a new reader or
# operator is refused without being named here: every header of imageio/
# (the file formats), the byte streams and files of core/io/, and the
# engine, the automatic profiler, the row operators and their memory in noise/.
STEPS_ONLY_REFUSED = re.compile(
    r"^(imageio/|core/io/|noise/j(denoiser|autoprofiler|incrraster|rowarena))")
# The imageio/ headers that hold plain values: the document and the save
# options. jimagefile.h also gives the file dialogs their filter text and the
# extension rules; calling its readers and writers is refused by name below.
STEPS_ONLY_DATA = {"imageio/jimage.h", "imageio/jsaveoptions.h", "imageio/jimagefile.h"}
STEPS_ONLY_NAMES = re.compile(
    r"\b(JDenoiser|JAutoProfiler|readImageFile|readImageInfo|writeImageFile|readTiffImage|"
    r"readTiffInfo|writeTiffFile|readJpegImage|writeJpegFile)\b")


def layer_of(folder):
    """The folder itself when RANK lists it, else its nearest listed ancestor;
    None outside every layer."""
    while folder:
        if folder in RANK:
            return folder
        folder = os.path.dirname(folder)
    return None


def source_files(root):
    """Every header and source below a folder of RANK, relative to root, with
    its layer."""
    for top in sorted({name.split("/")[0] for name in RANK}):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            rel = os.path.relpath(folder, root)
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    yield f"{rel}/{name}", layer_of(rel)


def steps_only_refuses(target):
    return STEPS_ONLY_REFUSED.match(target) is not None and target not in STEPS_ONLY_DATA


def check(root):
    """The include lines below root against the rules: (errors, edges), the
    edges counting include lines per (from, to) folder pair."""
    edges = Counter()
    file_edges = set()
    errors = []
    for src, top in source_files(root):
        with open(os.path.join(root, src), encoding="utf-8") as f:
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
                if top in STEPS_ONLY and steps_only_refuses(target):
                    errors.append(f"{src} includes {target}: "
                                  f"{top} goes through process/jimagesteps.h")
                tf = layer_of(os.path.dirname(target))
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
    return errors, edges


def main(argv):
    args = [a for a in argv if a != "--dot"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    errors, edges = check(os.path.abspath(root))
    if "--dot" in argv:
        print("digraph layers {")
        for (a, b), n in sorted(edges.items()):
            print(f'  "{a}" -> "{b}" [label={n}];')
        print("}")
    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
