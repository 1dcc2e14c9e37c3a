"""The vortiga command in this process: usage, grids, points, and failures told in one line."""

import errno
import json

import numpy as np
import pytest

import pyvortiga as pv
from pyvortiga import _files
from support import ntv2_fixture as nf
from support.package import DEMO_GRID, DEMO_GRIDS, REAL_GRIDS, SHEET

# Every subcommand's help, with what it must name: its subcommands or its own options.
HELP = [
    ([], ("cxf", "grid", "transform", "point", "proj-string")),
    (["cxf"], ("convert", "export", "fiducials", "preview", "survey")),
    (["cxf", "convert"], ("--grid", "--axis-order", "--zone", "--jobs", "--allow-outside")),
    (["cxf", "export"], ("--format", "--crs", "--overwrite", "--append", "--allow-outside")),
    (["cxf", "fiducials"], ("--grid", "--output", "--zone", "--axis-order")),
    (["cxf", "preview"], ("--output", "--grid", "--axis-order")),
    (["cxf", "survey"], ("--from", "--grid", "--x-col", "--decimal-comma", "--layer", "--append")),
    (["grid"], ("info", "validate", "list", "dump", "convert", "coverage")),
    (["grid", "info"], ()),
    (["grid", "validate"], ()),
    (["grid", "list"], ()),
    (["grid", "dump"], ()),
    (["grid", "convert"], ("--byte-order",)),
    (["grid", "coverage"], ()),
    (["transform"], ("--grid", "--inverse", "--to", "--from", "--x-col", "--decimal-comma")),
    (["point"], ("--from", "--grid")),
    (["proj-string"], ("--to", "--grid", "--crs", "--wkt")),
]


@pytest.mark.parametrize("words,names", HELP, ids=[" ".join(w) or "vortiga" for w, _ in HELP])
def test_help_on_every_subcommand(vortiga, words, names):
    r = vortiga(*words, "--help")
    assert r.status == 0 and r.out.startswith(b"usage: vortiga") and r.err == ""
    text = r.out.decode()
    assert [n for n in names if n not in text] == []
    # The grid leads to ETRF2000 (RDN2008): no help calls its frame WGS84.
    assert "WGS84" not in text


@pytest.mark.parametrize(
    "args",
    [
        [],
        ["bogus"],
        ["grid"],
        ["cxf", "convert", "x.cxf"],
        ["transform"],
        ["point", "1"],
        ["point", "a", "b"],
        ["cxf", "convert", "x.cxf", "--grid", "g", "--jobs", "x"],
        ["cxf", "convert", "x.cxf", "--grid", "g", "--jobs", "0"],
        ["grid", "convert", "a.gsb", "b.gsb", "--byte-order", "middle"],
    ],
)
def test_bad_usage_exits_2(vortiga, args):
    r = vortiga(*args)
    assert r.status == 2 and r.out == b"" and "usage: vortiga" in r.err


def test_version(vortiga):
    r = vortiga("--version")
    assert (r.status, r.out.decode().strip()) == (0, f"vortiga {pv.__version__}")


def test_grid_reports_equal_the_package_s(vortiga, tmp_path):
    with pv.Grid.open(DEMO_GRID) as g:
        listing, dump, cov = g.listing(), g.dump(), g.coverage()
        expected_shift = g.forward(12.5, 42.0)
    r = vortiga("grid", "info", DEMO_GRID)
    assert r.status == 0 and b"ROMA40 -> WGS84" in r.out and b"APPROX" in r.out
    assert vortiga("grid", "list", DEMO_GRID).out.decode() == listing
    assert vortiga("grid", "dump", DEMO_GRID).out.decode() == dump
    assert json.loads(vortiga("grid", "coverage", DEMO_GRID).out) == cov
    r = vortiga("grid", "coverage", DEMO_GRID, "--geojson", tmp_path / "c.geojson")
    assert r.status == 0 and json.loads((tmp_path / "c.geojson").read_text()) == cov
    assert vortiga("grid", "convert", DEMO_GRID, tmp_path / "g.gsa").status == 0
    with pv.Grid.open(tmp_path / "g.gsa") as g:
        assert g.forward(12.5, 42.0) == expected_shift
    assert sorted(x.name for x in tmp_path.iterdir()) == ["c.geojson", "g.gsa"]  # no leftovers


def _cosmetic(tmp_path):
    return nf.write(tmp_path / "lower.gsb", nf.sample_grid(keywords={"num_orec": "num_orec"}))


def _fault(tmp_path):
    grid = nf.sample_grid()
    grid.subgrids[1].raw.update(lat_inc=b"\0" * 8)
    return nf.write(tmp_path / "fault.gsb", grid)


@pytest.mark.parametrize(
    "make, status, says",
    [
        (lambda _: DEMO_GRID, 0, "headers sound"),
        (_cosmetic, 0, "usable; the headers need cosmetic repairs"),
        (_fault, 1, "LAT_INC <= 0"),
    ],
    ids=["clean", "cosmetic repairs", "fault"],
)
def test_grid_validate_exits_0_exactly_when_the_grid_is_usable(
    vortiga, tmp_path, make, status, says
):
    path = make(tmp_path)
    r = vortiga("grid", "validate", path)
    assert r.status == status and says in (r.out.decode() + r.err)
    if status == 0:
        assert pv.Grid.open(path).validate().ok and r.err == ""


@pytest.mark.real_grids
@pytest.mark.parametrize("path", REAL_GRIDS, ids=lambda p: p.name)
def test_grid_validate_agrees_with_the_package_on_official_grids(vortiga, path):
    with pv.Grid.open(path) as g:
        report = g.validate()
    r = vortiga("grid", "validate", path)
    assert r.status == (0 if report.ok else 1)
    assert report.text in r.out.decode()


