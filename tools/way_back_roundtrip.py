"""The way back's round trips on many random points of a sheet, both ways.

For N points (default 10^6) over the sheet area (east ±60 km, north ±50 km from the cadastral
origin) and the bundled grid: forward(inverse(p)) against p and inverse(forward(q)) against q
for each of utm_to_cassini (zone 33 and the zone told), etrf2000_to_cassini,
roma40_to_cassini and gauss_boaga_to_cassini (both zones). Prints the largest miss, the
percentiles and how many points miss by more than 1 µm; exits with status 1 if any point is
not found or misses by more than 0.1 mm.

    python tools/way_back_roundtrip.py [--points N] [--on-demand]
"""

import argparse
import pathlib
import sys

import numpy as np

import pyvortiga as pv

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEMO_GRID = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"
CONTRACT = 1e-4  # m
FINE = 1e-6  # m
M_PER_DEG = 111_195.0


def chains(grid):
    """(name, forward(east, north) -> (x, y), back(x, y) -> (east, north, ok), angular)."""

    def roma40(e, n):
        return pv.cassini_to_roma40(e, n)

    def etrf(e, n):
        return grid.forward(*roma40(e, n))[:2]

    def utm33(e, n):
        lon, lat = etrf(e, n)
        return pv.utm(lon, lat, zone=33)[:2]

    def own_zone(e, n):
        return pv.cassini_to_utm(e, n, grid)[:2]

    def gb(zone):
        return lambda e, n: pv.cassini_to_gauss_boaga(e, n, zone)

    def no_flag(fn):
        return lambda x, y: (*fn(x, y), True)

    return [
        ("utm33", utm33, lambda x, y: pv.utm_to_cassini(x, y, grid, zone=33), False),
        ("utm, zone told", own_zone, lambda x, y: pv.utm_to_cassini(x, y, grid), False),
        ("etrf2000", etrf, lambda x, y: pv.etrf2000_to_cassini(x, y, grid), True),
        ("roma40", roma40, no_flag(pv.roma40_to_cassini), True),
        (
            "gb-west",
            gb("west"),
            no_flag(lambda x, y: pv.gauss_boaga_to_cassini(x, y, "west")),
            False,
        ),
        (
            "gb-east",
            gb("east"),
            no_flag(lambda x, y: pv.gauss_boaga_to_cassini(x, y, "east")),
            False,
        ),
    ]


def report(name, miss):
    p50, p99, p9999 = np.percentile(miss, [50, 99, 99.99])
    print(
        f"  {name:<34} max {miss.max():.2e} m   median {p50:.1e}   99 % {p99:.1e}   "
        f"99.99 % {p9999:.1e}   over 1 µm: {int(np.count_nonzero(miss > FINE))}"
    )
    return bool(miss.max() <= CONTRACT)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--points", type=int, default=1_000_000)
    ap.add_argument("--on-demand", action="store_true", help="read the grid from its file")
    args = ap.parse_args(argv)
    rng = np.random.default_rng(1_000_000)
    east = rng.uniform(-60_000, 60_000, args.points)
    north = rng.uniform(-50_000, 50_000, args.points)
    grid = pv.Grid.open(DEMO_GRID, in_memory=not args.on_demand)
    good = True
    where = "on demand" if args.on_demand else "in memory"
    print(f"{args.points} random points of a sheet, grid {where}")
    for name, forward, back, angular in chains(grid):
        x, y = forward(east, north)
        be, bn, ok = back(x, y)
        found = np.all(ok)
        good &= bool(found)
        good &= report(f"{name}: inverse(forward(q)) - q", np.hypot(be - east, bn - north))
        x2, y2 = forward(be, bn)
        dx, dy = x2 - x, y2 - y
        miss = M_PER_DEG * np.hypot(dx * np.cos(np.radians(y)), dy) if angular else np.hypot(dx, dy)
        good &= report(f"{name}: forward(inverse(p)) - p", miss)
        if not found:
            print(f"  {name}: {int(np.count_nonzero(~np.asarray(ok)))} points not found")
    print("round trips hold" if good else "ROUND TRIPS FAIL")
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
