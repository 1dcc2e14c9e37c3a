"""Writes the seed corpora of the fuzz harnesses into fuzz/corpus/NAME.

Binary seeds are the headers and first 3 x 3 nodes of the real grids (the
demo grid and those in ../shared/grids when present) in both byte orders,
with and without pads, plus truncated copies; ASCII seeds are the same grids
written by the library in text form; extent seeds are windows over the
harness's grids; CXF seeds are the demo sheet, one sheet per record type and
cut copies; driver seeds are argument vectors with data files.

    .venv/bin/python fuzz/make_seeds.py
"""

import hashlib
import math
import pathlib
import struct
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))

from ntv2_fixture import Grid, SubGrid, parse, to_bytes  # noqa: E402

import _vortiga as v  # noqa: E402

CORPUS = ROOT / "fuzz" / "corpus"
DEMO_GRID = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"
SHARED = [
    "100800401.gsb",
    "ntf_r93.gsb",
    "SK83-98.GSB",
    "rdtrans2018.gsb",
    "BC_27_05.GSB",
    "AT_GIS_GRID.gsb",
]
SIDE = 3  # nodes per side kept from each sub-grid


def grids():
    paths = [DEMO_GRID]
    shared = ROOT.parent / "shared" / "grids"
    return paths + [shared / n for n in SHARED if (shared / n).is_file()]


def save(harness, data):
    folder = CORPUS / harness
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)


def small_sub(sf):
    """The sub-grid cut to its south-east SIDE x SIDE nodes."""
    ncols = round((sf["w_long"] - sf["e_long"]) / sf["long_inc"]) + 1
    data = [sf["records"][r * ncols + c] for r in range(SIDE) for c in range(SIDE)]
    return SubGrid(
        name=sf["name"],
        parent=sf["parent"],
        created=sf["created"],
        updated=sf["updated"],
        s_lat=sf["s_lat"],
        n_lat=sf["s_lat"] + (SIDE - 1) * sf["lat_inc"],
        e_long=sf["e_long"],
        w_long=sf["e_long"] + (SIDE - 1) * sf["long_inc"],
        lat_inc=sf["lat_inc"],
        long_inc=sf["long_inc"],
        data=data,
        keywords=dict(sf["keywords"]),
    )


def small_grid(path):
    """Up to the first two sub-grids (a parent and its first child when the
    file has one), each cut small."""
    p = parse(path.read_bytes())
    subs = p["subfiles"]
    names = [s["name"] for s in subs]
    pick = [0]
    child = next((k for k, s in enumerate(subs) if s["parent"] in names[:1]), None)
    pick.append(child if child is not None else min(1, len(subs) - 1))
    ov = p["overview"]
    g = Grid(
        [small_sub(subs[k]) for k in sorted(set(pick))],
        **{
            k: ov[k]
            for k in (
                "gs_type",
                "version",
                "system_f",
                "system_t",
                "major_f",
                "minor_f",
                "major_t",
                "minor_t",
                "num_orec",
                "num_srec",
            )
        },
        keywords=dict(ov["keywords"]),
    )
    g.end = p["end"] if p["end"] is not None else None
    return g, p["order"], p["pads"]


def phantom_rows():
    """A reversed longitude span with a tiny latitude increment: no columns,
    2^31 - 1 rows, one stored node."""
    sub = SubGrid(
        "PHANTOM", "NONE", 0.0, 3600.0, 7200.0, 0.0, 1e-300, 3600.0, data=[(0.5, 0.25, 0.01, 0.02)]
    )
    return Grid([sub])


def binary_seeds():
    out = []
    for path in grids():
        g, order, pads = small_grid(path)
        for o in "<>":
            for pd in (True, False):
                out.append(to_bytes(g, o, pd))
        whole = to_bytes(g, order, pads)
        out += [whole[:176], whole[:352], whole[:-40]]
    out.append(to_bytes(phantom_rows()))
    return out


