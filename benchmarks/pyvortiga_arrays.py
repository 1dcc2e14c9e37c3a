"""Points per second of pyvortiga's array operations, against PROJ (pyproj) in the same run.

Grid.forward / Grid.inverse on one thread and on every core, beside PROJ's vectorised
hgridshift and the flat gri_forward / gri_inverse over the whole array; cassini_to_utm beside
a comparable pyproj chain (inverse Cassini-Soldner, hgridshift, UTM); convert_cxf beside the
flat batch it runs. Medians of REPEATS runs, alternated so both sides see the same load.

Then the package against the flat entries on the published grids, one thread, grid in memory:
Grid.forward / Grid.inverse on separate longitude and latitude arrays, returning new arrays,
beside gri_forward / gri_inverse on the same points copied into a work array that the entry
transforms in place (the copy is timed: it keeps the points as the package keeps its inputs).

    python benchmarks/pyvortiga_arrays.py [--points N]
"""

import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import pyproj  # noqa: E402

import _vortiga as v  # noqa: E402
import pyvortiga as pv  # noqa: E402
import vortiga_ptr as p  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "benchmarks"))
import ntv2_transform  # noqa: E402

DEMO_GRID = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"
REAL_GRID = ROOT.parent / "shared" / "grids" / "ntf_r93.gsb"
REPEATS = 7
# The package against the flat entries: points per call, runs of each side per round.
PACKAGE_POINTS = 1_000_000
PACKAGE_RUNS = 3
MONTE_MARIO = (41.92344416666666, 12.452333333333334)


def median_times(*fns):
    """Median seconds of each function, the functions run in turn REPEATS times."""
    times = [[] for _ in fns]
    for _ in range(REPEATS):
        for t, fn in zip(times, fns):
            t0 = time.perf_counter()
            fn()
            t.append(time.perf_counter() - t0)
    return [statistics.median(t) for t in times]


def flat(entry, path, pts):
    hdr = v.gri_load_file(str(path), 0, 1, None, None)
    work = pts.copy()
    coords = p.coords_from_array(work)

    def once():
        work[:] = pts
        entry(hdr, 1.0, len(work), coords)

    return once, lambda: v.gri_delete(hdr)


def grid_rows(path, n):
    g = pv.Grid.open(path)
    w, s, e, nn = g.bounds
    rng = np.random.default_rng(1)
    lon = rng.uniform(w + (e - w) * 0.1, e - (e - w) * 0.1, n)
    lat = rng.uniform(s + (nn - s) * 0.1, nn - (nn - s) * 0.1, n)
    flon, flat_lat, _ = g.forward(lon, lat)
    proj = pyproj.Transformer.from_pipeline(f"+proj=hgridshift +grids={path.resolve()}")
    pts = np.column_stack([lon, lat])
    fpts = np.column_stack([flon, flat_lat])
    rows = []
    for name, method, entry, a, b, inp, direction in (
        ("forward", g.forward, v.gri_forward, lon, lat, pts, "FORWARD"),
        ("inverse", g.inverse, v.gri_inverse, flon, flat_lat, fpts, "INVERSE"),
    ):
        flat_once, release = flat(entry, path, inp)

        # The timed calls take this iteration's values as defaults.
        def one(method=method, a=a, b=b):
            pv.set_threads(1)
            method(a, b)

        def every(method=method, a=a, b=b):
            pv.set_threads()
            method(a, b)

        def peer(a=a, b=b, direction=direction):
            return proj.transform(a, b, direction=direction)

        t1, tall, tflat, tproj = median_times(one, every, flat_once, peer)
        release()
        rows.append((f"{name}, 1 thread", n / t1, n / tproj))
        rows.append((f"{name}, {os.cpu_count()} threads", n / tall, n / tproj))
        rows.append((f"{name}, flat entry", n / tflat, n / tproj))
    g.close()
    pv.set_threads()
    return rows


def chain_rows(n):
    rng = np.random.default_rng(2)
    north, east = rng.uniform(-20_000, 20_000, n), rng.uniform(-20_000, 20_000, n)
    chain = pyproj.Transformer.from_pipeline(
        "+proj=pipeline "
        f"+step +inv +proj=cass +lat_0={MONTE_MARIO[0]!r} +lon_0={MONTE_MARIO[1]!r} +ellps=intl "
        f"+step +proj=hgridshift +grids={DEMO_GRID} +step +proj=utm +zone=33 +ellps=WGS84"
    )
    g = pv.Grid.open(DEMO_GRID)
    ours, ref = median_times(
        lambda: pv.cassini_to_utm(east, north, g), lambda: chain.transform(east, north)
    )
    g.close()
    return [("cassini_to_utm", n / ours, n / ref)]


