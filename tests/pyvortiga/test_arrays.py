"""The package's array transforms against the flat entries on long calls, its thread setting,
and native failures that must come back as Python exceptions."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _vortiga as v
import pyvortiga as pv
import vortiga_ptr as p
from support import ROOT, SANITIZED
from support import ntv2_fixture as nf
from support.package import REAL_GRIDS

SEC = 1 / 3600.0
# Top-level AREA (6..10 E, 40..42 N, half-degree nodes) with FINE inside it and
# CORNER in its south-east corner; EAST beside AREA (10..12 E).
AREA = dict(s_lat=144000, n_lat=151200, e_long=-36000, w_long=-21600, lat_inc=1800, long_inc=1800)
FINE = dict(s_lat=147600, n_lat=149400, e_long=-28800, w_long=-25200, lat_inc=450, long_inc=450)
CORNER = dict(s_lat=144000, n_lat=145800, e_long=-36000, w_long=-32400, lat_inc=450, long_inc=450)
EAST = dict(s_lat=144000, n_lat=151200, e_long=-43200, w_long=-36000, lat_inc=1800, long_inc=1800)
LON_LINES = [5.5, 6.0, 7.0, 7.125, 8.0, 8.625, 9.0, 10.0, 10.5, 12.0, 12.5]
LAT_LINES = [39.5, 40.0, 40.5, 40.875, 41.0, 41.5, 42.0, 42.5]
OFFSETS = [0.0, 5e-16, -5e-16, 1e-13, -1e-13, 3e-10, -3e-10, 1e-7, -1e-7, 0.003, -0.02]
ODD = [(np.nan, 41.0), (8.0, np.inf), (-np.inf, np.nan), (0.0, 0.0), (180.0, -90.0)]


def nested_grid(path):
    """The fixture grid, its shifts forty times the default node values (tens of seconds)."""
    subs = []
    for k, (name, parent, bounds) in enumerate(
        [("AREA", "NONE", AREA), ("FINE", "AREA", FINE), ("CORNER", "AREA", CORNER)]
        + [("EAST", "NONE", EAST)]
    ):
        sub = nf.SubGrid(name, parent, **bounds)
        sub.data = [(40 * a, 40 * b, c, d) for a, b, c, d in sub.records(k)]
        subs.append(sub)
    return nf.write(path, nf.Grid(subs))


def near(lines, offsets):
    return sorted({x + d for x in lines for d in offsets})


def fixture_points(seed):
    """Points on and beside every node line, record edge and margin, random ones, odd ones."""
    rng = np.random.default_rng(seed)
    lines = [(lo, la) for lo in near(LON_LINES, OFFSETS) for la in near(LAT_LINES, OFFSETS)]
    pts = np.vstack(
        [
            lines,
            np.column_stack([rng.uniform(5.3, 12.7, 30000), rng.uniform(39.3, 42.7, 30000)]),
            ODD,
        ]
    )
    return pts[rng.permutation(len(pts))]


def record_points(grid, n, seed):
    """Points inside each sub-grid, on its nodes and edges, in its margin, and outside."""
    rng = np.random.default_rng(seed)
    parts = []
    k = max(64, n // (2 * len(grid.subgrids)))
    for s in grid.subgrids:
        w, so, e, no = s.bounds
        dlon, dlat = s.steps
        t = rng.uniform(0, 1, k // 8)
        cols, rows = rng.integers(0, s.columns, k // 4), rng.integers(0, s.rows, k // 4)
        parts += [
            np.column_stack([rng.uniform(w, e, k), rng.uniform(so, no, k)]),
            np.column_stack([e - cols * dlon, so + rows * dlat]),
            np.column_stack([w + t * (e - w), np.full_like(t, no)]),
            np.column_stack([np.full_like(t, w), so + t * (no - so)]),
            np.column_stack([np.full_like(t, e), so + t * (no - so)]),
            np.column_stack([w + t * (e - w), np.full_like(t, so)]),
            [[w, no], [e, so], [w, so], [e, no]],
            np.column_stack(
                [
                    rng.uniform(w - 1.5 * dlon, e + 1.5 * dlon, k // 4),
                    rng.uniform(so - 1.5 * dlat, no + 1.5 * dlat, k // 4),
                ]
            ),
        ]
    w, so, e, no = grid.bounds
    parts += [np.column_stack([rng.uniform(w - 2, e + 2, k), rng.uniform(so - 2, no + 2, k)]), ODD]
    pts = np.vstack(parts)
    return pts[rng.permutation(len(pts))]


def flat_reference(path, pts, inverse, in_memory):
    """The flat entry on the whole array (coordinates and count), and per point whether a call
    of its own counts it."""
    rc = p.new_intp()
    hdr = v.gri_load_file(str(path), 0, int(in_memory), None, rc)
    p.delete_intp(rc)
    assert hdr is not None
    fn = v.gri_inverse if inverse else v.gri_forward
    try:
        whole = np.array(pts, dtype=float)
        count = fn(hdr, 1.0, len(whole), p.coords_from_array(whole))
        one = np.empty((1, 2))
        counted = np.empty(len(pts), dtype=bool)
        for i, pt in enumerate(pts):
            one[0] = pt
            counted[i] = fn(hdr, 1.0, 1, p.coords_from_array(one)) == 1
        return whole, count, counted
    finally:
        v.gri_delete(hdr)


def assert_package_equals_flat(path, pts, inverse, in_memory, threads):
    want, count, counted = flat_reference(path, pts, inverse, in_memory)
    lon, lat = pts[:, 0].copy(), pts[:, 1].copy()
    try:
        pv.set_threads(threads)
        with pv.Grid.open(path, in_memory=in_memory) as g:
            got_lon, got_lat, ok = (g.inverse if inverse else g.forward)(lon, lat)
    finally:
        pv.set_threads()
    assert got_lon.tobytes() == want[:, 0].tobytes()
    assert got_lat.tobytes() == want[:, 1].tobytes()
    assert np.array_equal(ok, counted) and ok.sum() == count
    assert lon.tobytes() == pts[:, 0].tobytes() and lat.tobytes() == pts[:, 1].tobytes()
    return ok


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("in_memory", [True, False], ids=["memory", "on_demand"])
@pytest.mark.parametrize("inverse", [False, True], ids=["forward", "inverse"])
def test_long_calls_equal_the_flat_entries_point_by_point(tmp_path, inverse, in_memory, threads):
    # Long slices take the search map, the blocked forward and the grouped
    # inverse; each point's values and status must be what the flat entries
    # give it, whatever the slices.
    path = nested_grid(tmp_path / "nested.gsb")
    pts = fixture_points(seed=5)
    ok = assert_package_equals_flat(path, pts, inverse, in_memory, threads)
    assert 0 < ok.sum() < len(ok)


@pytest.mark.real_grids
@pytest.mark.parametrize("in_memory", [True, False], ids=["memory", "on_demand"])
@pytest.mark.parametrize("inverse", [False, True], ids=["forward", "inverse"])
@pytest.mark.parametrize("path", REAL_GRIDS, ids=lambda x: x.name)
def test_real_grids_equal_the_flat_entries_point_by_point(path, inverse, in_memory):
    with pv.Grid.open(path) as g:
        pts = record_points(g, 24000, seed=len(path.name))
    assert_package_equals_flat(path, pts, inverse, in_memory, threads=2)


@pytest.mark.parametrize("n", [None, 0, 1, 3, 1024, np.int64(2)])
def test_set_threads_accepts_whole_numbers_and_all_cores(n):
    lon, lat = np.linspace(6, 18, 50_000), np.linspace(36, 47, 50_000)
    with pv.Grid.open(ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb") as g:
        want = g.forward(lon, lat)
        try:
            pv.set_threads(n)
            assert pv.get_threads() == (n or len(os.sched_getaffinity(0)))
            got = g.forward(lon, lat)
        finally:
            pv.set_threads()
    assert all(a.tobytes() == b.tobytes() for a, b in zip(got, want))


@pytest.mark.parametrize("n", [2.5, True, False, 2**31, 1025, -1, "2", 3.0, [2]])
def test_set_threads_refuses_anything_else_and_keeps_its_setting(n):
    try:
        pv.set_threads(2)
        with pytest.raises(ValueError, match="whole number from 1 to 1024"):
            pv.set_threads(n)
        assert pv.get_threads() == 2
        assert pv.utm(np.array([12.5]), np.array([42.0]))[0].shape == (1,)
    finally:
        pv.set_threads()


@pytest.mark.parametrize("bound,cut_reads", [("0", "zero"), (None, "kept")])
def test_the_cache_bound_is_the_one_set_when_the_grid_is_opened(
    monkeypatch, tmp_path, bound, cut_reads
):
    # Without a cache the values past the end of a file cut after opening read
    # as zero; with one, the blocks read before the cut keep theirs.  Changing
    # the variable after opening changes nothing.
    path = nested_grid(tmp_path / "cut.gsb")
    pts = np.array([(7.3, 41.3), (8.25, 41.25), (9.9, 40.1)])
    variable = "VORTIGA_GRID_CACHE_MB"
    if bound is None:
        monkeypatch.delenv(variable, raising=False)
    else:
        monkeypatch.setenv(variable, bound)
    with pv.Grid.open(path, in_memory=False) as g:
        monkeypatch.setenv(variable, "16" if bound else "0")
        before = g.forward(pts[:, 0], pts[:, 1])
        os.truncate(path, 176 + 176 + 30 * 16)
        after = g.forward(pts[:, 0], pts[:, 1])
    assert after[2].all()
    same = all(a.tobytes() == b.tobytes() for a, b in zip(after, before))
    assert same == (cut_reads == "kept")


def run_child(code, timeout=120):
    """Runs code in a fresh interpreter; its exit status and output."""
    r = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
        cwd=ROOT,
    )
    return r.returncode, r.stdout + r.stderr


# Run in a child: the soft address-space limit is set a little above what the
# child already uses, then put back.
LIMITED = """
    import resource
    import numpy as np
    import pyvortiga as pv
    from pyvortiga import _core

    def used():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * resource.getpagesize()

    def limited(extra, call):
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (used() + extra, hard))
        try:
            return call()
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
"""


@pytest.mark.skipif(
    SANITIZED or not hasattr(os, "sched_getaffinity"),
    reason="an address-space limit on Linux, without the sanitizer's reserved shadow memory",
)
def test_a_sheet_too_large_for_memory_raises_memory_error(tmp_path):
    sheet = tmp_path / "large.cxf"
    head, record = b"MAPPA\nH501\n1000\n", b"SIMBOLO\n1\n0\n1000.0\n2000.0\n"
    with open(sheet, "wb") as f:
        f.write(head + record * 1_500_000 + b"EOF\n")
    status, out = run_child(
        LIMITED
        + f"""
    try:
        limited(64 << 20, lambda: _core.walk_sheet({str(sheet)!r}, True))
        print("walked")
    except MemoryError:
        print("MemoryError")
    records = _core.walk_sheet({head + record * 3!r}, True)[0]
    print("alive", records)
    """
    )
    assert status == 0, out
    assert "MemoryError" in out and "alive 4" in out


@pytest.mark.skipif(
    SANITIZED or not hasattr(os, "sched_getaffinity"),
    reason="an address-space limit on Linux, without the sanitizer's reserved shadow memory",
)
def test_array_calls_under_a_memory_limit_raise_or_give_the_same_bits():
    # A call too large for the memory left raises MemoryError and leaves the
    # grid usable; one that fits gives the bits it gives without a limit, its
    # slices run on the calling thread when no thread can be started (no
    # room for their stacks: none was made and kept before).
    status, out = run_child(
        LIMITED
        + """
    g = pv.Grid.open("data/grids/R40_F00_approx_demo.gsb")
    pv.set_threads(1)
    lon, lat = np.linspace(6, 18, 200_000), np.linspace(36, 47, 200_000)
    want = g.inverse(lon, lat)
    pv.set_threads(4)
    many = np.linspace(6, 18, 10**8)
    try:
        limited(256 << 20, lambda: g.inverse(many, 42.0))
        print("transformed")
    except MemoryError:
        print("MemoryError")
    got = limited(6 << 20, lambda: g.inverse(lon, lat))
    print("same", all(a.tobytes() == b.tobytes() for a, b in zip(got, want)))
    print("alive", g.forward(12.5, 42.0)[2])
    """
    )
    assert status == 0, out
    assert "MemoryError" in out and "same True" in out and "alive True" in out
