"""Damaged binary files: header counts checked against the file's length,
short data, truncation at any byte and extreme header values never crash,
never read past what is stored and never ask for absurd memory."""

import math
import struct

import pytest

import _vortiga as v
from support.grid_access import fields, nodes, recs
from support.ntv2_fixture import (
    OVERVIEW_FIELDS,
    SUBFILE_FIELDS,
    field_offsets,
    layout,
    sample_grid,
    to_bytes,
    write,
)

INT_MAX = 2**31 - 1


def patched(raw, pos, fmt, value):
    out = bytearray(raw)
    struct.pack_into(fmt, out, pos, value)
    return bytes(out)


def load_bytes(load_grid, tmp_path, raw, **kw):
    path = tmp_path / "d.gsb"
    path.write_bytes(raw)
    return load_grid.attempt(path, **kw)


def check_handle(hdr):
    """Everything a handle claims to hold is there and consistent."""
    for r in recs(hdr):
        f = fields(r)
        s = nodes(r)
        if s is not None:
            assert s.shape == (f["num"], 2)
            s.sum()  # touch every stored pair
        a = nodes(r, "accurs")
        assert a is None or a.shape == (f["num"], 2)


@pytest.mark.parametrize("order", ["<", ">"])
@pytest.mark.parametrize("pads", [True, False])
@pytest.mark.parametrize(
    "field,value,rc",
    [
        ("num_orec", 12, 301),
        ("num_srec", 10, 302),
        ("num_file", 0, 303),
        ("num_file", -3, 303),
        ("num_file", 5, 2),
        ("num_file", INT_MAX, 2),
        ("num_file", 40, 2),
    ],
)
def test_overview_counts(tmp_path, order, pads, field, value, rc, load_grid):
    g = sample_grid()
    setattr(g, field, value)
    assert load_bytes(load_grid, tmp_path, to_bytes(g, order, pads)) == (None, rc)


@pytest.mark.parametrize("count,rc", [(0, 305), (-1, 305), (INT_MAX, 2), (2**27, 2), (36 + 2, 2)])
def test_gs_count_beyond_the_file(tmp_path, count, rc, load_grid):
    g = sample_grid()
    g.subgrids[3].gs_count = count  # AREA2 holds 36 nodes, then the end record
    g.subgrids[3].data = [(1, 2, 3, 4)] * 36
    assert load_bytes(load_grid, tmp_path, to_bytes(g)) == (None, rc)


def test_gs_count_reaching_into_the_end_record(tmp_path, load_grid):
    # one node more than written: the end record is read as that node
    g = sample_grid()
    g.subgrids[3].gs_count = 37
    hdr = load_grid(write(tmp_path / "e.gsb", g))
    assert v.gri_hdr_fixed_get(hdr) == 32
    assert fields(recs(hdr)[3])["num"] == 37 and len(nodes(recs(hdr)[3])) == 37


@pytest.mark.parametrize("read_data", [1, 0])
def test_data_ending_early_fails(tmp_path, read_data, load_grid):
    raw = to_bytes(sample_grid())
    end = layout(sample_grid())["end"]
    for cut in (end - 1, end - 16, end - 100):
        assert load_bytes(load_grid, tmp_path, raw[:cut], read_data=read_data) == (None, 2)


@pytest.mark.parametrize("nodes_written", [300, 400])
def test_rows_times_columns_other_than_gs_count(tmp_path, nodes_written, load_grid):
    # rows x columns of AREA1 say 11 x 29 = 319
    g = sample_grid()
    g.subgrids[0].nodes = nodes_written
    for read_data in (1, 0):
        hdr = load_grid(write(tmp_path / "n.gsb", g), 1, read_data)
        f = fields(recs(hdr)[0])
        assert (f["nrows"], f["ncols"], f["num"]) == (11, 29, nodes_written)
        check_handle(hdr)
        if read_data:
            assert nodes(recs(hdr)[0])[-1][1] == pytest.approx(
                (nodes_written - 1) // 29 * 0.25 + (nodes_written - 1) % 29 * 0.001
            )


@pytest.mark.real_grids
def test_truncation_at_every_byte(grids_dir, tmp_path, load_grid):
    raw = (grids_dir / "100800401.gsb").read_bytes()
    end = len(raw) - 16
    cuts = list(range(0, 400)) + list(range(400, end, 97)) + list(range(end - 40, len(raw) + 1))
    path = tmp_path / "t.gsb"
    for cut in cuts:
        path.write_bytes(raw[:cut])
        for keep, read in ((1, 1), (0, 0)):
            hdr, rc = load_grid.attempt(path, keep, read)
            if cut < end:
                assert (hdr, rc) == (None, 2), cut
            else:
                assert rc == 0 and hdr is not None, cut
                assert v.gri_hdr_fixed_get(hdr) == (128 if cut == len(raw) else 32)
                check_handle(hdr)
                load_grid.release(hdr)


INT_VALUES = [0, 1, -1, 11, 2, 12, 100, INT_MAX, -INT_MAX - 1, 2**24]
DOUBLE_VALUES = [
    0.0,
    -0.0,
    1e-300,
    -1.0,
    1e308,
    -1e308,
    math.inf,
    -math.inf,
    math.nan,
    5e-324,
    3600.0,
    -360000.0,
]
TEXT_VALUES = [b"\0" * 8, b"\xff" * 8, b"        ", b"NONE    ", b"none\0\0\0\0", b"MGI     "]


def extreme_cases(raw, pads=True):
    ov = field_offsets(OVERVIEW_FIELDS, pads)
    sf = field_offsets(SUBFILE_FIELDS, pads)
    kinds = {a: k for _, k, a in OVERVIEW_FIELDS + SUBFILE_FIELDS}
    num_file = struct.unpack_from("<i", raw, ov["num_file"][0])[0]
    starts, pos = [], 176
    for _ in range(num_file):
        starts.append(pos)
        pos += 176 + 16 * struct.unpack_from("<i", raw, pos + sf["gs_count"][0])[0]
    places = [(a, o) for a, (o, _) in ov.items()]
    places += [(a, s + o) for s in starts for a, (o, _) in sf.items()]
    for attr, off in places:
        kind = kinds[attr]
        if kind == "i":
            for x in INT_VALUES:
                yield attr, patched(raw, off, "<i", x)
        elif kind == "d":
            for x in DOUBLE_VALUES:
                yield attr, patched(raw, off, "<d", x)
        else:
            for x in TEXT_VALUES:
                yield attr, raw[:off] + x + raw[off + 8 :]
        yield attr + " keyword", raw[: off - 8] + b"\xff" * 8 + raw[off:]


@pytest.mark.real_grids
@pytest.mark.parametrize("name", ["100800401.gsb", "rdtrans2018.gsb"])
def test_extreme_header_values(grids_dir, tmp_path, name, load_grid):
    raw = (grids_dir / name).read_bytes()
    path = tmp_path / name
    outcomes = set()
    for attr, data in extreme_cases(raw):
        path.write_bytes(data)
        for keep, read, ext in (
            (1, 1, None),
            (0, 0, (2.0, 41.0, 3.0, 42.0)),
            (1, 1, (3, 50, 6, 53)),
        ):
            hdr, rc = load_grid.attempt(path, keep, read, ext)
            outcomes.add(rc)
            if hdr is None:
                assert rc != 0, attr
                continue
            assert rc == 0
            check_handle(hdr)
            load_grid.release(hdr)
    assert {0, 2, 301, 302, 303, 304, 305} <= outcomes
