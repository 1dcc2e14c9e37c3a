"""Render the bundled sheet as QGIS draws it: imported by vortiga:importcxf with its default
style, through QGIS's map renderer, offscreen, to a PNG.

    QT_QPA_PLATFORM=offscreen python qgis/render_sheet.py out/qgis-sheet.png

Run by `make qgis-demo` with the Python QGIS uses (the package installed for it)."""

from __future__ import annotations

import gc
import os
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SHEET = ROOT / "data" / "sheets" / "H501_0385A0.cxf"
GRIDS = ROOT / "data" / "grids"
PLUGINS = Path("/usr/share/qgis/python/plugins")
# The picture: pixels, and the margin around the sheet's extent as a share of it.
SIZE = (1200, 1000)
DPI = 150
MARGIN = 0.08
# The layers drawn, bottom to top.
DRAWN = ("raster_refs", "parcels", "lines", "symbols", "surveys", "fiducials", "texts")


def render(gpkg: Path, png: Path) -> dict[str, object]:
    """Draw the GeoPackage's layers (their default styles) to png; the map settings used, as
    plain values: extent (xmin, ymin, xmax, ymax) and size in pixels."""
    from qgis.core import QgsMapRendererParallelJob, QgsMapSettings, QgsRectangle, QgsVectorLayer
    from qgis.PyQt.QtCore import QSize
    from qgis.PyQt.QtGui import QColor

    layers = [QgsVectorLayer(f"{gpkg}|layername={name}", name, "ogr") for name in DRAWN]
    layers = [layer for layer in layers if layer.isValid()]
    try:
        extent = QgsRectangle(layers[0].extent())
        for layer in layers[1:]:
            extent.combineExtentWith(layer.extent())
        extent.grow(max(extent.width(), extent.height()) * MARGIN)
        settings = QgsMapSettings()
        settings.setLayers(list(reversed(layers)))  # first drawn last in the list
        settings.setDestinationCrs(layers[0].crs())
        settings.setOutputSize(QSize(*SIZE))
        settings.setOutputDpi(DPI)
        settings.setBackgroundColor(QColor("white"))
        settings.setExtent(extent)
        job = QgsMapRendererParallelJob(settings)
        job.start()
        job.waitForFinished()
        image = job.renderedImage()
        shown = settings.visibleExtent()
        tmp = png.with_name(f".{png.name}.tmp.png")
        if not image.save(str(tmp), "PNG"):
            raise OSError(f"{png}: the picture cannot be written")
        os.replace(tmp, png)
        return {
            "extent": (shown.xMinimum(), shown.yMinimum(), shown.xMaximum(), shown.yMaximum()),
            "size": SIZE,
        }
    finally:
        del layers
        gc.collect()


def import_sheet(folder: Path) -> Path:
    """The bundled sheet through vortiga:importcxf, into a GeoPackage in folder."""
    import processing

    out = folder / "sheet.gpkg"
    processing.run(
        "vortiga:importcxf", {"SHEETS": [str(SHEET)], "GRID": str(GRIDS), "OUTPUT": str(out)}
    )
    return out


def main(argv: list[str]) -> int:
    png = Path(argv[1] if len(argv) > 1 else ROOT / "out" / "qgis-sheet.png").resolve()
    png.parent.mkdir(parents=True, exist_ok=True)
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    sys.path.insert(0, str(ROOT / "qgis"))
    from qgis.core import QgsApplication

    app = QgsApplication([], False)
    app.initQgis()
    sys.path.append(str(PLUGINS))
    from processing.core.Processing import Processing

    Processing.initialize()
    from vortiga_processing.provider import VortigaProvider

    provider = VortigaProvider()  # kept referenced while QGIS runs
    QgsApplication.processingRegistry().addProvider(provider)
    try:
        with tempfile.TemporaryDirectory() as folder:
            render(import_sheet(Path(folder)), png)
    finally:
        QgsApplication.processingRegistry().removeProvider(provider)
        app.exitQgis()
    print(f"picture: {png}  (the bundled sheet imported by vortiga:importcxf, drawn by QGIS)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
