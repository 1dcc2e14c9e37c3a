"""vortiga:validategrid and vortiga:gridcoverage through processing.run."""

import pytest
from layers import GRID, read

pytest.importorskip("qgis.core", reason="QGIS's Python bindings: run with `make qgis-test`")

from qgis.core import QgsProcessingException  # noqa: E402

from support import ntv2_fixture  # noqa: E402


def faulty(tmp_path, name, **change):
    grid = ntv2_fixture.sample_grid(**change.pop("overview", {}))
    for attribute, value in change.items():
        setattr(grid.subgrids[1], attribute, value)
    return ntv2_fixture.write(tmp_path / name, grid)


def test_validation_report_as_text_table_and_file(run, tmp_path):
    cases = [
        (GRID, True, 0, [("outcome", "No error [code 0]")]),
        (
            faulty(tmp_path, "noend.gsb", overview={"end": None}),
            True,
            101,
            [("outcome", "File needs fixing [code 101]"), ("repair", "fix: end record not found")],
        ),
        (faulty(tmp_path, "steps.gsb", n_lat=170000), False, 205, None),
    ]
    for path, ok, code, first_rows in cases:
        report_file = tmp_path / f"{path.name}.txt"
        r = run("validategrid", GRID=str(path), OUTPUT="memory:", REPORT_FILE=str(report_file))
        assert (r["OK"], r["CODE"]) == (ok, code), path
        assert r["REPORT"].startswith(f"{path}: ") and report_file.read_text() == r["REPORT"]
        rows = [(f["kind"], f["text"]) for f in r["OUTPUT"].getFeatures()]
        if first_rows is not None:
            assert rows[: len(first_rows)] == first_rows
        else:
            assert rows[1] == ("fault", "record   1: LAT range not a multiple of LAT_INC")
            assert ("detail", "LAT_INC     = 0.1666666666666667") in rows


def test_file_that_is_no_grid_fails_naming_it(run, tmp_path):
    empty = tmp_path / "empty.gsb"
    empty.write_bytes(b"")
    for path, words in [(empty, "empty file"), (tmp_path / "none.gsb", "no such file")]:
        with pytest.raises(QgsProcessingException, match=f"{path}: {words}"):
            run("validategrid", GRID=str(path), OUTPUT="memory:")
        with pytest.raises(QgsProcessingException, match=f"{path}: {words}"):
            run("gridcoverage", GRID=str(path), OUTPUT="memory:")


def test_coverage_rectangles_with_names_and_levels(run, tmp_path):
    nested = ntv2_fixture.write(tmp_path / "nested.gsb", ntv2_fixture.sample_grid())
    out = tmp_path / "coverage.gpkg"
    r = run("gridcoverage", GRID=str(nested), OUTPUT=str(out))
    crs, names, rows = read(out)
    assert crs == "EPSG:4326" and r["SUBGRIDS"] == 4
    assert names == ["name", "parent", "level", "rows", "columns", "lon_step", "lat_step"]
    assert [(a["name"], a["parent"], a["level"]) for a, _ in rows] == [
        ("AREA1", "NONE", 0),
        ("SUB1A", "AREA1", 1),
        ("SUB1AA", "SUB1A", 2),
        ("AREA2", "NONE", 0),
    ]
    xs, ys = zip(*rows[2][1])  # SUB1AA: 41..41.5 N, 8.5..9 E
    assert (min(xs), max(xs), min(ys), max(ys)) == (8.5, 9.0, 41.0, 41.5)
    xs, ys = zip(*rows[3][1])  # AREA2: 30..35 N, 10..5 W
    assert (min(xs), max(xs), min(ys), max(ys)) == (-10.0, -5.0, 30.0, 35.0)
    r = run("gridcoverage", GRID=str(GRID), OUTPUT="memory:")
    assert r["OUTPUT"].crs().authid() == "EPSG:4265"  # a Roma 40 grid
