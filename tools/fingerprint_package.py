"""Fingerprint of the package's array operations on a fixed, seeded corpus.

The companion of fingerprint.py for pyvortiga: Grid.forward and Grid.inverse on the points
fingerprint.py transforms (inside each record, on its nodes and edges, in its margins, outside,
NaN and infinities), grid in memory and read on demand, on one thread and on three; and every
other array operation of the compiled core on lattices of plane and geographic coordinates,
odd values among them.  Each result array's sha256 is recorded under a key naming the run:

    python tools/fingerprint_package.py -o before.json
    ... change the code, make build ...
    python tools/fingerprint_package.py -o after.json --compare before.json

The operations are called through their operation codes, so that the results do not
depend on the argument order of the public functions.
"""

import os
import pathlib
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import fingerprint as flat  # noqa: E402
import fingerprints  # noqa: E402

import pyvortiga as pv  # noqa: E402
from pyvortiga import _ops  # noqa: E402

THREADS = (1, 3)
# Operations without a grid: (name, inputs as lattice names, outputs).
PLANE = "plane"  # north, east (m) of the cadastral systems
GEOGRAPHIC = "geographic"  # lat, lon (deg)
OPERATIONS = [
    ("CASSINI_TO_ROMA40", (PLANE,), 2),
    ("CASSINI_TO_GAUSS_BOAGA", (PLANE,), 4),
    ("GAUSS_BOAGA", (GEOGRAPHIC,), 4),
    ("UTM", (GEOGRAPHIC,), 3),
    ("ROMA40_TO_WGS84", (GEOGRAPHIC, "height"), 2),
    ("WGS84_TO_ROMA40", (GEOGRAPHIC, "height"), 3),
    ("GAUSS_BOAGA_INVERSE", ("gauss_boaga",), 2),
    ("UTM_IN_ZONE", (GEOGRAPHIC, "zone"), 2),
]
ODD = [np.nan, np.inf, -np.inf, 0.0, -0.0, 1e300, -1e-300]


def lattices(rng, n):
    """Input columns by name, n values each (a few of them odd)."""

    def with_odd(values):
        values[: len(ODD)] = ODD
        return values

    return {
        PLANE: [with_odd(rng.uniform(-60_000, 60_000, n)), rng.uniform(-60_000, 60_000, n)],
        GEOGRAPHIC: [with_odd(rng.uniform(35, 48, n)), rng.uniform(5, 20, n)],
        "gauss_boaga": [rng.uniform(4.0e6, 5.3e6, n), with_odd(rng.uniform(1.2e6, 2.8e6, n))],
        "height": [rng.uniform(-100, 4800, n)],
        "zone": [rng.integers(31, 35, n).astype(float)],
    }


def put_arrays(prints, key, arrays):
    for k, a in enumerate(arrays):
        prints.put(f"{key}/{k}", np.ascontiguousarray(a).tobytes())


def fingerprint_transforms(prints, grids):
    for gi, (name, path) in enumerate(grids):
        rng = np.random.default_rng(flat.SEED + gi)
        mem, _ = flat.load(path, 0, 1)
        if mem is None:
            continue
        pts = flat.sample_points(mem, rng, flat.POINTS_PER_RUN)
        flat.v.gri_delete(mem)
        lon, lat = pts[:, 0].copy(), pts[:, 1].copy()
        for mode, in_memory in (("memory", True), ("ondemand", False)):
            try:
                grid = pv.Grid.open(path, in_memory=in_memory)
            except pv.GridError as e:
                prints.put(f"package/transform/{name}/{mode}/open", f"{e.code}")
                continue
            with grid:
                for threads in THREADS:
                    pv.set_threads(threads)
                    for direction in ("forward", "inverse"):
                        out = getattr(grid, direction)(lon, lat)
                        put_arrays(
                            prints, f"package/transform/{name}/{direction}/{mode}/t{threads}", out
                        )
    pv.set_threads()


def fingerprint_operations(prints, grids):
    rng = np.random.default_rng(flat.SEED + 500)
    columns = lattices(rng, 20_000)
    for threads in THREADS:
        pv.set_threads(threads)
        for name, kinds, n_out in OPERATIONS:
            inputs = [c for kind in kinds for c in columns[kind]]
            outs, _ = _ops.run(getattr(_ops, name), inputs, n_out)
            put_arrays(prints, f"package/{name}/t{threads}", outs)
        x = np.concatenate([np.linspace(-720, 720, 1441), ODD])
        for k, angle in enumerate(_ops.ANGLES):
            (out,), _ = _ops.run(_ops.ANGLE_FIRST + k, [x], 1)
            prints.put(f"package/{angle}/t{threads}", out.tobytes())
        for name, path in grids:
            with pv.Grid.open(path) as grid:
                outs, _ = _ops.run(_ops.CASSINI_TO_UTM, columns[PLANE], 3, grid._live())
            put_arrays(prints, f"package/CASSINI_TO_UTM/{name}/t{threads}", outs)
    pv.set_threads()


def fingerprint():
    prints = flat.Prints()
    cwd = os.getcwd()
    with tempfile.TemporaryDirectory(prefix="fingerprint-package-") as work:
        os.chdir(work)
        try:
            grids = flat.grid_files(work)
            fingerprint_transforms(prints, grids)
            fingerprint_operations(prints, grids)
        finally:
            os.chdir(cwd)
    return prints.hashes


def main(argv=None):
    args = fingerprints.arguments(__doc__, argv, "fingerprint-package.json")
    return fingerprints.write_and_compare(fingerprint(), args)


if __name__ == "__main__":
    sys.exit(main())
