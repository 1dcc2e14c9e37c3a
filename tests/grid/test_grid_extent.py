"""Loading part of a grid: sub-grids outside an extent are dropped with their
descendants, the others trimmed to whole cells of their parent."""

import struct

import numpy as np
import pytest

import _vortiga as v
from support.grid_access import fields, nodes, rec, recs, subfile, tree
from support.ntv2_fixture import Grid, SubGrid, sample_grid, write

NEAR = 2.0**-50

# 40..45 N, 6..20 E at 5 minutes: 61 rows, 169 columns
ITALY = SubGrid("ITALY", "NONE", 144000, 162000, -72000, -21600, 300, 300)


def test_worked_example(tmp_path, load_grid):
    path = write(tmp_path / "w.gsb", Grid([ITALY]))
    whole = load_grid(path)
    full = nodes(rec(whole, 0)).reshape(61, 169, 2).copy()
    full_acc = nodes(rec(whole, 0), "accurs").reshape(61, 169, 2).copy()
    hdr = load_grid(path, extent=(7.01, 41.5, 19, 44.96))
    r = rec(hdr, 0)
    f = fields(r)
    assert (f["nrows"], f["ncols"], f["num"]) == (43, 145, 6235)
    assert (f["sskip"], f["nskip"], f["wskip"], f["eskip"]) == (48672, 0, 192, 192)
    assert (f["lat_min"], f["lat_max"], f["lon_min"], f["lon_max"]) == (41.5, 45, 7, 19)
    assert np.array_equal(nodes(r).reshape(43, 145, 2), full[18:, 12:157])
    assert np.array_equal(nodes(r, "accurs").reshape(43, 145, 2), full_acc[18:, 12:157])
    sf = subfile(hdr, 0)
    conv = v.gri_hdr_hdr_conv_get(hdr)
    assert sf["i_gs_count"] == 6235
    assert sf["d_s_lat"] * conv == 41.5 and -sf["d_e_lon"] * conv == 19
    assert sf["d_n_lat"] * conv == 45 and -sf["d_w_lon"] * conv == 7
    # the handle keeps the bounds of the whole file
    assert (v.gri_hdr_lon_min_get(hdr), v.gri_hdr_lon_max_get(hdr)) == (6, 20)
    assert v.gri_file_ov_i_num_file_get(v.gri_hdr_overview_get(hdr)) == 1


def test_sub_grid_cut_in_whole_parent_cells(tmp_path, load_grid):
    child = SubGrid("FINE", "ITALY", 147600, 151200, -36000, -28800, 60, 60)  # 41..42 N, 8..10 E
    path = write(tmp_path / "s.gsb", Grid([ITALY, child]))
    whole = load_grid(path)
    full = nodes(rec(whole, 1)).reshape(61, 121, 2).copy()
    hdr = load_grid(path, extent=(8.25, 41.0, 9.5, 41.9))
    f = fields(rec(hdr, 1))
    # west 5 x floor(0.25 / (1/12)) = 15 columns, east 5 x 6, north 5 x floor(1.2)
    assert (f["wskip"], f["eskip"], f["sskip"], f["nskip"]) == (15 * 16, 30 * 16, 0, 5 * 121 * 16)
    assert (f["ncols"], f["nrows"], f["lon_min"], f["lon_max"]) == (76, 56, 8.25, 9.5)
    assert np.array_equal(nodes(rec(hdr, 1)).reshape(56, 76, 2), full[:56, 30:106])
    p = fields(rec(hdr, 0))
    assert (p["nrows"], p["ncols"]) == (61 - 12 - 37, 169 - 27 - 126)


@pytest.mark.parametrize(
    "ext",
    [
        (-10, 30, 20, 45),
        (-180, -90, 180, 90),
        (-10 - 1e-9, 30 - 1e-9, 20, 45),
        (-10 + NEAR * 5, 30, 20 - NEAR * 20, 45),  # nearly equal edges count as equal
        (7, 41, 7, 43),  # zero width: the whole file
        (7, 41, 8, 41 + 1e-16 * 41),  # height nearly zero
    ],
)
def test_extents_that_keep_the_whole_file(tmp_path, ext, load_grid):
    path = write(tmp_path / "a.gsb", sample_grid())
    whole = load_grid(path)
    before = [(fields(r), nodes(r).tobytes()) for r in recs(whole)]
    before_tree = tree(whole)
    hdr = load_grid(path, extent=ext)
    assert [(fields(r), nodes(r).tobytes()) for r in recs(hdr)] == before
    assert tree(hdr) == before_tree


@pytest.mark.parametrize(
    "ext",
    [
        (100, 10, 110, 20),
        (20, 40, 30, 45),  # touches the east edge of AREA1 only
        (20 + NEAR * 10, 44, 30, 50),
        (-20, 35, 6, 40),  # touches AREA1 at a corner, AREA2 north edge
    ],
)
def test_extent_outside_every_record_fails(tmp_path, ext, load_grid):
    assert load_grid.attempt(write(tmp_path / "o.gsb", sample_grid()), extent=ext) == (None, 313)


