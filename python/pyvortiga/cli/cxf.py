"""``vortiga cxf``: convert, export and draw CXF cadastral sheets."""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

from .._files import check_outputs
from ..cxf import CxfResult, convert_sheets, sheets_in_folder, walk_sheet
from ..exceptions import CommandError, OutputError, VortigaError
from ..geodesy import UTM_ZONES
from ..grid import Grid
from . import survey
from .options import (
    FAILED,
    OK,
    USAGE,
    add_allow_outside,
    add_axis_order,
    add_geopackage_choice,
    add_grid,
    add_jobs,
    add_output,
    add_quiet,
    add_zone,
    geopackage_output,
    grid_path,
    save_figure,
    say,
    show_progress,
    table,
)

# What the export writes.
FORMATS = ("gpkg", "geojson", "dxf")
# The record a sheet begins with, under either of its names.
HEADER_KEYWORDS = ("MAPPA", "QUADRO")


def register(commands: argparse._SubParsersAction[argparse.ArgumentParser]) -> None:
    cxf = commands.add_parser("cxf", help="CXF cadastral sheets").add_subparsers(
        dest="action", required=True, metavar="ACTION"
    )
    c = cxf.add_parser(
        "convert",
        help="convert sheets to UTM on ETRF2000 (RDN2008)",
        description="Convert CXF sheets from Cassini-Soldner to UTM on ETRF2000 (RDN2008); each "
        "SHEET gives "
        "OUT/SHEET.ctf and OUT/SHEET.log. Exit status 1 when a sheet fails, is cut short, has "
        "coordinate values that are not numbers, or has points outside the grid (unless "
        "--allow-outside).",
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
        description="Write CXF sheets as GIS layers, every sheet into the same layers of one "
        "file: GeoPackage or DXF in ETRF2000 (RDN2008) / UTM (EPSG:7791/7792/7793, east first), "
        "or GeoJSON in longitude/latitude. A folder stands for its .cxf files. Records whose "
        "geometry cannot be formed are written empty and counted. Exit status 1 when a sheet "
        "fails, is cut short, has coordinate values that are not numbers, or has points "
        "outside the grid (unless --allow-outside).",
    )
    c.add_argument("sheets", nargs="+", metavar="SHEET_OR_FOLDER", help="CXF file or folder")
    add_grid(c, purpose="the Roma 40 to ETRF2000 (RDN2008) grid")
    add_output(
        c,
        "file to write (.gpkg, .geojson or .dxf) holding every sheet, or an existing folder "
        "for one file per sheet",
        required=True,
    )
    c.add_argument("--format", choices=FORMATS, help="default: OUT's extension")
    _add_export_zone(c)
    add_axis_order(c)
    c.add_argument(
        "--crs",
        default="rdn2008",
        metavar="CRS",
        help="code declared for UTM: rdn2008 (EPSG:7791-7793, east first; default), "
        "rdn2008-ne (EPSG:6707-6709, northing first) or etrs89 (EPSG:25832-25834); or "
        "cadastral: the sheets as surveyed, in their own Cassini-Soldner plane (no conversion)",
    )
    add_geopackage_choice(c)
    add_jobs(c)
    add_allow_outside(c)
    add_quiet(c)
    c.set_defaults(run=export)
    c = cxf.add_parser(
        "fiducials",
        help="the fiducial points of sheets as CSV (the gis extra)",
        description="Write the fiducial points of CXF sheets as CSV: sheet, number, symbol, UTM "
        "east and north in one zone, longitude and latitude in ETRF2000 (RDN2008), line.",
    )
    c.add_argument("sheets", nargs="+", metavar="SHEET_OR_FOLDER", help="CXF file or folder")
    add_grid(c, purpose="the Roma 40 to ETRF2000 (RDN2008) grid")
    add_output(c, "CSV file to write (default: the standard output)")
    _add_export_zone(c)
    add_axis_order(c)
    c.set_defaults(run=fiducials)
    c = cxf.add_parser(
        "preview",
        help="draw a sheet (the plot extra)",
        description="Draw a CXF sheet as it will look on the map.",
    )
    c.add_argument("sheet", metavar="SHEET", help="CXF file")
    add_output(c, "picture to write (.png, .svg, .pdf)", required=True)
    add_grid(
        c,
        required=False,
        purpose="draw in UTM, ETRF2000 (RDN2008), through the Roma 40 to ETRF2000 grid",
    )
    add_axis_order(c)
    c.set_defaults(run=preview)
    survey.register(cxf)


def _add_export_zone(p: argparse.ArgumentParser) -> None:
    p.add_argument(
        "--zone",
        type=int,
        choices=UTM_ZONES,
        help="UTM zone of every point (default: the zone of most points of all the sheets)",
    )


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


def not_numbers(count: int, first: int | None) -> str:
    return (
        f"{count} coordinate value{'' if count == 1 else 's'} not a number, the first at line "
        f"{first}: read as far as {'it is' if count == 1 else 'they are'} a number, or as 0"
    )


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
    if o.not_numbers:
        say(f"{sheet}: {not_numbers(o.not_numbers, o.not_number_line)}")
        failed = True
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


def sheet_sources(items: list[str]) -> list[str]:
    """The sheets named, a folder standing for its .cxf files (any case) in name order."""
    sources: list[str] = []
    for item in items:
        path = Path(item)
        if path.is_dir():
            found = sheets_in_folder(path)
            if not found:
                raise CommandError(f"{item}: no .cxf file in the folder")
            sources += [str(p) for p in found]
        else:
            sources.append(item)
    return sources


# Invalid records told one by one, at most; the rest counted.
INVALID_SHOWN = 10


