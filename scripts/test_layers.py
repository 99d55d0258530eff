#!/usr/bin/env python3
"""The include rules of layers.py, each case a tree of one or two files made
in a temporary folder."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers.py")

# (what, {file: text}): trees with exactly one fault each, at any depth.
REFUSED = [
    ("engine from app/main", {"app/main/calvora.cpp": '#include "noise/jdenoiser.h"\n'}),
    ("profiler from a panel", {"panels/profiler.cpp": '#include "noise/jautoprofiler.h"\n'}),
    ("row operator", {"panels/noisefilter.cpp": '#include "noise/jincrrastershrink.h"\n'}),
    ("row memory", {"app/mainwindow.cpp": '#include "noise/jrowarena.h"\n'}),
    ("TIFF directory reader", {"app/filecommands.cpp": '#include "imageio/jtiffifd.h"\n'}),
    ("a reader not written yet", {"panels/a/b/viewer.cpp": '#include "imageio/jpngfile.h"\n'}),
    ("reader in an imageio sub-folder", {"app/x.h": '#include "imageio/raw/jrawfile.h"\n'}),
    ("atomic save", {"panels/sub/x.cpp": '#include "core/io/jsavefile.h"\n'}),
    ("engine named in code", {"app/main/calvora.cpp": "JDenoiser engine;\n"}),
    ("reader named in a sub-folder", {"panels/sub/x.cpp": "readImageFile(path, doc, mode, 0);\n"}),
    ("higher layer from app/main", {"app/main/x.cpp": '#include "tools/icongen/draw.h"\n'}),
    ("higher layer from a sub-folder", {"ui/kit/x.cpp": '#include "view/imagestack.h"\n'}),
    ("into a sub-folder of a higher layer", {"core/x.cpp": '#include "core/tiles/deep/x.h"\n'}),
    ("apart layers in sub-folders", {"noise/a/x.cpp": '#include "imageio/b/y.h"\n'}),
    ("include each other in app/main", {"app/main/a.h": '#include "app/main/b.h"\n',
                                        "app/main/b.cpp": '#include "app/main/a.h"\n'}),
]

# Trees that must pass: the data types app/ and panels/ use, and what the
# rules leave to the folders below process/.
ACCEPTED = [
    ("own folder from app/main", {"app/main/calvora.cpp": '#include "app/runcalvora.h"\n'}),
    ("the steps", {"app/main/x.cpp": '#include "process/jimagesteps.h"\n'}),
    ("document", {"panels/x.cpp": '#include "imageio/jimage.h"\n'}),
    ("save options", {"app/x.cpp": '#include "imageio/jsaveoptions.h"\n'}),
    ("dialog filter", {"app/filecommands.cpp": '#include "imageio/jimagefile.h"\n'}),
    ("profile", {"panels/sub/x.cpp": '#include "noise/jnoiseprofile.h"\n'}),
    ("profile library", {"app/x.cpp": '#include "noise/jprofilelibrary.h"\n'}),
    ("filter settings", {"panels/x.cpp": '#include "noise/jfiltersettings.h"\n'}),
    ("raster pyramid", {"panels/x.cpp": '#include "core/tiles/jrasterpyramid.h"\n'}),
    ("metadata record", {"app/x.cpp": '#include "core/metadata/jimagemetadata.h"\n'}),
    ("engine named in a comment", {"panels/x.cpp": "// not JDenoiser itself\n"}),
    ("engine from the steps", {"process/x.cpp": '#include "noise/jdenoiser.h"\n'}),
    ("reader from a sub-folder of batch", {"batch/a/x.cpp": '#include "imageio/jtifffile.h"\n'}),
    ("lower layer from a sub-folder", {"view/a/x.cpp": '#include "core/tiles/jraster.h"\n'}),
    ("files outside every layer", {"tests/x.cpp": '#include "app/main/x.h"\n',
                                   "app/x.cpp": '#include "support/files.h"\n'}),
]


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class IncludeRules(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            return layers.check(root)[0]

    def test_refused(self):
        for what, files in REFUSED:
            with self.subTest(what):
                errors = self.check(files)
                self.assertEqual(len(errors), 1, errors)
                self.assertTrue(any(errors[0].startswith(os.path.splitext(p)[0]) for p in files),
                                errors)

    def test_accepted(self):
        for what, files in ACCEPTED:
            with self.subTest(what):
                self.assertEqual(self.check(files), [])

    def test_dot_draws_the_folder_graph_of_the_given_root(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {"app/main/x.cpp": '#include "process/jimagesteps.h"\n'
                                               '#include "ui/appcontext.h"\n'
                                               '#include "ui/guikit.h"\n'})
            run = subprocess.run([sys.executable, SCRIPT, "--dot", root],
                                 capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), [
            "digraph layers {",
            '  "app" -> "process" [label=1];',
            '  "app" -> "ui" [label=2];',
            "}"])


if __name__ == "__main__":
    unittest.main()
