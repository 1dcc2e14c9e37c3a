"""What QGIS shows: the imported sheet drawn by its map renderer with the default style, and a
sheet left in the cadastral plane drawn in place over ETRF2000 / UTM data."""

import numpy as np
import pytest
from layers import GRID, MM, SHEET, read

pytest.importorskip("qgis.core", reason="QGIS's Python bindings: run with `make qgis-test`")

# A pixel is ink when darker than this on every channel (the background is white).
INK = 160


def pixels(png):
    from qgis.PyQt.QtGui import QImage

    image = QImage(str(png))
    return lambda col, row: QImage.pixelColor(image, col, row).getRgb()[:3]


def edges(points):
    """The edges of a polygon's rings, given its vertices ring after ring, each closed."""
    start = 0
    for k in range(1, len(points)):
        if k > start:
            yield points[k - 1], points[k]
        if k - start >= 3 and points[k] == points[start]:
            start = k + 1


def test_rendered_sheet_has_its_parcels_where_their_coordinates_say(run, tmp_path):
    import render_sheet

    r = run("importcxf", SHEETS=[str(SHEET)], GRID=str(GRID), OUTPUT=str(tmp_path / "s.gpkg"))
    png = tmp_path / "sheet.png"
    drawn = render_sheet.render(tmp_path / "s.gpkg", png)
    xmin, ymin, xmax, ymax = drawn["extent"]
    width, height = drawn["size"]
    colour = pixels(png)

    def at(x, y):
        return round((x - xmin) / (xmax - xmin) * width), round((ymax - y) / (ymax - ymin) * height)

    def ink_near(col, row, reach=2):
        return any(
            max(colour(c, r)) < INK
            for c in range(col - reach, col + reach + 1)
            for r in range(row - reach, row + reach + 1)
        )

    _, _, parcels = read(r["PARCELS"])
    assert parcels
    for _, points in parcels:
        for (x0, y0), (x1, y1) in edges(points):
            assert ink_near(*at((x0 + x1) / 2, (y0 + y1) / 2)), "an outline missing"
    # inside the first parcel, a quarter of the way from a corner to its centre: paper
    ring = np.array(parcels[0][1][:-1])
    inside = ring[0] + (ring.mean(axis=0) - ring[0]) / 4
    assert not ink_near(*at(*inside))
    # outside the sheet's frame: paper
    assert colour(3, 3) == (255, 255, 255)


def xy(point):
    return np.array([point.x(), point.y()])


def test_unconverted_sheet_is_displayed_in_place(run, tmp_path):
    from qgis.core import (
        QgsCoordinateReferenceSystem,
        QgsCoordinateTransform,
        QgsPointXY,
        QgsProject,
    )

    plane = run("importcxf", SHEETS=[str(SHEET)], CRS=3, OUTPUT=str(tmp_path / "plane.gpkg"))
    utm = run("importcxf", SHEETS=[str(SHEET)], GRID=str(GRID), OUTPUT=str(tmp_path / "utm.gpkg"))
    r = run("cadastraldisplay", GRID=str(GRID))
    assert "EPSG:7792" in r["TARGETS"].split(",") and r["CRS"].startswith("USER:")
    plane_crs, _, plane_rows = read(plane["PARCELS"])
    _, _, utm_rows = read(utm["PARCELS"])
    from vortiga_processing.crs import cadastral_crs

    to_utm = QgsCoordinateTransform(
        cadastral_crs(), QgsCoordinateReferenceSystem("EPSG:7792"), QgsProject.instance()
    )
    gaps = [
        np.hypot(*(xy(to_utm.transform(QgsPointXY(*p))) - q))
        for (_, ring), (_, ring_utm) in zip(plane_rows, utm_rows)
        for p, q in zip(ring, ring_utm)
    ]
    # 5 km from the origin QGIS's display and the package's conversion agree within 0.3 mm
    assert max(gaps) < MM / 2
    # without the pipeline the display would be the datum shift away
    bare = QgsCoordinateTransform(
        cadastral_crs(), QgsCoordinateReferenceSystem("EPSG:7792"), QgsProject()
    )
    p = bare.transform(QgsPointXY(*plane_rows[0][1][0]))
    assert np.hypot(p.x() - utm_rows[0][1][0][0], p.y() - utm_rows[0][1][0][1]) > 10
