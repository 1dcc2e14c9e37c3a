"""Points per second of the way back (UTM to the cadastral plane) against PROJ in the same run.

pyvortiga.utm_to_cassini on 10^6 points of a sheet (east ±60 km, north ±50 km from the
cadastral origin, UTM zone 33, the bundled grid) on one thread and on every core, beside PROJ
running pyvortiga.proj_pipeline backwards on the same points (pyproj, one thread). Medians of
REPEATS runs, alternated so that all sides see the same load; the ratio is the median of the
runs' ratios.

    python benchmarks/way_back.py [--points N]
"""

import argparse
import os
import pathlib
import statistics
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import pyproj  # noqa: E402

import pyvortiga as pv  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEMO_GRID = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"
REPEATS = 5


def sheet_points(n, grid):
    """UTM zone 33 points of the forward chain from random points of a sheet."""
    rng = np.random.default_rng(22)
    east = rng.uniform(-60_000, 60_000, n)
    north = rng.uniform(-50_000, 50_000, n)
    lon, lat, _ = grid.forward(*pv.cassini_to_roma40(east, north))
    e, n_, _ = pv.utm(lon, lat, zone=33)
    return e, n_


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--points", type=int, default=1_000_000)
    args = ap.parse_args(argv)
    grid = pv.Grid.open(DEMO_GRID)
    e, n = sheet_points(args.points, grid)
    proj = pyproj.Transformer.from_pipeline(pv.proj_pipeline(grid, "utm33"))
    cores = os.cpu_count() or 1

    def ours(threads):
        pv.set_threads(threads)
        pv.utm_to_cassini(e, n, grid, zone=33)

    runs = {"PROJ": [], "one thread": [], f"{cores} threads": []}
    for _ in range(REPEATS):
        for name, fn in (
            ("PROJ", lambda: proj.transform(e, n, direction="INVERSE")),
            ("one thread", lambda: ours(1)),
            (f"{cores} threads", lambda: ours(cores)),
        ):
            t0 = time.perf_counter()
            fn()
            runs[name].append(time.perf_counter() - t0)
    pv.set_threads(None)
    print(f"way back, UTM 33 to the cadastral plane, {args.points} points, medians of {REPEATS}")
    for name, times in runs.items():
        rate = args.points / statistics.median(times)
        line = f"  {name:<12} {rate / 1e6:6.3f} M points/s"
        if name != "PROJ":
            ratio = statistics.median(p / t for p, t in zip(runs["PROJ"], times))
            line += f"   ratio to PROJ {ratio:.2f} (aim >= 1)"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
