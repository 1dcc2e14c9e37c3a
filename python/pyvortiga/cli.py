"""The ``vortiga`` command: CXF sheets, NTv2 grids, point transforms from the shell.

Results go to the standard output, messages to the standard error. Exit status: 0 success,
1 an item failed (a sheet, a grid, a point off the grid), 2 bad usage.
"""

from __future__ import annotations

import argparse
import json
import math
import re
import sys
from collections.abc import Sequence
from pathlib import Path
from typing import IO

import numpy as np

from ._version import __version__
from .cxf import CxfResult, convert_sheets, find_grid
from .exceptions import VortigaError
from .geodesy import Zone, cassini_to_gauss_boaga, cassini_to_roma40, cassini_to_utm
from .grid import Grid

PROG = "vortiga"
OK, FAILED, USAGE = 0, 1, 2
# Points read and transformed at a time by `transform`.
CHUNK = 100_000

_DECIMAL_COMMA = re.compile(r"^[-+]?\d*,\d+$")


def _say(text: str) -> None:
    print(f"{PROG}: {text}", file=sys.stderr)


def _show_progress(args: argparse.Namespace) -> bool:
    return not args.quiet and sys.stderr.isatty()


def _table(rows: Sequence[Sequence[str]], out: IO[str]) -> None:
    widths = [max(len(r[k]) for r in rows) for k in range(len(rows[0]))]
    for r in rows:
        out.write(
            "  ".join(
                c.ljust(w) if k == 0 else c.rjust(w) for k, (c, w) in enumerate(zip(r, widths))
            ).rstrip()
            + "\n"
        )


# ------------------------------------------------------------------ cxf


def cmd_cxf_convert(args: argparse.Namespace) -> int:
    outcomes = convert_sheets(
        args.sheets, args.output, args.grid, jobs=args.jobs, progress=_show_progress(args)
    )
    rows = [["sheet", "pairs", "converted", "outside", "failed", "records", "zones", "output"]]
    status = OK
    for sheet, o in zip(args.sheets, outcomes):
        if isinstance(o, CxfResult):
            rows.append(
                [
                    str(sheet),
                    str(o.pairs),
                    str(o.converted),
                    str(o.outside),
                    str(o.not_converted),
                    str(o.records),
                    ",".join(map(str, o.zones)) or "-",
                    str(o.output),
                ]
            )
            if o.not_converted or o.records_cut_short:
                status = FAILED
        else:
            _say(str(o))
            rows.append([str(sheet), "-", "-", "-", "-", "-", "-", "failed"])
            status = FAILED
    _table(rows, sys.stdout)
    return status


def cmd_cxf_export(args: argparse.Namespace) -> int:
    from .gis import default_output, export_sheet

    out = Path(args.output)
    if len(args.sheets) > 1 and not out.is_dir():
        _say(f"{out}: give an existing folder for several sheets")
        return USAGE
    status = OK
    for sheet in args.sheets:
        dst = default_output(sheet, out, args.format or "gpkg") if out.is_dir() else out
        try:
            r = export_sheet(sheet, dst, args.grid, format=args.format, zone=args.zone)
        except (VortigaError, OSError, ValueError) as e:
            _say(f"{sheet}: {e}")
            status = FAILED
            continue
        layers = ", ".join(f"{k} {v}" for k, v in r.layers.items())
        print(f"{sheet} -> {r.path} ({r.crs}; {layers})")
        if r.crosses_zones:
            _say(
                f"{sheet}: the sheet crosses a UTM zone boundary (zones "
                f"{', '.join(map(str, r.zones_met))}); every point is in zone {r.zone}"
            )
        for code, line, reason in r.invalid:
            _say(f"{sheet}: parcel {code} (line {line}) is not a valid polygon: {reason}")
    return status


