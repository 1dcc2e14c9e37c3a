"""Loading NTv2 binary files: byte order, pads, headers, the sub-grid tree,
the data and the handle's lifecycle."""

import sys

import numpy as np
import pytest

import _vortiga as v
import vortiga_ptr as p
from support.grid_access import fields, nodes, rec, recs, subfile, tree
from support.ntv2_fixture import (
    END_RECORD,
    Grid,
    SubGrid,
    layout,
    parse,
    sample_grid,
    to_bytes,
    write,
)

NATIVE = "<" if sys.byteorder == "little" else ">"
FOREIGN = ">" if NATIVE == "<" else "<"

REAL_FIXED = {
    "ntf_r93.gsb": 0,
    "rdtrans2018.gsb": 128,
    "100800401.gsb": 128,
    "BC_27_05.GSB": 64,
    "SK83-98.GSB": 64,
    "AT_GIS_GRID.gsb": 32,
}


def name8(b):
    return b.decode("latin-1")


# ------------------------------------------------------------ real files


@pytest.mark.real_grids
def test_real_files_load_with_their_tree_and_data(real_grid_file, load_grid):
    path = real_grid_file
    ref = parse(path.read_bytes())
    hdr = load_grid(path)
    assert v.gri_hdr_fixed_get(hdr) == REAL_FIXED[path.name]
    assert v.gri_hdr_fp_get(hdr) is None  # closed once data are read
    assert (v.gri_hdr_pads_present_get(hdr), v.gri_hdr_swap_data_get(hdr)) == (1, 0)
    subs = ref["subfiles"]
    assert v.gri_hdr_num_recs_get(hdr) == len(subs)
    # parents by PARENT names without regard to case, lowest index first
    names = [s["name"].upper() for s in subs]
    expect_parent = [
        None if s["parent"].upper() == b"NONE    " else names.index(s["parent"].upper())
        for s in subs
    ]
    links, top = tree(hdr)
    assert [links[i][0] for i in range(len(subs))] == expect_parent
    assert top == [i for i, pa in enumerate(expect_parent) if pa is None]
    assert v.gri_hdr_num_parents_get(hdr) == len(top)
    for i, r in enumerate(recs(hdr)):
        kids = [j for j, pa in enumerate(expect_parent) if pa == i]
        assert links[i][1] == kids and v.gri_rec_num_subs_get(r) == len(kids)
        f = fields(r)
        assert f["record_name"] == name8(subs[i]["name"])
        assert f["num"] == subs[i]["gs_count"] == f["nrows"] * f["ncols"]
        assert f["lat_min"] == subs[i]["s_lat"] / 3600
        assert f["lon_max"] == -subs[i]["e_long"] / 3600
        data = np.array(subs[i]["records"], dtype=np.float32)
        assert np.array_equal(nodes(r), data[:, [1, 0]])
        assert np.array_equal(nodes(r, "accurs"), data[:, [3, 2]])
        assert subfile(hdr, i)["s_sub_name"] == f["record_name"]


@pytest.mark.real_grids
def test_real_file_opposite_order_and_no_pads_load_the_same(grids_dir, tmp_path, load_grid):
    # rewrite rdtrans2018 (a parent and a child) through the fixture writer
    ref = parse((grids_dir / "rdtrans2018.gsb").read_bytes())
    ov = ref["overview"]
    subs = [
        SubGrid(
            s["name"],
            s["parent"],
            s["s_lat"],
            s["n_lat"],
            s["e_long"],
            s["w_long"],
            s["lat_inc"],
            s["long_inc"],
            s["created"],
            s["updated"],
            data=s["records"],
        )
        for s in ref["subfiles"]
    ]
    grid = Grid(
        subs,
        ov["gs_type"],
        ov["version"],
        ov["system_f"],
        ov["system_t"],
        ov["major_f"],
        ov["minor_f"],
        ov["major_t"],
        ov["minor_t"],
        end=ref["end"],
    )
    assert to_bytes(grid) == (grids_dir / "rdtrans2018.gsb").read_bytes()
    results = []
    for order, pads in [("<", True), (">", True), ("<", False), (">", False)]:
        path = write(tmp_path / f"rd{order == '>'}{pads}.gsb", grid, order, pads)
        hdr = load_grid(path)
        assert v.gri_hdr_swap_data_get(hdr) == (order != NATIVE)
        assert v.gri_hdr_pads_present_get(hdr) == pads
        results.append(
            [
                (
                    dict(fields(r), offset=0),
                    nodes(r).tobytes(),
                    nodes(r, "accurs").tobytes(),
                    subfile(hdr, i),
                )
                for i, r in enumerate(recs(hdr))
            ]
        )
    assert len(results[0]) == 2
    assert all(other == results[0] for other in results[1:])