def _grid_without_r40(tmp_path):
    (tmp_path / "other.gsb").write_bytes(DEMO_GRID.read_bytes())
    return tmp_path


@pytest.mark.parametrize(
    "argv, words",
    [
        (["grid", "info", "{tmp}/none.gsb"], "none.gsb: no such file [code 321]"),
        (["grid", "info", "{tmp}/points.gsb"], "points.gsb: not an NTv2 grid file (its first"),
        (["grid", "dump", "{tmp}/empty.gsb"], "empty.gsb: empty file"),
        (["transform", "--grid", "{tmp}/points.gsb"], "points.gsb: not an NTv2 grid file"),
        (["point", "0", "0", "--grid", "{tmp}"], "no grid in this folder"),
        (["grid", "info", "{tmp}"], "is a folder, not a grid file"),
    ],
)
def test_a_bad_grid_is_one_line_in_words_and_exit_1(vortiga, tmp_path, argv, words):
    (tmp_path / "points.gsb").write_text("12.5 42.0\n")
    (tmp_path / "empty.gsb").write_bytes(b"")
    r = vortiga(*[a.format(tmp=tmp_path) for a in argv], stdin=b"12.5 42.0\n")
    assert r.status == 1 and words in r.err and len(r.err.splitlines()) == 1
    assert r.err.startswith("vortiga: ") and "Traceback" not in r.err


@pytest.mark.parametrize("location", [DEMO_GRID, DEMO_GRIDS], ids=["file", "folder"])
def test_grid_file_or_folder_is_the_same_to_every_subcommand(vortiga, tmp_path, location):
    r = vortiga("transform", "--grid", location, stdin=b"12.5 42.0\n")
    with pv.Grid.open(DEMO_GRID) as g:
        lon, lat, _ = g.forward(12.5, 42.0)
    assert (r.status, r.out) == (0, f"{lon!r} {lat!r}\n".encode())
    r = vortiga("point", "4312.55", "-2541.3", "--grid", location)
    assert r.status == 0 and f"grid {DEMO_GRID}".encode() in r.out
    r = vortiga("cxf", "convert", SHEET, "--grid", location, "-o", tmp_path)
    assert r.status == 0 and (tmp_path / "H501_0385A0.ctf").exists()


def test_point_is_east_first_through_every_system(vortiga):
    r = vortiga("point", "4312.55", "-2541.3", "--grid", DEMO_GRIDS)
    assert r.status == 0 and r.err == ""
    lon, lat = pv.cassini_to_roma40(4312.55, -2541.3)
    with pv.Grid.open(DEMO_GRID) as g:
        east, north, zone = pv.cassini_to_utm(4312.55, -2541.3, g)
    lines = r.out.decode().splitlines()
    assert lines[0].split()[1:5] == ["east", "4312.550", "north", "-2541.300"]
    assert f"lon {lon:.9f}  lat {lat:.9f}" in lines[1]
    assert f"east {pv.cassini_to_gauss_boaga(4312.55, -2541.3)[0]:.3f}" in lines[2]
    assert f"UTM zone {zone}" in lines[4] and f"east {east:.3f}  north {north:.3f}" in lines[4]
    assert b"give --grid" in vortiga("point", "0", "0").out
    far = vortiga("point", "0", "-900000", "--grid", DEMO_GRIDS)
    assert far.status == 1 and "outside the grid" in far.err


@pytest.mark.parametrize(
    "where, fault",
    [
        ("fsync", OSError(errno.ENOSPC, "No space left on device")),
        ("mkdir", PermissionError(errno.EACCES, "Permission denied", "x/.out.geojson.x.part")),
        ("mkdir", OSError(errno.EROFS, "Read-only file system", "x/.out.geojson.x.part")),
    ],
    ids=["disk full", "permission", "read-only"],
)
def test_a_write_that_fails_is_one_line_and_exit_1(vortiga, tmp_path, monkeypatch, where, fault):
    def refuse(*_, **__):
        raise fault

    monkeypatch.setattr(_files.os, where, refuse)
    r = vortiga("grid", "coverage", DEMO_GRID, "--geojson", tmp_path / "out.geojson")
    out = tmp_path / "out.geojson"  # named, not the temporary file the failure met
    how = "cannot be written" if where == "fsync" else "cannot be made in its folder"
    assert r.status == 1 and r.err == f"vortiga: {out}: {how}: {fault.strerror}\n"
    assert list(tmp_path.iterdir()) == []


def test_outputs_never_replace_an_input(vortiga, tmp_path):
    grid = tmp_path / "g.gsb"
    grid.write_bytes(DEMO_GRID.read_bytes())
    before = grid.read_bytes()
    link = tmp_path / "link.geojson"
    link.symlink_to(grid)
    for argv in (
        ["grid", "coverage", grid, "--geojson", grid],
        ["grid", "coverage", grid, "--geojson", link],
        ["grid", "convert", grid, grid],
        ["transform", "--grid", grid, "-o", grid],
    ):
        r = vortiga(*argv, stdin=b"12.5 42.0\n")
        assert r.status == 1 and "is an input of this run" in r.err, argv
    assert grid.read_bytes() == before and np.array_equal(
        pv.Grid.open(grid).forward(12.5, 42.0), pv.Grid.open(DEMO_GRID).forward(12.5, 42.0)
    )


def test_a_grid_that_cannot_be_written_is_told_as_such(vortiga):
    r = vortiga("grid", "convert", DEMO_GRID, "/proc/grid.gsb")  # no file is made in /proc
    assert r.status == 1
    assert r.err == (
        "vortiga: /proc/grid.gsb: cannot be made in its folder: No such file or directory\n"
    )
