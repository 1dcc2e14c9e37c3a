"""Layers read into plain Python values (no QGIS object outlives the call), and layers made."""

from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
SHEET = ROOT / "data" / "sheets" / "H501_0385A0.cxf"
GRIDS = ROOT / "data" / "grids"
GRID = GRIDS / "R40_F00_approx_demo.gsb"
# One millimetre, in metres and (about) in degrees.
MM = 1e-3
MM_DEG = 1e-8


def read(uri):
    """(crs authid, field names, [(attributes, [(x, y) per vertex] or None)]) of a layer."""
    from qgis.core import QgsVectorLayer

    layer = QgsVectorLayer(str(uri), "read", "ogr")
    assert layer.isValid(), uri
    try:
        names = [f.name() for f in layer.fields() if f.name() != "fid"]
        rows = []
        for f in layer.getFeatures():
            g = f.geometry()
            points = None if g.isNull() or g.isEmpty() else [(p.x(), p.y()) for p in g.vertices()]
            rows.append(({n: f[n] for n in names}, points))
        return layer.crs().authid() or layer.crs().toWkt(), names, rows
    finally:
        del layer


def same_rows(got, expected, tolerance):
    """Attributes equal, vertices within tolerance."""
    assert len(got) == len(expected)
    for (a, pa), (b, pb) in zip(got, expected):
        assert a == b
        assert (pa is None) == (pb is None)
        if pa is not None:
            assert np.abs(np.array(pa) - np.array(pb)).max(initial=0) <= tolerance, a


def point_layer(crs, points, name="points"):
    """A memory layer of points with an id, owned by the caller."""
    from qgis.core import QgsFeature, QgsGeometry, QgsPointXY, QgsVectorLayer

    layer = QgsVectorLayer(f"Point?crs={crs}&field=id:integer", name, "memory")
    features = []
    for k, (x, y) in enumerate(points):
        f = QgsFeature(layer.fields())
        f.setAttributes([k])
        f.setGeometry(QgsGeometry.fromPointXY(QgsPointXY(x, y)))
        features.append(f)
    layer.dataProvider().addFeatures(features)
    return layer


def files(folder):
    return sorted(p.name for p in Path(folder).iterdir())
