"""The package's CXF conversion on a corpus of sheets: checked against the flat batch, and
fingerprinted under every option.

For each sheet of the corpus (the fingerprint's generated sheets, the benchmark sheet, the
bundled sheet, odd sheets) it runs the flat batch (``vortiga_calcolaCXF``) and
``pyvortiga.convert_cxf(..., axis_order="ne", zone="point")`` under the same names in two
scratch folders, and checks that output and log are the same bytes (a sheet the package refuses,
cut short or without a MAPPA record, must leave no file).  Then it records the sha256 of the
package's output, log and counts under every axis order and zone, so that a later change can be
checked to leave them identical:

    python tools/run_corpus.py -o before.json
    ... change the code, make build ...
    python tools/run_corpus.py -o after.json --compare before.json

Exit status 1 when a sheet differs from the flat batch or a key differs from the compared file.
"""

import os
import pathlib
import shutil
import sys
import tempfile

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
sys.path.insert(0, str(ROOT / "benchmarks"))
import cxf_batch  # noqa: E402
import fingerprint  # noqa: E402
import fingerprints  # noqa: E402

import _vortiga as v  # noqa: E402
import pyvortiga as pv  # noqa: E402

GRIDS = ROOT / "data" / "grids"
HEADER = ["MAPPA", "H501_CORPUS", "1000"]
OPTIONS = [(order, zone) for order in ("ne", "en") for zone in ("point", "sheet", 32, 33, 34)]


def corpus():
    """name -> bytes of each sheet."""
    rng = np.random.default_rng(fingerprint.SEED + 300)
    every_form = ["plain", "blanks", "unit", "exp", "int", "plus", "tab", "none", "empty", "dot"]
    generated = {
        "plain": ("\r\n", fingerprint.sheet_lines(rng, ["plain"], [(0, 3), (2, 5)])),
        "forms": ("\r\n", fingerprint.sheet_lines(rng, every_form, [(1, 4), (3, 0)])),
        "lf": ("\n", fingerprint.sheet_lines(rng, ["plain", "unit"], [(0, 7)])),
        "odd_counts": (
            "\r\n",
            fingerprint.sheet_lines(rng, ["plain"], [(-1, 3), (0, 0), (5, 1), (1, -4)]),
        ),
        "cut_short": ("\r\n", fingerprint.sheet_lines(rng, ["plain"], [(0, 2)], cut=True)),
        "big": (
            "\r\n",
            fingerprint.sheet_lines(rng, ["plain", "blanks"], [(2, 4000), (1, 3000)]),
        ),
        "far": (
            "\r\n",
            HEADER + ["LINEA", "1", "3", "1e7", "-1e7", "0", "0", "250000.5", "-180000.25"],
        ),
        "atof_forms": (
            "\r\n",
            HEADER
            + ["LINEA", "1", "5", "0x10", "0X1P4", "1e400", "-1e400", "inf", "nan"]
            + ["  -INFINITY", "0x", "1e-400", "  0x1.8p3m"],
        ),
        "across_12e": (
            "\r\n",
            HEADER + ["LINEA", "1", "4", "0", "-37600", "0", "-37300", "9", "-37500", "5", "-20"],
        ),
        "no_header": ("\r\n", ["LINEA", "1", "1", "10.0", "20.0", "EOF"]),
        "empty": ("\r\n", []),
        "no_final_eol": ("", ["\r\n".join(HEADER + ["TESTO", "t", "1", "0", "1.5", "2.5"])]),
    }
    sheets = {
        name: eol.join(lines).encode() + eol.encode() for name, (eol, lines) in generated.items()
    }
    sheets["bundled"] = (ROOT / "data" / "sheets" / "H501_0385A0.cxf").read_bytes()
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "bench.cxf"
        cxf_batch.make_sheet(path)
        sheets["benchmark"] = path.read_bytes()
    return sheets


def flat(folder):
    """The flat batch on s.cxf of folder, its standard output (the echo) sent to a file."""
    cwd = os.getcwd()
    os.chdir(folder)
    sys.stdout.flush()
    saved = os.dup(1)
    echo = os.open("echo", os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    os.dup2(echo, 1)
    try:
        obj = v.new_vortiga()
        v.vortiga_calcolaCXF(obj, "s.cxf", "s.ctf", "s.log", str(GRIDS), v.o_u_p)
        v.delete_vortiga(obj)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        os.close(echo)
        os.chdir(cwd)


def package(folder, axis_order, zone):
    """convert_cxf on s.cxf of folder: its result, or the error that stopped it."""
    cwd = os.getcwd()
    os.chdir(folder)
    try:
        return pv.convert_cxf("s.cxf", "s.ctf", GRIDS, axis_order=axis_order, zone=zone)
    except pv.VortigaError as e:
        return e
    finally:
        os.chdir(cwd)


def fresh(root, name, data):
    folder = root / name
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir()
    (folder / "s.cxf").write_bytes(data)
    return folder


def check_against_flat(root, name, data):
    """'same', or what differs."""
    a, b = fresh(root, "flat", data), fresh(root, "package", data)
    flat(a)
    r = package(b, "ne", "point")
    if isinstance(r, pv.VortigaError):
        left = sorted(p.name for p in b.iterdir())
        return f"refused ({r})" if left == ["s.cxf"] else f"refused but left {left}"
    differ = [f for f in ("s.ctf", "s.log") if (a / f).read_bytes() != (b / f).read_bytes()]
    return "same" if not differ else "differs: " + ", ".join(differ)


def fingerprint_options(root, name, data, hashes):
    for order, zone in OPTIONS:
        folder = fresh(root, "options", data)
        r = package(folder, order, zone)
        key = f"run/{name}/{order}/{zone}"
        if isinstance(r, pv.VortigaError):
            hashes[key + "/error"] = fingerprints.digest(
                f"{type(r).__name__}: {r.message}".encode()
            )
            continue
        hashes[key + "/output"] = fingerprints.digest((folder / "s.ctf").read_bytes())
        hashes[key + "/log"] = fingerprints.digest((folder / "s.log").read_bytes())
        counts = repr(
            (r.pairs, r.converted, r.outside, r.not_converted, r.records, r.zone_pairs, r.zone)
        )
        hashes[key + "/counts"] = fingerprints.digest(counts.encode())


def main(argv=None):
    args = fingerprints.arguments(__doc__, argv, "run_corpus.json")
    status = 0
    hashes = {}
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, data in corpus().items():
            verdict = check_against_flat(root, name, data)
            print(f"{name:<14} {len(data):>9} bytes  ne/point against the flat batch: {verdict}")
            if verdict.startswith(("differs", "refused but")):
                status = 1
            fingerprint_options(root, name, data, hashes)
    return fingerprints.write_and_compare(hashes, args) or status


if __name__ == "__main__":
    sys.exit(main())
