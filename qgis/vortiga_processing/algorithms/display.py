"""vortiga:cadastraldisplay: unconverted sheets displayed in place over ETRF2000 / UTM data."""

from __future__ import annotations

from typing import Any

from qgis.core import (
    QgsProcessingAlgorithm,
    QgsProcessingContext,
    QgsProcessingException,
    QgsProcessingFeedback,
    QgsProcessingOutputString,
)

from ..common import ROMA40_GRID, SHEETS_GROUP, VortigaAlgorithm, grid_parameter, open_grid, tr
from ..crs import add_display_operations, cadastral_crs, register_user_crs


class CadastralDisplay(VortigaAlgorithm):
    NAME = "cadastraldisplay"
    TITLE = "Display cadastral-plane layers in place"
    GROUP = SHEETS_GROUP
    HELP = (
        "Registers the cadastral Cassini-Soldner plane (Monte Mario origin, Bessel) among your "
        "reference systems and sets, in the current project, the vortiga chain through the "
        "chosen NTv2 grid as the coordinate operation from it to ETRF2000 (RDN2008) / UTM "
        "zones 32-34 (EPSG:7791-7793, 6707-6709, 25832-25834) and ETRF2000 longitude and "
        "latitude (EPSG:6706). Layers in the cadastral plane (sheets imported 'as surveyed', "
        "points carried back by 'ETRF2000 / UTM to the cadastral plane') are then drawn in "
        "place, on the fly, over data in those systems. PROJ computes the display with exact "
        "geodesics where the package sums series: measured against the package's own "
        "conversion, the display lies within 0.4 mm of it up to 10 km from the origin, 2.3 mm "
        "up to 30 km, 11 mm up to 50 km and 45 mm at the far corners of the cadastral system. "
        "Use the conversion itself for results."
    )
    GRID = "GRID"

    def flags(self) -> QgsProcessingAlgorithm.Flags:
        # It changes the project: run on the main thread.
        return super().flags() | QgsProcessingAlgorithm.FlagNoThreading

    def initAlgorithm(self, config: Any = None) -> None:  # noqa: N802
        grid_parameter(self, self.GRID, ROMA40_GRID)
        self.addOutput(QgsProcessingOutputString("CRS", tr("Cadastral reference system")))
        self.addOutput(QgsProcessingOutputString("TARGETS", tr("Systems it is displayed in")))

    def processAlgorithm(  # noqa: N802
        self,
        parameters: dict[str, Any],
        context: QgsProcessingContext,
        feedback: QgsProcessingFeedback,
    ) -> dict[str, Any]:
        project = context.project()
        if project is None:
            raise QgsProcessingException(tr("No project to set the display in"))
        registered = register_user_crs()
        with open_grid(self.parameterAsFile(parameters, self.GRID, context)) as grid:
            transforms = project.transformContext()
            added = add_display_operations(transforms, [cadastral_crs(), registered], grid)
            project.setTransformContext(transforms)
            context.setTransformContext(transforms)
        if not added:
            raise QgsProcessingException(tr(f"{grid.path}: PROJ refused every pipeline"))
        feedback.pushInfo(tr(f"Cadastral plane: {registered.authid() or registered.description()}"))
        feedback.pushInfo(tr(f"Displayed in place in {', '.join(added)}"))
        return {"CRS": registered.authid(), "TARGETS": ",".join(added)}
