"""What the subcommands share: their options (declared here once), messages and exit statuses."""

from __future__ import annotations

import argparse
import contextlib
import os
import sys
from collections.abc import Iterator, Sequence
from pathlib import Path
from typing import IO, TYPE_CHECKING

from .. import find_grid
from .._files import atomic_output, geopackage_start, input_fault, wait_aside
from .._typing import ArrayLike, Flags, Values
from ..exceptions import CommandError, PointFileError
from ..geodesy import UTM_ZONES
from ..grid import Grid
from ..inverse import SOURCES, needs_grid, to_cassini
from .pointfile import PointText, read_points

if TYPE_CHECKING:
    from matplotlib.figure import Figure

PROG = "vortiga"

# Exit statuses: success, an item failed (a sheet, a grid, a point), bad usage, interrupted by
# SIGINT, terminated by SIGTERM (128 plus the signal's number, as shells report them).
OK, FAILED, USAGE, INTERRUPTED, TERMINATED = 0, 1, 2, 130, 143


def say(text: str) -> None:
    """One message line on the standard error, file names in it as the system gave them (bytes
    that are not UTF-8 included)."""
    line = f"{PROG}: {text}\n"
    raw = getattr(sys.stderr, "buffer", None)
    if raw is None:
        sys.stderr.write(line)
        return
    sys.stderr.flush()
    raw.write(os.fsencode(line))
    raw.flush()


# ------------------------------------------------------------------ the shared options


def add_grid(p: argparse.ArgumentParser, *, required: bool = True, purpose: str = "") -> None:
    """``--grid PATH``: a grid file, or a folder holding one (see :func:`grid_path`)."""
    p.add_argument(
        "--grid",
        required=required,
        metavar="PATH",
        help=(purpose or "the Roma 40 to ETRF2000 (RDN2008) grid")
        + ": a .gsb/.gsa file, or a folder holding one whose name holds R40_F00 and .gsb",
    )


def add_from(p: argparse.ArgumentParser, what: str, *, default: str | None = "cassini") -> None:
    """``--from SYSTEM``: the system points are given in, for the way back to the plane."""
    choices = (*(("cassini",) if default == "cassini" else ()), *SOURCES)
    p.add_argument(
        "--from",
        dest="source",
        choices=choices,
        default=default,
        metavar="SYSTEM",
        help=f"{what}: {', '.join(choices)} (UTM east/north of a zone, ETRF2000 or Roma 40 "
        "longitude/latitude, Gauss-Boaga east/north of a zone)"
        + (f"; default {default}" if default else ""),
    )


def add_columns(p: argparse.ArgumentParser) -> None:
    """Where a point file's coordinates are: ``--x-col``, ``--y-col``, ``--order``, and
    ``--decimal-comma`` for how its numbers are written."""
    p.add_argument(
        "--x-col", metavar="COL", help="longitude (or east) column: number from 1, or name"
    )
    p.add_argument(
        "--y-col", metavar="COL", help="latitude (or north) column: number from 1, or name"
    )
    p.add_argument(
        "--order",
        choices=("lonlat", "latlon"),
        default="lonlat",
        help="without --x-col/--y-col: which comes first of the first two columns of numbers "
        "(default lonlat: longitude or east first)",
    )
    p.add_argument(
        "--decimal-comma",
        action="store_true",
        help="numbers written 12,5 (read and written so; ',' is then no delimiter)",
    )


def points_as_asked(data: bytes, args: argparse.Namespace) -> PointText:
    """A point file read with the columns and the form of numbers of :func:`add_columns`."""
    return read_points(
        data,
        x_col=args.x_col,
        y_col=args.y_col,
        swap=args.order == "latlon",
        decimal_comma=args.decimal_comma,
    )


def tell_unreadable(source: str | Path, e: PointFileError) -> None:
    """Each line of a point file that cannot be read, one message each."""
    for line in str(e).splitlines():
        say(f"{source}: {line}")


def missing_grid(args: argparse.Namespace) -> str | None:
    """What the way back from ``--from`` lacks: the grid, from UTM and ETRF2000."""
    if needs_grid(args.source) and args.grid is None:
        return f"the way back from {args.source} needs --grid PATH"
    return None


def back_to_cassini(
    source: str, x: ArrayLike, y: ArrayLike, grid: Path | None
) -> tuple[Values, Values, Flags]:
    """Points of a system taken back to the cadastral plane, through the grid file if given."""
    with Grid.open(grid) if grid is not None else contextlib.nullcontext() as g:
        return to_cassini(source, x, y, g)


def add_output(p: argparse.ArgumentParser, what: str, *, required: bool = False) -> None:
    """``-o/--output``: where the results go."""
    p.add_argument("-o", "--output", required=required, metavar="OUT", help=what)


