"""``vortiga point``: one point through every system, from the cadastral plane or back to it."""

from __future__ import annotations

import argparse
from pathlib import Path

from ..exceptions import CommandError
from ..geodesy import Zone, cassini_to_gauss_boaga, cassini_to_roma40, cassini_to_utm
from ..grid import Grid
from ..inverse import needs_grid
from .options import (
    FAILED,
    OK,
    add_from,
    add_grid,
    back_to_cassini,
    grid_path,
    missing_grid,
    say,
)

GAUSS_BOAGA_ZONES: tuple[tuple[Zone, str], ...] = (
    ("west", "Gauss-Boaga west"),
    ("east", "Gauss-Boaga east"),
)


def register(commands: argparse._SubParsersAction[argparse.ArgumentParser]) -> None:
    p = commands.add_parser(
        "point",
        help="one point through every system",
        description="One Cassini-Soldner point (metres from the cadastral origin, east first) "
        "to Roma 40, Gauss-Boaga of both zones and, with a grid, UTM on ETRF2000 (RDN2008). With "
        "--from, "
        "a point of another system (x first: east or longitude) is first taken back to the "
        "cadastral plane.",
    )
    p.add_argument("east", type=float, metavar="X", help="east (m) or longitude (degrees)")
    p.add_argument("north", type=float, metavar="Y", help="north (m) or latitude (degrees)")
    add_from(p, "the system of X and Y")
    add_grid(p, required=False, purpose="for the UTM step, the Roma 40 to ETRF2000 (RDN2008) grid")
    p.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    grid_file = None if args.grid is None else grid_path(args)
    if args.source == "cassini":
        return report(args.east, args.north, grid_file)
    fault = missing_grid(args)
    if fault is not None:
        raise CommandError(fault)
    e, n, ok = back_to_cassini(args.source, args.east, args.north, grid_file)
    print(f"{'from ' + args.source:<17} x {args.east!r}  y {args.north!r}")
    if not ok:
        where = "outside the grid or beyond " if needs_grid(args.source) else "beyond "
        say(f"the point is {where}the cadastral system's reach: no cadastral coordinates")
        return FAILED
    return report(float(e), float(n), grid_file)


def report(e: float, n: float, grid_file: Path | None) -> int:
    """The point in every system, one line each; FAILED when the grid does not cover it."""
    lon, lat = cassini_to_roma40(e, n)
    print(f"Cassini-Soldner   east {e:.3f}  north {n:.3f} (m, cadastral origin)")
    print(f"Roma 40           lon {lon:.9f}  lat {lat:.9f} (degrees)")
    for zone, name in GAUSS_BOAGA_ZONES:
        ge, gn = cassini_to_gauss_boaga(e, n, zone)
        print(f"{name:<17} east {ge:.3f}  north {gn:.3f} (m)")
    if grid_file is None:
        print("UTM               give --grid PATH for the ETRF2000 (RDN2008) / UTM step")
        return OK
    with Grid.open(grid_file) as g:
        ue, un, uz = cassini_to_utm(e, n, g)
        _, _, ok = g.forward(lon, lat)
    frame = "ETRF2000 (RDN2008)"
    print(f"UTM zone {uz}       east {ue:.3f}  north {un:.3f} (m, {frame}, grid {grid_file})")
    if not ok:
        say("the point is outside the grid: UTM computed without the datum shift")
        return FAILED
    return OK
