"""``vortiga cxf``: convert, export and draw CXF cadastral sheets."""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

from ..cxf import CxfResult, convert_sheets, walk_sheet
from ..exceptions import CommandError, CxfError, VortigaError
from ..grid import Grid
from .options import (
    FAILED,
    OK,
    USAGE,
    add_allow_outside,
    add_axis_order,
    add_grid,
    add_jobs,
    add_output,
    add_quiet,
    add_zone,
    atomic_file,
    grid_path,
    refuse_input_as_output,
    say,
    show_progress,
    table,
)

# The record a sheet begins with, under either of its names.
HEADER_KEYWORDS = ("MAPPA", "QUADRO")


def register(commands: argparse._SubParsersAction[argparse.ArgumentParser]) -> None:
    cxf = commands.add_parser("cxf", help="CXF cadastral sheets").add_subparsers(
        dest="action", required=True, metavar="ACTION"
    )
    c = cxf.add_parser(
        "convert",
        help="convert sheets to UTM on WGS84",
        description="Convert CXF sheets from Cassini-Soldner to UTM on WGS84; each SHEET gives "
        "OUT/SHEET.ctf and OUT/SHEET.log. Exit status 1 when a sheet fails, is cut short, or has "
        "points outside the grid (unless --allow-outside).",
    )
    c.add_argument("sheets", nargs="+", metavar="SHEET", help="CXF file")
    add_grid(c)
    add_output(c, "existing folder for the results (default: the current folder)")
    add_axis_order(c)
    add_zone(c)
    add_jobs(c)
    add_allow_outside(c)
    add_quiet(c)
    c.set_defaults(run=convert, output=".")
    c = cxf.add_parser(
        "export",
        help="write sheets as GIS layers (the gis extra)",
        description="Write CXF sheets as GIS layers: GeoPackage in ETRF2000 / UTM "
        "(EPSG:6707/6708) or GeoJSON in longitude/latitude. Exit status 1 as for convert.",
    )
    c.add_argument("sheets", nargs="+", metavar="SHEET", help="CXF file")
    add_grid(c)
    add_output(
        c, "file to write (.gpkg or .geojson), or a folder for several sheets", required=True
    )
    c.add_argument("--format", choices=("gpkg", "geojson"), help="default: OUT's extension")
    c.add_argument("--zone", type=int, choices=(32, 33), help="UTM zone (default: the sheet's)")
    add_allow_outside(c)
    c.set_defaults(run=export)
    c = cxf.add_parser(
        "preview",
        help="draw a sheet (the plot extra)",
        description="Draw a CXF sheet as it will look on the map.",
    )
    c.add_argument("sheet", metavar="SHEET", help="CXF file")
    add_output(c, "picture to write (.png, .svg, .pdf)", required=True)
    add_grid(c, required=False, purpose="draw in UTM through the Roma 40 to WGS84 grid")
    c.set_defaults(run=preview)


# ------------------------------------------------------------------ what a run left undone


def sheet_faults(sheet: str) -> tuple[str | None, str | None]:
    """Why a file is not a CXF sheet, and which of its records the end cut short (None when
    nothing is wrong), in the words of the conversion; OSError when it cannot be read."""
    walk = walk_sheet(sheet, detail=True)
    records = walk.detail or []
    not_a_sheet = None
    if not any(r[0] in HEADER_KEYWORDS for r in records):
        not_a_sheet = "not a CXF sheet (no MAPPA or QUADRO record)"
    cut = [r for r in records if r[3]]
    if not cut:
        return not_a_sheet, None
    more = "" if len(cut) == 1 else f" ({len(cut)} records cut short)"
    record, line = cut[0][0], cut[0][1] + 1
    return not_a_sheet, f"record {record} at line {line} cut short by the end of the sheet{more}"


def outside(count: str, grid: Path) -> str:
    """Points the grid does not cover, told with the way to accept them."""
    return (
        f"{count} outside the grid {grid}: projected without the datum shift "
        "(--allow-outside accepts them)"
    )


