"""Point layers carried through the package's array functions, chunk by chunk.

The coordinates are read and transformed first, between chunks of points the cancel button
honoured; only then is the output made and written. A cancellation or a layer the grid does not
cover at all therefore leaves no output behind, half-written or not."""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass

import numpy as np
from qgis.core import (
    QgsFeature,
    QgsFeatureSink,
    QgsField,
    QgsFields,
    QgsGeometry,
    QgsPoint,
    QgsProcessingException,
    QgsProcessingFeatureSource,
    QgsProcessingFeedback,
    QgsProcessingUtils,
)
from qgis.PyQt.QtCore import QVariant

from .common import stop_if_cancelled, tr

# Points transformed at once between two looks at the cancel button.
CHUNK = 50_000
# Progress: reading and transforming, then writing.
TRANSFORM_SHARE = 80.0

# x, y in; x, y and whether each point was carried out.
Transform = Callable[[np.ndarray, np.ndarray], tuple[np.ndarray, np.ndarray, np.ndarray]]


@dataclass
class Carried:
    """Every vertex of the layer, transformed, and the number of vertices of each feature."""

    x: np.ndarray
    y: np.ndarray
    ok: np.ndarray
    counts: np.ndarray

    @property
    def covered(self) -> np.ndarray:
        """Per feature: it has points and every one was carried out."""
        owner = np.repeat(np.arange(len(self.counts)), self.counts)
        missed = np.bincount(owner[~self.ok], minlength=len(self.counts))
        return (self.counts > 0) & (missed == 0)


def _vertices(feature: QgsFeature) -> list[QgsPoint]:
    geometry = feature.geometry()
    if geometry.isNull() or geometry.isEmpty():
        return []
    return list(geometry.vertices())


def carry(
    source: QgsProcessingFeatureSource,
    transform: Transform,
    feedback: QgsProcessingFeedback,
    what: str,
) -> Carried:
    """Read every vertex of the layer and transform them a chunk at a time."""
    total = max(source.featureCount(), 1)
    xs: list[np.ndarray] = []
    ys: list[np.ndarray] = []
    oks: list[np.ndarray] = []
    counts: list[int] = []
    pending_x: list[float] = []
    pending_y: list[float] = []

    def flush() -> None:
        stop_if_cancelled(feedback, what)
        x, y, ok = transform(np.array(pending_x, dtype=float), np.array(pending_y, dtype=float))
        xs.append(np.asarray(x, dtype=float))
        ys.append(np.asarray(y, dtype=float))
        oks.append(np.asarray(ok, dtype=bool))
        pending_x.clear()
        pending_y.clear()
        feedback.setProgress(TRANSFORM_SHARE * len(counts) / total)

    for feature in source.getFeatures():
        points = _vertices(feature)
        counts.append(len(points))
        pending_x.extend(p.x() for p in points)
        pending_y.extend(p.y() for p in points)
        if len(pending_x) >= CHUNK:
            flush()
    flush()
    return Carried(
        np.concatenate(xs), np.concatenate(ys), np.concatenate(oks), np.array(counts, dtype=int)
    )


def output_fields(source: QgsProcessingFeatureSource, flag: str) -> QgsFields:
    extra = QgsFields()
    extra.append(QgsField(flag, QVariant.Bool))
    return QgsProcessingUtils.combineFields(source.fields(), extra)


def write(
    source: QgsProcessingFeatureSource,
    sink: QgsFeatureSink,
    carried: Carried,
    feedback: QgsProcessingFeedback,
) -> int:
    """Every feature with its points moved, or with no geometry when a point was not carried
    out, and the flag; the number of features flagged true."""
    covered = carried.covered
    at = 0
    total = max(len(carried.counts), 1)
    for k, feature in enumerate(source.getFeatures()):
        n = int(carried.counts[k]) if k < len(carried.counts) else 0
        out = QgsFeature(feature)
        if covered[k]:
            geometry = QgsGeometry(feature.geometry())
            for i, p in enumerate(_vertices(feature)):
                p.setX(float(carried.x[at + i]))
                p.setY(float(carried.y[at + i]))
                geometry.moveVertex(p, i)
            out.setGeometry(geometry)
        else:
            out.setGeometry(QgsGeometry())
        at += n
        out.setAttributes([*feature.attributes(), bool(covered[k])])
        if not sink.addFeature(out, QgsFeatureSink.FastInsert):
            raise QgsProcessingException(tr("The output cannot be written"))
        if k % CHUNK == 0:
            feedback.setProgress(TRANSFORM_SHARE + (100 - TRANSFORM_SHARE) * k / total)
    return int(np.count_nonzero(covered))


def require_some(carried: Carried, grid: str, layer: str) -> None:
    """A layer with points none of which the grid carries out is refused before any output."""
    if carried.counts.sum() and not carried.ok.any():
        raise QgsProcessingException(
            tr(f"{grid}: the grid does not cover the layer {layer}: no point lies on it")
        )
