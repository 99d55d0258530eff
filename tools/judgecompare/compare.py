#!/usr/bin/env python3
"""Runs the hand-written table of ordinary values and positions over several
builds of the position judge and prints, for each row, the hand's verdict and
each judge's.

Usage: compare.py --table FILE --judge NAME=PROGRAM [--judge NAME=PROGRAM ...]
                  [--differences]

FILE is tests/core/metadata/data/ordinaryvalues.txt (its head says how it is
written); PROGRAM a judgecli built against one source tree (compare.sh builds
them). Each row is asked with every pair of words the table sets beside its
values, in every form its line names, the same readings the table's test asks
about. A judge's cell is "stays" or "place" where all its readings agree, else
"place k/n": k of the n readings were taken for a place. With --differences
only the rows where some judge differs from the hand are printed in the table.
"""
import argparse
import re
import subprocess
import sys

FORMS = {"text", "bytes"} | {
    f"{e}{bom}" for e in ("utf16le", "utf16be", "utf32le", "utf32be") for bom in ("", "+bom")
}
CODECS = {"utf16le": "utf-16-le", "utf16be": "utf-16-be", "utf32le": "utf-32-le",
          "utf32be": "utf-32-be"}
QUOTED = r'"((?:[^"\\]|\\.)*)"'
AROUND = re.compile(r"^around\s+" + QUOTED + r"\s+" + QUOTED + r"\s*$")
ROW = re.compile(r"^(stays|place|taken|kept)\s+(\S+)\s+(?:(\S+)\s+)?" + QUOTED + r"\s*$")


def unescaped(s, where):
    """The bytes a quoted string of the table stands for."""
    out = bytearray()
    i = 0
    while i < len(s):
        c = s[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = s[i + 1]
        simple = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\", '"': b'"',
                  "'": b"'"}
        if e in simple:
            out += simple[e]
            i += 2
        elif e in "xuU":
            n = {"x": 2, "u": 4, "U": 8}[e]
            digits = s[i + 2:i + 2 + n]
            if len(digits) != n or not all(d in "0123456789abcdefABCDEF" for d in digits):
                sys.exit(f"{where}: a broken escape")
            v = int(digits, 16)
            out += bytes([v]) if e == "x" else chr(v).encode("utf-8")
            i += 2 + n
        else:
            sys.exit(f"{where}: an unknown escape \\{e}")
    return bytes(out)


def escaped(b):
    """A line judgecli reads back as the bytes b."""
    return "".join(chr(c) if 0x20 <= c < 0x7F and c != 0x5C else "\\\\" if c == 0x5C
                   else f"\\x{c:02X}" for c in b)


def shown(b):
    """The text of a row as the table prints it: as written, with line
    breaks, control characters and bytes that are not UTF-8 escaped."""
    try:
        t = b.decode("utf-8")
    except UnicodeDecodeError:
        return escaped(b)
    special = {"\\": "\\\\", "\n": "\\n", "\t": "\\t", "|": "\\|"}
    return "".join(special.get(c, f"\\x{ord(c):02X}" if ord(c) < 0x20 or ord(c) == 0x7F else c)
                   for c in t)


def label(row):
    """A row's text as printed, with its form where it is not plain text."""
    return shown(row["text"]) + ("" if row["form"] == "text" else f" ({row['form']})")


def read_table(path):
    arounds, rows = [], []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            where = f"{path}:{n}"
            if not line.strip() or line.startswith("#"):
                continue
            m = AROUND.match(line)
            if m:
                arounds.append((unescaped(m[1], where), unescaped(m[2], where)))
                continue
            m = ROW.match(line)
            if not m:
                sys.exit(f"{where}: neither a row nor words around: {line}")
            form = m[3] or "text"
            if form not in FORMS:
                sys.exit(f"{where}: an unknown form {form}")
            text = unescaped(m[4], where)
            if form != "bytes":
                try:
                    text.decode("utf-8")
                except UnicodeDecodeError:
                    sys.exit(f"{where}: a text that is not UTF-8 needs the form bytes")
            # "taken": an ordinary value (the truth: it stays) of a kind the
            # guide names among what a save takes for a place; "kept": a
            # place (the truth: it goes) the guide names among what stays.
            rows.append({"verdict": m[1],
                         "truth": "place" if m[1] in ("place", "kept") else "stays",
                         "kind": m[2], "form": form, "text": text})
    if not arounds or not rows:
        sys.exit(f"{path}: no words around or no rows")
    return arounds, rows


