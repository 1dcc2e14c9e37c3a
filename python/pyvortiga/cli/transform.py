"""``vortiga transform``: a point file shifted through an NTv2 grid."""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import numpy as np

from ..exceptions import ColumnError, CommandError, PointFileError
from ..grid import Grid
from .options import (
    FAILED,
    OK,
    add_grid,
    add_output,
    add_quiet,
    atomic_file,
    grid_path,
    refuse_input_as_output,
    say,
)
from .pointfile import read_points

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
    add_grid(t, purpose="the NTv2 grid")
    add_output(t, "file to write (default: the standard output)")
    t.add_argument("--inverse", action="store_true", help="from the target to the source")
    t.add_argument("--x-col", metavar="COL", help="longitude column: number from 1, or name")
    t.add_argument("--y-col", metavar="COL", help="latitude column: number from 1, or name")
    t.add_argument(
        "--order",
        choices=("lonlat", "latlon"),
        default="lonlat",
        help="without --x-col/--y-col: which comes first of the first two columns of numbers "
        "(default lonlat)",
    )
    t.add_argument(
        "--decimal-comma",
        action="store_true",
        help="numbers written 12,5 (read and written so; ',' is then no delimiter)",
    )
    add_quiet(t, "no note about the columns chosen")
    t.set_defaults(run=run)


def _read_input(name: str) -> bytes:
    if name == STDIN:
        return sys.stdin.buffer.read()
    path = Path(name)
    if path.is_dir():
        raise CommandError(f"{name}: is a folder, not a point file")
    if path.exists() and not path.is_file():
        raise CommandError(f"{name}: not a regular file")
    return path.read_bytes()


def _write_output(args: argparse.Namespace, data: bytes, grid: Path) -> None:
    if args.output is None:
        sys.stdout.flush()
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        return
    out = Path(args.output)
    refuse_input_as_output(out, [grid] + ([] if args.file == STDIN else [Path(args.file)]))
    with atomic_file(out) as f:
        f.write(data)


def run(args: argparse.Namespace) -> int:
    data = _read_input(args.file)
    source = "standard input" if args.file == STDIN else args.file
    try:
        pts = read_points(
            data,
            x_col=args.x_col,
            y_col=args.y_col,
            swap=args.order == "latlon",
            decimal_comma=args.decimal_comma,
        )
    except PointFileError as e:
        for line in str(e).splitlines():
            say(f"{source}: {line}")
        lines = "1 line" if len(e.bad) == 1 else f"{len(e.bad)} lines"
        say(f"{source}: nothing written: {lines} cannot be read")
        return FAILED
    except ColumnError as e:
        raise CommandError(f"{source}: {e}") from None
    if pts.id_like and not args.quiet:
        x, y = pts.columns
        say(
            f"{source}: columns {x} and {y} read as longitude and latitude; the first holds "
            "a whole number (--x-col/--y-col choose others)"
        )
    grid = grid_path(args)
    with Grid.open(grid) as g:
        lon, lat, ok = (g.inverse if args.inverse else g.forward)(pts.x, pts.y)
    ok = np.asarray(ok, dtype=bool)
    lon = np.where(ok, lon, np.nan)
    lat = np.where(ok, lat, np.nan)
    _write_output(args, pts.render(lon, lat), grid)
    off = int((~ok).sum())
    if off:
        say(f"{source}: {off} of {ok.size} points outside the grid (written as nan)")
        return FAILED
    return OK
