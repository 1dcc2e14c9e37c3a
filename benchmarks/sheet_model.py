"""Time and peak memory of read_sheet on a 32 MB sheet of 2 million small records, beside the
batch's walk alone (the native walk the conversion makes, pairs read, no records kept) on the
same file in the same run.  Each figure is measured in a fresh child process (peak resident
memory from the child's own accounting) and is the median of several runs, the two kinds
alternated so that both see the same load of the machine.  A third figure, for information and
measured once: read_sheet and then every record built."""

import json
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile

RECORDS = 2_000_000
REPEATS = 5
TARGET_SECONDS = 3.0
TARGET_MB = 600.0

# Each child prints {"seconds": ..., "peak_mb": ...}: the time of the job and the peak
# resident memory of the whole process (interpreter and imports included).
CHILD = r"""
import json, resource, sys, time
import numpy as np
from pyvortiga import _core
from pyvortiga.sheet import read_sheet
path, job = sys.argv[1], sys.argv[2]
t0 = time.perf_counter()
if job == "walk":
    out = _core.walk_sheet(path, False)
elif job == "read":
    out = read_sheet(path)
else:
    out = read_sheet(path)
    for r in out.records:
        pass
seconds = time.perf_counter() - t0
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(json.dumps({"seconds": seconds, "peak_mb": peak}))
"""


def make_sheet(path):
    """Small records of three kinds (symbols, texts, two-point lines), LF line ends."""
    rnd = random.Random(11)
    out = ["MAPPA", "H501_MEMORY", "1000"]
    for k in range(RECORDS):
        e, n = rnd.randint(-9, 9), rnd.randint(-9, 9)
        kind = k % 4
        if kind < 2:
            out += ["SIMBOLO", "1", "0", str(e), str(n)]
        elif kind == 2:
            out += ["TESTO", "a", "1", "0", str(e), str(n)]
        else:
            out += ["LINEA", "1", "1", str(e), str(n)]
    out.append("EOF")
    path.write_bytes(("\n".join(out) + "\n").encode())


def measure(path, job):
    r = subprocess.run(
        [sys.executable, "-c", CHILD, str(path), job], capture_output=True, text=True, check=True
    )
    return json.loads(r.stdout)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        sheet = pathlib.Path(tmp) / "memory.cxf"
        make_sheet(sheet)
        size_mb = sheet.stat().st_size / 1e6
        runs = {"walk": [], "read": [], "records": []}
        for k in range(REPEATS):
            for job in runs:
                if job != "records" or k == 0:  # for information: once
                    runs[job].append(measure(sheet, job))
    med = {
        job: {k: statistics.median(r[k] for r in rs) for k in ("seconds", "peak_mb")}
        for job, rs in runs.items()
    }
    print(
        f"sheet model: {RECORDS:,} records, {size_mb:.1f} MB sheet, "
        f"median of {REPEATS} runs, each in a fresh process"
    )
    for job, label in (
        ("walk", "batch walk alone"),
        ("read", "read_sheet"),
        ("records", "read_sheet + every record"),
    ):
        print(f"  {label:28s} {med[job]['seconds']:7.2f} s {med[job]['peak_mb']:8.0f} MB peak")
    ratio_t = med["read"]["seconds"] / med["walk"]["seconds"]
    ratio_m = med["read"]["peak_mb"] / med["walk"]["peak_mb"]
    print(f"  read_sheet / walk            {ratio_t:7.2f} x time {ratio_m:6.2f} x memory")
    met = med["read"]["seconds"] <= TARGET_SECONDS and med["read"]["peak_mb"] <= TARGET_MB
    print(
        f"  target: read_sheet within {TARGET_SECONDS:g} s and {TARGET_MB:g} MB: "
        f"{'met' if met else 'not met'}"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