def cmd_cxf_preview(args: argparse.Namespace) -> int:
    from .cxf import find_grid
    from .plot import sheet_figure

    if args.grid is None:
        fig = sheet_figure(args.sheet)
    else:
        with Grid.open(find_grid(args.grid)) as g:
            fig = sheet_figure(args.sheet, g)
    fig.savefig(args.output)
    print(f"written {args.output}")
    return OK


# ------------------------------------------------------------------ grid


def _open(path: str) -> Grid:
    return Grid.open(path)


def cmd_grid_info(args: argparse.Namespace) -> int:
    with _open(args.file) as g:
        w, s, e, n = g.bounds
        print(f"file      {g.path}")
        print(f"bounds    west {w:.6f}  south {s:.6f}  east {e:.6f}  north {n:.6f} (degrees)")
        ov = g.overview
        if ov is not None:
            print(f"systems   {ov.system_from} -> {ov.system_to}")
            print(f"version   {ov.version}   shifts in {ov.gs_type}")
            print(
                f"ellipsoid from a={ov.major_from} b={ov.minor_from}  "
                f"to a={ov.major_to} b={ov.minor_to}"
            )
        subs = g.subgrids
        print(f"sub-grids {len(subs)}")
        rows = [
            [
                "name",
                "parent",
                "level",
                "west",
                "south",
                "east",
                "north",
                "d-lon",
                "d-lat",
                "rows",
                "cols",
            ]
        ]
        for sg in subs:
            rows.append(
                [sg.name, sg.parent, str(sg.level)]
                + [f"{v:.6f}" for v in sg.bounds + sg.steps]
                + [str(sg.rows), str(sg.columns)]
            )
        _table(rows, sys.stdout)
    return OK


def cmd_grid_validate(args: argparse.Namespace) -> int:
    with _open(args.file) as g:
        r = g.validate()
    sys.stdout.write(r.text)
    if r.code == 0:
        print(f"{args.file}: headers sound")
        return OK
    _say(f"{args.file}: {r.message} (code {r.code})")
    return FAILED


def cmd_grid_list(args: argparse.Namespace) -> int:
    with _open(args.file) as g:
        sys.stdout.write(g.listing(summary=args.summary))
    return OK


def cmd_grid_dump(args: argparse.Namespace) -> int:
    with _open(args.file) as g:
        sys.stdout.write(g.dump(data=args.data, accuracies=args.accuracies))
    return OK


def cmd_grid_convert(args: argparse.Namespace) -> int:
    with _open(args.input) as g:
        g.write(args.output, format=args.format, byte_order=args.byte_order)
    print(f"written {args.output}")
    return OK


def cmd_grid_coverage(args: argparse.Namespace) -> int:
    if args.output:
        from .plot import grid_figure

        with _open(args.file) as g:
            grid_figure(g, shifts=args.shifts).savefig(args.output)
        print(f"written {args.output}")
        return OK
    with _open(args.file) as g:
        text = json.dumps(g.coverage(), indent=1)
    if args.geojson:
        Path(args.geojson).write_text(text + "\n", encoding="utf-8")
        print(f"written {args.geojson}")
    else:
        print(text)
    return OK


# ------------------------------------------------------------------ transform


class InputError(ValueError):
    """A line of a point file that cannot be read."""


def _split(line: str, sep: str | None) -> list[str]:
    return [f.strip() for f in line.split(sep)] if sep else line.split()


def _number(text: str, lineno: int) -> float:
    if _DECIMAL_COMMA.match(text):
        raise InputError(f"line {lineno}: decimal comma in {text!r}; write numbers with a point")
    try:
        return float(text)
    except ValueError:
        raise InputError(f"line {lineno}: {text!r} is not a number") from None