# ------------------------------------------------------------ fixture files


def test_byte_orders_and_pads_give_identical_records(tmp_path, load_grid):
    results = []
    for order in (NATIVE, FOREIGN):
        for pads in (True, False):
            path = write(tmp_path / f"g{order == '>'}{pads}.gsb", sample_grid(), order, pads)
            hdr = load_grid(path)
            assert v.gri_hdr_swap_data_get(hdr) == (order == FOREIGN)
            assert v.gri_hdr_pads_present_get(hdr) == pads
            assert v.gri_hdr_fixed_get(hdr) == 0
            ov = v.gri_hdr_overview_get(hdr)
            assert (v.gri_file_ov_i_num_file_get(ov), v.gri_file_ov_p_num_file_get(ov)) == (4, 0)
            assert v.gri_file_ov_d_major_t_get(ov) == 6378137.0
            assert subfile(hdr, 3)["d_w_lon"] == 36000.0
            results.append(
                [
                    (dict(fields(r), offset=0), nodes(r).tobytes(), nodes(r, "accurs").tobytes())
                    for r in recs(hdr)
                ]
            )
            offsets = [v.gri_rec_offset_get(r) for r in recs(hdr)]
            assert offsets == [s["data"] for s in layout(sample_grid(), pads)["subfiles"]]
    assert all(r == results[0] for r in results)


def test_record_values_and_node_order(tmp_path, load_grid):
    data = [(0.5, -1.25, 0.125, 0.25)] + [(k, -k, 0, 0) for k in range(1, 6 * 5)]
    sub = SubGrid("ZONE1", "NONE", 144000, 162000, -72000, -21600, 3600, 12600, data=data)
    g = Grid([sub], gs_type="SECONDS ")
    hdr = load_grid(write(tmp_path / "a.gsb", g))
    r = rec(hdr, 0)
    f = fields(r)
    assert (f["lat_min"], f["lat_max"], f["lon_min"], f["lon_max"]) == (40, 45, 6, 20)
    assert (f["nrows"], f["ncols"], f["num"]) == (6, 5, 30)
    assert f["lat_inc"] == 1.0 and f["lon_inc"] == 3.5
    assert (v.gri_hdr_hdr_conv_get(hdr), v.gri_hdr_dat_conv_get(hdr)) == (1 / 3600, 1.0)
    assert tuple(nodes(r)[0]) == (-1.25, 0.5)
    assert tuple(nodes(r, "accurs")[0]) == (0.25, 0.125)
    assert tuple(nodes(r)[10]) == (-10.0, 10.0)  # row 2, column 0 with 5 columns
    assert (v.gri_hdr_lat_min_get(hdr), v.gri_hdr_lon_max_get(hdr)) == (40, 20)


@pytest.mark.parametrize(
    "gs_type,hdr_conv,dat_conv,fixed",
    [
        ("MINUTES ", 1 / 60, 60.0, 0),
        ("DEGREES ", 1.0, 3600.0, 0),
        ("seconds ", 1 / 3600, 1.0, 2),
    ],
)
def test_units(tmp_path, gs_type, hdr_conv, dat_conv, fixed, load_grid):
    hdr = load_grid(write(tmp_path / "u.gsb", sample_grid(gs_type=gs_type)))
    assert (v.gri_hdr_hdr_conv_get(hdr), v.gri_hdr_dat_conv_get(hdr)) == (hdr_conv, dat_conv)
    assert v.gri_hdr_gs_type_get(hdr) == gs_type.upper()
    assert v.gri_hdr_fixed_get(hdr) == fixed
    assert v.gri_file_ov_s_gs_type_get(v.gri_hdr_overview_get(hdr)) == gs_type  # as read


