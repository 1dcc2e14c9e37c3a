"""Fingerprint of the files the package and the command write, on a fixed corpus.

The companion of surface_fingerprint.py for the writers: the GIS export (GeoPackage layers read
back, GeoJSON and DXF bytes) of the bundled sheet and of generated sheets, one and several per
file, in each CRS family and in the cadastral plane; the fiducials' CSV; grids written in both
forms and byte orders; the grid coverage as GeoJSON; the sheet and grid pictures. Each output
is written into a new file, so that the corpus runs the same on builds that differ in how they
treat files already there. Each output's sha256 is recorded under a key naming it:

    python tools/output_fingerprint.py -o before.json
    ... change the code, make build ...
    python tools/output_fingerprint.py -o after.json --compare before.json
"""

import hashlib
import json
import pathlib
import sys
import tempfile

import numpy as np
from fingerprints import arguments, digest, write_and_compare

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "benchmarks"))
import sheet_export  # noqa: E402

GRIDS = ROOT / "data" / "grids"
DEMO_GRID = GRIDS / "R40_F00_approx_demo.gsb"
SHEET = ROOT / "data" / "sheets" / "H501_0385A0.cxf"
# Generated sheets: (seed, parcels per side).
GENERATED = [(1, 4), (2, 6), (3, 3)]
CRS_CHOICES = ("rdn2008", "rdn2008-ne", "etrs89")


def layers_digest(path: pathlib.Path) -> dict[str, str]:
    """Every layer of a GeoPackage read back: its geometries, fields and values."""
    import pyogrio
    import pyogrio.raw

    out = {}
    for name, _ in pyogrio.list_layers(path):
        meta, _, wkb, values = pyogrio.raw.read(path, layer=name)
        h = hashlib.sha256()
        h.update(repr((meta["fields"].tolist(), meta["crs"], meta["geometry_type"])).encode())
        for g in [] if wkb is None else wkb:
            h.update(b"-" if g is None else bytes(g))
        for v in values:
            h.update(np.asarray(v).astype(str).tobytes())
        out[name] = h.hexdigest()
    return out


def make_sheets(folder: pathlib.Path) -> list[pathlib.Path]:
    sheets = [folder / SHEET.name]
    sheets[0].write_bytes(SHEET.read_bytes())
    for seed, side in GENERATED:
        path = folder / f"H501_{seed:04d}00.cxf"
        sheet_export.make_sheet(path, seed, side)
        sheets.append(path)
    return sheets


def exports(tmp: pathlib.Path, sheets: list[pathlib.Path]) -> dict[str, str]:
    from pyvortiga.gis import export_sheets, fiducial_table, write_fiducials_csv

    keys = {}
    runs = {"one": sheets[:1], "all": sheets}
    for label, group in runs.items():
        for crs in CRS_CHOICES:
            dst = tmp / f"{label}-{crs}.gpkg"
            export_sheets(group, dst, GRIDS, crs=crs, jobs=1)
            for layer, h in layers_digest(dst).items():
                keys[f"export/{label}/{crs}/gpkg/{layer}"] = h
        for fmt in ("geojson", "dxf"):
            dst = tmp / f"{label}.{fmt}"
            export_sheets(group, dst, GRIDS, jobs=1)
            keys[f"export/{label}/{fmt}"] = digest(dst.read_bytes())
        dst = tmp / f"{label}-plane.gpkg"
        export_sheets(group, dst, None, crs="cadastral", jobs=1)
        for layer, h in layers_digest(dst).items():
            keys[f"export/{label}/cadastral/gpkg/{layer}"] = h
        rows, zone = fiducial_table(group, GRIDS)
        write_fiducials_csv(rows, tmp / f"{label}.csv")
        keys[f"fiducials/{label}/{zone}"] = digest((tmp / f"{label}.csv").read_bytes())
    return keys


def grids(tmp: pathlib.Path) -> dict[str, str]:
    import pyvortiga as pv

    keys = {}
    with pv.Grid.open(DEMO_GRID) as g:
        for form in ("gsb", "gsa"):
            for order in ("input", "big", "little"):
                if form == "gsa" and order != "input":
                    continue
                dst = tmp / f"g-{order}.{form}"
                g.write(dst, byte_order=order)
                keys[f"grid/write/{form}/{order}"] = digest(dst.read_bytes())
        keys["grid/coverage"] = digest(json.dumps(g.coverage()).encode())
    return keys


def command(tmp: pathlib.Path, sheets: list[pathlib.Path]) -> dict[str, str]:
    import contextlib
    import io

    from pyvortiga.cli import main

    keys = {}
    cases = {
        "coverage-geojson": (["grid", "coverage", DEMO_GRID, "--geojson"], "c.geojson"),
        "coverage-png": (["grid", "coverage", DEMO_GRID, "--shifts", "-o"], "c.png"),
        "grid-convert": (["grid", "convert", DEMO_GRID], "c.gsa"),
        "preview-plane": (["cxf", "preview", sheets[0], "-o"], "p.png"),
        "preview-utm": (["cxf", "preview", sheets[0], "--grid", GRIDS, "-o"], "u.svg"),
        "fiducials": (["cxf", "fiducials", *sheets, "--grid", GRIDS, "-o"], "f.csv"),
        "export-geojson": (
            ["cxf", "export", *sheets, "--grid", GRIDS, "--jobs", "1", "-o"],
            "e.geojson",
        ),
    }
    for key, (argv, name) in cases.items():
        with contextlib.redirect_stdout(io.StringIO()):
            status = main([str(a) for a in argv] + [str(tmp / name)])
        data = (tmp / name).read_bytes()
        if name.endswith(".svg"):  # the picture's date and ids change from run to run
            skip = (b"id=", b"url(#", b'href="#', b"dc:date")
            data = b"\n".join(x for x in data.splitlines() if not any(s in x for s in skip))
        keys[f"command/{key}"] = f"{status}:{digest(data)}"
    return keys


def main(argv: list[str] | None = None) -> int:
    args = arguments(__doc__, argv)
    with tempfile.TemporaryDirectory() as name:
        tmp = pathlib.Path(name)
        (tmp / "sheets").mkdir()
        sheets = make_sheets(tmp / "sheets")
        keys = {**exports(tmp, sheets), **grids(tmp), **command(tmp, sheets)}
    return write_and_compare(keys, args)


if __name__ == "__main__":
    sys.exit(main())
