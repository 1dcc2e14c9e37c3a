"""Fingerprint of the module's outputs on a fixed, seeded corpus.

Runs every Python entry of the installed `_vortiga` (with `vortiga_ptr`) on the
same inputs each time and records the sha256 of each output under a key that
names what was run, so that a change of structure or speed can be checked to
leave every result identical to the last bit:

    python tools/fingerprint.py -o before.json
    ... change the code, make build ...
    python tools/fingerprint.py -o after.json --compare before.json

--compare prints the keys whose hashes differ (and keys only one side has) and
exits with status 1 if there are any.  Grids are taken from ../shared/grids
(when present) and data/grids; every file is worked on as a copy in a scratch
folder under fixed relative names, so reports and logs do not depend on where
the run happens.
"""

import hashlib
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

import fingerprints
import numpy as np

import _vortiga as v
import vortiga_ptr as p
from pyvortiga.sheet import swap_pairs

ROOT = pathlib.Path(__file__).resolve().parent.parent
SHARED_GRIDS = ROOT.parent / "shared" / "grids"
DEMO_GRIDS = ROOT / "data" / "grids"
DEMO_SHEET = ROOT / "data" / "sheets" / "H501_0385A0.cxf"
SEED = 20261215

# Points per grid for each transform run (8 runs per grid), and the share
# placed inside records (the rest on nodes, edges, margins and outside).
POINTS_PER_RUN = 40000
DEG_FACTORS = {"deg": 1.0, "sec": 1.0 / 3600.0}

REC_FIELDS = [
    "record_name",
    "parent_name",
    "active",
    "num_subs",
    "rec_num",
    "num",
    "nrows",
    "ncols",
    "lat_min",
    "lat_max",
    "lat_inc",
    "lon_min",
    "lon_max",
    "lon_inc",
    "offset",
    "sskip",
    "nskip",
    "wskip",
    "eskip",
]
HDR_FIELDS = [
    "file_type",
    "num_recs",
    "num_parents",
    "keep_orig",
    "pads_present",
    "swap_data",
    "fixed",
    "hdr_conv",
    "dat_conv",
    "gs_type",
    "lat_min",
    "lat_max",
    "lon_min",
    "lon_max",
]
GEODESIA_FIELDS = [
    "quota",
    "ecc",
    "semiasse",
    "fi",
    "_lambda",
    "W",
    "RG",
    "GN",
    "ro",
    "r",
    "x",
    "y",
    "z",
    "xq",
    "yq",
    "zq",
    "NordFE",
    "EstFE",
    "NordFO",
    "EstFO",
    "NordUTM",
    "EstUTM",
    "crid",
    "xcentrohay",
    "ycentrohay",
    "zcentrohay",
]
POINT_FIELDS = [
    "nordcs",
    "estcs",
    "fics",
    "locs",
    "figb",
    "logb",
    "nordgbFO",
    "estgbFO",
    "nordgbFE",
    "estgbFE",
    "fi2000",
    "lo2000",
    "nordUTM",
    "estUTM",
    "fuso",
]


class Prints:
    """Key -> sha256 of the bytes recorded under it."""

    def __init__(self):
        self.hashes = {}

    def put(self, key, data):
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogateescape")
        elif not isinstance(data, (bytes, bytearray)):
            data = repr(data).encode()
        assert key not in self.hashes, key
        self.hashes[key] = hashlib.sha256(data).hexdigest()


def doubles(values):
    return struct.pack(f"<{len(values)}d", *values)


# ------------------------------------------------------------------ grids


def load(path, keep_orig, read_data, extent=None):
    rc = p.new_intp()
    e = None
    if extent is not None:
        e = v.new_gri_extent()
        for name, value in zip(("wlon", "slat", "elon", "nlat"), extent):
            getattr(v, f"gri_extent_{name}_set")(e, value)
    hdr = v.gri_load_file(path, keep_orig, read_data, e, rc)
    code = p.intp_value(rc)
    p.delete_intp(rc)
    if e is not None:
        v.delete_gri_extent(e)
    return hdr, code


def records(hdr):
    recs = v.gri_hdr_recs_get(hdr)
    return [p.rec_at(recs, i) for i in range(v.gri_hdr_num_recs_get(hdr))]


def rec_nodes(r, which):
    ptr = getattr(v, f"gri_rec_{which}_get")(r)
    if ptr is None:
        return b"-"
    num = v.gri_rec_num_get(r)
    return (
        b"".join(
            struct.pack("<ff", p.shift_get(ptr, i, 0), p.shift_get(ptr, i, 1)) for i in range(num)
        )
        if num <= 64
        else _node_bytes(ptr, num)
    )


def _node_bytes(ptr, num):
    import ctypes

    return bytes((ctypes.c_float * (2 * num)).from_address(int(ptr)))


def handle_text(hdr, code, with_nodes=True):
    """Everything a load leaves: code, handle fields, records and their node values."""
    if hdr is None:
        return f"none {code}".encode()
    out = [f"code {code}".encode()]
    out.append(repr([getattr(v, f"gri_hdr_{n}_get")(hdr) for n in HDR_FIELDS]).encode())
    for r in records(hdr):
        out.append(repr([getattr(v, f"gri_rec_{n}_get")(r) for n in REC_FIELDS]).encode())
        parent = v.gri_rec_parent_get(r)
        out.append(repr(None if parent is None else v.gri_rec_rec_num_get(parent)).encode())
        if with_nodes:
            out.append(rec_nodes(r, "shifts"))
            out.append(rec_nodes(r, "accurs"))
    return b"\n".join(out)


