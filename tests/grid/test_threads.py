"""Long calls give up the interpreter lock; batch runs take turns, each complete."""

import threading
import time

import numpy as np
import pytest
from test_transform import make_sub

import _vortiga as v
import vortiga_ptr as p
from support import ROOT
from support.ntv2_fixture import Grid, write

GRIDS = ROOT / "data" / "grids"
GRID = GRIDS / "R40_F00_approx_demo.gsb"


class Ticker:
    """A Python thread that notes the time every millisecond or so."""

    def __init__(self):
        self.marks, self.stop = [], threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        while not self.stop.is_set():
            self.marks.append(time.perf_counter())
            time.sleep(0.001)

    def __enter__(self):
        self.thread.start()
        time.sleep(0.01)
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()

    def marks_within(self, t0, t1):
        """Marks in the middle four fifths of (t0, t1)."""
        lo, hi = t0 + (t1 - t0) / 10, t1 - (t1 - t0) / 10
        return sum(lo < t < hi for t in self.marks)


@pytest.mark.parametrize("entry", [v.gri_forward, v.gri_inverse])
def test_python_thread_runs_during_a_long_transform(entry, load_grid):
    hdr = load_grid(GRID, keep_orig=0)
    rng = np.random.default_rng(2)
    n = 3_000_000 if entry is v.gri_forward else 1_000_000
    a = np.column_stack([rng.uniform(6.5, 18.5, n), rng.uniform(36.0, 47.0, n)])
    coords = p.coords_from_array(a)
    with Ticker() as ticker:
        t0 = time.perf_counter()
        done = entry(hdr, 1.0, n, coords)
        t1 = time.perf_counter()
    assert done == n
    assert t1 - t0 > 0.02, "the call was too short to tell"
    assert ticker.marks_within(t0, t1) >= 5


def test_python_thread_runs_during_a_writer_a_load_and_a_report(tmp_path):
    # 201 x 201 nodes at 30": about 0.6 MB of nodes, tenths of a second of work
    wide = dict(s_lat=144000, n_lat=150000, e_long=-36000, w_long=-30000, lat_inc=30, long_inc=30)
    binary = write(tmp_path / "wide.gsb", Grid([make_sub("WIDE", "NONE", wide)]))
    text = tmp_path / "wide.gsa"
    kept = v.gri_load_file(str(binary), True, True, None, None)
    stream = p.fopen_file(str(tmp_path / "dump.txt"), "w")
    calls = [
        lambda: v.gri_write_file(kept, str(text), v.GRI_ENDIAN_INP_FILE) == 0,
        lambda: v.gri_delete(v.gri_load_file(str(text), True, True, None, None)) is None,
        lambda: v.gri_dump(kept, stream, v.GRI_DUMP_HDRS_BOTH | v.GRI_DUMP_DATA_ACC) is None,
    ]
    try:
        for call in calls:
            with Ticker() as ticker:
                t0 = time.perf_counter()
                assert call()
                t1 = time.perf_counter()
            assert ticker.marks_within(t0, t1) >= 3, "%.3f s without a tick" % (t1 - t0)
    finally:
        p.fclose_file(stream)
        v.gri_delete(kept)


def big_sheet(path, seed, records=300, vertices=60):
    """A sheet of BORDO records scattered within 10 km of the origin."""
    rng = np.random.default_rng(seed)
    lines = ["MAPPA", "H501_THREADS", "1000"]
    for r in range(records):
        cn, ce = rng.uniform(-10000, 10000, 2)
        turn = 2 * np.pi * np.arange(vertices) / vertices
        ring = list(zip(cn + 20 * np.cos(turn), ce + 20 * np.sin(turn)))
        lines += ["BORDO", "H501_THREADS.%d" % (r + 1), "60", "0"]
        for i, (n, e) in enumerate([(cn, ce), (cn + 1, ce + 1)] + ring):
            if i == 2:
                lines += ["0", str(vertices)]
            lines += ["%.3f" % n, "%.3f" % e]
    lines.append("EOF")
    path.write_bytes("".join(x + "\r\n" for x in lines).encode())
    return path


def batch(job):
    cxf, out, log = job
    obj = v.new_vortiga()
    try:
        return v.vortiga_calcolaCXF(obj, str(cxf), str(out), str(log), str(GRIDS), 4)
    finally:
        v.delete_vortiga(obj)


def test_two_threads_running_batches_get_what_each_gets_alone(tmp_path, capfd):
    v.cvar.nomefilegriglia = p.new_string("")
    jobs = []
    for name in ("one", "two"):
        # long enough (tens of milliseconds each) for the ticker to tell on a fast machine
        cxf = big_sheet(tmp_path / (name + ".cxf"), seed=len(jobs), records=1500)
        jobs.append((cxf, tmp_path / (name + ".ctf"), tmp_path / (name + ".log")))

    alone, echoes = [], []
    capfd.readouterr()
    for job in jobs:
        assert batch(job) is True
        alone.append([job[1].read_bytes(), job[2].read_bytes()])
        echoes.append(capfd.readouterr().out)
        job[1].unlink()
        job[2].unlink()
    assert alone[0][0] != alone[1][0]

    results = [None, None]
    start = threading.Barrier(2)

    def work(k):
        start.wait()
        results[k] = batch(jobs[k])

    with Ticker() as ticker:
        threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
        t0 = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        t1 = time.perf_counter()
    assert results == [True, True]
    for job, (out, log) in zip(jobs, alone):
        assert job[1].read_bytes() == out
        assert job[2].read_bytes() == log
    # each run's echo of its sheet is whole, one after the other
    assert capfd.readouterr().out in (echoes[0] + echoes[1], echoes[1] + echoes[0])
    assert t1 - t0 > 0.02, "the runs were too short to tell"
    assert ticker.marks_within(t0, t1) >= 5
