"""Shifts read on demand from the open file: threads and large files."""
import ctypes
import threading

import numpy as np
import pytest

import _vortiga as v
import vortiga_ptr as p
from support.ntv2_fixture import Grid, SubGrid, layout, to_bytes
from test_transform import AREA, area_grid, expected_forward, make_sub, transform, write


def native():
    """The library's exported functions through ctypes, which releases the
    interpreter lock during each call, so that threads really run at once."""
    lib = ctypes.CDLL(v.__file__)
    lib.gri_load_file.restype = ctypes.c_void_p
    lib.gri_load_file.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                  ctypes.POINTER(ctypes.c_int)]
    lib.gri_delete.argtypes = [ctypes.c_void_p]
    for fn in (lib.gri_forward, lib.gri_inverse):
        fn.restype = ctypes.c_int
        fn.argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_int,
                       np.ctypeslib.ndpointer(np.float64, flags="C_CONTIGUOUS,WRITEABLE")]
    return lib


def test_two_threads_transform_through_one_handle_without_data(tmp_path, load_grid):
    path = write(tmp_path / "g.gsb", area_grid(with_fine=True), order=">")
    lib = native()
    rc = ctypes.c_int(-1)
    hdr = lib.gri_load_file(str(path).encode(), 0, 0, None, ctypes.byref(rc))
    assert hdr and rc.value == 0
    rng = np.random.default_rng(11)
    jobs = [np.column_stack([rng.uniform(6, 10, 20000), rng.uniform(40, 42, 20000)])
            for _ in range(2)]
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
    big = SubGrid("BIG", "NONE", s_lat=0, n_lat=9999, e_long=0, w_long=13999, lat_inc=1,
                  long_inc=1)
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
    assert v.gri_rec_offset_get(area) > 2 ** 31
    pts = [(8.0, 41.0), (7.3, 40.8), (6.0, 42.0)]
    count, out = transform(hdr, pts)
    assert count == 3
    np.testing.assert_allclose(out, [expected_forward(*pt) for pt in pts], rtol=0,
                               atol=1e-13)