def report(fn, hdr, *args):
    path = "report.txt"
    fp = p.fopen_file(path, "w")
    result = fn(hdr, fp, *args)
    p.fclose_file(fp)
    with open(path, "rb") as f:
        text = f.read()
    os.remove(path)
    return result, text


def grid_files(work):
    """Copies of the grids under grids/, as (short name, relative path)."""
    os.makedirs("grids", exist_ok=True)
    found = []
    sources = []
    if SHARED_GRIDS.is_dir():
        sources += sorted(q for q in SHARED_GRIDS.iterdir() if q.suffix.lower() == ".gsb")
    sources += sorted(DEMO_GRIDS.glob("*.gsb"))
    for src in sources:
        dst = os.path.join("grids", src.name)
        shutil.copyfile(src, dst)
        found.append((src.name, dst))
    return found


def fingerprint_grid_files(prints, grids):
    for name, path in grids:
        key = f"grid/{name}"
        prints.put(f"{key}/filetype", v.gri_filetype(path))
        for keep in (0, 1):
            for data in (0, 1):
                hdr, code = load(path, keep, data)
                prints.put(f"{key}/load/keep{keep}_data{data}", handle_text(hdr, code))
                v.gri_delete(hdr)

        hdr, code = load(path, 1, 1)
        for flags in (1, 2, 3, 4, 7, 16 | 1, 48 | 3):
            prints.put(f"{key}/dump/{flags}", report(v.gri_dump, hdr, flags)[1])
        for flags in (0, 4):
            for header in (0, 1):
                prints.put(
                    f"{key}/list/{flags}_{header}", report(v.gri_list, hdr, flags, header)[1]
                )
        for endian, suffix in ((0, "inp"), (1, "big"), (2, "little"), (3, "native")):
            out = f"written_{suffix}.gsb"
            rc = v.gri_write_file(hdr, out, endian)
            with open(out, "rb") as f:
                prints.put(f"{key}/write/gsb_{suffix}", f"{rc}".encode() + f.read())
            back, bcode = load(out, 1, 1)
            prints.put(f"{key}/write/gsb_{suffix}/reload", handle_text(back, bcode))
            v.gri_delete(back)
            os.remove(out)
        rc = v.gri_write_file(hdr, "written.gsa", 0)
        with open("written.gsa", "rb") as f:
            prints.put(f"{key}/write/gsa", f"{rc}".encode() + f.read())
        for keep, data in ((1, 1), (0, 0)):
            back, bcode = load("written.gsa", keep, data)
            prints.put(f"{key}/write/gsa/reload{keep}{data}", handle_text(back, bcode))
            v.gri_delete(back)
        os.remove("written.gsa")

        # Extent loads: quarters and a strip of the grid, plus one outside it.
        lat0, lat1 = v.gri_hdr_lat_min_get(hdr), v.gri_hdr_lat_max_get(hdr)
        lon0, lon1 = v.gri_hdr_lon_min_get(hdr), v.gri_hdr_lon_max_get(hdr)
        dlat, dlon = lat1 - lat0, lon1 - lon0
        extents = {
            "sw": (lon0 + 0.1 * dlon, lat0 + 0.1 * dlat, lon0 + 0.5 * dlon, lat0 + 0.5 * dlat),
            "ne": (lon0 + 0.45 * dlon, lat0 + 0.55 * dlat, lon1 - 0.05 * dlon, lat1 + 1.0),
            "strip": (lon0 - 1.0, lat0 + 0.3 * dlat, lon1 + 1.0, lat0 + 0.35 * dlat),
            "outside": (lon1 + 5.0, lat1 + 5.0, lon1 + 6.0, lat1 + 6.0),
        }
        v.gri_delete(hdr)
        for ename, ext in extents.items():
            for data in (0, 1):
                h, c = load(path, 1, data, ext)
                prints.put(f"{key}/extent/{ename}/data{data}", handle_text(h, c))
                if h is not None and data == 0:
                    # Reads from the file through the skips of a cut record.
                    vals = []
                    for r in records(h):
                        for row in range(0, v.gri_rec_nrows_get(r), 7):
                            for col in range(0, v.gri_rec_ncols_get(r), 5):
                                for comp in (0, 1):
                                    vals.append(v.gri_get_shift_from_file(h, r, col, row, comp))
                    prints.put(f"{key}/extent/{ename}/file_reads", doubles(vals))
                v.gri_delete(h)

        # Validation with repair works on a copy: it may rewrite the headers.
        shutil.copyfile(path, "validate.gsb")
        vh, vcode = load("validate.gsb", 1, 1)
        for run in (1, 2):
            code, text = report(v.gri_validate, vh)
            prints.put(f"{key}/validate/run{run}", f"{code}\n".encode() + text)
        prints.put(f"{key}/validate/handle", handle_text(vh, vcode, with_nodes=False))
        if vh is not None:
            rc = v.gri_write_file(vh, "validated.gsb", 0)
            with open("validated.gsb", "rb") as f:
                prints.put(f"{key}/validate/written", f"{rc}".encode() + f.read())
            os.remove("validated.gsb")
        prints.put(f"{key}/validate/null_stream", v.gri_validate(vh, None))
        v.gri_delete(vh)
        os.remove("validate.gsb")


