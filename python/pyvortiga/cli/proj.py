"""``vortiga proj-string``: the conversion's chain as a PROJ pipeline, or the cadastral CRS."""

from __future__ import annotations

import argparse

from ..pipeline import TARGETS, cadastral_crs, proj_pipeline
from .options import OK, add_grid, grid_path


def register(commands: argparse._SubParsersAction[argparse.ArgumentParser]) -> None:
    p = commands.add_parser(
        "proj-string",
        help="the chain as a PROJ pipeline, or the cadastral plane's CRS",
        description="Print the conversion's chain from the cadastral Cassini-Soldner plane as "
        "a PROJ pipeline (PROJ, pyproj, QGIS; run it backwards for the way back), or with "
        "--crs the cadastral plane as a custom CRS definition.",
    )
    p.add_argument(
        "--to",
        choices=TARGETS,
        default="utm33",
        metavar="TARGET",
        help=f"where the pipeline ends: {', '.join(TARGETS)} (default utm33)",
    )
    add_grid(
        p,
        required=False,
        purpose="for utm32-34 and etrf2000, the Roma 40 to ETRF2000 (RDN2008) grid",
    )
    p.add_argument("--crs", action="store_true", help="the cadastral plane's CRS instead")
    p.add_argument("--wkt", action="store_true", help="with --crs: as WKT, not a PROJ string")
    p.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    if args.crs:
        print(cadastral_crs(wkt=args.wkt))
        return OK
    grid = None if args.grid is None else grid_path(args)
    print(proj_pipeline(grid, args.to))
    return OK