def readings(row, arounds):
    """Each reading of a row: (its name, the line judgecli is given)."""
    out = []
    for i, (before, after) in enumerate(arounds):
        whole = before + row["text"] + after
        form = row["form"]
        if form == "text":
            out.append((f"around {i}, text", "text\t" + escaped(whole)))
            out.append((f"around {i}, UTF-8 bytes", "bytes\t" + escaped(whole)))
        elif form == "bytes":
            out.append((f"around {i}, bytes", "bytes\t" + escaped(whole)))
        else:
            codec = CODECS[form.split("+")[0]]
            data = whole.decode("utf-8").encode(codec)
            if form.endswith("+bom"):
                data = "\ufeff".encode(codec) + data
            out.append((f"around {i}, {form}", "bytes\t" + escaped(data)))
    return out


def judge(program, lines):
    run = subprocess.run([program], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, encoding="utf-8")
    verdicts = run.stdout.split()
    if run.returncode != 0 or len(verdicts) != len(lines):
        sys.exit(f"{program} failed ({run.returncode}): {run.stderr}")
    return verdicts


def cell(verdicts):
    places = verdicts.count("place")
    if places == 0:
        return "stays"
    if places == len(verdicts):
        return "place"
    return f"place {places}/{len(verdicts)}"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--table", required=True)
    p.add_argument("--judge", action="append", required=True, metavar="NAME=PROGRAM")
    p.add_argument("--differences", action="store_true")
    a = p.parse_args()
    judges = [j.split("=", 1) for j in a.judge]
    arounds, rows = read_table(a.table)

    for row in rows:
        row["readings"] = readings(row, arounds)
    lines = [line for row in rows for _, line in row["readings"]]
    for name, program in judges:
        verdicts = iter(judge(program, lines))
        for row in rows:
            row[name] = [next(verdicts) for _ in row["readings"]]

    def wrong(row, name):
        return any(v != row["truth"] for v in row[name])

    names = [n for n, _ in judges]
    print(f"{len(rows)} rows, {len(lines)} readings ({len(arounds)} pairs of words around each "
          "value; a text is read as text and as UTF-8 bytes)")
    print("A judge's cell: stays or place where all its readings of the row agree, else "
          "'place k/n'. '*': some judge differs from the hand.\n")
    print("| | text | kind | hand | " + " | ".join(names) + " |")
    print("|---|---|---|---|" + "---|" * len(names))
    for row in rows:
        off = any(wrong(row, n) for n in names)
        if a.differences and not off:
            continue
        print(f"| {'*' if off else ''} | {label(row)} | {row['kind']} | "
              f"{row['verdict']} | " + " | ".join(cell(row[n]) for n in names) + " |")

    print("\nRows each judge gets wrong (a row is wrong where any of its readings is):")
    for n in names:
        w = [r for r in rows if wrong(r, n)]
        lost = sum(1 for r in w if r["truth"] == "stays")
        print(f"- {n}: {len(w)} of {len(rows)} ({lost} ordinary values lost, "
              f"{len(w) - lost} positions kept)")

    kinds = sorted({r["kind"] for r in rows}, key=lambda k: [r["kind"] for r in rows].index(k))
    print("\nWrong rows by kind:\n")
    print("| kind | rows | " + " | ".join(names) + " |")
    print("|---|---|" + "---|" * len(names))
    for k in kinds:
        of = [r for r in rows if r["kind"] == k]
        print(f"| {k} | {len(of)} | " + " | ".join(str(sum(wrong(r, n) for r in of))
                                                    for n in names) + " |")

    if len(names) > 1:
        first = names[0]
        for other in names[1:]:
            worse = [r for r in rows if wrong(r, first) and not wrong(r, other)]
            better = [r for r in rows if not wrong(r, first) and wrong(r, other)]
            print(f"\nRight by {other}, wrong by {first}: {len(worse)}")
            for r in worse:
                print(f"- [{r['kind']}, {r['verdict']}] {label(r)}: {first} "
                      f"{cell(r[first])}")
            print(f"Right by {first}, wrong by {other}: {len(better)}")
            for r in better:
                print(f"- [{r['kind']}, {r['verdict']}] {label(r)}: {other} "
                      f"{cell(r[other])}")

    print("\nReadings of the rows with mixed cells (which words around and form differ):")
    mixed = False
    for row in rows:
        for n in names:
            v = row[n]
            if 0 < v.count("place") < len(v):
                differing = [name for (name, _), x in zip(row["readings"], v)
                             if x != row["truth"]]
                print(f"- {label(row)} [{n}]: not {row['verdict']} in " + "; ".join(differing))
                mixed = True
    if not mixed:
        print("none")
    print("\nWords around: " + "; ".join(f"{i}: \"{shown(b)}\" ... \"{shown(e)}\""
                                          for i, (b, e) in enumerate(arounds)))


if __name__ == "__main__":
    main()
