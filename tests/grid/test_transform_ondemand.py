"""Shifts read on demand from the open file: the block cache, threads and large files."""

import ctypes
import os
import threading

import numpy as np
import pytest
from test_transform import (
    AREA,
    area_grid,
    cut_node_values,
    expected_forward,
    forward_from_nodes,
    make_sub,
    transform,
    write,
)

import _vortiga as v
from support.ntv2_fixture import Grid, SubGrid, layout, to_bytes

CACHE_VARIABLE = "VORTIGA_GRID_CACHE_MB"


def native():
    """The library's exported functions through ctypes, which releases the
    interpreter lock during each call, so that threads really run at once."""
    lib = ctypes.CDLL(v.__file__)
    lib.gri_load_file.restype = ctypes.c_void_p
    lib.gri_load_file.argtypes = [
        ctypes.c_char_p,
        ctypes.c_int,
        ctypes.c_int,
        ctypes.c_void_p,
        ctypes.POINTER(ctypes.c_int),
    ]
    lib.gri_delete.argtypes = [ctypes.c_void_p]
    for fn in (lib.gri_forward, lib.gri_inverse):
        fn.restype = ctypes.c_int
        fn.argtypes = [
            ctypes.c_void_p,
            ctypes.c_double,
            ctypes.c_int,
            np.ctypeslib.ndpointer(np.float64, flags="C_CONTIGUOUS,WRITEABLE"),
        ]
    return lib


def test_two_threads_transform_through_one_handle_without_data(tmp_path, load_grid):
    path = write(tmp_path / "g.gsb", area_grid(with_fine=True), order=">")
    lib = native()
    rc = ctypes.c_int(-1)
    hdr = lib.gri_load_file(str(path).encode(), 0, 0, None, ctypes.byref(rc))
    assert hdr and rc.value == 0
    rng = np.random.default_rng(11)
    jobs = [
        np.column_stack([rng.uniform(6, 10, 20000), rng.uniform(40, 42, 20000)]) for _ in range(2)
    ]
    want = []
    mem = load_grid(path, keep_orig=0)
    for pts in jobs:
        want.append(transform(mem, pts)[1])

    results = [None, None]

    def work(k):
        a = jobs[k].copy()
        n = lib.gri_forward(hdr, 1.0, len(a), a)
        m = lib.gri_inverse(hdr, 1.0, len(a), a.copy())
        results[k] = (n, m, a)

    try:
        threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        lib.gri_delete(hdr)
    for k in range(2):
        n, m, a = results[k]
        assert n == m == 20000
        np.testing.assert_array_equal(a, want[k])


def test_record_beyond_2_gib_is_read_at_its_place(tmp_path, load_grid):
    # A first sub-grid of 10000 x 14000 nodes (2.24e9 bytes, left as a hole
    # in a sparse file), then AREA, whose data lie beyond 2 GiB.
    big = SubGrid("BIG", "NONE", s_lat=0, n_lat=9999, e_long=0, w_long=13999, lat_inc=1, long_inc=1)
    big.nodes, big.gs_count = 0, big.nrows * big.ncols
    grid = Grid([big, make_sub("AREA", "NONE", AREA)])
    data = to_bytes(grid)
    split = layout(grid)["subfiles"][1]["start"]
    hole = big.gs_count * 16
    path = tmp_path / "big.gsb"
    with open(path, "wb") as f:
        f.write(data[:split])
        f.seek(split + hole)
        f.write(data[split:])
    if path.stat().st_blocks * 512 > 1 << 24:
        pytest.skip("the temporary folder does not keep sparse files")
    hdr = load_grid(path, read_data=False, keep_orig=0)
    area = v.gri_rec_next_get(v.gri_hdr_first_parent_get(hdr))
    assert v.gri_rec_offset_get(area) > 2**31
    pts = [(8.0, 41.0), (7.3, 40.8), (6.0, 42.0)]
    count, out = transform(hdr, pts)
    assert count == 3
    np.testing.assert_allclose(out, [expected_forward(*pt) for pt in pts], rtol=0, atol=1e-13)


# ------------------------------------------------------------- block cache


def random_points(hdr, n, seed):
    rng = np.random.default_rng(seed)
    w, e = v.gri_hdr_lon_min_get(hdr), v.gri_hdr_lon_max_get(hdr)
    s, nn = v.gri_hdr_lat_min_get(hdr), v.gri_hdr_lat_max_get(hdr)
    return np.column_stack([rng.uniform(w - 0.1, e + 0.1, n), rng.uniform(s - 0.1, nn + 0.1, n)])


