"""pyvortiga.Grid against the flat grid entries: transforms to the bit, reports, errors,
lifetime."""

import json
import os
import pickle
import struct
import threading

import numpy as np
import pytest

import _vortiga as v
import pyvortiga as pv
import vortiga_ptr as p
from support import ntv2_fixture as nf
from support.package import DEMO_GRID, REAL_GRIDS, flat_load, flat_transform


def points(bounds, n, seed, margin=0.2):
    """Random points over a grid's bounds and a margin around it (some outside)."""
    w, s, e, nn = bounds
    rng = np.random.default_rng(seed)
    dx, dy = (e - w) * margin, (nn - s) * margin
    return rng.uniform(w - dx, e + dx, n), rng.uniform(s - dy, nn + dy, n)


def sample_path(tmp_path, **sub_raw):
    grid = nf.sample_grid()
    if sub_raw:
        grid.subgrids[1].raw.update(sub_raw)
    return nf.write(tmp_path / "sample.gsb", grid)


def report_text(fn, *args):
    """What a flat report entry writes to a stream, as text."""
    import tempfile

    with tempfile.NamedTemporaryFile(suffix=".txt") as f:
        fp = p.fopen_file(f.name, "w")
        result = fn(*args[:1], fp, *args[1:])
        p.fclose_file(fp)
        return result, open(f.name, encoding="latin-1").read()


GRID_FILES = [DEMO_GRID] + [g for g in REAL_GRIDS if g.name in ("SK83-98.GSB", "ntf_r93.gsb")]


@pytest.mark.parametrize("path", GRID_FILES, ids=lambda x: x.name)
@pytest.mark.parametrize("inverse", [False, True], ids=["forward", "inverse"])
def test_transforms_equal_flat_entries_to_the_bit(path, inverse):
    with pv.Grid.open(path) as g:
        lon, lat = points(g.bounds, 20_000, seed=len(path.name))
        flon, flat, count = flat_transform(path, lon, lat, inverse)
        olon, olat, ok = (g.inverse if inverse else g.forward)(lon, lat)
    assert np.array_equal(olon, flon) and np.array_equal(olat, flat)
    assert ok.dtype == bool and ok.sum() == count
    assert 0 < count < len(lon)  # points inside and outside


def test_on_demand_and_threads_give_the_same_numbers():
    lon, lat = points((6, 35.5, 19, 47.5), 100_000, seed=1)
    with pv.Grid.open(DEMO_GRID) as g:
        reference = g.forward(lon, lat)
    with pv.Grid.open(DEMO_GRID, in_memory=False) as g:
        assert not g.in_memory
        on_demand = g.forward(lon, lat)
    try:
        pv.set_threads(1)
        with pv.Grid.open(DEMO_GRID) as g:
            one_thread = g.forward(lon, lat)
    finally:
        pv.set_threads()
    for a, b, c in zip(reference, on_demand, one_thread):
        assert np.array_equal(a, b) and np.array_equal(a, c)


@pytest.mark.parametrize(
    "make",
    [
        lambda lon, lat: (lon.reshape(4, 25), lat.reshape(4, 25)),
        lambda lon, lat: (lon[::2], lat[::2]),  # not contiguous
        lambda lon, lat: (np.asfortranarray(lon.reshape(10, 10)), lat.reshape(10, 10)),
        lambda lon, lat: (lon[:, None], lat[None, :10]),  # broadcast (100, 10)
        lambda lon, lat: (lon.astype(np.float32), list(lat)),  # other types
        lambda lon, lat: (12.5, lat),  # scalar with array
    ],
    ids=["2d", "strided", "fortran", "broadcast", "float32-list", "scalar-array"],
)
def test_arrays_of_any_shape_and_layout(make):
    lon, lat = points((6, 35.5, 19, 47.5), 100, seed=2)
    lon.flags.writeable = False
    a, b = make(lon, lat)
    before = [np.array(x, copy=True) for x in (a, b)]
    with pv.Grid.open(DEMO_GRID) as g:
        olon, olat, ok = g.forward(a, b)
    ba, bb = np.broadcast_arrays(np.asarray(a, dtype=float), np.asarray(b, dtype=float))
    flon, flat, count = flat_transform(DEMO_GRID, ba, bb)
    assert olon.shape == olat.shape == ok.shape == ba.shape
    assert np.array_equal(olon.ravel(), flon) and np.array_equal(olat.ravel(), flat)
    assert ok.sum() == count
    assert all(np.array_equal(x, y) for x, y in zip(before, (a, b)))  # inputs untouched


