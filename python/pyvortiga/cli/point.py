"""``vortiga point``: one cadastral point through every system."""

from __future__ import annotations

import argparse

from ..geodesy import Zone, cassini_to_gauss_boaga, cassini_to_roma40, cassini_to_utm
from ..grid import Grid
from .options import FAILED, OK, add_grid, grid_path, say

GAUSS_BOAGA_ZONES: tuple[tuple[Zone, str], ...] = (
    ("west", "Gauss-Boaga west"),
    ("east", "Gauss-Boaga east"),
)


def register(commands: argparse._SubParsersAction[argparse.ArgumentParser]) -> None:
    p = commands.add_parser(
        "point",
        help="one cadastral point through every system",
        description="One Cassini-Soldner point (metres from the cadastral origin, east first) "
        "to Roma 40, Gauss-Boaga of both zones and, with a grid, UTM on WGS84.",
    )
    p.add_argument("east", type=float, metavar="EAST", help="metres")
    p.add_argument("north", type=float, metavar="NORTH", help="metres")
    add_grid(p, required=False, purpose="for the WGS84 / UTM step, the Roma 40 to WGS84 grid")
    p.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    e, n = args.east, args.north
    grid_file = None if args.grid is None else grid_path(args)
    lon, lat = cassini_to_roma40(e, n)
    print(f"Cassini-Soldner   east {e:.3f}  north {n:.3f} (m, cadastral origin)")
    print(f"Roma 40           lon {lon:.9f}  lat {lat:.9f} (degrees)")
    for zone, name in GAUSS_BOAGA_ZONES:
        ge, gn = cassini_to_gauss_boaga(e, n, zone)
        print(f"{name:<17} east {ge:.3f}  north {gn:.3f} (m)")
    if grid_file is None:
        print("UTM               give --grid PATH for the WGS84 / UTM step")
        return OK
    with Grid.open(grid_file) as g:
        ue, un, uz = cassini_to_utm(e, n, g)
        _, _, ok = g.forward(lon, lat)
    print(f"UTM zone {uz}       east {ue:.3f}  north {un:.3f} (m, WGS84, grid {grid_file})")
    if not ok:
        say("the point is outside the grid: UTM computed without the datum shift")
        return FAILED
    return OK