# Bounds in MB: reads straight from the file, one block, a few blocks (so
# that blocks are replaced all the time), the default.
@pytest.mark.parametrize("bound", ["0", "0.015625", "0.05", None])
@pytest.mark.real_grids
def test_cache_bounds_give_the_in_memory_results(monkeypatch, grids_dir, load_grid, bound):
    paths = [grids_dir / name for name in ("rdtrans2018.gsb", "SK83-98.GSB")]
    if bound is None:
        monkeypatch.delenv(CACHE_VARIABLE, raising=False)
    else:
        monkeypatch.setenv(CACHE_VARIABLE, bound)
    for path in paths:
        mem, lazy = load_grid(path, keep_orig=0), load_grid(path, read_data=False, keep_orig=0)
        pts = random_points(mem, 4000, seed=3)
        for direction in (v.GRI_CVT_FORWARD, v.GRI_CVT_INVERSE):
            want = transform(mem, pts, direction)
            got = transform(lazy, pts, direction)
            assert got[0] == want[0]
            assert got[1].tobytes() == want[1].tobytes()


# 41 x 41 nodes at 90" (27 KB of nodes) north of AREA: after AREA's data
# and a subfile header without pads, its nodes lie 12 bytes off the 16-byte
# records, and some straddle the boundary between two blocks.
WIDE = dict(s_lat=153000, n_lat=156600, e_long=-36000, w_long=-32400, lat_inc=90, long_inc=90)


@pytest.mark.parametrize("order,pads", [("<", False), (">", False), (">", True)])
@pytest.mark.parametrize("bound", ["0.015625", None])
def test_nodes_across_block_boundaries(monkeypatch, tmp_path, load_grid, order, pads, bound):
    if bound is None:
        monkeypatch.delenv(CACHE_VARIABLE, raising=False)
    else:
        monkeypatch.setenv(CACHE_VARIABLE, bound)
    grid = Grid([make_sub("AREA", "NONE", AREA), make_sub("WIDE", "NONE", WIDE)])
    path = write(tmp_path / "wide.gsb", grid, order=order, pads=pads)
    mem, lazy = load_grid(path, keep_orig=0), load_grid(path, read_data=False, keep_orig=0)
    # every node of WIDE and the middle of every cell
    steps = np.arange(0, 81) * (90 / 3600 / 2)
    lon, lat = np.meshgrid(9.0 + steps, 42.5 + steps)
    pts = np.column_stack([lon.ravel(), lat.ravel()])
    for direction in (v.GRI_CVT_FORWARD, v.GRI_CVT_INVERSE):
        want, got = transform(mem, pts, direction), transform(lazy, pts, direction)
        assert got[0] == want[0] == len(pts)
        assert got[1].tobytes() == want[1].tobytes()


@pytest.mark.parametrize("bound", ["abc", "-1", "1e99", ""])
def test_unusable_cache_bound_keeps_the_default(monkeypatch, tmp_path, load_grid, bound):
    monkeypatch.setenv(CACHE_VARIABLE, bound)
    path = write(tmp_path / "g.gsb", area_grid())
    hdr = load_grid(path, read_data=False, keep_orig=0)
    count, out = transform(hdr, [(8.0, 41.0)])
    assert count == 1
    np.testing.assert_allclose(out[0], expected_forward(8.0, 41.0), rtol=0, atol=1e-13)


def test_file_replaced_after_loading_is_still_the_one_read(tmp_path, load_grid):
    # The handle reads the file it loaded, whatever is later put in its place.
    path = write(tmp_path / "g.gsb", area_grid())
    hdr = load_grid(path, read_data=False, keep_orig=0)
    other = write(tmp_path / "other.gsb", area_grid(), order=">")
    os.replace(other, path)
    pts = [(8.0, 41.0), (7.3, 40.8), (9.99, 41.7)]
    count, out = transform(hdr, pts)
    assert count == 3
    np.testing.assert_allclose(out, [expected_forward(*pt) for pt in pts], rtol=0, atol=1e-13)


@pytest.mark.parametrize("bound", ["0", None])
def test_file_cut_after_its_blocks_were_read(monkeypatch, tmp_path, load_grid, bound):
    # Blocks held before the cut keep their values; without a cache every
    # node past the new end reads as zero.
    if bound is None:
        monkeypatch.delenv(CACHE_VARIABLE, raising=False)
    else:
        monkeypatch.setenv(CACHE_VARIABLE, bound)
    path = write(tmp_path / "cut.gsb", area_grid())
    hdr = load_grid(path, read_data=False, keep_orig=0)
    pts = [(7.3, 41.3), (8.25, 41.25), (9.9, 40.1)]
    count, before = transform(hdr, pts)
    assert count == 3
    os.truncate(path, 176 + 176 + 30 * 16 + 4)
    count, after = transform(hdr, pts)
    assert count == 3
    if bound is None:
        assert after.tobytes() == before.tobytes()
    else:
        for got, pt in zip(after, pts):
            np.testing.assert_allclose(
                got, forward_from_nodes(*pt, cut_node_values(30)), rtol=0, atol=1e-13
            )
    os.truncate(path, 0)
    count, emptied = transform(hdr, pts)
    assert count == 3 and np.all(np.isfinite(emptied))
