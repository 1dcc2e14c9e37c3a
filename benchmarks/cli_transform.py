"""Points per second of ``vortiga transform`` on a point file, against the same file scripted with
NumPy and PROJ in the same run: ``numpy.loadtxt`` of the two coordinate columns, pyproj's
``+proj=hgridshift`` through the same grid, ``numpy.savetxt`` of the results. The command does
more than its peer (it finds the delimiter and the columns, and writes every other column, the
quotes and the line ends back as they came); the ratio printed is command rate / peer rate.
Runs alternate so that both see the same load of the machine; each figure is the median of
several runs. The command runs in this process, through ``pyvortiga.cli.main``.

    python benchmarks/cli_transform.py [--points N] [--repeats N]
"""

import argparse
import contextlib
import io
import pathlib
import statistics
import sys
import tempfile
import time

import numpy as np
import pyproj

from pyvortiga.cli import main

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEMO_GRID = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"
POINTS = 200_000
REPEATS = 5

# name: (line of one point from id, lon, lat; delimiter of the peer; its columns)
FORMATS = {
    "id;lon;lat;note": (lambda k, x, y: f"P{k};{x!r};{y!r};ok\n", ";", (1, 2)),
    "lon lat": (lambda k, x, y: f"{x!r} {y!r}\n", None, (0, 1)),
}


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def command(src, dst):
    def run():
        with contextlib.redirect_stderr(io.StringIO()):
            assert main(["transform", str(src), "--grid", str(DEMO_GRID), "-o", str(dst)]) == 0

    return run


def peer(src, dst, delimiter, columns):
    shift = pyproj.Transformer.from_pipeline(f"+proj=hgridshift +grids={DEMO_GRID}")

    def run():
        lon, lat = np.loadtxt(src, delimiter=delimiter, usecols=columns, unpack=True)
        x, y = shift.transform(lon, lat)
        np.savetxt(dst, np.column_stack([x, y]), fmt="%.17g", delimiter=delimiter or " ")

    return run


def main_bench():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--points", type=int, default=POINTS)
    ap.add_argument("--repeats", type=int, default=REPEATS)
    args = ap.parse_args()
    rng = np.random.default_rng(5)
    lon, lat = rng.uniform(8, 17, args.points).tolist(), rng.uniform(38, 46, args.points).tolist()
    print(f"vortiga transform, {args.points} points, medians of {args.repeats} runs")
    print(f"{'file':<18} {'command pt/s':>14} {'peer pt/s':>14} {'ratio':>7}")
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        for name, (line, delimiter, columns) in FORMATS.items():
            src = folder / "points.txt"
            src.write_text("".join(line(k, x, y) for k, (x, y) in enumerate(zip(lon, lat))))
            runs = {
                "command": command(src, folder / "out.txt"),
                "peer": peer(src, folder / "peer.txt", delimiter, columns),
            }
            times = {k: [] for k in runs}
            for fn in runs.values():
                fn()  # warm: file cached, modules imported
            for _ in range(args.repeats):
                for k, fn in runs.items():
                    times[k].append(timed(fn))
            ours, ref = (args.points / statistics.median(times[k]) for k in ("command", "peer"))
            print(f"{name:<18} {ours:>14,.0f} {ref:>14,.0f} {ours / ref:>7.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main_bench())
