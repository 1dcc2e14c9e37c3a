"""The speed table: every figure against its peer's in one run, medians of several rounds.

Measures, in each round and beside PROJ (through pyproj) in the same round: the CXF batch
(file in and out, against pyproj's comparable chain on arrays), the package's convert_cxf
(against the flat batch of the same round, with its options and threads), and the NTv2 transforms
forward and inverse, grid in memory and read on demand, on each default grid (against
vectorised hgridshift); and the package's Grid.forward / Grid.inverse on 10^6 points, one
thread, grid in memory, beside the flat gri_forward / gri_inverse on the same points.  Prints
one Markdown table of the median rates and ratios with each target, and the machine it ran on.

    python benchmarks/summary.py [--rounds N] [--points N]
"""

import argparse
import os
import pathlib
import platform
import statistics
import sys
import tempfile

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import pyproj  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import cxf_batch  # noqa: E402
import ntv2_transform  # noqa: E402
import pyvortiga_arrays  # noqa: E402

import _vortiga as v  # noqa: E402
import pyvortiga as pv  # noqa: E402

# work, entry, handle kind, PROJ direction, target ratio (ours / PROJ)
TRANSFORMS = [
    ("NTv2 forward, in memory", v.gri_forward, "memory", "FORWARD", 4.0),
    ("NTv2 inverse, in memory", v.gri_inverse, "memory", "INVERSE", 3.0),
    ("NTv2 forward, on demand", v.gri_forward, "lazy", "FORWARD", 1.0),
    ("NTv2 inverse, on demand", v.gri_inverse, "lazy", "INVERSE", 1.0),
]
BATCH_TARGET = 0.8
# convert_cxf at most 1.1 times the flat batch's time: at least 1 / 1.1 of its rate.
PACKAGE_TARGET = 0.91
# The package's arrays against the flat entry: (work, direction), target ratio (package / flat).
ARRAYS = [
    ("pyvortiga Grid.forward, in memory, 1 thread (peer: gri_forward)", "forward"),
    ("pyvortiga Grid.inverse, in memory, 1 thread (peer: gri_inverse)", "inverse"),
]
ARRAYS_TARGET = 0.95


def batch_round(sheet, out, log, east, north, chain, runs=3):
    """Pairs per second of the batch, of the pyproj chain and of the package's convert_cxf (with
    the flat batch's options and threads): the batch and the package alternated, the median of
    their runs (one run of either swings by a fifth on this machine)."""
    n = len(east)
    package_out = out.with_name("package.ctf")
    batch, package = [], []
    for _ in range(runs):
        batch.append(cxf_batch.best_of(1, lambda: cxf_batch.run_batch(sheet, out, log)))
        package.append(
            cxf_batch.best_of(
                1,
                lambda: pv.convert_cxf(
                    sheet, package_out, cxf_batch.GRIDS, axis_order="ne", zone="point"
                ),
            )
        )
    t_proj = cxf_batch.best_of(1, lambda: chain.transform(east, north))
    return n / statistics.median(batch), n / t_proj, n / statistics.median(package)


class Grid:
    """One default grid loaded both ways, with its sample points and their images."""

    def __init__(self, path, points):
        self.path = path
        self.handles = {
            "memory": ntv2_transform.load(path, True),
            "lazy": ntv2_transform.load(path, False),
        }
        pts = ntv2_transform.sample_points(self.handles["memory"], points)
        fwd = pts.copy()
        coords = ntv2_transform.p.coords_from_array(fwd)
        v.gri_forward(self.handles["memory"], 1.0, len(fwd), coords)
        few = points // ntv2_transform.ON_DEMAND_SHARE
        self.inputs = {
            ("memory", "FORWARD"): pts,
            ("memory", "INVERSE"): fwd,
            ("lazy", "FORWARD"): pts[:few],
            ("lazy", "INVERSE"): fwd[:few],
        }
        self.proj_inputs = {"FORWARD": pts, "INVERSE": fwd}

    def round(self):
        """Rates of this round: {work: (ours, PROJ)}."""
        proj = {
            d: ntv2_transform.proj_rate(self.path, pts, d) for d, pts in self.proj_inputs.items()
        }
        out = {}
        for work, entry, kind, direction, _ in TRANSFORMS:
            pts = self.inputs[(kind, direction)]
            ours = ntv2_transform.gri_rate(entry, self.handles[kind], pts)
            out[work] = (ours, proj[direction])
        return out

    def close(self):
        for hdr in self.handles.values():
            v.gri_delete(hdr)


