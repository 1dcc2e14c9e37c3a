"""``vortiga transform``: a point file shifted through an NTv2 grid."""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import numpy as np

from .._files import check_outputs
from ..exceptions import ColumnError, CommandError, PointFileError
from ..grid import Grid
from ..inverse import needs_grid
from .options import (
    FAILED,
    OK,
    USAGE,
    add_columns,
    add_from,
    add_grid,
    add_output,
    add_quiet,
    atomic_file,
    back_to_cassini,
    grid_path,
    missing_grid,
    points_as_asked,
    read_point_file,
    say,
    tell_unreadable,
)
from .pointfile import PointText

STDIN = "-"


def register(commands: argparse._SubParsersAction[argparse.ArgumentParser]) -> None:
    t = commands.add_parser(
        "transform",
        help="shift points through a grid",
        description="Shift the points of a CSV or text file through an NTv2 grid, longitude and "
        "latitude in degrees. The delimiter (';', tab, ',' or blanks) and a header line are "
        "found by themselves; every other column, the delimiters and the line ends are written "
        "back as they came. Points off the grid come out as nan (exit status 1). A line that "
        "cannot be read stops the run before anything is written, naming the line.",
    )
    t.add_argument(
        "file",
        nargs="?",
        default=STDIN,
        metavar="FILE",
        help="point file, '-' for the standard input (default)",
    )
    add_grid(t, required=False, purpose="the NTv2 grid (not needed from roma40, gb-west, gb-east)")
    add_output(t, "file to write (default: the standard output)")
    t.add_argument("--inverse", action="store_true", help="from the target to the source")
    add_from(t, "with --to cassini, the system of the points", default=None)
    t.add_argument(
        "--to",
        choices=("cassini",),
        help="cassini: take the points back to the cadastral Cassini-Soldner plane (east, north "
        "in metres from the origin) by the inverse of the conversion's chain; with --from",
    )
    add_columns(t)
    add_quiet(t, "no note about the columns chosen")
    t.set_defaults(run=run, usage=t.format_usage)


def _read_input(name: str) -> bytes:
    if name == STDIN:
        return sys.stdin.buffer.read()
    return read_point_file(Path(name))


def _usage_fault(args: argparse.Namespace) -> str | None:
    """What is wrong with the combination of options, if anything."""
    if args.to is None:
        if args.source is not None:
            return "--from goes with --to cassini"
        return "the following arguments are required: --grid" if args.grid is None else None
    if args.source is None:
        return "--to cassini needs --from SYSTEM"
    if args.inverse:
        return "--inverse does not go with --to"
    return missing_grid(args)


def _write_output(out: Path | None, data: bytes) -> None:
    if out is None:
        sys.stdout.flush()
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        return
    with atomic_file(out) as f:
        f.write(data)


def run(args: argparse.Namespace) -> int:
    fault = _usage_fault(args)
    if fault is not None:
        sys.stderr.write(args.usage())
        say(f"transform: error: {fault}")
        return USAGE
    grid = None if args.grid is None else grid_path(args)
    out = None if args.output is None else Path(args.output)
    if out is not None:
        inputs = [] if grid is None else [grid]
        check_outputs([out], inputs + ([] if args.file == STDIN else [Path(args.file)]))
    data = _read_input(args.file)
    source = "standard input" if args.file == STDIN else args.file
    try:
        pts = points_as_asked(data, args)
    except PointFileError as e:
        tell_unreadable(source, e)
        lines = "1 line" if len(e.bad) == 1 else f"{len(e.bad)} lines"
        say(f"{source}: nothing written: {lines} cannot be read")
        return FAILED
    except ColumnError as e:
        raise CommandError(f"{source}: {e}") from None
    if pts.id_like and not args.quiet:
        x, y = pts.columns
        names = "longitude and latitude" if args.to is None else "x and y"
        say(
            f"{source}: columns {x} and {y} read as {names}; the first holds "
            "a whole number (--x-col/--y-col choose others)"
        )
    if args.to is not None:
        return _to_cassini(args, pts, grid, out, source)
    assert grid is not None
    with Grid.open(grid) as g:
        lon, lat, ok = (g.inverse if args.inverse else g.forward)(pts.x, pts.y)
    ok = np.asarray(ok, dtype=bool)
    lon = np.where(ok, lon, np.nan)
    lat = np.where(ok, lat, np.nan)
    _write_output(out, pts.render(lon, lat))
    off = int((~ok).sum())
    if off:
        say(f"{source}: {off} of {ok.size} points outside the grid (written as nan)")
        return FAILED
    return OK


def _to_cassini(
    args: argparse.Namespace, pts: PointText, grid: Path | None, out: Path | None, source: str
) -> int:
    """The points taken back to the cadastral plane, written in place of the given ones."""
    east, north, ok = back_to_cassini(args.source, pts.x, pts.y, grid)
    ok = np.atleast_1d(np.asarray(ok, dtype=bool))
    _write_output(out, pts.render(np.atleast_1d(east), np.atleast_1d(north)))
    off = int((~ok).sum())
    if off:
        where = "outside the grid or " if needs_grid(args.source) else ""
        say(
            f"{source}: {off} of {ok.size} points {where}beyond the cadastral system's reach "
            "(written as nan)"
        )
        return FAILED
    return OK