def ascii_form(data, tmp):
    src, dst = tmp / "s.gsb", tmp / "s.gsa"
    src.write_bytes(data)
    rc = None
    import vortiga_ptr as p

    rcp = p.new_intp()
    hdr = v.gri_load_file(str(src), 1, 1, None, rcp)
    p.delete_intp(rcp)
    if hdr is None:
        return None
    rc = v.gri_write_file(hdr, str(dst), 0)
    v.gri_delete(hdr)
    return dst.read_bytes() if rc == 0 else None


def extent_seeds():
    d = struct.Struct("<B4d")
    windows = [
        (6.0, 35.5, 19.0, 47.5),
        (9.0, 40.0, 10.0, 41.0),
        (-10.0, 35.0, 30.0, 60.0),
        (5.0, 45.0, 6.0, 46.0),
        (-125.0, 48.0, -122.0, 50.0),
        (13.0, 46.5, 16.0, 48.5),
        (3.0, 51.0, 7.0, 53.5),
        (-1.0, 43.0, 3.0, 45.0),
        (12.5, 41.0, 12.5, 42.0),
        (19.0, 47.5, 6.0, 35.5),
        (math.nan, 40.0, 10.0, 41.0),
        (-math.inf, -math.inf, math.inf, math.inf),
        (9.5, 40.5, 9.5000001, 40.5000001),
    ]
    return [d.pack(sel + 16 * (k % 2), *w) for sel in range(2 + 6) for k, w in enumerate(windows)]


def cxf_seeds():
    sheet = (ROOT / "data" / "sheets" / "H501_0385A0.cxf").read_bytes()
    lines = sheet.split(b"\r\n")
    keywords = [
        k
        for k, ln in enumerate(lines)
        if ln
        and ln[:1].isalpha()
        and ln.isupper()
        and b"_" not in ln[:5]
        or ln == b"RIFERIMENTO_RASTER"
    ]
    out = [sheet, sheet.replace(b"\r\n", b"\n"), sheet[: len(sheet) // 2], sheet[:300]]
    starts = [
        k
        for k in keywords
        if lines[k]
        in (
            b"MAPPA",
            b"BORDO",
            b"TESTO",
            b"SIMBOLO",
            b"FIDUCIALE",
            b"LINEA",
            b"RIFERIMENTO_RASTER",
            b"LIBRETTO",
            b"QUADRO",
            b"EOF",
        )
    ]
    for a, b in zip(starts, starts[1:]):
        out.append(b"\r\n".join(lines[0:3] + lines[a:b] + [b"EOF", b""]))
    out.append(b"LINEA\r\nX\r\n1\r\n2147483647\r\n1.0\r\n2.0\r\n")
    out.append(b"BORDO\r\nA\r\nB\r\nC\r\n1\r\n2\r\n3\r\n4\r\n99999999\r\n-5\r\n")
    return out


def driver_seeds():
    return [
        b"g\x0045.5\x009.5",
        b"-i\x00-r\x00g\x0012.5\x0041.9\x00-1\x00400",
        b"-s\x00,\x00-c\x003600\x00g\x00163800\x0032400",
        b"-e\x006\x0035\x0019\x0048\x00gg\n--\n45 9\n41.9 12.5\n# note\nbad line\n",
        b"-d\x00g\n--\n45.1 9.2\n40 15\n90 180\n\n",
        b"-f\x00-\x00gg\n--\n" + b"46 11\n" * 20,
        b"-p\x00x\x00g\n--\n1e308 -1e308\nnan inf\n",
    ]


def main():
    for h in ("ntv2_binary", "ntv2_ascii", "extent", "cxf_batch", "driver"):
        for f in (CORPUS / h).glob("*"):
            f.unlink()
    bins = binary_seeds()
    for b in bins:
        save("ntv2_binary", b)
    with tempfile.TemporaryDirectory() as tmp:
        for b in bins:
            a = ascii_form(b, pathlib.Path(tmp))
            if a:
                save("ntv2_ascii", a)
                save("ntv2_ascii", a[: len(a) // 2])
    for e in extent_seeds():
        save("extent", e)
    for c in cxf_seeds():
        save("cxf_batch", c)
    for s in driver_seeds():
        save("driver", s)


if __name__ == "__main__":
    main()