def mega(rate):
    return "%.2f M" % (rate / 1e6)


def row(work, where, ours, proj, target):
    ratios = [a / b for a, b in zip(ours, proj)]
    ratio = statistics.median(ratios)
    return "| %s | %s | %s | %s | %.2f (%.2f–%.2f) | ≥ %g | %s |" % (
        work,
        where,
        mega(statistics.median(ours)),
        mega(statistics.median(proj)),
        ratio,
        min(ratios),
        max(ratios),
        target,
        "yes" if ratio >= target else "**no**",
    )


def machine():
    cpu = platform.processor() or platform.machine()
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return "%s, %d cores, %s, Python %s, PROJ %s through pyproj %s" % (
        cpu,
        os.cpu_count() or 0,
        platform.system(),
        platform.python_version(),
        pyproj.proj_version_str,
        pyproj.__version__,
    )


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--points", type=int, default=200_000)
    args = ap.parse_args()
    paths = [g for g in ntv2_transform.DEFAULT_GRIDS if g.exists()]

    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        sheet, out, log = tmp / "bench.cxf", tmp / "bench.ctf", tmp / "bench.log"
        pairs = cxf_batch.make_sheet(sheet)
        north = np.array([x[0] for x in pairs])
        east = np.array([x[1] for x in pairs])
        chain = cxf_batch.proj_chain()
        grids = [Grid(path, args.points) for path in paths]
        arrays = [pyvortiga_arrays.PackageAgainstFlat(path) for path in paths]
        try:
            batch = []
            rates = {(g.path.name, t[0]): [] for g in grids for t in TRANSFORMS}
            array_rates = {(path.name, d): [] for path in paths for _, d in ARRAYS}
            for k in range(args.rounds):
                print("round %d of %d" % (k + 1, args.rounds), file=sys.stderr)
                batch.append(batch_round(sheet, out, log, east, north, chain))
                for g in grids:
                    for work, pair in g.round().items():
                        rates[(g.path.name, work)].append(pair)
                for b in arrays:
                    for direction, pair in b.round().items():
                        array_rates[(b.path.name, direction)].append(pair)
        finally:
            for g in grids:
                g.close()
            for b in arrays:
                b.close()

    rows.append(
        row(
            "CXF batch, file in and out",
            "%d pairs" % len(pairs),
            [b[0] for b in batch],
            [b[1] for b in batch],
            BATCH_TARGET,
        )
    )
    rows.append(
        row(
            "convert_cxf, against the flat batch",
            "%d pairs" % len(pairs),
            [b[2] for b in batch],
            [b[0] for b in batch],
            PACKAGE_TARGET,
        )
    )
    for work, *_, target in TRANSFORMS:
        for g in paths:
            got = rates[(g.name, work)]
            rows.append(row(work, g.name, [a for a, _ in got], [b for _, b in got], target))
    for work, direction in ARRAYS:
        for g in paths:
            got = array_rates[(g.name, direction)]
            rows.append(row(work, g.name, [a for a, _ in got], [b for _, b in got], ARRAYS_TARGET))

    print()
    print("Medians of %d rounds (ratio: median, lowest–highest); points/s or pairs/s" % args.rounds)
    print("Peer: PROJ through pyproj, or the flat batch or entry a row names")
    print("Machine: %s" % machine())
    print()
    print("| work | where | ours | peer | ratio | target | met |")
    print("|---|---|---|---|---|---|---|")
    for line in rows:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