def test_scalars_give_python_values():
    with pv.Grid.open(DEMO_GRID) as g:
        lon, lat, ok = g.forward(12.5, 42.0)
        assert isinstance(lon, float) and isinstance(ok, bool) and ok
        assert g.forward(50.0, 0.0) == (50.0, 0.0, False)
        back = g.inverse(lon, lat)
    assert back[2] and abs(back[0] - 12.5) < 1e-12 and abs(back[1] - 42.0) < 1e-12


def test_use_after_close_raises_and_close_is_repeatable():
    g = pv.Grid.open(DEMO_GRID)
    with g:
        pass
    assert g.closed
    g.close()
    for use in (
        lambda: g.forward(12, 42),
        lambda: g.bounds,
        lambda: g.subgrids,
        lambda: g.validate(),
        lambda: g.dump(),
        lambda: pv.cassini_to_utm(0, 0, g),
    ):
        with pytest.raises(ValueError, match="closed grid"):
            use()


def test_close_during_a_transform_waits_for_it():
    lon, lat = points((6, 35.5, 19, 47.5), 2_000_000, seed=3)
    g = pv.Grid.open(DEMO_GRID)
    out = {}
    worker = threading.Thread(target=lambda: out.update(r=g.forward(lon, lat)))
    worker.start()
    g.close()
    worker.join()
    with pv.Grid.open(DEMO_GRID) as again:
        expected = again.forward(lon[:1000], lat[:1000])
    assert np.array_equal(out["r"][0][:1000], expected[0])


def test_properties_follow_the_loaded_records(tmp_path):
    path = sample_path(tmp_path)
    with pv.Grid.open(path) as g:
        subs = g.subgrids
        assert [(s.name, s.parent, s.level) for s in subs] == [
            ("AREA1", "NONE", 0),
            ("SUB1A", "AREA1", 1),
            ("SUB1AA", "SUB1A", 2),
            ("AREA2", "NONE", 0),
        ]
        assert subs[0].bounds == (6.0, 40.0, 20.0, 45.0) and subs[0].steps == (0.5, 0.5)
        assert (subs[0].rows, subs[0].columns) == (11, 29)
        assert g.bounds == (-10.0, 30.0, 20.0, 45.0)
        assert g.overview.system_from == "ED50" and g.overview.num_file == 4
        cov = g.coverage()
    json.dumps(cov)
    assert [f["properties"]["name"] for f in cov["features"]] == [s.name for s in subs]
    assert cov["features"][2]["geometry"]["coordinates"][0][0] == [8.5, 41.0]
    with pv.Grid.open(path, extent=(8.6, 41.1, 8.9, 41.4)) as cut:
        assert [s.name for s in cut.subgrids] == ["AREA1", "SUB1A", "SUB1AA"]


def _truncated(path):
    path.write_bytes(DEMO_GRID.read_bytes()[:5000])


@pytest.mark.parametrize(
    "name, make, words",
    [
        ("none.gsb", None, "no such file"),
        ("empty.gsb", lambda p: p.write_bytes(b""), "empty file"),
        ("folder.gsb", lambda p: p.mkdir(), "is a folder"),
        ("pipe.gsb", lambda p: os.mkfifo(p), "not a regular file"),
        ("points.gsb", lambda p: p.write_text("12.5 42.0\n"), "not an NTv2 grid file (its first"),
        ("points.gsa", lambda p: p.write_text("12.5 42.0\n"), "not an NTv2 grid file (its first"),
        ("cut.gsb", _truncated, "the file is cut short"),
        ("grid.txt", lambda p: p.write_text("x"), "unknown file type: a grid file's name ends in"),
    ],
    ids=lambda x: x if isinstance(x, str) and "." in x else "",
)
def test_unloadable_files_are_told_in_words_with_the_code_kept(tmp_path, name, make, words):
    path = tmp_path / name
    if make is not None:
        make(path)
    with pytest.raises(pv.GridError) as e:
        pv.Grid.open(path)  # a pipe is refused before anything reads it
    assert e.value.path == str(path) and e.value.message.startswith(words)
    assert str(e.value) == f"{path}: {e.value.message} [code {e.value.code}]"
    if path.is_file() or not path.exists():
        rc = p.new_intp()
        assert v.gri_load_file(str(path), 1, 1, None, rc) is None
        assert e.value.code == p.intp_value(rc)
        p.delete_intp(rc)
    assert pickle.loads(pickle.dumps(e.value)).args == e.value.args


