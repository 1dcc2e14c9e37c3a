"""Loading grids in tests and reading the handles: records, header copies and node
arrays (as NumPy views of the native memory, valid until gri_delete)."""

import ctypes

import numpy as np

import _vortiga as v
import vortiga_ptr as p

REC_FIELDS = [
    "record_name",
    "parent_name",
    "active",
    "num_subs",
    "rec_num",
    "num",
    "nrows",
    "ncols",
    "lat_min",
    "lat_max",
    "lat_inc",
    "lon_min",
    "lon_max",
    "lon_inc",
    "offset",
    "sskip",
    "nskip",
    "wskip",
    "eskip",
]
SF_FIELDS = [
    "s_sub_name",
    "s_parent",
    "d_s_lat",
    "d_n_lat",
    "d_e_lon",
    "d_w_lon",
    "d_lat_inc",
    "d_lon_inc",
    "i_gs_count",
]


class GridLoader:
    """Loads grid files and deletes every handle it returned when closed (the
    `load_grid` fixture closes it after the test, passed or failed).

    `loader(path, ...)` returns a handle and fails the test if the file does not
    load; `loader.attempt(path, ...)` returns (handle or None, code). `extent` is
    None, (wlon, slat, elon, nlat) or a gri_extent. `release(hdr)` deletes a handle
    at once (loops over many files keep memory flat).
    """

    def __init__(self):
        self.handles = []

    def attempt(self, path, keep_orig=1, read_data=1, extent=None):
        rc = p.new_intp()
        e = make_extent(*extent) if isinstance(extent, tuple) else None
        try:
            hdr = v.gri_load_file(str(path), keep_orig, read_data, extent if e is None else e, rc)
            if hdr is not None:
                self.handles.append(hdr)
            return hdr, p.intp_value(rc)
        finally:
            p.delete_intp(rc)
            if e is not None:
                v.delete_gri_extent(e)

    def __call__(self, path, keep_orig=1, read_data=1, extent=None):
        hdr, rc = self.attempt(path, keep_orig, read_data, extent)
        assert hdr is not None, f"{path}: load failed with code {rc}"
        return hdr

    def release(self, hdr):
        self.handles.remove(hdr)
        v.gri_delete(hdr)

    def close(self):
        while self.handles:
            v.gri_delete(self.handles.pop())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def make_extent(wlon, slat, elon, nlat):
    e = v.new_gri_extent()
    for name, value in zip(("wlon", "slat", "elon", "nlat"), (wlon, slat, elon, nlat)):
        getattr(v, f"gri_extent_{name}_set")(e, value)
    return e


def rec(hdr, i):
    return p.rec_at(v.gri_hdr_recs_get(hdr), i)


def recs(hdr):
    return [rec(hdr, i) for i in range(v.gri_hdr_num_recs_get(hdr))]


def fields(r, names=REC_FIELDS):
    return {n: getattr(v, f"gri_rec_{n}_get")(r) for n in names}


def subfile(hdr, i):
    sf = p.subfile_at(v.gri_hdr_subfiles_get(hdr), i)
    return {n: getattr(v, f"gri_file_sf_{n}_get")(sf) for n in SF_FIELDS}


def nodes(r, which="shifts"):
    """The record's shifts (or accurs) as an (num, 2) float32 array, or None."""
    ptr = getattr(v, f"gri_rec_{which}_get")(r)
    if ptr is None:
        return None
    num = v.gri_rec_num_get(r)
    buf = (ctypes.c_float * (2 * num)).from_address(int(ptr))
    return np.ctypeslib.as_array(buf).reshape(num, 2)


def rec_num(r):
    return None if r is None else v.gri_rec_rec_num_get(r)


def tree(hdr):
    """{rec_num: (parent rec_num, [child rec_nums via sub/next])} of the linked
    records, and the top-level chain from first_parent."""
    out, top = {}, []
    r = v.gri_hdr_first_parent_get(hdr)
    while r is not None:
        top.append(rec_num(r))
        r = v.gri_rec_next_get(r)
    for r in recs(hdr):
        if not v.gri_rec_active_get(r):
            continue
        kids, c = [], v.gri_rec_sub_get(r)
        while c is not None:
            kids.append(rec_num(c))
            c = v.gri_rec_next_get(c)
        out[rec_num(r)] = (rec_num(v.gri_rec_parent_get(r)), kids)
    return out, top
