"""Writing grids back: binary in any byte order, ASCII, and the failures."""

import os
import sys

import pytest

import _vortiga as v
import vortiga_ptr as p
from support.ntv2_fixture import Grid, SubGrid, parse, sample_grid, to_bytes, write

NATIVE = "<" if sys.byteorder == "little" else ">"
OTHER = ">" if NATIVE == "<" else "<"


def dump(h, tmp_path):
    out = tmp_path / "dump.txt"
    fp = p.fopen_file(str(out), "w")
    v.gri_dump(h, fp, v.GRI_DUMP_HDRS_BOTH | v.GRI_DUMP_DATA_ACC)
    p.fclose_file(fp)
    return out.read_text().split("\n", 1)[1]


def rewrite(load_grid, src, dst, endian=v.GRI_ENDIAN_INP_FILE, **load_args):
    h = load_grid(src, **load_args)
    rc = v.gri_write_file(h, str(dst), endian)
    load_grid.release(h)
    return rc


def same_content(a, b):
    """Two parsed files hold the same headers and node values."""
    assert a["overview"] == b["overview"]
    assert a["subfiles"] == b["subfiles"]


@pytest.fixture
def sample(tmp_path):
    return write(tmp_path / "in.gsb", sample_grid())


# ---------------------------------------------------------------- failures


def test_refusals(tmp_path, sample, load_grid):
    out = tmp_path / "out.gsb"
    for load_args, code in [
        ({"keep_orig": 0}, v.GRI_ERR_ORIG_DATA_NOT_KEPT),
        ({"read_data": 0}, v.GRI_ERR_DATA_NOT_READ),
    ]:
        assert rewrite(load_grid, sample, out, **load_args) == code
    h = load_grid(sample)
    for path, code in [
        (None, v.GRI_ERR_NULL_PATH),
        ("", v.GRI_ERR_NULL_PATH),
        (str(tmp_path / "out.txt"), v.GRI_ERR_UNKNOWN_FILE_TYPE),
        (str(tmp_path / "out"), v.GRI_ERR_UNKNOWN_FILE_TYPE),
        (str(tmp_path / "no" / "out.gsb"), v.GRI_ERR_CANNOT_OPEN_FILE),
        (str(tmp_path / "no" / "out.gsa"), v.GRI_ERR_CANNOT_OPEN_FILE),
    ]:
        assert v.gri_write_file(h, path, v.GRI_ENDIAN_NATIVE) == code
    assert os.listdir(tmp_path) == ["in.gsb"]

    assert v.gri_write_file(None, str(out), 0) == v.GRI_ERR_NULL_HDR
    empty = v.new_gri_hdr()
    assert v.gri_write_file(empty, str(out), 0) == v.GRI_ERR_HDRS_NOT_READ
    v.delete_gri_hdr(empty)
    assert not out.exists()


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
@pytest.mark.parametrize("name", ["full.gsb", "full.gsa"])
def test_write_error_is_reported(tmp_path, sample, name, load_grid):
    link = tmp_path / name
    link.symlink_to("/dev/full")
    assert rewrite(load_grid, sample, link) == v.GRI_ERR_IOERR


# ---------------------------------------------------------------- binary form


@pytest.mark.parametrize("order", ["<", ">"])
@pytest.mark.parametrize(
    "endian,expected",
    [
        (v.GRI_ENDIAN_BIG, ">"),
        (v.GRI_ENDIAN_LITTLE, "<"),
        (v.GRI_ENDIAN_NATIVE, NATIVE),
        (v.GRI_ENDIAN_INP_FILE, None),
        (99, None),
    ],
)
def test_byte_order(tmp_path, order, endian, expected, load_grid):
    src = write(tmp_path / "in.gsb", sample_grid(), order=order)
    out = tmp_path / "out.gsb"
    assert rewrite(load_grid, src, out, endian) == 0
    data = out.read_bytes()
    expected = expected or order
    assert data[8:12] == (b"\0\0\0\x0b" if expected == ">" else b"\x0b\0\0\0")
    assert data == to_bytes(sample_grid(), order=expected)
    h = load_grid(out)
    assert v.gri_hdr_swap_data_get(h) == (expected != NATIVE)


