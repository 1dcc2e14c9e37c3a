"""Convert the bundled cadastral sheet to UTM on ETRF2000 (RDN2008) with the bundled grid.

The sheet (data/sheets) is in the Cassini-Soldner coordinates of the cadastral system; every
coordinate pair goes to Roma 40, through the NTv2 grid found in data/grids to ETRF2000, and to
UTM. The grid is an APPROXIMATE one made from a three-parameter datum shift
(tools/make_demo_grid.py): for real work put an official Roma 40 grid in a folder of its own and
pass that folder instead.
"""

import pathlib
import sys

import pyvortiga as pv

ROOT = pathlib.Path(__file__).resolve().parent.parent
SHEET = ROOT / "data" / "sheets" / "H501_0385A0.cxf"
GRIDS = ROOT / "data" / "grids"
OUT = ROOT / "out"


def main():
    OUT.mkdir(exist_ok=True)
    out = OUT / (SHEET.stem + "_utm.ctf")
    echo = OUT / (SHEET.stem + ".echo.txt")
    print(f"sheet:  {SHEET.relative_to(ROOT)}  (Cassini-Soldner, cadastral origin Monte Mario)")
    try:
        with open(echo, "wb") as lines_read:
            r = pv.convert_cxf(SHEET, out, GRIDS, echo=lines_read)  # east first, one zone
    except pv.VortigaError as e:
        print("conversion failed:", e)
        return 1
    print(
        f"grid:   {r.grid.relative_to(ROOT)}  "
        "(APPROXIMATE three-parameter grid, not for official use)"
    )
    print(f"output: {r.output}")
    print(f"log:    {r.log}")
    print(f"echo:   {echo}  (the lines the run read)")
    zone = f"UTM zone {r.zone}" if r.zone else "each pair in its own UTM zone"
    print(
        f"converted {r.converted} of {r.pairs} coordinate pairs in {r.records} records to "
        f"ETRF2000 / {zone} (east, north)"
    )
    if r.outside:
        print(f"    {r.outside} pairs outside the grid, projected without the shift (see the log)")
    if r.not_converted:
        print(f"    {r.not_converted} pairs not converted (see the log)")
    gis_layers(r.grid)
    return 0 if r.ok else 1


def gis_layers(grid):
    """The sheet as a GeoPackage and as a picture, through the package's gis and plot extras."""
    from pyvortiga.gis import MissingExtraError, export_sheet

    gpkg = OUT / (SHEET.stem + ".gpkg")
    png = OUT / (SHEET.stem + ".png")
    try:
        r = export_sheet(SHEET, gpkg, grid)
        from pyvortiga.plot import sheet_figure

        with pv.Grid.open(grid) as g:
            sheet_figure(SHEET, g).savefig(png)
    except MissingExtraError as e:
        print("GIS layers and picture skipped:", e)
        return
    import pyogrio

    layers = ", ".join(f"{k} {v}" for k, v in r.layers.items())
    print(f"gis:    {gpkg}  ({r.crs}, ETRF2000 (RDN2008) / UTM zone {r.zone}; {layers})")
    fields = ", ".join(pyogrio.read_info(gpkg, layer="parcels")["fields"])
    print(f"        parcels: {fields}")
    print(f"image:  {png}  (the sheet drawn in UTM)")


if __name__ == "__main__":
    sys.exit(main())
