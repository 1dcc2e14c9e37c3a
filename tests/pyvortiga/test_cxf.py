"""convert_cxf and convert_folder: the batch's own files, counts, errors, silence, parallel runs."""

import dataclasses
import os
import shutil

import pytest

import _vortiga as v
import pyvortiga as pv
from pyvortiga.sheet import read_sheet
from support.package import DEMO_GRID, DEMO_GRIDS, SHEET


def flat_run(sheet, out, log, grid):
    """The flat batch, its standard output sent to a file as the demo does."""
    obj = v.new_vortiga()
    saved = os.dup(1)
    with open(os.devnull, "wb") as null:
        os.dup2(null.fileno(), 1)
    try:
        return v.vortiga_calcolaCXF(obj, str(sheet), str(out), str(log), str(grid), v.o_u_p)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        v.delete_vortiga(obj)


def cxf(*records):
    """A sheet of the given record lines (CR LF), ended by EOF."""
    return ("\r\n".join(line for r in records for line in r) + "\r\nEOF\r\n").encode()


MAPPA = ["MAPPA", "T000_0001A0", "1000"]
TESTO = ["TESTO", "label", "2.5", "0", "-2541.300", "4312.550"]
FAR_TESTO = ["TESTO", "far", "2.5", "0", "-900000.0", "4312.550"]  # south of the grid
WEST_LINEA = ["LINEA", "2", "2", "0", "-250000.0", "100", "-250000.0"]  # zone 32
CUT_LINEA = ["LINEA", "2", "5", "-2505.000", "4345.000", "-2572.5"]  # ends early


@pytest.mark.parametrize("dst_name", ["out.ctf", "out.cxf"])
def test_output_and_log_are_the_batch_s_own(tmp_path, sheet_copy, dst_name):
    out, log = tmp_path / dst_name, tmp_path / "run.log"
    if not dst_name.endswith(".ctf"):
        out.touch()  # the batch replaces an existing output; pyvortiga makes one
    assert flat_run(sheet_copy, out, log, DEMO_GRIDS)
    expected = out.read_bytes(), log.read_bytes()
    out.unlink()
    log.unlink()
    result = pv.convert_cxf(sheet_copy, out, DEMO_GRIDS, log=log)
    assert (out.read_bytes(), log.read_bytes()) == expected
    assert (result.output, result.log, result.grid) == (out, log, DEMO_GRID)
    assert (result.pairs, result.converted, result.outside, result.not_converted) == (40, 40, 0, 0)
    assert (result.records, result.records_cut_short, result.zones) == (12, 0, (33,))


def test_counts_of_a_sheet_with_every_kind_of_pair(tmp_path):
    sheet = tmp_path / "mixed.cxf"
    sheet.write_bytes(cxf(MAPPA, TESTO, FAR_TESTO, WEST_LINEA, CUT_LINEA))
    r = pv.convert_cxf(str(sheet), str(tmp_path), str(DEMO_GRID))
    assert r.output == tmp_path / "mixed.ctf" and r.log == tmp_path / "mixed.log"
    # TESTO 1 + far TESTO 1 + LINEA 2 + the cut LINEA's two (the second east is the EOF line)
    assert (r.pairs, r.outside, r.converted, r.not_converted) == (6, 1, 5, 0)
    assert (r.records, r.records_cut_short, r.zones) == (5, 1, (32, 33))
    records, north, east = pv.sheet_pairs(sheet)
    assert records == 5 and list(north) == [-2541.3, -900000.0, 0.0, 100.0, -2505.0, -2572.5]
    assert list(east)[-1] == 0.0


def test_nothing_is_printed_unless_echo(capfd, tmp_path, sheet_copy):
    (tmp_path / "out.log").write_text("old log")  # the batch reports the old log it replaces
    pv.convert_cxf(sheet_copy, tmp_path / "out.ctf", DEMO_GRIDS)
    assert capfd.readouterr() == ("", "")
    r = pv.convert_cxf(sheet_copy, tmp_path / "out.ctf", DEMO_GRIDS, echo=True)
    out, err = capfd.readouterr()
    assert out == r.stdout and "file log" in out and "MAPPA" in out and err.startswith("stat")


