"""How closely PROJ running pyvortiga.proj_pipeline agrees with the package, both ways.

Prints the Markdown tables of docs/way-back.md: over the sheet area (east ±60 km, north ±50 km
from the cadastral origin) the distance between the package's and PROJ's results, forward
(cadastral plane to each target) and back (each target to the plane); then where PROJ's inverse
Cassini-Soldner projection fails on the origin's parallel.

    python tools/pipeline_agreement.py [--points N] [--grid PATH]
"""

import argparse
import pathlib
import sys

import numpy as np
from pyproj import Transformer

import pyvortiga as pv

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEMO_GRID = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"
M_PER_DEG = 111_195.0


def package_forward(to, east, north, grid):
    """The package's chain from the plane to a target, x first."""
    lon, lat = pv.cassini_to_roma40(east, north)
    if to == "roma40":
        return lon, lat
    if to.startswith("gb-"):
        return pv.cassini_to_gauss_boaga(east, north, to[3:])
    lon, lat, _ = grid.forward(lon, lat)
    if to == "etrf2000":
        return lon, lat
    e, n, _ = pv.utm(lon, lat, zone=int(to[3:]))
    return e, n


def package_back(to, x, y, grid):
    if to == "roma40":
        return pv.roma40_to_cassini(x, y)
    if to.startswith("gb-"):
        return pv.gauss_boaga_to_cassini(x, y, to[3:])
    if to == "etrf2000":
        return pv.etrf2000_to_cassini(x, y, grid)[:2]
    return pv.utm_to_cassini(x, y, grid, zone=int(to[3:]))[:2]


def distance(to, a, b, lat):
    """Metres between two results of a target (on the ground for angles)."""
    dx, dy = a[0] - b[0], a[1] - b[1]
    if to in ("roma40", "etrf2000"):
        return M_PER_DEG * np.hypot(dx * np.cos(np.radians(lat)), dy)
    return np.hypot(dx, dy)


def row(name, d):
    p50, p95, p99 = np.percentile(d, [50, 95, 99])
    mm = [f"{v * 1000:.2f}" for v in (p50, p95, p99, d.max())]
    return f"| {name} | " + " | ".join(mm) + " |"


def cass_threshold():
    """Smallest |east| on the origin's parallel (north exactly 0) PROJ cannot take back."""
    t = Transformer.from_pipeline(pv.proj_pipeline(to="roma40"))
    lo, hi = 0.0, 60_000.0
    if np.isfinite(t.transform(hi, 0.0)[0]):
        return None
    for _ in range(60):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if np.isfinite(t.transform(mid, 0.0)[0]) else (lo, mid)
    return hi


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--points", type=int, default=200_000)
    ap.add_argument("--grid", default=str(DEMO_GRID))
    args = ap.parse_args(argv)
    rng = np.random.default_rng(20261215)
    east = rng.uniform(-60_000, 60_000, args.points)
    north = rng.uniform(-50_000, 50_000, args.points)
    grid = pv.Grid.open(args.grid)
    _, lat = pv.cassini_to_roma40(east, north)
    print(f"{args.points} points, grid {pathlib.Path(args.grid).name}, PROJ {pv_proj_version()}")
    print()
    print("| target, direction | median mm | 95 % mm | 99 % mm | max mm |")
    print("|---|---|---|---|---|")
    for to in ("utm33", "utm32", "etrf2000", "roma40", "gb-west", "gb-east"):
        t = Transformer.from_pipeline(pv.proj_pipeline(args.grid, to))
        ours = package_forward(to, east, north, grid)
        theirs = t.transform(east, north)
        print(row(f"{to}, forward", distance(to, ours, theirs, lat)))
        back = package_back(to, ours[0], ours[1], grid)
        proj_back = t.transform(ours[0], ours[1], direction="INVERSE")
        print(row(f"{to}, back", np.hypot(back[0] - proj_back[0], back[1] - proj_back[1])))
    print()
    edge = cass_threshold()
    where = "none below 60 km" if edge is None else f"|east| > {edge:.3f} m"
    print(f"PROJ's inverse Cassini-Soldner at north exactly 0 gives inf for {where}")
    return 0


def pv_proj_version():
    import pyproj

    return pyproj.proj_version_str


if __name__ == "__main__":
    sys.exit(main())