@pytest.mark.parametrize("order", ["<", ">"])
def test_unpadded_input_is_written_padded(tmp_path, order, load_grid):
    src = write(tmp_path / "in.gsb", sample_grid(), order=order, pads=False)
    out = tmp_path / "out.gsb"
    assert rewrite(load_grid, src, out) == 0
    assert out.read_bytes() == to_bytes(sample_grid(), order=order, pads=True)


def test_children_follow_their_parent_and_keywords_are_repaired(tmp_path, load_grid):
    g = sample_grid(keywords={"gs_type": "gs_type"})
    g.subgrids = [g.subgrids[2], g.subgrids[3], g.subgrids[1], g.subgrids[0]]
    src = write(tmp_path / "in.gsb", g)
    out = tmp_path / "out.gsb"
    assert rewrite(load_grid, src, out) == 0
    written = parse(out.read_bytes())
    assert [s["name"] for s in written["subfiles"]] == [
        b"AREA2   ",
        b"AREA1   ",
        b"SUB1A   ",
        b"SUB1AA  ",
    ]
    assert written["overview"]["keywords"]["gs_type"] == b"GS_TYPE "
    original = parse(src.read_bytes())
    by_name = {s["name"]: s for s in original["subfiles"]}
    for s in written["subfiles"]:
        assert s["records"] == by_name[s["name"]]["records"]


@pytest.mark.real_grids
def test_real_file_reproduced_byte_for_byte(tmp_path, grids_dir, load_grid):
    src = grids_dir / "ntf_r93.gsb"
    out = tmp_path / "out.gsb"
    assert rewrite(load_grid, src, out) == 0
    assert out.read_bytes() == src.read_bytes()

    big = tmp_path / "big.gsb"
    assert rewrite(load_grid, src, big, v.GRI_ENDIAN_BIG) == 0
    assert big.read_bytes()[8:12] == b"\0\0\0\x0b"
    same_content(parse(big.read_bytes()), parse(src.read_bytes()))
    a, b = load_grid(src), load_grid(big)
    assert v.gri_hdr_swap_data_get(b) == (NATIVE == "<")
    assert dump(a, tmp_path) == dump(b, tmp_path)


@pytest.mark.real_grids
def test_real_file_with_other_keywords(tmp_path, grids_dir, load_grid):
    out = tmp_path / "bc.gsb"
    assert rewrite(load_grid, grids_dir / "BC_27_05.GSB", out) == 0
    written = parse(out.read_bytes())
    kw = written["overview"]["keywords"]
    assert (kw["system_f"], kw["system_t"]) == (b"SYSTEM_F", b"SYSTEM_T")
    assert written["end"] == b"END     " + bytes(8)


# ---------------------------------------------------------------- ASCII form