def export(args: argparse.Namespace) -> int:
    grid = grid_path(args)
    sources = sheet_sources(args.sheets)
    status = OK
    for dst, group in _export_plan(args, sources, grid):
        status = max(status, _export_group(args, dst, group, grid))
    return status


def _export_plan(
    args: argparse.Namespace, sources: list[str], grid: Path
) -> list[tuple[Path, list[str]]]:
    """The files the export writes, each with its sheets: one file, or one per sheet into a
    folder; all checked by the file rules before anything is written."""
    from ..gis import default_output

    out = Path(args.output)
    if not out.is_dir():
        groups = [(out, sources)]
    else:
        groups = [(default_output(s, out, args.format or "gpkg"), [s]) for s in sources]
        seen: dict[str, str] = {}
        for dst, (sheet,) in groups:
            key = dst.name.casefold()
            if key in seen:
                raise OutputError(
                    f"the sheets {seen[key]} and {sheet} would both be written to {dst.name}; "
                    "export them into different folders",
                    str(out),
                )
            seen[key] = sheet
    dsts = [dst for dst, _ in groups]
    check_outputs(dsts, [*sources, grid])
    for dst in dsts:
        if (args.format or dst.suffix.lstrip(".").lower()) == "gpkg":
            geopackage_output(dst, args)
        elif args.append or args.overwrite:
            raise CommandError(f"{dst}: --append and --overwrite are for GeoPackage outputs")
    return groups


def _export_group(args: argparse.Namespace, dst: Path, group: list[str], grid: Path) -> int:
    """Export sheets into one file and tell what it holds and what was left undone."""
    from ..gis import export_sheets

    status, readable, cut_short = OK, [], []
    for sheet in group:
        try:
            not_a_sheet, cut = sheet_faults(sheet)
        except OSError as e:
            say(f"{sheet}: {e.strerror or e}")
            status = FAILED
            continue
        except VortigaError as e:
            say(str(e))
            status = FAILED
            continue
        if not_a_sheet is not None:
            say(f"{sheet}: {not_a_sheet}")
            status = FAILED
            continue
        readable.append(sheet)
        if cut is not None:
            cut_short.append(f"{sheet}: {cut}")
    if not readable:
        return FAILED
    try:
        r = export_sheets(
            readable,
            dst,
            grid,
            format=args.format,
            zone=args.zone,
            crs=args.crs,
            axis_order=args.axis_order,
            append=args.append,
            overwrite=args.overwrite,
            jobs=args.jobs,
            progress=show_progress(args),
        )
    except ValueError as e:
        say(str(e))
        return USAGE
    except VortigaError as e:
        say(str(e))
        return FAILED
    except OSError as e:
        say(f"{dst}: {e.strerror or e}")
        return FAILED
    for src, error in r.failed:
        say(f"{src}: {error}" if isinstance(error, OSError) else str(error))
        status = FAILED
    layers = ", ".join(f"{k} {v}" for k, v in r.layers.items())
    sheets = f"{len(r.sheets)} sheet" + ("" if len(r.sheets) == 1 else "s")
    where = "cadastral plane" if r.zone == 0 else f"{r.crs}, UTM zone {r.zone}"
    print(f"{dst} ({where}; {sheets}; {layers})")
    if r.crosses_zones:
        say(
            f"{dst}: the sheets cross a UTM zone boundary (zones "
            f"{', '.join(map(str, r.zones_met))}); every point is in zone {r.zone}"
        )
    if r.invalid:
        say(f"{dst}: {len(r.invalid)} records written with an empty or invalid geometry")
        for bad in r.invalid[:INVALID_SHOWN]:
            say(f"  {bad.sheet} line {bad.line} ({bad.layer}): {bad.reason}")
        if len(r.invalid) > INVALID_SHOWN:
            say(f"  and {len(r.invalid) - INVALID_SHOWN} more")
    if r.ignored_lines:
        say(f"{dst}: {r.ignored_lines} lines after EOF not read")
    for text in cut_short:
        say(text)
        status = FAILED
    for src, lines in zip(r.sources, r.not_numbers_per_sheet):
        if lines:
            say(f"{src}: {not_numbers(len(lines), lines[0])}")
            status = FAILED
    if not args.allow_outside:
        for src, count in zip(r.sources, r.outside_per_sheet):
            if count:
                say(f"{src}: {outside(f'{count} points', grid)}")
                status = FAILED
    return status


def fiducials(args: argparse.Namespace) -> int:
    from ..gis import fiducial_table, require, write_fiducials_csv

    require("gis", "shapely")
    grid = grid_path(args)
    sources = sheet_sources(args.sheets)
    to_stdout = args.output in (None, "-")
    out = Path(args.output or "-")
    if not to_stdout:
        check_outputs([out], [*sources, grid])
        if not out.parent.is_dir():
            raise CommandError(f"{out}: the output folder {out.parent} does not exist")
    rows, zone = fiducial_table(sources, grid, zone=args.zone, axis_order=args.axis_order)
    if to_stdout:
        write_fiducials_csv(rows, sys.stdout)
        return OK
    write_fiducials_csv(rows, out)
    print(f"written {out} ({len(rows)} fiducial points, UTM zone {zone})")
    return OK


def preview(args: argparse.Namespace) -> int:
    from ..plot import sheet_figure

    out = Path(args.output)
    if not out.suffix:
        raise CommandError(f"{out}: give the picture's extension (.png, .svg, .pdf)")
    if args.grid is None:
        check_outputs([out], [args.sheet])
        fig = sheet_figure(args.sheet, axis_order=args.axis_order)
    else:
        grid = grid_path(args)
        check_outputs([out], [args.sheet, grid])
        with Grid.open(grid) as g:
            fig = sheet_figure(args.sheet, g, axis_order=args.axis_order)
    save_figure(fig, out)
    print(f"written {out}")
    return OK