@pytest.mark.parametrize("gs_type", ["RADIANS ", "SECOND  ", "SEC2NDS ", "\0SECONDS", "        "])
def test_unknown_units(tmp_path, gs_type, load_grid):
    assert load_grid.attempt(write(tmp_path / "u.gsb", sample_grid(gs_type=gs_type))) == (None, 304)


@pytest.mark.parametrize(
    "end,fixed",
    [
        (END_RECORD, 0),
        (None, 32),
        (b"END     ", 32),
        (b"END     " + b" " * 8, 128),
        (b"end     " + bytes(8), 64),
        (b"END |).u" + bytes(8), 64),
        (b"ENDX    " + b"\1" * 8, 192),
    ],
)
def test_end_record(tmp_path, end, fixed, load_grid):
    for read_data in (1, 0):
        hdr = load_grid(write(tmp_path / "e.gsb", sample_grid(end=end)), 1, read_data)
        assert v.gri_hdr_fixed_get(hdr) == fixed
        if read_data:
            assert nodes(rec(hdr, 3))[-1][1] == pytest.approx(3 + 5 * 0.25 + 5 * 0.001)


def grid_of(*pairs):
    """Sub-grids named and parented as given, all the same small area."""
    return Grid([SubGrid(name, parent) for name, parent in pairs])


@pytest.mark.parametrize(
    "pairs,rc",
    [
        ([("A", "A")], 307),
        ([("TOP", "NONE"), ("A", "B"), ("B", "A")], 310),
        ([("TOP", "NONE"), ("A", "B"), ("B", "C"), ("C", "A")], 310),
        ([("A", "B"), ("B", "A")], 309),
        ([("A", "TOP")], 308),
        ([("TOP", "NONE"), ("A", "top2")], 308),
    ],
)
def test_tree_errors(tmp_path, pairs, rc, load_grid):
    hdr, code = load_grid.attempt(write(tmp_path / "t.gsb", grid_of(*pairs)))
    assert hdr is None and code == rc


def test_tree_links_case_blind_and_lowest_index(tmp_path, load_grid):
    g = grid_of(
        ("ZONE1", "NONE"),
        ("kid", "zone1"),
        ("Zone1", "none"),
        ("grand", "KID"),
        ("kid2", "ZONE1"),
        ("TWO", "NONE"),
    )
    hdr = load_grid(write(tmp_path / "t.gsb", g))
    links, top = tree(hdr)
    assert top == [0, 2, 5] and v.gri_hdr_num_parents_get(hdr) == 3
    assert links == {
        0: (None, [1, 4]),
        1: (0, [3]),
        2: (None, []),
        3: (1, []),
        4: (0, []),
        5: (None, []),
    }
    assert [v.gri_rec_num_subs_get(r) for r in recs(hdr)] == [2, 1, 0, 0, 0, 0]


@pytest.mark.parametrize("keep", [1, 0])
def test_blank_names_are_repaired(tmp_path, keep, load_grid):
    g = grid_of(("TOP", "NONE"), ("KID", ""))
    hdr = load_grid(write(tmp_path / "b.gsb", g), keep)
    assert v.gri_hdr_fixed_get(hdr) == 8
    assert tree(hdr) == ({0: (None, []), 1: (None, [])}, [0, 1])
    assert v.gri_rec_parent_name_get(rec(hdr, 1)) == "NONE    "
    if keep:
        assert subfile(hdr, 1)["s_parent"] == "NONE    "
    # a blank name can still be a parent, also of a blank PARENT
    g = grid_of(("TOP", "NONE"), ("", "TOP"), ("KID", ""))
    hdr = load_grid(write(tmp_path / "b.gsb", g), keep)
    assert v.gri_hdr_fixed_get(hdr) == 16
    assert tree(hdr) == ({0: (None, [1]), 1: (0, [2]), 2: (1, [])}, [0])
    # both blank: the record names itself
    blank_top = write(tmp_path / "b.gsb", grid_of(("TOP", "NONE"), ("", "")))
    assert load_grid.attempt(blank_top, keep) == (None, 307)