def _garbage_grid_folder(tmp_path):
    folder = tmp_path / "garbage"
    folder.mkdir()
    (folder / "R40_F00_bad.gsb").write_bytes(b"\0" * 100)
    return folder


@pytest.mark.parametrize(
    "case, error, text",
    [
        ("missing sheet", pv.CxfError, "CXF sheet does not exist"),
        ("sheet is a folder", pv.CxfError, "not a file"),
        ("missing grid", pv.GridError, "does not exist"),
        ("no qualifying grid", pv.GridError, "R40_F00"),
        ("grid does not load", pv.GridError, "R40_F00_bad.gsb"),
        ("missing output folder", pv.CxfError, "output folder does not exist"),
        ("log folder missing", pv.CxfError, "log cannot be written"),
        ("output is the sheet", pv.CxfError, "replace the CXF sheet"),
    ],
)
def test_clear_errors(tmp_path, sheet_copy, case, error, text):
    args = {"src": sheet_copy, "dst": tmp_path / "o.ctf", "grid": DEMO_GRIDS}
    if case == "missing sheet":
        args["src"] = tmp_path / "none.cxf"
    elif case == "sheet is a folder":
        args["src"] = tmp_path
    elif case == "missing grid":
        args["grid"] = tmp_path / "grids"
    elif case == "no qualifying grid":
        (tmp_path / "a.gsb").write_bytes(b"")
        args["grid"] = tmp_path
    elif case == "grid does not load":
        args["grid"] = _garbage_grid_folder(tmp_path)
    elif case == "missing output folder":
        args["dst"] = tmp_path / "none" / "o.ctf"
    elif case == "log folder missing":
        args["log"] = tmp_path / "none" / "o.log"
    else:
        args["dst"] = sheet_copy
    with pytest.raises(error, match=text) as e:
        pv.convert_cxf(**args)
    assert e.value.path
    assert not (tmp_path / "o.ctf").exists()


def _comparable(results):
    return [
        dataclasses.replace(r, output=r.output.name, log=r.log.name, stdout="") for r in results
    ]


@pytest.fixture
def sheets(tmp_path):
    folder = tmp_path / "sheets"
    folder.mkdir()
    shutil.copy(SHEET, folder / "A.cxf")
    (folder / "B.CXF").write_bytes(cxf(MAPPA, TESTO, FAR_TESTO, WEST_LINEA))
    (folder / "C.cxf").write_bytes(cxf(MAPPA, CUT_LINEA))
    (folder / "notes.txt").write_text("not a sheet")
    return folder


def _serial(sheets, tmp_path):
    dst = tmp_path / "serial"
    dst.mkdir()
    results = [pv.convert_cxf(s, dst, DEMO_GRIDS) for s in sorted(sheets.glob("*.[cC][xX][fF]"))]
    return results, {p.name: p.read_bytes() for p in dst.iterdir() if p.suffix == ".ctf"}


def test_convert_folder_in_processes_equals_one_by_one(tmp_path, sheets):
    expected, files = _serial(sheets, tmp_path)
    dst = tmp_path / "parallel"
    dst.mkdir()
    results = pv.convert_folder(sheets, dst, DEMO_GRIDS, jobs=2)
    assert [r.sheet.name for r in results] == ["A.cxf", "B.CXF", "C.cxf"]
    assert _comparable(results) == _comparable(expected)
    assert {p.name: p.read_bytes() for p in dst.iterdir() if p.suffix == ".ctf"} == files
    with pytest.raises(pv.CxfError, match="output folder"):
        pv.convert_folder(sheets, tmp_path / "none", DEMO_GRIDS)


def test_convert_folder_on_a_dask_cluster_equals_one_by_one(tmp_path, sheets):
    distributed = pytest.importorskip("distributed")
    expected, files = _serial(sheets, tmp_path)
    dst = tmp_path / "dask"
    dst.mkdir()
    with (
        distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
        ) as cluster,
        distributed.Client(cluster) as client,
    ):
        results = pv.convert_folder(sheets, dst, DEMO_GRIDS, client=client)
    assert _comparable(results) == _comparable(expected)
    assert {p.name: p.read_bytes() for p in dst.iterdir() if p.suffix == ".ctf"} == files


