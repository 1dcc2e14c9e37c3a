"""How far QGIS's on-the-fly display of the cadastral plane (the package's PROJ pipeline as the
project's coordinate operation) lies from the package's own conversion, over the cadastral
system's reach: a lattice of points, east ±60 km and north ±50 km about the origin, to
ETRF2000 / UTM 33 both ways, distances in millimetres by distance from the origin.

    QT_QPA_PLATFORM=offscreen python qgis/measure_display.py [GRID]"""

from __future__ import annotations

import os
import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
GRID = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"
STEP_M = 2000.0
EAST_M, NORTH_M = 60_000.0, 50_000.0
BANDS_KM = (10, 20, 30, 40, 50, 60, 80)
ZONE = 33
TARGET = "EPSG:7792"


def main(argv: list[str]) -> int:
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    sys.path.insert(0, str(ROOT / "qgis"))
    from qgis.core import (
        QgsApplication,
        QgsCoordinateReferenceSystem,
        QgsCoordinateTransform,
        QgsCoordinateTransformContext,
        QgsPointXY,
    )

    import pyvortiga as pv

    app = QgsApplication([], False)
    app.initQgis()
    from vortiga_processing.crs import add_display_operations, cadastral_crs

    grid_path = Path(argv[1]) if len(argv) > 1 else GRID
    east, north = np.meshgrid(
        np.arange(-EAST_M, EAST_M + 1, STEP_M), np.arange(-NORTH_M, NORTH_M + 1, STEP_M)
    )
    east, north = east.ravel(), north.ravel() + 1e-9  # PROJ's hole on the origin's parallel
    with pv.Grid.open(grid_path) as grid:
        lon, lat, ok = grid.forward(*pv.cassini_to_roma40(east, north))
        ue, un, _ = pv.utm(lon, lat, ZONE)
        context = QgsCoordinateTransformContext()
        add_display_operations(context, [cadastral_crs()], grid)
    crs = cadastral_crs()
    target = QgsCoordinateReferenceSystem(TARGET)
    forward = QgsCoordinateTransform(crs, target, context)
    gaps_f, gaps_b = [], []
    for e, n, x, y in zip(east, north, ue, un):
        p = forward.transform(QgsPointXY(e, n))
        gaps_f.append(np.hypot(p.x() - x, p.y() - y))
        q = forward.transform(QgsPointXY(x, y), QgsCoordinateTransform.ReverseTransform)
        gaps_b.append(np.hypot(q.x() - e, q.y() - n))
    reach = np.hypot(east, north) / 1000
    print(f"{len(east)} points, {grid_path.name}, {TARGET}; millimetres (QGIS vs the package)")
    print("| within | forward max | back max | forward median |")
    print("|---|---|---|---|")
    for km in BANDS_KM:
        inside = (reach <= km) & ok
        f, b = np.array(gaps_f)[inside] * 1000, np.array(gaps_b)[inside] * 1000
        print(f"| {km} km | {f.max():.2f} | {b.max():.2f} | {np.median(f):.2f} |")
    app.exitQgis()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