# ------------------------------------------------------------- transforms


def sample_points(hdr, rng, n):
    """n points (lon, lat): inside each record, on its nodes and edges, in the
    margins around it, and outside the grid."""
    recs = [r for r in records(hdr) if v.gri_rec_active_get(r)]
    parts = []
    per_rec = max(16, int(0.7 * n) // max(len(recs), 1))
    for r in recs:
        la0, la1 = v.gri_rec_lat_min_get(r), v.gri_rec_lat_max_get(r)
        lo0, lo1 = v.gri_rec_lon_min_get(r), v.gri_rec_lon_max_get(r)
        dla, dlo = v.gri_rec_lat_inc_get(r), v.gri_rec_lon_inc_get(r)
        k = per_rec
        inside = np.column_stack([rng.uniform(lo0, lo1, k), rng.uniform(la0, la1, k)])
        margin = np.column_stack(
            [
                rng.uniform(lo0 - 1.5 * dlo, lo1 + 1.5 * dlo, k // 4),
                rng.uniform(la0 - 1.5 * dla, la1 + 1.5 * dla, k // 4),
            ]
        )
        nr, nc = max(v.gri_rec_nrows_get(r), 1), max(v.gri_rec_ncols_get(r), 1)
        rows = rng.integers(0, nr, k // 8)
        cols = rng.integers(0, nc, k // 8)
        nodes = np.column_stack([lo1 - cols * dlo, la0 + rows * dla])
        t = rng.uniform(0, 1, k // 16)
        edges = np.vstack(
            [
                np.column_stack([lo0 + t * (lo1 - lo0), np.full_like(t, la1)]),
                np.column_stack([np.full_like(t, lo0), la0 + t * (la1 - la0)]),
                np.column_stack([np.full_like(t, lo1), la0 + t * (la1 - la0)]),
                np.column_stack([lo0 + t * (lo1 - lo0), np.full_like(t, la0)]),
                [[lo0, la1], [lo1, la0], [lo0, la0], [lo1, la1]],
            ]
        )
        parts += [inside, margin, nodes, edges]
    lat0, lat1 = v.gri_hdr_lat_min_get(hdr), v.gri_hdr_lat_max_get(hdr)
    lon0, lon1 = v.gri_hdr_lon_min_get(hdr), v.gri_hdr_lon_max_get(hdr)
    k = max(n // 10, 16)
    parts.append(
        np.column_stack([rng.uniform(lon0 - 3, lon1 + 3, k), rng.uniform(lat0 - 3, lat1 + 3, k)])
    )
    parts.append(
        np.array(
            [
                [lon1 + 20.0, lat1 + 20.0],
                [-179.0, -80.0],
                [np.nan, lat0],
                [lon0, np.inf],
                [0.0, 0.0],
            ]
        )
    )
    pts = np.vstack(parts)
    if len(pts) > n:
        pts = pts[rng.permutation(len(pts))[:n]]
    return np.ascontiguousarray(pts, dtype=np.float64)


def fingerprint_transforms(prints, grids):
    for gi, (name, path) in enumerate(grids):
        rng = np.random.default_rng(SEED + gi)
        mem, _ = load(path, 0, 1)
        ondemand, _ = load(path, 0, 0)
        if mem is None:
            continue
        pts = sample_points(mem, rng, POINTS_PER_RUN)
        key = f"transform/{name}"
        prints.put(f"{key}/points", pts.tobytes())
        for fname, factor in DEG_FACTORS.items():
            base = pts / factor
            for mode, hdr in (("memory", mem), ("ondemand", ondemand)):
                for direction, fn in (("forward", v.gri_forward), ("inverse", v.gri_inverse)):
                    a = np.ascontiguousarray(base.copy())
                    count = fn(hdr, factor, len(a), p.coords_from_array(a))
                    k = f"{key}/{direction}/{mode}/{fname}"
                    prints.put(f"{k}/coords", a.tobytes())
                    prints.put(f"{k}/count", count)
        # gri_transform's direction rule, odd factors and counts, the search.
        small = np.ascontiguousarray(pts[:2000].copy())
        for direction in (1, 0, 7, -1):
            for factor in (0.0, -2.0, 60.0):
                a = small.copy()
                count = v.gri_transform(mem, factor, len(a), p.coords_from_array(a), direction)
                prints.put(f"{key}/transform/d{direction}/f{factor}/coords", a.tobytes())
                prints.put(f"{key}/transform/d{direction}/f{factor}/count", count)
        for n in (0, -5, 1):
            a = small.copy()
            c = (
                v.gri_forward(mem, 1.0, n, p.coords_from_array(a)),
                v.gri_inverse(mem, 1.0, n, p.coords_from_array(a)),
            )
            prints.put(f"{key}/count_arg/{n}/coords", a.tobytes())
            prints.put(f"{key}/count_arg/{n}/count", c)
        status = p.new_intp()
        found = []
        for lon, lat in pts[:3000]:
            r = v.gri_find_rec(mem, float(lon), float(lat), status)
            found.append((None if r is None else v.gri_rec_rec_num_get(r), p.intp_value(status)))
        p.delete_intp(status)
        prints.put(f"{key}/find_rec", repr(found))
        reads = []
        for r in records(ondemand):
            for i in range(0, max(v.gri_rec_num_get(r), 1), 97):
                nc = max(v.gri_rec_ncols_get(r), 1)
                for comp in (0, 1, 2):
                    reads.append(v.gri_get_shift_from_file(ondemand, r, i % nc, i // nc, comp))
        prints.put(f"{key}/shift_from_file", doubles(reads))
        v.gri_delete(mem)
        v.gri_delete(ondemand)


# ----------------------------------------------------------------- driver

DRIVER_CHILD = r"""
import sys, _vortiga as v, vortiga_ptr as p
argv = sys.argv[1:]
rc = v.main_routine(len(argv), p.new_argv(argv))
sys.stdout.flush()
print("status", rc)
"""


def run_child(script, args, stdin=""):
    r = subprocess.run(
        [sys.executable, "-c", script, *args],
        input=stdin.encode(),
        capture_output=True,
        timeout=120,
    )
    return b"out\n" + r.stdout + b"\nerr\n" + r.stderr + f"\nexit {r.returncode}".encode()


def fingerprint_driver(prints, grids):
    paths = dict(grids)
    demo = paths.get("R40_F00_approx_demo.gsb")
    rng = np.random.default_rng(SEED + 100)
    lines = []
    for lat, lon in zip(rng.uniform(35, 48, 300), rng.uniform(5, 20, 300)):
        lines.append(f"{lat!r} {lon!r}")
    lines += [
        "",
        "# comment",
        "42.5",
        "41,5 12,5",
        "  41.9   12.5  ",
        "abc def",
        "1e1 2e1",
        "41.9 12.5 extra",
        "x" * 300,
    ]
    with open("points.txt", "w") as f:
        f.write("\n".join(lines) + "\n")
    with open("points_lonlat.txt", "w") as f:
        f.write("12.5 41.9\n13.25 42.75\n")
    cases = {
        "args": ["prog", demo, "41.9", "12.5", "42.0", "13.0", "50", "50"],
        "file": ["prog", "-p", "points.txt", demo],
        "inverse": ["prog", "-i", "-p", "points.txt", demo],
        "reversed": ["prog", "-r", "-p", "points_lonlat.txt", demo],
        "separator": ["prog", "-s", ";", demo, "41.9", "12.5"],
        "factor": ["prog", "-c", "0.0002777777777777778", demo, "150840", "45000"],
        "ondemand": ["prog", "-d", "-p", "points.txt", demo],
        "ondemand_inverse": ["prog", "-d", "-i", "-p", "points.txt", demo],
        "extent": ["prog", "-e", "10", "40", "15", "44", "-p", "points.txt", demo],
        "extent_ondemand": ["prog", "-d", "-e", "10", "40", "15", "44", demo, "41.9", "12.5"],
        "all_options": [
            "prog",
            "-i",
            "-r",
            "-s",
            ",",
            "-c",
            "1",
            "-e",
            "5",
            "35",
            "20",
            "48",
            "-d",
            demo,
            "12.5",
            "41.9",
        ],
        "forward_flag": ["prog", "-i", "-f", demo, "41.9", "12.5"],
        "help": ["prog", "-?"],
        "help_long": ["prog", "-help"],
        "bad_option": ["prog", "-x", demo],
        "missing_value": ["prog", "-c"],
        "no_grid": ["prog"],
        "missing_grid": ["prog", "nothing.gsb", "1", "2"],
        "bad_data_file": ["prog", "-p", "nothing.txt", demo],
        "odd_args": ["prog", demo, "41.9"],
    }
    for name, path in grids:
        if name != "R40_F00_approx_demo.gsb":
            cases[f"grid_{name}"] = ["prog", "-p", "points.txt", path]
    for case, argv in cases.items():
        prints.put(f"driver/{case}", run_child(DRIVER_CHILD, argv))
    prints.put("driver/stdin", run_child(DRIVER_CHILD, ["prog", demo], stdin="41.9 12.5\n42 13\n"))
    os.remove("points.txt")
    os.remove("points_lonlat.txt")


# -------------------------------------------------------------- CXF batch

CXF_CHILD = r"""
import sys, _vortiga as v, vortiga_ptr as p
cxf, out, log, geo, fmt = sys.argv[1:6]
obj = v.new_vortiga()
ok = v.vortiga_calcolaCXF(obj, cxf, out, log, geo, int(fmt))
sys.stdout.flush()
print("result", ok, repr(p.string_value(v.vortiga_file_gsb_get(obj))),
      repr(p.string_value(v.cvar.nomefilegriglia)))
v.delete_vortiga(obj)
"""


def cs_value(rng, style):
    """A coordinate line: a number in one of several written forms."""
    x = float(rng.uniform(-30000, 30000))
    forms = {
        "plain": f"{x:.3f}",
        "blanks": f"   {x:.2f}",
        "unit": f"{x:.3f}m",
        "exp": f"{x / 1000:.4f}e3",
        "int": f"{int(x)}",
        "plus": f"+{abs(x):.1f}",
        "tab": f"\t{x:.3f} trailing",
        "none": "abc",
        "empty": "",
        "dot": f".{int(abs(x))}",
        "comma": f"{x:.3f}".replace(".", ","),
    }
    return forms[style]


def sheet_lines(rng, styles, counts, cut=False):
    lines = []

    def pair():
        lines.append(cs_value(rng, styles[int(rng.integers(len(styles)))]))
        lines.append(cs_value(rng, styles[int(rng.integers(len(styles)))]))

    lines += ["MAPPA", "H501_0385A0", "foglio"]
    lines += ["QUADRO", "q1", "q2"]
    for n_islands, n_vertices in counts:
        lines += ["BORDO", "b1", "b2", "b3"]
        pair()
        pair()
        lines += [str(n_islands), str(n_vertices)]
        lines += [str(int(rng.integers(0, 9))) for _ in range(max(n_islands, 0))]
        for _ in range(max(n_vertices, 0)):
            pair()
    for n in (0, 1, 3, 5, -2):
        lines += ["LINEA", "7", str(n)]
        for _ in range(max(n, 0)):
            pair()
    lines += ["TESTO", "testo lungo " + "x" * 150, "0.0", "1"]
    pair()
    lines += ["SIMBOLO", "s1", "s2"]
    pair()
    lines += ["FIDUCIALE", "f1", "f2"]
    pair()
    pair()
    lines += ["RIFERIMENTO_RASTER", "r1"]
    for _ in range(4):
        pair()
    lines += ["LIBRETTO", "l1", "l2", "3"]
    for _ in range(3):
        pair()
    lines += ["xxLINEAxx", "2", "1"]
    pair()
    lines += ["una riga qualsiasi", "  "]
    if cut:
        lines += ["LINEA", "1", "9", "123.5"]
    else:
        lines.append("EOF")
    return lines


def fingerprint_cxf(prints, grids):
    os.makedirs("geo", exist_ok=True)
    shutil.copyfile(DEMO_GRIDS / "R40_F00_approx_demo.gsb", "geo/R40_F00_approx_demo.gsb")
    with open("geo/a.gsb", "wb") as f:
        f.write(b"not a grid")
    os.makedirs("geo_empty", exist_ok=True)
    # The bundled sheet is written east first, as the format has it; the flat batch reads
    # the first value of a pair as north, so it is given the sheet with its pairs swapped.
    with open("demo.cxf", "wb") as f:
        f.write(swap_pairs(DEMO_SHEET.read_bytes()))
    rng = np.random.default_rng(SEED + 200)
    sheets = {
        "plain": ("\r\n", sheet_lines(rng, ["plain"], [(0, 3), (2, 5)])),
        "forms": (
            "\r\n",
            sheet_lines(
                rng,
                [
                    "plain",
                    "blanks",
                    "unit",
                    "exp",
                    "int",
                    "plus",
                    "tab",
                    "none",
                    "empty",
                    "dot",
                    "comma",
                ],
                [(1, 4), (3, 0)],
            ),
        ),
        "lf": ("\n", sheet_lines(rng, ["plain", "unit"], [(0, 7)])),
        "odd_counts": ("\r\n", sheet_lines(rng, ["plain"], [(-1, 3), (0, 0), (5, 1), (1, -4)])),
        "cut_short": ("\r\n", sheet_lines(rng, ["plain"], [(0, 2)], cut=True)),
        "cut_in_bordo": (
            "\r\n",
            ["BORDO", "b", "b", "b", "1.0", "2.0", "3.0", "4.0", "2", "4", "i"],
        ),
        "only_eof": ("\r\n", ["EOF"]),
        "long_lines": (
            "\r\n",
            [
                "TESTO",
                "t" * 250,
                "y" * 99,
                "z" * 100,
                "1000.0" + " " * 120 + "x",
                "2000.0",
                "LINEA",
                "1",
                "2",
                "10.0",
                "20.0",
                "30.0",
                "40.0",
                "EOF",
            ],
        ),
        "far": (
            "\r\n",
            ["LINEA", "1", "3", "1e7", "-1e7", "0", "0", "250000.5", "-180000.25", "EOF"],
        ),
    }
    big = sheet_lines(rng, ["plain", "blanks"], [(2, 4000), (1, 3000)])
    sheets["big"] = ("\r\n", big)
    # Numbers in the forms C's atof reads differently from a plain decimal reader.
    sheets["atof_forms"] = (
        "\r\n",
        [
            "LINEA",
            "1",
            "6",
            "0x10",
            "0X1P4",
            "1e400",
            "-1e400",
            "inf",
            "nan",
            "  -INFINITY",
            "0x",
            "1e-400",
            "  0x1.8p3m",
            "EOF",
        ],
    )
    for name, (eol, lines) in sheets.items():
        with open(f"{name}.cxf", "wb") as f:
            f.write(eol.join(lines).encode() + eol.encode())
    runs = {
        f"sheet_{name}": (f"{name}.cxf", f"{name}_out.ctf", f"{name}.log", "geo", 4)
        for name in sheets
    }
    runs.update(
        {
            "demo": ("demo.cxf", "demo_out.ctf", "demo.log", "geo", 4),
            "demo_grid_file": (
                "demo.cxf",
                "demo2_out.ctf",
                "demo2.log",
                "geo/R40_F00_approx_demo.gsb",
                0,
            ),
            "demo_format1": ("demo.cxf", "demo3_out.ctf", "demo3.log", "geo", 1),
            "demo_format_neg": ("demo.cxf", "demo4_out.ctf", "demo4.log", "geo", -3),
            "missing_cxf": ("nothing.cxf", "x_out.ctf", "missing.log", "geo", 4),
            "missing_out_folder": ("demo.cxf", "nofolder/out", "nofolder.log", "geo", 4),
            "missing_geo": ("demo.cxf", "g_out.ctf", "nogeo.log", "nogeo", 4),
            "no_grid_in_folder": ("demo.cxf", "e_out.ctf", "empty.log", "geo_empty", 4),
            "bad_grid_file": ("demo.cxf", "b_out.ctf", "badgrid.log", "geo/a.gsb", 4),
            "out_is_cxf": ("demo.cxf", "demo.cxf", "same.log", "geo", 4),
            "log_is_cxf": ("demo.cxf", "l_out.ctf", "demo.cxf", "geo", 4),
            "default_log": ("demo.cxf", "d_out.ctf", "", "geo", 4),
            "log_in_missing_folder": ("demo.cxf", "m_out.ctf", "nofolder/x.log", "geo", 4),
        }
    )
    for name, grid in grids:
        if name != "R40_F00_approx_demo.gsb":
            runs[f"grid_{name}"] = ("demo.cxf", f"{name}_out.ctf", f"{name}.log", grid, 4)
    for run, (cxf, out, log, geo, fmt) in runs.items():
        child = run_child(CXF_CHILD, [cxf, out, log, geo, str(fmt)])
        logname = log or "default.log"
        prints.put(f"cxf/{run}/stdout", child)
        for what, path in (("output", out), ("log", logname)):
            data = b"-"
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    data = f.read()
            prints.put(f"cxf/{run}/{what}", data)
        prints.put(
            f"cxf/{run}/inputs",
            b"".join(
                open(q, "rb").read()
                for q in (cxf, "geo/R40_F00_approx_demo.gsb")
                if os.path.isfile(q)
            ),
        )
        for path in (out, logname):
            if os.path.isfile(path) and path not in (cxf,):
                os.remove(path)
    # The point entry, with a loaded grid and with none (empty grid path).
    hdr, _ = load("geo/R40_F00_approx_demo.gsb", 0, 1)
    grid = np.random.default_rng(SEED + 300)
    vals = []
    outs = [p.new_doublep(), p.new_doublep(), p.new_intp()]
    for nord, est in zip(grid.uniform(-40000, 40000, 500), grid.uniform(-40000, 40000, 500)):
        ok = v.calcolaunpunto(hdr, float(nord), float(est), outs[0], outs[1], outs[2])
        vals.append((ok, p.doublep_value(outs[0]), p.doublep_value(outs[1]), p.intp_value(outs[2])))
    prints.put("cadastre/calcolaunpunto/grid", repr(vals))
    v.gri_delete(hdr)
    path = v.cvar.nomefilegriglia  # a live view of the grid path
    saved = p.string_value(path)
    p.string_assign(path, "")
    r = v.calcolaunpunto(None, 100.0, 200.0, outs[0], outs[1], outs[2])
    p.string_assign(path, "geo/R40_F00_approx_demo.gsb")
    r2 = v.calcolaunpunto(None, 100.0, 200.0, outs[0], outs[1], outs[2])
    prints.put(
        "cadastre/calcolaunpunto/no_handle",
        repr((r, r2, p.doublep_value(outs[0]), p.doublep_value(outs[1]), p.intp_value(outs[2]))),
    )
    p.string_assign(path, saved)


# --------------------------------------------------------------- geodesy


def lattice(*axes):
    mesh = np.meshgrid(*axes, indexing="ij")
    return np.column_stack([m.ravel() for m in mesh])


def state(g):
    return doubles([getattr(v, f"Geodesia_{n}_get")(g) for n in GEODESIA_FIELDS])


def fingerprint_angles(prints):
    xs = np.concatenate(
        [
            np.linspace(-720, 720, 1441),
            np.linspace(-1, 1, 401),
            [
                0.0,
                41.552551,
                12.27084,
                12.29,
                0.5959,
                359.5959,
                399.99999,
                1e6,
                -1e6,
                1e7 + 0.3,
                np.inf,
                -np.inf,
                np.nan,
                5e-324,
                1e-300,
                0.0595999999,
            ],
        ]
    )
    for fn in (
        "dasag",
        "dagas",
        "dasar",
        "dagar",
        "daras",
        "darag",
        "dasdas",
        "dasasd",
        "adjang400",
    ):
        f = getattr(v, fn)
        prints.put(f"angles/{fn}", doubles([f(float(x)) for x in xs]))
    outs = [p.new_doublep() for _ in range(4)]
    vals = []
    for x1, y1, x2, y2 in lattice(
        np.linspace(-1000, 1000, 5),
        np.linspace(-1000, 1000, 5),
        np.linspace(-900, 1100, 5),
        np.linspace(-1000, 1000, 5),
    ):
        v.angdir(float(x1), float(y1), float(x2), float(y2), *outs)
        vals += [p.doublep_value(o) for o in outs]
    prints.put("angles/angdir", doubles(vals))


def fingerprint_geodesia(prints):
    g = v.new_Geodesia()
    prints.put("geodesia/new", state(g))
    ells = {
        "hayford": (6378388.0, 0.006722670062316669),
        "wgs84": (6378137.0, 0.00669438002301188),
        "bessel": (6377397.155, 0.00667437223),
    }

    def fresh(ell):
        v.Geodesia_SetAsse(g, ells[ell][0])
        v.Geodesia_SetEcc(g, ells[ell][1])

    d = [p.new_doublep() for _ in range(6)]
    zone = p.new_intp()

    def dv(k):
        return [p.doublep_value(x) for x in d[:k]]

    for unit in (0, 1, 2, 3):
        out = []
        for a, b in lattice(
            np.linspace(-1.5, 1.5, 7) * (1 if unit == 1 else 60),
            np.linspace(-3, 3, 7) * (1 if unit == 1 else 60),
        ):
            fresh("hayford")
            v.Geodesia_calcola(g, unit, float(a), float(b), 123.5)
            out.append(state(g))
            out.append(doubles([v.Geodesia_ang_conv(g, float(a), unit)]))
        prints.put(f"geodesia/calcola/unit{unit}", b"".join(out))
    for ell in ells:
        for hemi, lats in (
            ("north", np.linspace(0.0, 89.9, 13)),
            ("south", np.linspace(-89.9, -0.5, 13)),
        ):
            out = []
            for lat, lon, h in lattice(lats, np.linspace(-170, 170, 6), [-5000.0, 0.0, 150.0, 1e7]):
                fresh(ell)
                v.Geodesia_calcola(g, 3, float(lat), float(lon), float(h))
                X, Y, Z = (getattr(v, f"Geodesia_{n}_get")(g) for n in ("xq", "yq", "zq"))
                v.Geodesia_calcoladaXYZ(g, X, Y, Z)
                out.append(state(g))
                out.append(
                    doubles(
                        [
                            v.Geodesia_solvefi(g, X, Y, Z, 0.5),
                            v.Geodesia_lat_geoc(g),
                            v.Geodesia_lat_ridotta(g, float(lat) / 57.3),
                            v.Geodesia_lfi(g),
                            v.Geodesia_sec(g, 0.3),
                            v.Geodesia_cosec(g, 0.3),
                        ]
                    )
                )
                for m in ("xx", "yy", "zz", "xxq", "yyq", "zzq"):
                    out.append(doubles([getattr(v, f"Geodesia_{m}")(g)]))
            prints.put(f"geodesia/calcoladaXYZ/{ell}/{hemi}", b"".join(out))
    for hemi, lats in (("north", np.linspace(0.5, 60, 9)), ("south", np.linspace(-60, -0.5, 9))):
        for conv in ("convFiLa_da_h_a_wgs84", "convFiLa_da_wgs84_a_h"):
            out = []
            for lat, lon, h in lattice(lats, np.linspace(-20, 40, 7), [0.0, 100.0, -50.0]):
                fresh("hayford")
                getattr(v, f"Geodesia_{conv}")(g, float(lat), float(lon), float(h))
                out.append(state(g))
            prints.put(f"geodesia/{conv}/{hemi}", b"".join(out))
    out = []
    for lat, lon in lattice(np.linspace(36, 47.5, 12), np.linspace(6, 19, 14)):
        for flag in (True, False):
            fresh("hayford")
            v.Geodesia_NEgb(g, float(lat), float(lon), flag)
            out.append(state(g))
        fresh("wgs84")
        v.Geodesia_NEutm(g, float(lat), float(lon), zone)
        out.append(state(g) + struct.pack("<i", p.intp_value(zone)))
    prints.put("geodesia/NEgb_NEutm", b"".join(out))
    out = []
    for nord, est in lattice(np.linspace(4.0e6, 5.3e6, 12), np.linspace(1.2e6, 2.8e6, 12)):
        fresh("hayford")
        v.Geodesia_FiLagb(g, float(nord), float(est), d[0], d[1])
        out.append(state(g) + doubles(dv(2)))
    prints.put("geodesia/FiLagb", b"".join(out))
    for unit in (0, 1, 3):
        out = []
        for s, az in lattice(np.linspace(-90000, 90000, 9), np.linspace(0, 6.2, 9)):
            fresh("bessel")
            v.Geodesia_calcola(g, 3, 42.0, 12.0, 0.0)
            out.append(
                doubles(
                    [
                        v.Geodesia_fis(g, float(s), float(az), unit),
                        v.Geodesia_las(g, float(s), float(az), unit),
                    ]
                )
            )
            v.Geodesia_fi_la(g, float(s), float(az), d[0], d[1], unit)
            out.append(doubles(dv(2)))
            v.Geodesia_fi_la_step(g, float(s), float(az), d[0], d[1], unit)
            out.append(doubles(dv(2)) + state(g))
        prints.put(f"geodesia/series/unit{unit}", b"".join(out))
    out = []
    for la1, fi2, la2 in lattice(
        np.linspace(0.2, 0.22, 3), np.linspace(0.70, 0.74, 5), np.linspace(0.19, 0.23, 5)
    ):
        fresh("hayford")
        v.Geodesia_s_alfa(g, 0.72, float(la1), float(fi2), float(la2), d[0], d[1], d[2], 1)
        out.append(doubles(dv(3)) + state(g))
    v.Geodesia_s_alfa(g, 0.72, 0.2, 0.72, 0.2, d[0], d[1], d[2], 1)
    out.append(doubles(dv(3)))
    v.Geodesia_s_alfa(g, 0.0, 0.2, 0.0, 0.25, d[0], d[1], d[2], 1)
    out.append(doubles(dv(3)))
    prints.put("geodesia/s_alfa", b"".join(out))
    prints.put("geodesia/Vortiga", vortiga_values(g))
    out = []
    for x, y, h in lattice(
        np.linspace(-30000, 30000, 7), np.linspace(-30000, 30000, 7), [0.0, 500.0]
    ):
        fresh("hayford")
        v.Geodesia_DaCSaWgs84(g, float(x), float(y), float(h), d[0], d[1], d[2])
        out.append(doubles(dv(3)) + state(g))
    for nord, est, h in lattice(
        np.linspace(4.2e6, 5.2e6, 7), np.linspace(1.3e6, 2.7e6, 7), [0.0, 500.0]
    ):
        fresh("hayford")
        v.Geodesia_DaGBaWgs84(g, float(nord), float(est), float(h), d[0], d[1], d[2])
        out.append(doubles(dv(3)) + state(g))
    prints.put("geodesia/DaCS_DaGB", b"".join(out))
    out = []
    for name in ("SetEllWgs84",):
        getattr(v, f"Geodesia_{name}")(g)
        out.append(state(g))
    v.Geodesia_SetAsse(g)
    v.Geodesia_SetEcc(g)
    out.append(state(g))
    v.Geodesia_calcola(g)
    out.append(state(g))
    prints.put("geodesia/setters_defaults", b"".join(out))
    v.delete_Geodesia(g)


def vortiga_values(g):
    """Geodesia_Vortiga over a lattice of plane offsets, every output recorded."""
    outs = [p.new_doublep() for _ in range(10)]
    res = []
    for x, y in lattice(np.linspace(-40000, 40000, 9), np.linspace(-40000, 40000, 9)):
        for unit, fi0, la0 in (
            (3, 41.92344416666666, 3.530869722222222),
            (0, 41.552551, 12.27084),
            (1, 0.7317, 0.0616),
        ):
            v.Geodesia_SetAsse(g, 6377397.155)
            v.Geodesia_SetEcc(g, 0.00667437223)
            v.Geodesia_Vortiga(g, fi0, la0, float(x), float(y), *outs, unit)
            res.append(doubles([p.doublep_value(o) for o in outs]) + state(g))
    return b"".join(res)


def fingerprint_calcolo(prints):
    rng = np.random.default_rng(SEED + 400)
    pts = np.vstack(
        [
            lattice(np.linspace(-40000, 40000, 11), np.linspace(-40000, 40000, 11)),
            rng.uniform(-60000, 60000, (200, 2)),
        ]
    )
    out = []
    for est, nord in pts:
        rec = v.new__POINT()
        v._POINT_nordcs_set(rec, float(nord))
        v._POINT_estcs_set(rec, float(est))
        v.calcolo(rec)
        v._POINT_fi2000_set(rec, v.dasdas(v._POINT_figb_get(rec)))
        v._POINT_lo2000_set(rec, v.dasdas(v._POINT_logb_get(rec)))
        v.calcolo(rec, True)
        out.append(repr([getattr(v, f"_POINT_{f}_get")(rec) for f in POINT_FIELDS]).encode())
        v.delete__POINT(rec)
        args = [p.copy_doublep(float(est)), p.copy_doublep(float(nord))] + [
            p.new_doublep() for _ in range(8)
        ]
        v.calcolo(*args)
        out.append(doubles([p.doublep_value(a) for a in args]))
        for a in args:
            p.delete_doublep(a)
        la, fi, msg = p.new_doublep(), p.new_doublep(), p.new_string("")
        ok = v.DaPianeCSaFiLa(float(est), float(nord), la, fi, msg)
        out.append(
            repr((ok, p.doublep_value(la), p.doublep_value(fi), p.string_value(msg))).encode()
        )
    prints.put("cadastre/calcolo", b"\n".join(out))
    stripped = []
    for text in ("", " a b ", "abc", "  x  y  z  ", "\t a"):
        s, r = p.new_string(text), None
        r = v.removfirstblanck(s)
        stripped.append(p.string_value(r))
        p.delete_string(s)
        r.disown()  # the returned string is released here, not by the garbage collector
        p.delete_string(r)
    prints.put("cadastre/removfirstblanck", repr(stripped))


# ------------------------------------------------------------------- main


def fingerprint():
    prints = Prints()
    cwd = os.getcwd()
    with tempfile.TemporaryDirectory(prefix="fingerprint-") as work:
        os.chdir(work)
        try:
            grids = grid_files(work)
            fingerprint_grid_files(prints, grids)
            fingerprint_transforms(prints, grids)
            fingerprint_driver(prints, grids)
            fingerprint_cxf(prints, grids)
            fingerprint_angles(prints)
            fingerprint_geodesia(prints)
            fingerprint_calcolo(prints)
        finally:
            os.chdir(cwd)
    return prints.hashes


def main(argv=None):
    args = fingerprints.arguments(__doc__, argv, "fingerprint.json")
    return fingerprints.write_and_compare(fingerprint(), args)


if __name__ == "__main__":
    sys.exit(main())
