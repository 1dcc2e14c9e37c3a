"""NTv2 grids: vortiga:validategrid (the report as text and a table) and vortiga:gridcoverage
(the sub-grids as rectangles)."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsFeature,
    QgsFeatureSink,
    QgsField,
    QgsFields,
    QgsGeometry,
    QgsPointXY,
    QgsProcessingContext,
    QgsProcessingException,
    QgsProcessingFeedback,
    QgsProcessingOutputBoolean,
    QgsProcessingOutputNumber,
    QgsProcessingOutputString,
    QgsProcessingParameterCrs,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFileDestination,
    QgsWkbTypes,
)
from qgis.PyQt.QtCore import QVariant

import pyvortiga as pv
from pyvortiga.gis import atomic_output
from pyvortiga.grid import is_roma40_shift

from ..common import (
    GRIDS_GROUP,
    ROMA40_CRS,
    VortigaAlgorithm,
    failure,
    grid_parameter,
    open_grid,
    told_as_processing,
    tr,
)

# The source system of a grid that is not a Roma 40 one, when none is given.
ANY_GEOGRAPHIC = "EPSG:4326"


def _fields(*columns: tuple[str, QVariant.Type]) -> QgsFields:
    fields = QgsFields()
    for name, kind in columns:
        fields.append(QgsField(name, kind))
    return fields


def _add(sink: QgsFeatureSink, feature: QgsFeature) -> None:
    if not sink.addFeature(feature, QgsFeatureSink.FastInsert):
        raise QgsProcessingException(tr("The output cannot be written"))


class ValidateGrid(VortigaAlgorithm):
    NAME = "validategrid"
    TITLE = "Validate an NTv2 grid"
    GROUP = GRIDS_GROUP
    HELP = (
        "Checks the headers of an NTv2 grid file (binary .gsb or text .gsa): the overview, "
        "every sub-grid's limits, steps and node count, the parents and their nesting. The "
        "report comes out as text and as a table, one row per line of the report (its kind: "
        "fault, repair or detail), beginning with the outcome's code and words. OK is true "
        "for a usable grid, sound or needing only cosmetic repairs of its headers (names, end "
        "record). A file that cannot be read as a grid at all (missing, empty, not NTv2) "
        "fails the algorithm."
    )
    GRID = "GRID"
    OUTPUT = "OUTPUT"
    REPORT_FILE = "REPORT_FILE"

    def initAlgorithm(self, config: Any = None) -> None:  # noqa: N802
        grid_parameter(self, self.GRID, "NTv2 grid file")
        self.addParameter(QgsProcessingParameterFeatureSink(self.OUTPUT, tr("Report table")))
        self.addParameter(
            QgsProcessingParameterFileDestination(
                self.REPORT_FILE,
                tr("Report as a text file"),
                tr("Text files (*.txt)"),
                optional=True,
                createByDefault=False,
            )
        )
        self.addOutput(QgsProcessingOutputString("REPORT", tr("Report")))
        self.addOutput(QgsProcessingOutputNumber("CODE", tr("Outcome code")))
        self.addOutput(QgsProcessingOutputBoolean("OK", tr("Usable grid")))

    def processAlgorithm(  # noqa: N802
        self,
        parameters: dict[str, Any],
        context: QgsProcessingContext,
        feedback: QgsProcessingFeedback,
    ) -> dict[str, Any]:
        path = self.parameterAsFile(parameters, self.GRID, context)
        ok, code, message, report = outcome(path)
        text = f"{path}: {message} [code {code}]\n{report}"
        rows = report_rows(code, message, report)
        fields = _fields(
            ("line", QVariant.Int), ("kind", QVariant.String), ("text", QVariant.String)
        )
        sink, dest = self.parameterAsSink(
            parameters,
            self.OUTPUT,
            context,
            fields,
            QgsWkbTypes.NoGeometry,
            QgsCoordinateReferenceSystem(),
        )
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.OUTPUT))
        for row in rows:
            feature = QgsFeature(fields)
            feature.setAttributes(list(row))
            _add(sink, feature)
        written = self.parameterAsFileOutput(parameters, self.REPORT_FILE, context)
        if written:
            with told_as_processing(), atomic_output(Path(written)) as tmp:
                tmp.write_text(text, encoding="utf-8")
        (feedback.pushInfo if ok else feedback.reportError)(text)
        return {
            self.OUTPUT: dest,
            self.REPORT_FILE: written or None,
            "REPORT": text,
            "CODE": code,
            "OK": ok,
        }


def outcome(path: str) -> tuple[bool, int, str, str]:
    """The grid's validation: usable, code, words and report; a grid whose headers hold a
    fault gives the report that refused it. A file that is no grid at all is Processing's
    error."""
    try:
        grid = pv.Grid.open(path)
    except pv.GridError as e:
        if e.report and e.code is not None:
            return False, e.code, e.message, e.report
        raise failure(e) from None
    except OSError as e:
        raise failure(e) from None
    with grid:
        r = grid.validate()
    return r.ok, r.code, r.message, r.text


def report_rows(code: int, message: str, report: str) -> list[tuple[int, str, str]]:
    """The outcome, then each line of the report under its file name line."""
    rows = [(0, "outcome", f"{message} [code {code}]")]
    for k, line in enumerate(report.splitlines()[1:], start=1):
        text = line.strip()
        if not text:
            continue
        if text.startswith("fix:"):
            kind = "repair"
        elif len(line) - len(line.lstrip()) <= 2:
            kind = "fault"
        else:
            kind = "detail"
        rows.append((k, kind, text))
    return rows


class GridCoverage(VortigaAlgorithm):
    NAME = "gridcoverage"
    TITLE = "Coverage of an NTv2 grid"
    GROUP = GRIDS_GROUP
    HELP = (
        "The sub-grids of an NTv2 grid as rectangles in longitude and latitude (degrees), one "
        "polygon each with its name, its parent's, its level of nesting (0 for a top-level "
        "grid), its rows and columns and its steps in degrees: where the grid shifts points, "
        "and where it is denser. The reference system is the one given, else Roma 40 "
        "(EPSG:4265) for a Roma 40 grid, else WGS84 (EPSG:4326)."
    )
    GRID = "GRID"
    CRS = "CRS"
    OUTPUT = "OUTPUT"

    def initAlgorithm(self, config: Any = None) -> None:  # noqa: N802
        grid_parameter(self, self.GRID, "NTv2 grid file")
        self.addParameter(
            QgsProcessingParameterCrs(self.CRS, tr("Reference system of the grid"), optional=True)
        )
        self.addParameter(QgsProcessingParameterFeatureSink(self.OUTPUT, tr("Sub-grids")))
        self.addOutput(QgsProcessingOutputNumber("SUBGRIDS", tr("Sub-grids")))

    def processAlgorithm(  # noqa: N802
        self,
        parameters: dict[str, Any],
        context: QgsProcessingContext,
        feedback: QgsProcessingFeedback,
    ) -> dict[str, Any]:
        with open_grid(self.parameterAsFile(parameters, self.GRID, context)) as grid:
            coverage = grid.coverage()
            overview = grid.overview
        crs = self.parameterAsCrs(parameters, self.CRS, context)
        if not crs.isValid():
            roma40 = overview is not None and is_roma40_shift(
                overview.system_from, overview.system_to
            )
            crs = QgsCoordinateReferenceSystem(ROMA40_CRS if roma40 else ANY_GEOGRAPHIC)
        fields = _fields(
            ("name", QVariant.String),
            ("parent", QVariant.String),
            ("level", QVariant.Int),
            ("rows", QVariant.Int),
            ("columns", QVariant.Int),
            ("lon_step", QVariant.Double),
            ("lat_step", QVariant.Double),
        )
        sink, dest = self.parameterAsSink(
            parameters, self.OUTPUT, context, fields, QgsWkbTypes.Polygon, crs
        )
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.OUTPUT))
        features = coverage["features"]
        for k, item in enumerate(features):
            feature = QgsFeature(fields)
            ring = [QgsPointXY(x, y) for x, y in item["geometry"]["coordinates"][0]]
            feature.setGeometry(QgsGeometry.fromPolygonXY([ring]))
            feature.setAttributes([item["properties"][f.name()] for f in fields])
            _add(sink, feature)
            feedback.setProgress(100 * (k + 1) / len(features))
        return {self.OUTPUT: dest, "SUBGRIDS": len(features)}