class PackageAgainstFlat:
    """Grid.forward / Grid.inverse against gri_forward / gri_inverse on one grid in memory,
    one thread, the same points: the inverse takes the forward images of the forward's."""

    def __init__(self, path, n=PACKAGE_POINTS):
        self.path = path
        self.hdr = ntv2_transform.load(path, True)
        self.grid = pv.Grid.open(path)
        pts = ntv2_transform.sample_points(self.hdr, n)
        images = pts.copy()
        v.gri_forward(self.hdr, 1.0, len(images), p.coords_from_array(images))
        self.points = {"forward": pts, "inverse": images}

    def round(self, runs=PACKAGE_RUNS):
        """{direction: (package points/s, flat points/s)}: the best of `runs` alternated runs."""
        out = {}
        for direction, entry, method in (
            ("forward", v.gri_forward, self.grid.forward),
            ("inverse", v.gri_inverse, self.grid.inverse),
        ):
            pts = self.points[direction]
            lon, lat = np.ascontiguousarray(pts[:, 0]), np.ascontiguousarray(pts[:, 1])
            work = np.empty_like(pts)
            coords = p.coords_from_array(work)
            n = len(pts)

            def flat_once(entry=entry, pts=pts, work=work, coords=coords, n=n):
                work[:] = pts
                entry(self.hdr, 1.0, n, coords)

            def package_once(method=method, lon=lon, lat=lat):
                method(lon, lat)

            threads = pv.get_threads()
            pv.set_threads(1)
            try:
                best = [float("inf"), float("inf")]
                for _ in range(runs):
                    for k, fn in enumerate((package_once, flat_once)):
                        t0 = time.perf_counter()
                        fn()
                        best[k] = min(best[k], time.perf_counter() - t0)
            finally:
                pv.set_threads(threads)
            out[direction] = (n / best[0], n / best[1])
        return out

    def close(self):
        self.grid.close()
        v.gri_delete(self.hdr)


def package_rows(rounds=REPEATS):
    """(grid, direction, package rate, flat rate, ratio), medians of the rounds' ratios."""
    rows = []
    for path in ntv2_transform.DEFAULT_GRIDS:
        if not path.exists():
            continue
        bench = PackageAgainstFlat(path)
        try:
            got = [bench.round() for _ in range(rounds)]
        finally:
            bench.close()
        for direction in ("forward", "inverse"):
            pairs = [r[direction] for r in got]
            rows.append(
                (
                    path.name,
                    direction,
                    statistics.median(a for a, _ in pairs),
                    statistics.median(b for _, b in pairs),
                    statistics.median(a / b for a, b in pairs),
                )
            )
    return rows


def cxf_rows():
    import cxf_batch

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        sheet = tmp / "bench.cxf"
        pairs = len(cxf_batch.make_sheet(sheet))

        def flat_batch():
            (tmp / "b.log").unlink(missing_ok=True)  # a run reports an old log it replaces
            cxf_batch.run_batch(sheet, tmp / "b.ctf", tmp / "b.log")

        ours, batch = median_times(
            lambda: pv.convert_cxf(sheet, tmp / "a.ctf", DEMO_GRID, axis_order="ne", zone="point"),
            flat_batch,
        )
    return pairs, batch / ours


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--points", type=int, default=1_000_000)
    n = ap.parse_args().points
    grids = [DEMO_GRID] + ([REAL_GRID] if REAL_GRID.exists() else [])
    print(f"pyvortiga arrays, {n} points, medians of {REPEATS} runs; ratio = ours / PROJ")
    for path in grids:
        print(f"{path.name}")
        for name, rate, ref in grid_rows(path, n):
            print(
                f"  {name:<22} {rate:14,.0f} points/s   PROJ {ref:14,.0f}   ratio {rate / ref:6.2f}"
            )
    for name, rate, ref in chain_rows(n // 5):
        print(
            f"{name:<24} {rate:14,.0f} points/s   pyproj chain {ref:14,.0f}   "
            f"ratio {rate / ref:6.2f}"
        )
    pairs, ratio = cxf_rows()
    print(f"convert_cxf ({pairs} pairs) speed relative to the flat batch alone: {ratio:.2f}")
    print(
        f"package against the flat entries, {PACKAGE_POINTS} points, one thread, in memory, "
        f"medians of {REPEATS} rounds (best of {PACKAGE_RUNS} runs each); ratio = package / flat"
    )
    for name, direction, ours, flat_rate, ratio in package_rows():
        print(
            f"  {name:<16} {direction:<8} {ours:14,.0f} points/s   flat {flat_rate:14,.0f}   "
            f"ratio {ratio:6.3f}"
        )


if __name__ == "__main__":
    main()