class _PointReader:
    """Lines of a point file: comments, blanks and a header line passed on, coordinates read."""

    def __init__(self, order: str) -> None:
        self.order = order
        self.sep: str | None = None  # None: blanks
        self.started = False

    def fields(self, lineno: int, line: str) -> list[str] | None:
        """The line's fields, or None for a line to pass on unchanged."""
        body = line.strip()
        if not body or body.startswith("#"):
            return None
        if not self.started:
            self.started = True
            if ";" in body:
                self.sep = ";"
            elif "," in body and not any(c in body for c in " \t"):
                self.sep = ","
            f = _split(body, self.sep)
            if len(f) >= 2 and not any(_is_number(x) or _DECIMAL_COMMA.match(x) for x in f[:2]):
                return None  # a header line
        f = _split(body, self.sep)
        if len(f) < 2:
            raise InputError(f"line {lineno}: two coordinates expected, got {body!r}")
        _number(f[0], lineno)
        _number(f[1], lineno)
        return f

    def join(self, values: list[str]) -> str:
        return (self.sep or " ").join(values)


def _transform_lines(
    g: Grid, lines: list[tuple[str, list[str] | None]], reader: _PointReader, inverse: bool
) -> tuple[list[str], int]:
    """The output lines of a batch of input lines, and how many points the grid left out."""
    rows = [f for _, f in lines if f is not None]
    a = np.array([float(r[0]) for r in rows])
    b = np.array([float(r[1]) for r in rows])
    lon, lat = (a, b) if reader.order == "lonlat" else (b, a)
    new_lon, new_lat, ok = (g.inverse if inverse else g.forward)(lon, lat)
    ok = np.asarray(ok, dtype=bool)
    first, second = (new_lon, new_lat) if reader.order == "lonlat" else (new_lat, new_lon)
    first = np.where(ok, first, np.nan)
    second = np.where(ok, second, np.nan)
    out, k = [], 0
    for text, f in lines:
        if f is None:
            out.append(text)
            continue
        out.append(reader.join([_format(float(first[k])), _format(float(second[k])), *f[2:]]))
        k += 1
    return out, int((~ok).sum())


def _format(v: float) -> str:
    return "nan" if math.isnan(v) else repr(v)


def cmd_transform(args: argparse.Namespace) -> int:
    from tqdm import tqdm

    reader = _PointReader(args.order)
    failed = total = 0
    bar = tqdm(unit="pt", file=sys.stderr, disable=not _show_progress(args))
    stream = sys.stdin if args.file == "-" else open(args.file, encoding="utf-8")  # noqa: SIM115

    def emit(g: Grid, batch: list[tuple[str, list[str] | None]]) -> None:
        nonlocal failed, total
        out, bad = _transform_lines(g, batch, reader, args.inverse)
        sys.stdout.write("".join(x + "\n" for x in out))
        failed += bad
        total += sum(f is not None for _, f in batch)
        bar.update(len(batch))

    try:
        with Grid.open(args.grid) as g:
            batch: list[tuple[str, list[str] | None]] = []
            for lineno, raw in enumerate(stream, 1):
                line = raw.rstrip("\r\n")
                batch.append((line, reader.fields(lineno, line)))
                if len(batch) >= CHUNK:
                    emit(g, batch)
                    batch = []
            emit(g, batch)
    except InputError as e:
        sys.stdout.flush()
        _say(f"{args.file}: {e}")
        return FAILED
    finally:
        bar.close()
        if stream is not sys.stdin:
            stream.close()
    if failed:
        _say(f"{failed} of {total} points outside the grid (written as nan)")
        return FAILED
    return OK


def _is_number(text: str) -> bool:
    try:
        float(text)
    except ValueError:
        return False
    return True


# ------------------------------------------------------------------ point


