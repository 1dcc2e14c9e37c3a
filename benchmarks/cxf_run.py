"""Wall time of the package's convert_cxf against the bare flat batch (vortiga_calcolaCXF) on the
benchmark sheet of cxf_batch.py (204 000 pairs), with the same number of threads and the flat
batch's options (axis_order="ne", zone="point"); also the package's defaults (east first, one
zone per sheet).  Runs alternate so that all see the same load of the machine; each figure is
the median of several runs, and the ratio printed is package time / flat batch time (target
<= 1.1).

    python benchmarks/cxf_run.py [--repeats N] [--threads N ...]
"""

import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import cxf_batch  # noqa: E402

import pyvortiga as pv  # noqa: E402

TARGET = 1.1
REPEATS = 7


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def package_run(sheet, out, threads, **options):
    return lambda: pv.convert_cxf(sheet, out, cxf_batch.GRIDS, threads=threads, **options)


def flat_run(sheet, out, log, threads):
    def run():
        log.unlink(missing_ok=True)  # a run reports an old log it replaces
        cxf_batch.run_batch(sheet, out, log, threads=threads)

    return run


def measure(sheet, tmp, threads, repeats):
    """Median seconds of the flat batch, the package with its options, the package's defaults."""
    runs = {
        "flat": flat_run(sheet, tmp / "flat.ctf", tmp / "flat.log", threads),
        "package": package_run(sheet, tmp / "pkg.ctf", threads, axis_order="ne", zone="point"),
        "defaults": package_run(sheet, tmp / "def.ctf", threads),
    }
    times = {k: [] for k in runs}
    for fn in runs.values():
        fn()  # warm: files cached, grid read once
    for _ in range(repeats):
        for k, fn in runs.items():
            times[k].append(timed(fn))
    assert (tmp / "pkg.ctf").read_bytes() == (tmp / "flat.ctf").read_bytes()
    return {k: statistics.median(v) for k, v in times.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeats", type=int, default=REPEATS)
    ap.add_argument("--threads", type=int, nargs="+", default=[os.cpu_count() or 1, 1])
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        sheet = tmp / "bench.cxf"
        pairs = len(cxf_batch.make_sheet(sheet))
        print(
            f"convert_cxf against the flat batch: {pairs} pairs, file in and out, "
            f"median of {args.repeats} runs"
        )
        for threads in args.threads:
            t = measure(sheet, tmp, threads, args.repeats)
            ratio = t["package"] / t["flat"]
            print(f"  {threads} thread(s)")
            print(f"    flat batch                 {t['flat'] * 1e3:8.1f} ms")
            print(f"    convert_cxf, ne / point    {t['package'] * 1e3:8.1f} ms")
            print(f"    convert_cxf, defaults      {t['defaults'] * 1e3:8.1f} ms")
            print(f"    time ratio package / flat  {ratio:8.2f}   (target <= {TARGET})")
            print(f"    time ratio defaults / flat {t['defaults'] / t['flat']:8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