def test_a_failing_sheet_does_not_stop_the_others(tmp_path, sheets):
    dst = tmp_path / "out"
    dst.mkdir()
    outcomes = pv.cxf.convert_sheets(
        [sheets / "A.cxf", sheets / "none.cxf", sheets / "C.cxf"], dst, DEMO_GRIDS, jobs=1
    )
    assert isinstance(outcomes[1], pv.CxfError)
    assert [o.sheet.name for o in (outcomes[0], outcomes[2])] == ["A.cxf", "C.cxf"]


def rebuilt_output(sheet, grid):
    """The converted sheet rebuilt from the package's walk of the records and its chain."""
    walk = pv.cxf.walk_sheet(sheet, detail=True)
    east, north, _ = pv.cassini_to_utm(walk.north, walk.east, grid)
    out = []
    for _, _, keyword_text, _, steps in walk.detail:
        out.append(keyword_text)
        for kind, lines, texts, first in steps:
            out += texts
            if kind == "pairs":
                for k in range(first, first + len(lines)):
                    out += [f"{east[k]:12.3f}", f"{north[k]:12.3f}"]
    return ("\r\n".join(out + ["EOF"]) + "\r\n").encode("latin-1")


def test_the_walk_finds_the_batch_s_records_and_values(tmp_path):
    """Value lines and keywords in every form the batch accepts, rebuilt to its bytes."""
    sheet = tmp_path / "odd.cxf"
    sheet.write_bytes(
        cxf(
            ["QUADRO MAPPA", "a", "b"],
            [
                "XBORDOX",
                "c",
                "60",
                "0",
                "  +12.5m",
                "-0",
                "abc",
                "1e3",
                " 2",
                "3abc",
                "isle 1",
                "isle 2",
                " 7 ",
                "+-3",
                "1_000",
                "\t-2541.300",
                ".5",
                "5.",
            ],
            ["LINEA", "1", "-2"],
            ["TESTO LINEA", "t", "1", "0", "0X1P4", "-1e-320"],
            ["SIMBOLO", "s", "0", "-2541.3\r", "4312.55"],
            ["RIFERIMENTO_RASTER", "r.tif"] + ["-2500", "4300"] * 4,
            ["LIBRETTO", "x", "y", "1", "-2600", "4400"],
            ["FIDUCIALE", "f", "15", "-2620.318", "4405.772", "-2615", "4410"],
            ["TESTO", "cut"],
        )
    )
    with pv.Grid.open(DEMO_GRID) as g:
        expected = rebuilt_output(sheet, g)
    r = pv.convert_cxf(sheet, tmp_path / "odd.ctf", DEMO_GRIDS)
    assert r.output.read_bytes() == expected
    assert (r.records, r.records_cut_short, r.pairs) == (9, 1, 2 + 3 + 1 + 1 + 4 + 1 + 2)
    from_bytes, from_file = (pv.cxf.walk_sheet(s, detail=True) for s in (sheet.read_bytes(), sheet))
    assert from_bytes.detail == from_file.detail
    assert from_bytes.east.tobytes() == from_file.east.tobytes()


@pytest.mark.parametrize(
    "island_line, outer, islands",
    [
        ("2", 3, [2]),
        (" 2.9abc", 3, [2]),
        ("0", 5, []),
        ("-1", 5, []),
        ("nan", 5, []),
        ("x", 5, []),
        ("7", 0, [5]),
        ("inf", 0, [5]),
        ("1e400", 0, [5]),
    ],
)
def test_island_lines_of_the_typed_reader(tmp_path, island_line, outer, islands):
    sheet = tmp_path / "b.cxf"
    sheet.write_bytes(
        cxf(
            ["BORDO", "p", "60", "0", "1", "2", "3", "4", "1", "5", island_line]
            + ["-2500", "4300"] * 5
        )
    )
    (parcel,) = read_sheet(sheet).records
    assert len(parcel.outer) == outer and [len(i) for i in parcel.islands] == islands
