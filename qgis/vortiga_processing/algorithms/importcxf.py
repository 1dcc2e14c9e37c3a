"""vortiga:importcxf: CXF sheets as the layers of one GeoPackage in ETRF2000 (RDN2008) / UTM."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from qgis.core import (
    QgsProcessingContext,
    QgsProcessingException,
    QgsProcessingFeedback,
    QgsProcessingOutputNumber,
    QgsProcessingOutputVectorLayer,
    QgsProcessingParameterFileDestination,
)

import pyvortiga as pv
from pyvortiga.cli.cxf import sheet_faults
from pyvortiga.gis import LAYERS, atomic_output, export_sheets

from ..common import (
    CRS_FAMILIES,
    MOST_POINTS,
    ROMA40_GRID,
    SheetAlgorithm,
    cancel_hook,
    enum_parameter,
    failure,
    grid_parameter,
    stop_if_cancelled,
    told_as_processing,
    tr,
    zone_chosen,
    zone_parameter,
)
from ..style import save_default_styles

# The sheets as surveyed, in the cadastral plane: no grid, no conversion.
AS_SURVEYED = ("cadastral", "The cadastral plane as surveyed, no conversion (custom system)")
# Progress: reading and converting the sheets, then writing the default styles.
EXPORT_SHARE = 90.0


def layer_output(layer: str) -> str:
    """The output carrying one layer of the GeoPackage, for models."""
    return layer.upper()


class ImportCxf(SheetAlgorithm):
    NAME = "importcxf"
    TITLE = "Import CXF sheets"
    HELP = (
        "Reads cadastral CXF sheets (Cassini-Soldner coordinates of the cadastral system) and "
        "writes them as the layers of one GeoPackage in ETRF2000 (RDN2008) / UTM: parcels with "
        "their islands as holes, lines, texts, symbols, fiducial points, raster frames, survey "
        "points and the sheets' headers. Every coordinate pair goes through the conversion's "
        "chain (Cassini-Soldner to Roma 40, the NTv2 grid to ETRF2000, UTM) as the vortiga "
        "package computes it, and every record keeps its values as attributes (text heights in "
        "tenths of a millimetre on the map, rotations in degrees clockwise). The layers are "
        "loaded with a default style kept in the GeoPackage: parcel outlines, texts labelled "
        "at their height and rotation.\n\n"
        "A sheet that cannot be read (missing, cut short, not a CXF sheet) stops the import and "
        "nothing is written; so do coordinate values that are not numbers (a typo would put "
        "its point kilometres away) and points outside the grid, unless allowed."
    )

    ZONE = "ZONE"
    CRS = "CRS"

    def initAlgorithm(self, config: Any = None) -> None:  # noqa: N802
        self.sheet_parameters()
        grid_parameter(
            self, self.GRID, ROMA40_GRID + " (not used for the cadastral plane)", optional=True
        )
        zone_parameter(self, self.ZONE, "UTM zone of every coordinate", MOST_POINTS)
        enum_parameter(
            self, self.CRS, "Reference system", [c[1] for c in (*CRS_FAMILIES, AS_SURVEYED)]
        )
        self.axis_order_parameter()
        self.allow_outside_parameter()
        self.addParameter(
            QgsProcessingParameterFileDestination(
                self.OUTPUT, tr("GeoPackage"), tr("GeoPackage (*.gpkg *.GPKG)")
            )
        )
        for layer in LAYERS:
            self.addOutput(QgsProcessingOutputVectorLayer(layer_output(layer), tr(layer)))
        self.addOutput(QgsProcessingOutputNumber("ZONE_USED", tr("UTM zone")))
        self.addOutput(QgsProcessingOutputNumber("SHEET_COUNT", tr("Sheets imported")))
        self.addOutput(QgsProcessingOutputNumber("OUTSIDE", tr("Points outside the grid")))
        self.addOutput(QgsProcessingOutputNumber("INVALID", tr("Records with no valid geometry")))

    def grid(
        self, parameters: dict[str, Any], context: QgsProcessingContext, family: str
    ) -> Path | None:
        location = self.parameterAsFile(parameters, self.GRID, context)
        if family == AS_SURVEYED[0]:
            return None
        if not location:
            raise QgsProcessingException(tr("The conversion to UTM needs the grid"))
        with told_as_processing():
            return pv.find_grid(location)

    def processAlgorithm(  # noqa: N802
        self,
        parameters: dict[str, Any],
        context: QgsProcessingContext,
        feedback: QgsProcessingFeedback,
    ) -> dict[str, Any]:
        sheets = self.sheets(parameters, context)
        zone = zone_chosen(self, parameters, self.ZONE, context)
        families = (*CRS_FAMILIES, AS_SURVEYED)
        family = families[self.parameterAsEnum(parameters, self.CRS, context)][0]
        grid = self.grid(parameters, context, family)
        axis_order = self.axis_order(parameters, context)
        allow_outside = self.allow_outside(parameters, context)
        dst = Path(self.parameterAsFileOutput(parameters, self.OUTPUT, context))
        if dst.suffix.lower() != ".gpkg":
            dst = dst.with_name(dst.name + ".gpkg")
        feedback.pushInfo(tr(f"{len(sheets)} sheet(s) to import into {dst}"))

        def progress(done: float) -> None:
            feedback.setProgress(EXPORT_SHARE * done)

        check_sheets(sheets, feedback)
        nothing_written = tr(f"nothing was written to {dst}")

        # Written whole under a temporary name beside the GeoPackage, styles included, and
        # renamed when complete: a failure or a cancellation leaves nothing under its name.
        try:
            with atomic_output(dst) as staged:
                result = export_sheets(
                    sheets,
                    staged,
                    grid,
                    zone=None if grid is None else zone,
                    crs=family,
                    axis_order=axis_order,
                    progress=progress,
                    cancel=cancel_hook(feedback),
                )
                refuse(result, grid, allow_outside)
                stop_if_cancelled(feedback, nothing_written)
                save_default_styles(staged, list(result.layers), feedback)
        except (pv.VortigaError, OSError) as e:
            stop_if_cancelled(feedback, nothing_written)
            raise failure(e) from None
        feedback.setProgress(100)
        report(result, feedback)

        outputs: dict[str, Any] = {
            self.OUTPUT: str(dst),
            "ZONE_USED": result.zone,
            "SHEET_COUNT": len(result.sheets),
            "OUTSIDE": result.outside,
            "INVALID": len(result.invalid),
        }
        for layer in LAYERS:
            if layer not in result.layers:
                outputs[layer_output(layer)] = None
                continue
            uri = f"{dst}|layername={layer}"
            outputs[layer_output(layer)] = uri
            context.addLayerToLoadOnCompletion(
                uri, QgsProcessingContext.LayerDetails(layer, context.project(), layer)
            )
        return outputs


def check_sheets(sheets: list[str], feedback: QgsProcessingFeedback) -> None:
    """A file that is not a CXF sheet, or one the end cuts short, stops the import before
    anything is written, named with its record and line."""
    for sheet in sheets:
        stop_if_cancelled(feedback, tr("nothing was written"))
        with told_as_processing():
            not_a_sheet, cut = sheet_faults(sheet)
        if not_a_sheet or cut:
            raise QgsProcessingException(f"{sheet}: {not_a_sheet or cut}")


def refuse(result: Any, grid: Path | None, allow_outside: bool) -> None:
    """A sheet that could not be read, or points outside the grid unless accepted, fail the
    import: the exception names the sheets."""
    if result.failed:
        told = "; ".join(str(error) for _, error in result.failed)
        raise QgsProcessingException(told)
    typos = [
        f"{src} (line {lines[0]})"
        for src, lines in zip(result.sources, result.not_numbers_per_sheet)
        if lines
    ]
    if typos:
        raise QgsProcessingException(
            tr(f"Coordinate values that are not numbers: {', '.join(typos)}.")
        )
    if result.outside and not allow_outside:
        where = ", ".join(
            f"{src} ({n} points)" for src, n in zip(result.sources, result.outside_per_sheet) if n
        )
        raise QgsProcessingException(
            tr(
                f"Points outside the grid {grid}: {where}. They "
                "would be projected without the grid's shift; use a grid that covers the "
                "sheets, or accept them."
            )
        )


def report(result: Any, feedback: QgsProcessingFeedback) -> None:
    feedback.pushInfo(
        tr(
            f"{len(result.sheets)} sheet(s) in UTM zone {result.zone} ({result.crs}): "
            + ", ".join(f"{n} {layer}" for layer, n in result.layers.items())
        )
    )
    if result.crosses_zones:
        feedback.pushWarning(
            tr(f"The sheets reach into UTM zones {result.zones_met}; all are in {result.zone}")
        )
    if result.outside:
        feedback.pushWarning(tr(f"{result.outside} points outside the grid, without its shift"))
    for bad in result.invalid:
        feedback.pushWarning(tr(f"{bad.sheet}, line {bad.line}, {bad.layer}: {bad.reason}"))