def cmd_point(args: argparse.Namespace) -> int:
    n, e = args.north, args.east
    lat, lon = cassini_to_roma40(n, e)
    print(f"Cassini-Soldner   north {n:.3f}  east {e:.3f} (m, cadastral origin)")
    print(f"Roma 40           lat {lat:.9f}  lon {lon:.9f} (degrees)")
    zones: tuple[tuple[Zone, str], ...] = (
        ("west", "Gauss-Boaga west"),
        ("east", "Gauss-Boaga east"),
    )
    for zone, name in zones:
        ge, gn = cassini_to_gauss_boaga(n, e, zone)
        print(f"{name:<17} east {ge:.3f}  north {gn:.3f} (m)")
    if args.grid is None:
        print("UTM               give --grid PATH for the WGS84 / UTM step")
        return OK
    grid_file = find_grid(args.grid)
    with Grid.open(grid_file) as g:
        ue, un, uz = cassini_to_utm(n, e, g)
        _, _, ok = g.forward(lon, lat)
    print(f"UTM zone {uz}       east {ue:.3f}  north {un:.3f} (m, WGS84, grid {grid_file})")
    if not ok:
        _say("the point is outside the grid: UTM computed without the datum shift")
        return FAILED
    return OK


# ------------------------------------------------------------------ parser


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog=PROG, description="Cadastral CXF conversion, NTv2 grids and Italian geodesy."
    )
    p.add_argument("--version", action="version", version=f"{PROG} {__version__}")
    sub = p.add_subparsers(dest="command", required=True, metavar="COMMAND")

    cxf = sub.add_parser("cxf", help="CXF cadastral sheets").add_subparsers(
        dest="action", required=True, metavar="ACTION"
    )
    c = cxf.add_parser(
        "convert",
        help="convert sheets to UTM on WGS84",
        description="Convert CXF sheets from Cassini-Soldner to UTM on WGS84; "
        "each SHEET gives DIR/SHEET.ctf and DIR/SHEET.log.",
    )
    c.add_argument("sheets", nargs="+", metavar="SHEET", help="CXF file")
    c.add_argument(
        "--grid",
        required=True,
        metavar="PATH",
        help="Roma 40 grid file, or folder holding one named *R40_F00*.gsb",
    )
    c.add_argument(
        "-o",
        "--output",
        default=".",
        metavar="DIR",
        help="existing folder for the results (default: the current folder)",
    )
    c.add_argument(
        "--jobs",
        type=int,
        default=None,
        metavar="N",
        help="parallel processes (default: one per core)",
    )
    c.add_argument("-q", "--quiet", action="store_true", help="no progress bar")
    c.set_defaults(run=cmd_cxf_convert)
    c = cxf.add_parser(
        "export",
        help="write sheets as GIS layers (the gis extra)",
        description="Write CXF sheets as GIS layers: GeoPackage in ETRF2000 / "
        "UTM (EPSG:6707/6708) or GeoJSON in longitude/latitude.",
    )
    c.add_argument("sheets", nargs="+", metavar="SHEET", help="CXF file")
    c.add_argument(
        "--grid",
        required=True,
        metavar="PATH",
        help="Roma 40 grid file, or folder holding one named *R40_F00*.gsb",
    )
    c.add_argument(
        "-o",
        "--output",
        required=True,
        metavar="OUT",
        help="file to write (.gpkg or .geojson), or a folder for several sheets",
    )
    c.add_argument("--format", choices=("gpkg", "geojson"), help="default: OUT's extension")
    c.add_argument("--zone", type=int, choices=(32, 33), help="UTM zone (default: the sheet's)")
    c.set_defaults(run=cmd_cxf_export)
    c = cxf.add_parser(
        "preview",
        help="draw a sheet (the plot extra)",
        description="Draw a CXF sheet as it will look on the map.",
    )
    c.add_argument("sheet", metavar="SHEET", help="CXF file")
    c.add_argument("-o", "--output", required=True, metavar="PNG", help="picture to write")
    c.add_argument("--grid", metavar="PATH", help="draw in UTM through this grid")
    c.set_defaults(run=cmd_cxf_preview)

    grid = sub.add_parser("grid", help="NTv2 grid files").add_subparsers(
        dest="action", required=True, metavar="ACTION"
    )
    for name, run, text in (
        ("info", cmd_grid_info, "bounds, headers and sub-grids"),
        ("validate", cmd_grid_validate, "check the headers"),
        ("list", cmd_grid_list, "one line per sub-grid"),
        ("dump", cmd_grid_dump, "the headers as stored and loaded"),
    ):
        q = grid.add_parser(name, help=text, description=f"{text[0].upper()}{text[1:]}.")
        q.add_argument("file", metavar="FILE", help="grid file (.gsb or .gsa)")
        q.set_defaults(run=run)
        if name == "list":
            q.add_argument("--summary", action="store_true", help="only the file's summary")
        if name == "dump":
            q.add_argument("--data", action="store_true", help="also every node's shifts")
            q.add_argument("--accuracies", action="store_true", help="also every node's accuracies")
    q = grid.add_parser(
        "convert",
        help="write a grid in another form or byte order",
        description="Write a grid as binary (.gsb) or ASCII (.gsa) NTv2.",
    )
    q.add_argument("input", metavar="IN", help="grid file to read")
    q.add_argument("output", metavar="OUT", help="grid file to write (.gsb or .gsa)")
    q.add_argument("--format", choices=("gsb", "gsa"), help="default: OUT's extension")
    q.add_argument(
        "--byte-order",
        choices=("input", "big", "little", "native"),
        default="input",
        help="of a binary file (default: that of IN)",
    )
    q.set_defaults(run=cmd_grid_convert)
    q = grid.add_parser(
        "coverage",
        help="the sub-grid rectangles as GeoJSON or a picture",
        description="The sub-grid rectangles as a GeoJSON FeatureCollection, "
        "or drawn to a picture.",
    )
    q.add_argument("file", metavar="FILE", help="grid file")
    q.add_argument("--geojson", metavar="OUT", help="write to OUT instead of the output")
    q.add_argument(
        "-o",
        "--output",
        metavar="PNG",
        help="draw the sub-grids to this picture instead (the plot extra)",
    )
    q.add_argument(
        "--shifts", action="store_true", help="with -o: colour by the magnitude of the shift"
    )
    q.set_defaults(run=cmd_grid_coverage)

    t = sub.add_parser(
        "transform",
        help="shift points through a grid",
        description="Shift points through an NTv2 grid. Input: two columns "
        "(separated by blanks, ',' or ';'; more columns are passed "
        "on), degrees; points off the grid come out as nan.",
    )
    t.add_argument(
        "file",
        nargs="?",
        default="-",
        metavar="FILE",
        help="point file, '-' for the standard input (default)",
    )
    t.add_argument("--grid", required=True, metavar="FILE", help="grid file")
    t.add_argument("--inverse", action="store_true", help="from the target to the source")
    t.add_argument(
        "--order",
        choices=("lonlat", "latlon"),
        default="lonlat",
        help="column order (default lonlat)",
    )
    t.add_argument("-q", "--quiet", action="store_true", help="no progress bar")
    t.set_defaults(run=cmd_transform)

    pt = sub.add_parser(
        "point",
        help="one cadastral point through every system",
        description="One Cassini-Soldner point (metres from the cadastral "
        "origin) to Roma 40, Gauss-Boaga of both zones and, with a "
        "grid, UTM on WGS84.",
    )
    pt.add_argument("north", type=float, metavar="NORTH", help="metres")
    pt.add_argument("east", type=float, metavar="EAST", help="metres")
    pt.add_argument("--grid", metavar="PATH", help="grid file, or folder holding one")
    pt.set_defaults(run=cmd_point)
    return p


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command; returns its exit status."""
    args = _parser().parse_args(argv)
    try:
        status: int = args.run(args)
    except VortigaError as e:
        _say(str(e))
        return FAILED
    except OSError as e:
        _say(f"{e.filename or ''}: {e.strerror or e}")
        return FAILED
    except ValueError as e:
        _say(str(e))
        return FAILED
    sys.stdout.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