def test_selection_relinks_the_active_records(tmp_path, load_grid):
    # ODD lies outside its parent AREA2; dropping AREA2 drops it as well
    g = sample_grid()
    g.subgrids.append(SubGrid("ODD", "AREA2", 144720, 146880, -32400, -28800, 360, 360))
    path = write(tmp_path / "r.gsb", g)
    hdr = load_grid(path, 1, 0, (8.2, 40.2, 8.8, 40.8))
    active = [v.gri_rec_active_get(r) for r in recs(hdr)]
    assert active == [1, 0, 0, 0, 0]
    assert tree(hdr) == ({0: (None, [])}, [0])
    assert v.gri_hdr_num_parents_get(hdr) == 1
    assert v.gri_rec_num_subs_get(rec(hdr, 0)) == 0
    assert v.gri_hdr_num_recs_get(hdr) == 5
    assert v.gri_file_ov_i_num_file_get(v.gri_hdr_overview_get(hdr)) == 1
    hdr = load_grid(path, 1, 1, (8.6, 41.1, 8.8, 41.3))
    assert [v.gri_rec_active_get(r) for r in recs(hdr)] == [1, 1, 1, 0, 0]
    assert tree(hdr) == ({0: (None, [1]), 1: (0, [2]), 2: (1, [])}, [0])
    assert v.gri_file_ov_i_num_file_get(v.gri_hdr_overview_get(hdr)) == 3
    assert [nodes(r) is None for r in recs(hdr)] == [False, False, False, True, True]
    # 41.1 lies less than one cell of SUB1A (10') inside: no southern cut;
    # 8.8 lies 1.2 cells inside: one cell, 3 columns of 200"
    kid = fields(rec(hdr, 2))
    assert (kid["lon_max"], kid["lat_min"]) == (9 - 3 / 18, 41)


def test_record_with_other_node_count_is_kept_whole(tmp_path, load_grid):
    # rows x columns say 11 x 29, GS_COUNT and the data say 300
    odd = SubGrid("AREA1", "NONE", 144000, 162000, -72000, -21600, 1800, 1800, nodes=300)
    path = write(tmp_path / "k.gsb", Grid([odd]))
    hdr = load_grid(path, extent=(8, 41, 12, 43))
    f = fields(rec(hdr, 0))
    assert (f["num"], f["nrows"], f["ncols"], f["sskip"], f["wskip"]) == (300, 11, 29, 0, 0)
    assert len(nodes(rec(hdr, 0))) == 300


def addressed(raw, order, r):
    """The shifts of a trimmed record read from the file bytes at the node
    addresses offset + sskip + row x C x 16 + eskip + col x 16."""
    f = fields(r)
    c = f["ncols"] + (f["wskip"] + f["eskip"]) // 16
    out = []
    for row in range(f["nrows"]):
        for col in range(f["ncols"]):
            pos = f["offset"] + f["sskip"] + row * c * 16 + f["eskip"] + col * 16
            lat, lon = struct.unpack_from(order + "2f", raw, pos)
            out.append((lon, lat))
    return np.array(out, dtype=np.float32)


@pytest.mark.real_grids
def test_real_file_cut(grids_dir, load_grid):
    path = grids_dir / "SK83-98.GSB"
    raw = path.read_bytes()
    ext = (-106.9, 50.2, -104.1, 52.3)
    whole = load_grid(path)
    full = [(fields(r), nodes(r).copy()) for r in recs(whole)]
    parents = [
        v.gri_rec_rec_num_get(v.gri_rec_parent_get(r)) if v.gri_rec_parent_get(r) else None
        for r in recs(whole)
    ]

    def overlaps(f):
        return (
            ext[0] < f["lon_max"]
            and ext[1] < f["lat_max"]
            and ext[2] > f["lon_min"]
            and ext[3] > f["lat_min"]
        )

    def kept(i):
        return overlaps(full[i][0]) and (parents[i] is None or kept(parents[i]))

    expected = [kept(i) for i in range(len(full))]
    assert 2 < sum(expected) < len(full)
    for read_data in (1, 0):
        hdr = load_grid(path, 1, read_data, ext)
        assert [bool(v.gri_rec_active_get(r)) for r in recs(hdr)] == expected
        trimmed = 0
        for i, r in enumerate(recs(hdr)):
            if not expected[i]:
                continue
            f, (g, data) = fields(r), full[i]
            c = f["ncols"] + (f["wskip"] + f["eskip"]) // 16
            south, east = f["sskip"] // (16 * c), f["eskip"] // 16
            assert c == g["ncols"] and f["nrows"] + south + f["nskip"] // (16 * c) == g["nrows"]
            trimmed += f["num"] != g["num"]
            want = data.reshape(g["nrows"], g["ncols"], 2)[
                south : south + f["nrows"], east : east + f["ncols"]
            ]
            assert np.array_equal(addressed(raw, "<", r), want.reshape(-1, 2))
            if read_data:
                assert np.array_equal(nodes(r), want.reshape(-1, 2))
                assert f["lat_min"] <= max(ext[1], g["lat_min"])
                assert f["lon_max"] >= min(ext[2], g["lon_max"])
        assert trimmed >= 2
