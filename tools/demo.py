"""Convert the bundled cadastral sheet to UTM on WGS84 with the bundled grid.

The sheet (data/sheets) is in the Cassini-Soldner coordinates of the cadastral system; every
coordinate pair goes to Roma 40, through the NTv2 grid found in data/grids to WGS84, and to UTM.
The grid is an APPROXIMATE one made from a three-parameter datum shift (tools/make_demo_grid.py):
for real work put an official Roma 40 grid in a folder of its own and pass that folder instead.
"""

import os
import pathlib
import re
import sys

import _vortiga as v
import vortiga_ptr as ptr

ROOT = pathlib.Path(__file__).resolve().parent.parent
SHEET = ROOT / "data" / "sheets" / "H501_0385A0.cxf"
GRIDS = ROOT / "data" / "grids"
OUT = ROOT / "out"

# The record layout the batch walks; each keyword that starts a record, in the
# order the batch looks for them, with the kind of record it starts.
LAYOUT = dict(ptr.cxf_record_layout())
KEYWORDS = {}
for _kind in LAYOUT:
    KEYWORDS[_kind] = _kind
    KEYWORDS.update((other, kind) for other, kind in ptr.cxf_keyword_aliases() if kind == _kind)


def atoi(text):
    m = re.match(r"\s*([-+]?\d+)", text)
    return int(m.group(1)) if m else 0


def count_pairs(lines):
    """Records and coordinate pairs of a CXF sheet (records start with a keyword line)."""
    records = pairs = 0
    i = 0
    while i < len(lines):
        kind = next((KEYWORDS[k] for k in KEYWORDS if k in lines[i]), None)
        if kind is None:
            i += 1
            continue
        records += 1
        counts = {}
        for step, n in LAYOUT[kind]:
            if step == "count":
                i += 1
                counts[n] = atoi(lines[i]) if i < len(lines) else 0
                continue
            n = max(counts.get(n, n), 0)
            i += n if step == "copy" else 2 * n
            pairs += n if step == "pairs" else 0
        i += 1
    return records, pairs


def convert(sheet, grids, out, log, echo):
    """Runs the batch; its standard output (the lines it reads) goes to the file echo."""
    sys.stdout.flush()
    saved = os.dup(1)
    with open(echo, "wb") as f:
        os.dup2(f.fileno(), 1)
    try:
        obj = v.new_vortiga()
        ok = v.vortiga_calcolaCXF(obj, str(sheet), str(out), str(log), str(grids), v.o_u_p)
        v.delete_vortiga(obj)
        return ok, pathlib.Path(ptr.string_value(v.cvar.nomefilegriglia))
    finally:
        os.dup2(saved, 1)
        os.close(saved)


def main():
    OUT.mkdir(exist_ok=True)
    out = OUT / (SHEET.stem + "_utm.ctf")
    log = OUT / (SHEET.stem + ".log")
    echo = OUT / (SHEET.stem + ".stdout.txt")
    log.unlink(missing_ok=True)  # a run reports an old log it replaces on standard error
    ok, grid = convert(SHEET, GRIDS, out, log, echo)
    lines = SHEET.read_text(encoding="ascii", errors="replace").splitlines()
    records, pairs = count_pairs(lines)
    log_lines = log.read_text(errors="replace").splitlines() if log.exists() else []
    problems = [x for x in log_lines if x.startswith(("coppia", "record", "nessun", "impossibile"))]

    print(f"sheet:  {SHEET.relative_to(ROOT)}  (Cassini-Soldner, cadastral origin Monte Mario)")
    print(
        f"grid:   {grid.relative_to(ROOT)}  "
        "(APPROXIMATE three-parameter grid, not for official use)"
    )
    if not ok or not out.exists():
        print("conversion failed; see the log:", log)
        for line in log_lines:
            print("   ", line)
        return 1
    print(f"output: {out}")
    print(f"log:    {log}")
    print(f"echo:   {echo}  (the lines the run read)")
    converted = pairs - sum(1 for x in problems if x.startswith("coppia non convertita"))
    print(
        f"converted {converted} of {pairs} coordinate pairs in {records} records to UTM east/north"
    )
    for line in problems:
        print("   ", line)
    gis_layers(grids_dir=GRIDS)
    return 0 if converted == pairs else 1


def gis_layers(grids_dir):
    """The sheet as a GeoPackage and as a picture, through the package's gis and plot extras."""
    from pyvortiga import Grid, find_grid
    from pyvortiga.gis import MissingExtraError, export_sheet

    gpkg = OUT / (SHEET.stem + ".gpkg")
    png = OUT / (SHEET.stem + ".png")
    try:
        r = export_sheet(SHEET, gpkg, grids_dir)
        from pyvortiga.plot import sheet_figure

        with Grid.open(find_grid(grids_dir)) as g:
            sheet_figure(SHEET, g).savefig(png)
    except MissingExtraError as e:
        print("GIS layers and picture skipped:", e)
        return
    layers = ", ".join(f"{k} {v}" for k, v in r.layers.items())
    print(f"gis:    {gpkg}  ({r.crs}, ETRF2000 / UTM zone {r.zone}; {layers})")
    print(f"image:  {png}  (the sheet drawn in UTM)")


if __name__ == "__main__":
    sys.exit(main())