def add_quiet(p: argparse.ArgumentParser, what: str = "no progress bar") -> None:
    """``-q/--quiet``: no progress bar, no notes."""
    p.add_argument("-q", "--quiet", action="store_true", help=what)


def add_jobs(p: argparse.ArgumentParser) -> None:
    """``--jobs N``: how many sheets at once."""
    p.add_argument(
        "--jobs",
        type=_positive,
        default=None,
        metavar="N",
        help="sheets converted at once (default: one per core)",
    )


def add_allow_outside(p: argparse.ArgumentParser) -> None:
    """``--allow-outside``: points the grid does not cover are not a failure."""
    p.add_argument(
        "--allow-outside",
        action="store_true",
        help="accept points outside the grid (projected without the datum shift) with exit 0",
    )


def add_axis_order(p: argparse.ArgumentParser) -> None:
    """``--axis-order en|ne``: which value of a sheet's pairs is east."""
    p.add_argument(
        "--axis-order",
        choices=("en", "ne"),
        default="en",
        help="en: the first value of a pair is east, as the exchange format writes them "
        "(default); ne: the first is north, as older converters read them",
    )


def add_zone(p: argparse.ArgumentParser) -> None:
    """``--zone sheet|point|32|33|34``: the UTM zone the pairs are written in."""
    p.add_argument(
        "--zone",
        type=_zone_choice,
        default="sheet",
        metavar="ZONE",
        help="sheet: every pair in the zone of most of the sheet's pairs (default); "
        "32, 33 or 34: every pair in that zone; point: each pair in its own zone",
    )


def add_geopackage_choice(p: argparse.ArgumentParser, what: str = "the layers written") -> None:
    """``--overwrite`` / ``--append``: what to do with a GeoPackage already there."""
    g = p.add_mutually_exclusive_group()
    g.add_argument(
        "--overwrite",
        action="store_true",
        help=f"into an existing GeoPackage: replace {what}, keeping its other layers (without "
        "--overwrite or --append an existing GeoPackage is not touched)",
    )
    g.add_argument(
        "--append",
        action="store_true",
        help=f"into an existing GeoPackage: add the features to {what}, keeping its other layers",
    )


def geopackage_output(out: Path, args: argparse.Namespace) -> bool:
    """Whether a GeoPackage output starts from the one already there (``--overwrite`` or
    ``--append``); one already there without either is refused."""
    return geopackage_start(out, overwrite=args.overwrite, append=args.append)


def _zone_choice(text: str) -> str | int:
    if text in ("sheet", "point"):
        return text
    if text in [str(z) for z in UTM_ZONES]:
        return int(text)
    raise argparse.ArgumentTypeError(f"sheet, point, 32, 33 or 34, not {text!r}")


def _positive(text: str) -> int:
    try:
        n = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if n < 1:
        raise argparse.ArgumentTypeError(f"at least 1, not {n}")
    return n


def input_file(path: Path) -> Path:
    """A file the command reads (points, a GeoPackage of points): refused, naming it, unless it
    is a regular file (a pipe would keep the command waiting)."""
    fault = input_fault(path)
    if fault is not None:
        raise CommandError(f"{path}: {fault}")
    return path


def read_point_file(path: Path) -> bytes:
    """The bytes of a point file."""
    return input_file(path).read_bytes()


def grid_path(args: argparse.Namespace) -> Path:
    """The grid file ``--grid`` names: the file itself, or the one its folder holds."""
    return find_grid(args.grid)


def show_progress(args: argparse.Namespace) -> bool:
    """A progress bar only on a terminal, and not with ``--quiet``."""
    return not getattr(args, "quiet", False) and sys.stderr.isatty()


# ------------------------------------------------------------------ output


def table(rows: Sequence[Sequence[str]], out: IO[str]) -> None:
    """Rows in aligned columns: the first left-aligned, the others right-aligned."""
    widths = [max(len(r[k]) for r in rows) for k in range(len(rows[0]))]
    for r in rows:
        cells = (c.ljust(w) if k == 0 else c.rjust(w) for k, (c, w) in enumerate(zip(r, widths)))
        out.write("  ".join(cells).rstrip() + "\n")


@contextlib.contextmanager
def atomic_file(path: Path) -> Iterator[IO[bytes]]:
    """A new file for path, put in its place once the block completes (see
    :func:`pyvortiga._files.atomic_output`)."""
    with atomic_output(path) as tmp, open(tmp, "wb") as f:
        yield f


def save_figure(fig: Figure, out: Path) -> None:
    """A picture saved in the form its extension names (PNG without one), drawn on a thread of
    its own while this one waits, so that an interrupt is met at once."""
    with atomic_file(out) as f:
        wait_aside(lambda: fig.savefig(f, format=out.suffix.lstrip(".").lower() or "png"))