def test_name_cleaning(tmp_path, load_grid):
    g = grid_of(("AB\0CD", "NONE"), ("Grid-7", "ab"), ("x\x01", "Grid-7"))
    hdr = load_grid(write(tmp_path / "n.gsb", g))
    assert [v.gri_rec_record_name_get(r) for r in recs(hdr)] == ["AB      ", "Grid-7  ", "x       "]
    assert v.gri_hdr_fixed_get(hdr) == 1
    assert tree(hdr)[0][1] == (0, [2])


def test_keep_orig_and_read_data_flags(tmp_path, load_grid):
    path = write(tmp_path / "f.gsb", sample_grid())
    hdr = load_grid(path, 0, 1)
    assert v.gri_hdr_overview_get(hdr) is None and v.gri_hdr_subfiles_get(hdr) is None
    assert all(nodes(r, "accurs") is None and nodes(r) is not None for r in recs(hdr))
    assert v.gri_hdr_keep_orig_get(hdr) == 0 and v.gri_hdr_mutex_get(hdr) is not None
    hdr = load_grid(path, 1, 0)
    assert all(nodes(r) is None and nodes(r, "accurs") is None for r in recs(hdr))
    assert "ifstream" in repr(v.gri_hdr_fp_get(hdr))
    assert v.gri_hdr_subfiles_get(hdr) is not None


def test_paths_and_file_types(tmp_path, load_grid):
    raw = to_bytes(sample_grid())
    for name in ("A.GSB", "a.gsb"):
        (tmp_path / name).write_bytes(raw)
        hdr = load_grid(tmp_path / name)
        assert v.gri_hdr_file_type_get(hdr) == 1
        assert v.gri_hdr_path_get(hdr) == str(tmp_path / name)
    (tmp_path / "dir.gsb").mkdir()
    for name in ("grid", "grid.gsb2", "dir.gsb/grid"):
        assert load_grid.attempt(tmp_path / name) == (None, 315)
    assert load_grid.attempt("") == (None, 318)
    assert v.gri_load_file(None, 1, 1, None, None) is None
    assert load_grid.attempt(tmp_path / "missing.gsb") == (None, 321)
    assert load_grid.attempt(tmp_path / "dir.gsb")[0] is None
    long_path = "/" + "x" * 1100 + ".gsb"
    assert load_grid.attempt(long_path) == (None, 321)


def test_create_and_delete(tmp_path):
    path = write(tmp_path / "c.gsb", sample_grid())
    rc = p.new_intp()
    hdr = v.gri_create(str(path), 1, rc)
    assert p.intp_value(rc) == 0 and v.gri_hdr_mutex_get(hdr) is not None
    assert (v.gri_hdr_lat_min_get(hdr), v.gri_hdr_lat_max_get(hdr)) == (90, -90)
    assert (v.gri_hdr_lon_min_get(hdr), v.gri_hdr_lon_max_get(hdr)) == (360, -360)
    assert v.gri_hdr_recs_get(hdr) is None and v.gri_hdr_fp_get(hdr) is not None
    v.gri_delete(hdr)
    hdr = v.gri_create(str(path), 2, None)
    assert v.gri_hdr_mutex_get(hdr) is None and v.gri_hdr_file_type_get(hdr) == 2
    v.gri_delete(hdr)
    assert v.gri_create(str(tmp_path / "none.gsb"), 1, rc) is None and p.intp_value(rc) == 321
    assert v.gri_create("", 1, rc) is None and p.intp_value(rc) == 318
    v.gri_delete(None)
    p.delete_intp(rc)


def test_load_argument_errors():
    with pytest.raises(
        TypeError, match=r"^in method 'gri_load_file', argument 2 of type 'GRI_BOOL'$"
    ):
        v.gri_load_file("a.gsb", 1.0, 1, None, None)
    with pytest.raises(TypeError, match=r"argument 4 of type 'GRI_EXTENT \*'"):
        v.gri_load_file("a.gsb", 1, 1, 5, None)
    with pytest.raises(TypeError, match=r"^gri_load_file expected 5 arguments, got 4$"):
        v.gri_load_file("a.gsb", 1, 1, None)
