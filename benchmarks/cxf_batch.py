"""Coordinate pairs per second of the CXF batch conversion (file in, file out) on all processors
and on one thread (VORTIGA_THREADS=1), and of calcolaunpunto called per point from Python, beside
pyproj running a comparable chain (inverse Cassini-Soldner, NTv2 grid shift, UTM) on the same
points in the same run.  Each figure is the median of several runs, the runs of the three
alternated so that all see the same load of the machine."""

import math
import os
import pathlib
import random
import statistics
import sys
import tempfile
import time

import _vortiga as v
import vortiga_ptr as p

ROOT = pathlib.Path(__file__).resolve().parent.parent
GRIDS = ROOT / "data" / "grids"
GRID = GRIDS / "R40_F00_approx_demo.gsb"
RECORDS = 2000
VERTICES = 100  # per record; with the two label pairs 102 pairs a record
N_PER_POINT = 20000
TARGET = 0.8
REPEATS = 7
MONTE_MARIO = (41 + 55 / 60 + 25.51 / 3600, 12 + 27 / 60 + 8.4 / 3600)


def make_sheet(path):
    """BORDO records of parcels scattered within 20 km of the origin; returns the pairs."""
    rnd = random.Random(7)
    pairs, out = [], ["MAPPA", "H501_BENCH", "1000"]
    for r in range(RECORDS):
        cn, ce = rnd.uniform(-20000, 20000), rnd.uniform(-20000, 20000)
        ring = [
            (
                cn + 30 * math.cos(2 * math.pi * k / VERTICES),
                ce + 30 * math.sin(2 * math.pi * k / VERTICES),
            )
            for k in range(VERTICES)
        ]
        rec = [(cn, ce), (cn + 1, ce + 1)] + ring
        out += ["BORDO", f"H501_BENCH.{r + 1}", "60", "0"]
        for i, (n, e) in enumerate(rec):
            if i == 2:
                out += ["0", str(VERTICES)]
            out += [f"{n:.3f}", f"{e:.3f}"]
        pairs += rec
    out.append("EOF")
    path.write_bytes("".join(x + "\r\n" for x in out).encode())
    return pairs


def best_of(repeats, fn):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def run_batch(sheet, out, log, threads=None):
    """One batch run with its standard output (the echo of the sheet) sent to /dev/null; threads
    sets VORTIGA_THREADS for the run (None: the machine's processors)."""
    saved_threads = os.environ.pop("VORTIGA_THREADS", None)
    if threads is not None:
        os.environ["VORTIGA_THREADS"] = str(threads)
    sys.stdout.flush()
    saved = os.dup(1)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    try:
        ok = v.vortiga_calcolaCXF(v.new_vortiga(), str(sheet), str(out), str(log), str(GRIDS), 4)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        os.close(devnull)
        os.environ.pop("VORTIGA_THREADS", None)
        if saved_threads is not None:
            os.environ["VORTIGA_THREADS"] = saved_threads
    assert ok


def per_point(pairs):
    hdr = v.gri_load_file(str(GRID), 0, 1, None, None)
    n, e, z = p.new_doublep(), p.new_doublep(), p.new_intp()
    calc = v.calcolaunpunto

    def loop():
        for north, east in pairs:
            calc(hdr, north, east, n, e, z)

    t = best_of(3, loop)
    v.gri_delete(hdr)
    return len(pairs) / t


def proj_chain():
    """pyproj's comparable chain: inverse Cassini-Soldner, hgridshift, UTM."""
    import pyproj

    return pyproj.Transformer.from_pipeline(
        "+proj=pipeline "
        f"+step +inv +proj=cass +lat_0={MONTE_MARIO[0]!r} +lon_0={MONTE_MARIO[1]!r} "
        "+ellps=intl "
        f"+step +proj=hgridshift +grids={GRID} "
        "+step +proj=utm +zone=33 +ellps=WGS84"
    )


def main():
    import numpy as np

    north = east = chain = None
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        sheet, out, log = tmp / "bench.cxf", tmp / "bench.ctf", tmp / "bench.log"
        pairs = make_sheet(sheet)
        size_mb = sheet.stat().st_size / 1e6
        north = np.array([x[0] for x in pairs])
        east = np.array([x[1] for x in pairs])
        chain = proj_chain()
        # Alternate the three so that all see the same load of the machine.
        times = {"all": [], "one": [], "proj": []}
        for _ in range(REPEATS):
            times["all"].append(best_of(1, lambda: run_batch(sheet, out, log)))
            times["one"].append(best_of(1, lambda: run_batch(sheet, out, log, threads=1)))
            times["proj"].append(best_of(1, lambda: chain.transform(east, north)))
        t_batch, t_one, t_proj = (statistics.median(times[k]) for k in ("all", "one", "proj"))
    sample = pairs[:N_PER_POINT]
    t_proj_point = best_of(3, lambda: [chain.transform(e, n) for n, e in sample])

    batch_rate = len(pairs) / t_batch
    one_rate = len(pairs) / t_one
    proj_rate = len(pairs) / t_proj
    print(
        f"CXF batch: {len(pairs)} pairs ({size_mb:.1f} MB sheet), file in and out, "
        f"median of {REPEATS} runs, {os.cpu_count()} processors"
    )
    print(f"  vortiga batch            {batch_rate:12,.0f} pairs/s")
    print(f"  vortiga batch, 1 thread  {one_rate:12,.0f} pairs/s")
    print(f"  pyproj chain, arrays     {proj_rate:12,.0f} pairs/s")
    print(f"  ratio batch / pyproj     {batch_rate / proj_rate:12.2f}   (target >= {TARGET})")
    print(f"  ratio 1 thread / pyproj  {one_rate / proj_rate:12.2f}")
    print(f"per point from Python: {len(sample)} calls")
    print(f"  calcolaunpunto           {per_point(sample):12,.0f} points/s")
    print(f"  pyproj chain, per point  {len(sample) / t_proj_point:12,.0f} points/s")
    if batch_rate / proj_rate < TARGET:
        print("  below target")
    return 0


if __name__ == "__main__":
    sys.exit(main())
