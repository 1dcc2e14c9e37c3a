"""vortiga cxf convert and export: what a run leaves undone is told, and fails the exit status."""

import pytest

import pyvortiga as pv
from support import ntv2_fixture as nf
from support.package import DEMO_GRID, DEMO_GRIDS, SHEET


def cxf(*records):
    """A sheet of the given record lines (CR LF), ended by EOF."""
    return ("\r\n".join(line for r in records for line in r) + "\r\nEOF\r\n").encode()


MAPPA = ["MAPPA", "T000_0001A0", "1000"]
TESTO = ["TESTO", "label", "2.5", "0", "-2541.300", "4312.550"]
FAR_TESTO = ["TESTO", "far", "2.5", "0", "-900000.0", "4312.550"]  # south of the grid
CUT_LINEA = ["LINEA", "2", "5", "-2505.000", "4345.000", "-2572.5"]  # ends early

SHEETS = {
    "outside.cxf": cxf(MAPPA, TESTO, FAR_TESTO),
    "cut.cxf": cxf(MAPPA, TESTO, CUT_LINEA)[: -len(b"\r\nEOF\r\n")] + b"\r\n",
    "notes.cxf": b"these are my notes\nnot a sheet\n",
    "empty.cxf": b"",
    "typo.cxf": cxf(MAPPA, ["TESTO", "label", "2.5", "0", "-25o1.300", "4312.550"]),
}


@pytest.fixture
def sheets(tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    for name, data in SHEETS.items():
        (folder / name).write_bytes(data)
    out = tmp_path / "out"
    out.mkdir()
    return folder, out


@pytest.mark.parametrize(
    "opts, options",
    [
        ([], {}),
        (["--axis-order", "ne"], dict(axis_order="ne")),
        (["--axis-order", "ne", "--zone", "32"], dict(axis_order="ne", zone=32)),
        (["--axis-order", "ne", "--zone", "point"], dict(axis_order="ne", zone="point")),
    ],
    ids=["defaults", "ne", "zone 32", "each pair its zone"],
)
def test_a_sound_sheet_converts_as_the_package_does(vortiga, tmp_path, sheet_copy, opts, options):
    r = vortiga("cxf", "convert", sheet_copy, "--grid", DEMO_GRIDS, "-o", tmp_path, *opts)
    assert (r.status, r.err) == (0, "")
    header, row = r.out.decode().splitlines()
    assert header.split()[:4] == ["sheet", "pairs", "converted", "outside"]
    expected = pv.convert_cxf(sheet_copy, tmp_path / "ref.ctf", DEMO_GRIDS, **options)
    assert row.split()[1:6] == [str(expected.pairs), str(expected.converted), "0", "0", "12"]
    assert (tmp_path / "H501_0385A0.ctf").read_bytes() == expected.output.read_bytes()


@pytest.mark.parametrize(
    "name, says, written",
    [
        ("outside.cxf", "outside.cxf: 1 of 2 pairs outside the grid", True),
        ("typo.cxf", "typo.cxf: 1 coordinate value not a number, the first at line 8", True),
        (
            "cut.cxf",
            "cut.cxf: record LINEA at line 10 cut short by the end of the sheet",
            False,
        ),
        (
            "notes.cxf",
            "notes.cxf: not a CXF sheet (no MAPPA or QUADRO record)",
            False,
        ),
        ("empty.cxf", "empty.cxf: not a CXF sheet (no MAPPA or QUADRO record)", False),
        ("none.cxf", "none.cxf: the CXF sheet does not exist", False),
    ],
)
def test_convert_tells_what_it_left_undone_and_exits_1(vortiga, sheets, name, says, written):
    folder, out = sheets
    r = vortiga(
        "cxf",
        "convert",
        SHEET,
        folder / name,
        "--grid",
        DEMO_GRIDS,
        "-o",
        out,
        "--axis-order",
        "ne",
    )
    assert r.status == 1 and says in r.err and "Traceback" not in r.err
    assert len(r.err.splitlines()) == 1 and r.err.startswith("vortiga: ")
    rows = r.out.decode().splitlines()
    assert len(rows) == 3 and " 40 " in rows[1]  # the other sheet is converted all the same
    assert (out / "H501_0385A0.ctf").exists()
    assert (out / (name[:-4] + ".ctf")).exists() == written


def test_allow_outside_accepts_points_off_the_grid(vortiga, sheets):
    folder, out = sheets
    argv = ["cxf", "convert", folder / "outside.cxf", "--grid", DEMO_GRIDS, "-o", out]
    r = vortiga(*argv, "--axis-order", "ne")
    assert r.status == 1 and "--allow-outside accepts them" in r.err
    r = vortiga(*argv, "--axis-order", "ne", "--allow-outside")
    assert (r.status, r.err) == (0, "")


def test_a_missing_output_folder_is_an_error(vortiga, tmp_path):
    r = vortiga("cxf", "convert", SHEET, "--grid", DEMO_GRIDS, "-o", tmp_path / "none")
    assert r.status == 1 and "none: the output folder does not exist" in r.err
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "name, says",
    [
        ("outside.cxf", "outside.cxf: 1 points outside the grid"),
        ("cut.cxf", "cut.cxf: record LINEA at line 10 cut short by the end of the sheet"),
        ("notes.cxf", "not a CXF sheet"),
        ("typo.cxf", "typo.cxf: 1 coordinate value not a number, the first at line 8"),
    ],
)
def test_export_fails_the_same_way(vortiga, sheets, name, says):
    pytest.importorskip("pyogrio")
    pytest.importorskip("shapely")
    folder, out = sheets
    r = vortiga("cxf", "export", folder / name, "--grid", DEMO_GRIDS, "-o", out / "s.geojson")
    assert r.status == 1 and says in r.err and "Traceback" not in r.err


def test_export_never_writes_over_the_grid_or_the_sheet(vortiga, tmp_path, sheet_copy):
    grid = tmp_path / "g.gsb"
    grid.write_bytes(DEMO_GRID.read_bytes())
    before = sheet_copy.read_bytes(), grid.read_bytes()
    for dst in (grid, sheet_copy):
        r = vortiga("cxf", "export", sheet_copy, "--grid", grid, "-o", dst, "--format", "geojson")
        assert r.status == 1 and "is an input of this run" in r.err
    assert (sheet_copy.read_bytes(), grid.read_bytes()) == before


def test_a_grid_of_other_systems_is_warned_about_in_one_line(vortiga, tmp_path, sheet_copy):
    grid = nf.write(tmp_path / "ED50_R40_F00.gsb", nf.sample_grid())  # ED50 to ETRS89
    r = vortiga("cxf", "convert", sheet_copy, "--grid", grid, "-o", tmp_path, "--axis-order", "ne")
    assert r.status == 0
    assert r.err == (
        f"vortiga: warning: {grid}: the grid shifts from 'ED50' to 'ETRS89', not from Roma 40 "
        "to ETRF2000 (RDN2008): the converted coordinates are likely wrong\n"
    )
