"""The default style of an imported sheet, kept in its GeoPackage so that the layers look the same
wherever they are opened: parcel outlines with their numbers, texts at their height and
rotation, fiducial crosses, symbols and survey points as small marks, raster frames dashed."""

from __future__ import annotations

from pathlib import Path

from qgis.core import (
    QgsFillSymbol,
    QgsLineSymbol,
    QgsMarkerSymbol,
    QgsNullSymbolRenderer,
    QgsPalLayerSettings,
    QgsProcessingException,
    QgsProcessingFeedback,
    QgsProperty,
    QgsSingleSymbolRenderer,
    QgsTextFormat,
    QgsUnitTypes,
    QgsVectorLayer,
    QgsVectorLayerSimpleLabeling,
)
from qgis.PyQt.QtGui import QColor

from pyvortiga.gis import TENTHS_MM_PER_M

STYLE_NAME = "vortiga"
# The scale of a sheet whose header gives none.
USUAL_SCALE = 2000
INK = "#202020"
PARCEL_WIDTH_MM = 0.35
LINE_WIDTH_MM = 0.2
MARK_SIZE_MM = 1.6
FIDUCIAL_SIZE_MM = 3.0

_SYMBOLS = {
    "parcels": lambda: QgsFillSymbol.createSimple(
        {"style": "no", "outline_color": INK, "outline_width": str(PARCEL_WIDTH_MM)}
    ),
    "lines": lambda: QgsLineSymbol.createSimple(
        {"line_color": "#505050", "line_width": str(LINE_WIDTH_MM)}
    ),
    "symbols": lambda: QgsMarkerSymbol.createSimple(
        {"name": "circle", "color": "#606060", "outline_style": "no", "size": str(MARK_SIZE_MM)}
    ),
    "fiducials": lambda: QgsMarkerSymbol.createSimple(
        {
            "name": "cross2",
            "outline_color": "#c00000",
            "size": str(FIDUCIAL_SIZE_MM),
            "outline_width": "0.4",
        }
    ),
    "raster_refs": lambda: QgsFillSymbol.createSimple(
        {"style": "no", "outline_color": "#1f5fbf", "outline_style": "dash", "outline_width": "0.3"}
    ),
    "surveys": lambda: QgsMarkerSymbol.createSimple(
        {"name": "triangle", "color": "#1f7f3f", "outline_style": "no", "size": str(MARK_SIZE_MM)}
    ),
}
# Layers labelled, with the field of their label and the label's point when it is not the
# feature's own.
_LABELS = {
    "texts": ("text", None),
    "parcels": ("number", ("label_x", "label_y")),
}


def height_in_metres(scales: dict[str, float]) -> str:
    """An expression of a record's text height on the ground, metres, from its sheet's scale."""
    factor = {name: (scale or USUAL_SCALE) / TENTHS_MM_PER_M for name, scale in scales.items()}
    if len(set(factor.values())) <= 1:
        return f'"height" * {next(iter(factor.values()), USUAL_SCALE / TENTHS_MM_PER_M)!r}'
    cases = " ".join(
        f"WHEN \"sheet\" = '{name.replace(chr(39), chr(39) * 2)}' THEN {f!r}"
        for name, f in factor.items()
    )
    return f'"height" * CASE {cases} ELSE {USUAL_SCALE / TENTHS_MM_PER_M!r} END'


def labeling(field: str, at: tuple[str, str] | None, size: str) -> QgsVectorLayerSimpleLabeling:
    text = QgsTextFormat()
    text.setColor(QColor(INK))
    text.setSizeUnit(QgsUnitTypes.RenderMapUnits)
    text.setSize(1.0)
    settings = QgsPalLayerSettings()
    settings.fieldName = field
    settings.placement = QgsPalLayerSettings.OverPoint
    settings.quadOffset = QgsPalLayerSettings.QuadrantAboveRight
    settings.setFormat(text)
    # a parcel's number is drawn even where a text of the sheet already sits at its point
    settings.displayAll = field == "number"
    props = settings.dataDefinedProperties()
    props.setProperty(QgsPalLayerSettings.Size, QgsProperty.fromExpression(size))
    props.setProperty(QgsPalLayerSettings.LabelRotation, QgsProperty.fromField("rotation"))
    if at is not None:
        props.setProperty(QgsPalLayerSettings.PositionX, QgsProperty.fromField(at[0]))
        props.setProperty(QgsPalLayerSettings.PositionY, QgsProperty.fromField(at[1]))
    settings.setDataDefinedProperties(props)
    return QgsVectorLayerSimpleLabeling(settings)


def sheet_scales(gpkg: Path) -> dict[str, float]:
    """The scale of each sheet, from the headers' layer."""
    headers = QgsVectorLayer(f"{gpkg}|layername=sheets", "sheets", "ogr")
    scales = {}
    for f in headers.getFeatures():
        if f["scale"] is not None and f["scale"] == f["scale"]:
            scales[str(f["sheet"])] = float(f["scale"])
        else:
            scales.setdefault(str(f["sheet"]), 0.0)
    return scales


def style(layer: QgsVectorLayer, name: str, size: str) -> None:
    """The default style of one of the sheet's layers."""
    make = _SYMBOLS.get(name)
    if name == "texts":
        layer.setRenderer(QgsNullSymbolRenderer())
    elif make is not None:
        layer.setRenderer(QgsSingleSymbolRenderer(make()))
    if name in _LABELS:
        field, at = _LABELS[name]
        layer.setLabeling(labeling(field, at, size))
        layer.setLabelsEnabled(True)


def save_default_styles(
    gpkg: Path, layers: list[str], feedback: QgsProcessingFeedback | None = None
) -> None:
    """Style the GeoPackage's layers and keep each style in it as the layer's default."""
    size = height_in_metres(sheet_scales(gpkg)) if "sheets" in layers else "1"
    for name in layers:
        if name == "sheets":
            continue
        layer = QgsVectorLayer(f"{gpkg}|layername={name}", name, "ogr")
        if not layer.isValid():
            raise QgsProcessingException(f"{gpkg}: the layer {name} cannot be opened to style it")
        style(layer, name, size)
        error = layer.saveStyleToDatabase(
            STYLE_NAME, "vortiga: the sheet's default style", True, ""
        )
        if error:
            raise QgsProcessingException(f"{gpkg}: the style of {name} cannot be saved: {error}")
        if feedback is not None:
            feedback.pushDebugInfo(f"default style of {name} saved")
