"""vortiga:gridshift, vortiga:cadastraltoutm and vortiga:utmtocadastral through processing.run:
the package's numbers, the flags, an import followed by a grid shift, and the errors."""

import numpy as np
import pytest
from layers import GRID, GRIDS, MM, MM_DEG, SHEET, point_layer, read

pytest.importorskip("qgis.core", reason="QGIS's Python bindings: run with `make qgis-test`")

from qgis.core import QgsProcessingException  # noqa: E402

import pyvortiga as pv  # noqa: E402

# Roma 40 points on the demo grid, and one far off it (the Atlantic).
ROMA40_POINTS = [(12.5, 42.0), (13.1, 43.7), (9.2, 45.46), (-30.0, 40.0)]
# Cadastral points near the bundled sheet, one off every grid.
PLANE_POINTS = [(4312.55, -2541.3), (-2541.3, 4312.55), (60000.0, -50000.0), (0.0, 3e6)]


def coords(rows):
    return [None if p is None else p[0] for _, p in rows]


@pytest.mark.parametrize("inverse", [False, True])
def test_grid_shift_is_the_package_s_with_covered_flags(run, tmp_path, inverse):
    layer = point_layer("EPSG:4265", ROMA40_POINTS)
    out = tmp_path / "shifted.gpkg"
    r = run("gridshift", INPUT=layer, GRID=str(GRID), DIRECTION=int(inverse), OUTPUT=str(out))
    del layer
    crs, names, rows = read(out)
    assert crs == ("EPSG:4265" if inverse else "EPSG:6706") and names == ["id", "covered"]
    with pv.Grid.open(GRID) as g:
        lon, lat, ok = (g.inverse if inverse else g.forward)(*np.array(ROMA40_POINTS).T)
    assert [a["covered"] for a, _ in rows] == ok.tolist() == [True, True, True, False]
    got = coords(rows)
    assert got[3] is None  # never an unshifted point
    assert np.abs(np.array(got[:3]) - np.c_[lon, lat][:3]).max() < MM_DEG
    assert (r["COVERED"], r["NOT_COVERED"]) == (3, 1)


def test_layer_the_grid_does_not_cover_is_refused_naming_the_grid(run, tmp_path):
    layer = point_layer("EPSG:4265", [(-30.0, 40.0), (150.0, -30.0)])
    out = tmp_path / "none.gpkg"
    with pytest.raises(QgsProcessingException, match=f"{GRID}: the grid does not cover"):
        run("gridshift", INPUT=layer, GRID=str(GRID), OUTPUT=str(out))
    with pytest.raises(QgsProcessingException, match="not in longitude and latitude"):
        run(
            "gridshift",
            INPUT=point_layer("EPSG:7792", [(3e5, 4.6e6)]),
            GRID=str(GRID),
            OUTPUT=str(out),
        )
    with pytest.raises(QgsProcessingException, match="nogrid.gsb: no such file"):
        run("gridshift", INPUT=layer, GRID=str(tmp_path / "nogrid.gsb"), OUTPUT=str(out))
    del layer
    assert not out.exists()


def test_cadastral_to_utm_matches_the_conversion_and_comes_back(run, tmp_path):
    layer = point_layer("EPSG:3003", PLANE_POINTS)
    utm_out = tmp_path / "utm.gpkg"
    r = run("cadastraltoutm", INPUT=layer, GRID=str(GRIDS), OUTPUT=str(utm_out))
    del layer
    crs, _, rows = read(utm_out)
    assert crs == "EPSG:7792" and r["ZONE_USED"] == 33
    assert [a["covered"] for a, _ in rows] == [True, True, True, False]
    with pv.Grid.open(GRID) as g:
        # the chain of the CXF conversion, to the millimetre of its written files
        east, north, _ = pv.cassini_to_utm(*np.array(PLANE_POINTS[:3]).T, g)
    assert np.abs(np.array(coords(rows)[:3]) - np.c_[east, north]).max() < MM

    back = tmp_path / "back.gpkg"
    r = run("utmtocadastral", INPUT=f"{utm_out}|layername=utm", GRID=str(GRID), OUTPUT=str(back))
    crs, names, rows = read(back)
    assert ("Cassini" in crs or crs.startswith("USER:")) and names[-1] == "found"
    assert [a["found"] for a, _ in rows] == [True, True, True, False]
    assert np.abs(np.array(coords(rows)[:3]) - np.array(PLANE_POINTS[:3])).max() < MM / 1000


@pytest.mark.parametrize(
    "crs, zone", [("EPSG:7791", 32), ("EPSG:25832", 32), ("EPSG:6708", 33), ("EPSG:4326", None)]
)
def test_utm_zone_from_the_layer_s_system(run, tmp_path, crs, zone):
    with pv.Grid.open(GRID) as g:
        e, n, _ = pv.cassini_to_utm(4312.55, -2541.3, g)  # zone 33
        if zone is not None:
            e, n, _ = pv.utm(*g.forward(*pv.cassini_to_roma40(4312.55, -2541.3))[:2], zone)
    layer = point_layer(crs, [(e, n)])
    r = run("utmtocadastral", INPUT=layer, GRID=str(GRID), OUTPUT="memory:")
    del layer
    result = r["OUTPUT"]
    (point,) = [f.geometry().asPoint() for f in result.getFeatures()]
    assert abs(point.x() - 4312.55) < MM and abs(point.y() + 2541.3) < MM


def test_import_then_grid_shift_back_to_roma40(run, tmp_path):
    """As a model would chain them: the sheet's fiducial points in ETRF2000 / UTM, in
    longitude and latitude, shifted back through the grid onto Roma 40."""
    import processing

    imported = run(
        "importcxf", SHEETS=[str(SHEET)], GRID=str(GRID), OUTPUT=str(tmp_path / "s.gpkg")
    )
    context, feedback = run.context, run.feedback
    lonlat = processing.run(
        "native:reprojectlayer",
        {"INPUT": imported["FIDUCIALS"], "TARGET_CRS": "EPSG:6706", "OUTPUT": "memory:"},
        context=context,
        feedback=feedback,
    )["OUTPUT"]
    shifted = run("gridshift", INPUT=lonlat, GRID=str(GRID), DIRECTION=1, OUTPUT="memory:")
    del lonlat
    rows = [(f["covered"], f.geometry().asPoint()) for f in shifted["OUTPUT"].getFeatures()]
    lon, lat = pv.cassini_to_roma40(*read_plane_fiducial())
    ((covered, point),) = rows
    assert covered and abs(point.x() - lon) < MM_DEG and abs(point.y() - lat) < MM_DEG


def read_plane_fiducial():
    from pyvortiga.sheet import read_sheet

    sheet = read_sheet(SHEET)
    at = int(sheet.table("FIDUCIALE").points["position"][0])
    return sheet.east[at], sheet.north[at]