def test_ascii_layout(tmp_path, load_grid):
    sub = SubGrid(
        "ZONE A",
        "NONE",
        0.0,
        3600.0,
        0.0,
        3600.0,
        3600.0,
        3600.0,
        updated="",
        data=[
            (0.5, -1.25, 0.0, 0.0),
            (0.1, 3600.0, 1e-10, 0.25),
            (-0.1, 2.0, 0.0, 0.0),
            (0.0, 0.0, 0.0, 0.0),
        ],
    )
    src = write(tmp_path / "in.gsb", Grid([sub], system_f="ETRS 89"))
    out = tmp_path / "out.gsa"
    assert rewrite(load_grid, src, out) == 0
    assert out.read_text() == (
        "NUM_OREC 11\nNUM_SREC 11\nNUM_FILE 1\n"
        "GS_TYPE  SECONDS\nVERSION  NTv2.0\nSYSTEM_F ETRS 89\nSYSTEM_T ETRS89\n"
        "MAJOR_F  6378388.0\nMINOR_F  6356911.946\nMAJOR_T  6378137.0\nMINOR_T  6356752.314\n"
        "\n"
        "SUB_NAME ZONE A\nPARENT   NONE\nCREATED  20240101\nUPDATED  \n"
        "S_LAT    0.0\nN_LAT    3600.0\nE_LONG   0.0\nW_LONG   3600.0\n"
        "LAT_INC  3600.0\nLONG_INC 3600.0\nGS_COUNT 4\n"
        "\n"
        "0.5             -1.25           0.0             0.0\n"
        # widened single-precision values fill the column: a blank still follows
        "0.1000000014901161 3600.0          1.000000013351432e-10 0.25\n"
        "-0.1000000014901161 2.0             0.0             0.0\n"
        "0.0             0.0             0.0             0.0\n"
        "\n"
        "END\n"
    )


def test_binary_ascii_binary(tmp_path, sample, load_grid):
    gsa, back = tmp_path / "g.gsa", tmp_path / "back.gsb"
    assert rewrite(load_grid, sample, gsa) == 0
    assert rewrite(load_grid, gsa, back) == 0
    assert back.read_bytes() == sample.read_bytes()


@pytest.mark.real_grids
@pytest.mark.parametrize("name", ["ntf_r93.gsb", "rdtrans2018.gsb"])
def test_real_file_through_ascii(tmp_path, grids_dir, name, load_grid):
    src = grids_dir / name
    gsa, back = tmp_path / "g.gsa", tmp_path / "back.gsb"
    assert rewrite(load_grid, src, gsa) == 0
    assert rewrite(load_grid, gsa, back) == 0
    a, b = parse(src.read_bytes()), parse(back.read_bytes())
    for x, y in zip([a["overview"]] + a["subfiles"], [b["overview"]] + b["subfiles"]):
        assert x.keys() == y.keys()
        for key in x:
            if isinstance(x[key], float):
                assert x[key] == pytest.approx(y[key], rel=1e-15, abs=0)
            else:
                assert x[key] == y[key]


# ---------------------------------------------------------------- extent cut


def test_extent_cut_written_and_read_back(tmp_path, sample, load_grid):
    e = v.new_gri_extent()
    for field, value in zip(["wlon", "slat", "elon", "nlat"], [8.2, 41.3, 9.6, 41.9]):
        getattr(v, "gri_extent_%s_set" % field)(e, value)
    out = tmp_path / "cut.gsb"
    assert rewrite(load_grid, sample, out, extent=e) == 0
    v.delete_gri_extent(e)

    original = parse(sample.read_bytes())
    cut = parse(out.read_bytes())
    assert cut["overview"]["num_file"] == len(cut["subfiles"]) < len(original["subfiles"])
    assert [s["name"].strip() for s in cut["subfiles"]] == [b"AREA1", b"SUB1A", b"SUB1AA"]
    for sf in cut["subfiles"]:
        full = next(s for s in original["subfiles"] if s["name"] == sf["name"])
        inc_lat, inc_lon = full["lat_inc"], full["long_inc"]
        ncols = round((full["w_long"] - full["e_long"]) / inc_lon) + 1
        row0 = round((sf["s_lat"] - full["s_lat"]) / inc_lat)
        col0 = round((sf["e_long"] - full["e_long"]) / inc_lon)
        nrows = round((sf["n_lat"] - sf["s_lat"]) / inc_lat) + 1
        kept = round((sf["w_long"] - sf["e_long"]) / inc_lon) + 1
        assert sf["gs_count"] == nrows * kept == len(sf["records"])
        expected = [
            full["records"][(row0 + r) * ncols + col0 + c]
            for r in range(nrows)
            for c in range(kept)
        ]
        assert sf["records"] == expected
    h = load_grid(out)
    assert v.gri_hdr_num_recs_get(h) == 3