# ------------------------------------------------------------------ commands


def convert(args: argparse.Namespace) -> int:
    grid = grid_path(args)
    # The run is given the location as the user gave it: its log names a folder as a folder.
    outcomes = convert_sheets(
        args.sheets,
        args.output,
        args.grid,
        jobs=args.jobs,
        progress=show_progress(args),
        axis_order=args.axis_order,
        zone=args.zone,
    )
    status = OK
    rows = [["sheet", "pairs", "converted", "outside", "failed", "records", "zones", "output"]]
    for sheet, o in zip(args.sheets, outcomes):
        if not isinstance(o, CxfResult):
            say(str(o))
            rows.append([sheet, "-", "-", "-", "-", "-", "-", "not converted"])
            status = FAILED
            continue
        rows.append(
            [sheet]
            + [str(v) for v in (o.pairs, o.converted, o.outside, o.not_converted, o.records)]
            + [",".join(map(str, o.zones)) or "-", str(o.output)]
        )
        if _convert_failures(sheet, o, grid, args.allow_outside):
            status = FAILED
    table(rows, sys.stdout)
    return status


def _convert_failures(sheet: str, o: CxfResult, grid: Path, allow_outside: bool) -> bool:
    """Tell what the conversion of one sheet left undone; True when that fails the run."""
    failed = False
    if o.not_converted:
        say(
            f"{sheet}: {o.not_converted} of {o.pairs} pairs not converted: too far from the UTM "
            "zone they were written in (written as 0.000)"
        )
        failed = True
    if o.outside and not allow_outside:
        say(f"{sheet}: {outside(f'{o.outside} of {o.pairs} pairs', grid)}")
        failed = True
    return failed


def export(args: argparse.Namespace) -> int:
    from ..gis import default_output, export_sheet

    grid = grid_path(args)
    out = Path(args.output)
    if len(args.sheets) > 1 and not out.is_dir():
        say(f"{out}: give an existing folder for several sheets")
        return USAGE
    status = OK
    for sheet in args.sheets:
        dst = default_output(sheet, out, args.format or "gpkg") if out.is_dir() else out
        try:
            not_a_sheet, cut = sheet_faults(sheet)
            if not_a_sheet is not None:
                raise CxfError(not_a_sheet, sheet)
            refuse_input_as_output(dst, [sheet, grid])
            r = export_sheet(sheet, dst, grid, format=args.format, zone=args.zone)
        except VortigaError as e:
            say(str(e))
            status = FAILED
            continue
        except OSError as e:
            say(f"{sheet}: {e.strerror or e}")
            status = FAILED
            continue
        layers = ", ".join(f"{k} {v}" for k, v in r.layers.items())
        print(f"{sheet} -> {r.path} ({r.crs}; {layers})")
        if r.crosses_zones:
            say(
                f"{sheet}: the sheet crosses a UTM zone boundary (zones "
                f"{', '.join(map(str, r.zones_met))}); every point is in zone {r.zone}"
            )
        for code, line, reason in r.invalid:
            say(f"{sheet}: parcel {code} (line {line}) is not a valid polygon: {reason}")
        if cut is not None:
            say(f"{sheet}: {cut}")
            status = FAILED
        if r.outside and not args.allow_outside:
            say(f"{sheet}: {outside(f'{r.outside} points', grid)}")
            status = FAILED
    return status


def preview(args: argparse.Namespace) -> int:
    from ..plot import sheet_figure

    out = Path(args.output)
    if args.grid is None:
        refuse_input_as_output(out, [args.sheet])
        fig = sheet_figure(args.sheet)
    else:
        grid = grid_path(args)
        refuse_input_as_output(out, [args.sheet, grid])
        with Grid.open(grid) as g:
            fig = sheet_figure(args.sheet, g)
    if not out.suffix:
        raise CommandError(f"{out}: give the picture's extension (.png, .svg, .pdf)")
    with atomic_file(out) as f:
        fig.savefig(f, format=out.suffix.lstrip(".").lower())
    print(f"written {out}")
    return OK