def test_an_unreadable_file_is_told_as_such(tmp_path, monkeypatch):
    path = tmp_path / "locked.gsb"
    path.write_bytes(b"x")
    monkeypatch.setattr(os, "access", lambda *_: False)  # root reads any file
    assert pv.exceptions.grid_failure(v.GRI_ERR_CANNOT_OPEN_FILE, str(path)) == "permission denied"


def test_fatal_header_fault_raises_on_open_with_the_validation_line(tmp_path):
    path = sample_path(tmp_path, lat_inc=struct.pack("<d", 0.0))
    with pytest.raises(pv.GridError) as e:
        pv.Grid.open(path)
    assert e.value.code >= v.GRI_ERR_START and e.value.path == str(path)
    assert "record 1: LAT_INC <= 0 (sub-grid SUB1A)" in str(e.value)
    assert "NROWS * NCOLS != COUNT" in e.value.report


@pytest.mark.parametrize(
    "path", GRID_FILES + [g for g in REAL_GRIDS if g.name == "BC_27_05.GSB"], ids=lambda x: x.name
)
def test_reports_equal_the_flat_reports(path):
    hdr = flat_load(path)
    v.gri_delete(hdr)
    rc = p.new_intp()
    hdr = v.gri_load_file(str(path), 1, 1, None, rc)
    try:
        code, text = report_text(v.gri_validate, hdr)
        _, listing = report_text(v.gri_list, hdr, 0, 1)
        _, dump = report_text(v.gri_dump, hdr, v.GRI_DUMP_HDRS_BOTH)
    finally:
        v.gri_delete(hdr)
        p.delete_intp(rc)
    with pv.Grid.open(path) as g:
        r = g.validate()
        assert (r.code, r.text) == (code, text)
        assert g.listing() == listing and g.dump() == dump
    assert r.ok
    if path.name == "BC_27_05.GSB":
        assert r.code == 101 and r.repairs == ("end record name not alphanumeric",)
        assert '"DATUM_F " should be "SYSTEM_F"' in r.text


@pytest.mark.parametrize("fmt, order", [("gsb", "input"), ("gsb", "big"), ("gsa", "input")])
def test_write_round_trip(tmp_path, fmt, order):
    src = sample_path(tmp_path)
    dst = tmp_path / f"copy.{fmt}"
    with pv.Grid.open(src) as g:
        g.write(dst, byte_order=order)
        lon, lat = points(g.bounds, 2000, seed=4)
        expected = g.forward(lon, lat)
    if order == "input":
        flat_dst = tmp_path / f"flat.{fmt}"
        hdr = v.gri_load_file(str(src), 1, 1, None, None)
        assert v.gri_write_file(hdr, str(flat_dst), v.GRI_ENDIAN_INP_FILE) == 0
        v.gri_delete(hdr)
        assert dst.read_bytes() == flat_dst.read_bytes()
    else:
        assert nf.parse(dst.read_bytes())["order"] == ">"
    with pv.Grid.open(dst) as again:
        assert all(np.array_equal(a, b) for a, b in zip(again.forward(lon, lat), expected))
    assert sorted(x.name for x in tmp_path.iterdir()) == sorted(
        ["sample.gsb", dst.name] + ([f"flat.{fmt}"] if order == "input" else [])
    )


def test_write_refuses_bad_arguments(tmp_path):
    with pv.Grid.open(sample_path(tmp_path)) as g:
        with pytest.raises(ValueError, match="format"):
            g.write(tmp_path / "x.txt")
        with pytest.raises(ValueError, match="byte order"):
            g.write(tmp_path / "x.gsb", byte_order="middle")
        with pytest.raises(pv.GridError, match="folder"):
            g.write(tmp_path / "none" / "x.gsb")
        g.write(tmp_path / "x.txt", format="gsa")
    assert (tmp_path / "x.txt").read_text().startswith("NUM_OREC")
