"""vortiga:convertcxf: CXF sheets converted to CXF files in UTM on ETRF2000, with their logs."""

from __future__ import annotations

import os
from collections import Counter
from pathlib import Path
from typing import Any

from qgis.core import (
    QgsProcessingContext,
    QgsProcessingException,
    QgsProcessingFeedback,
    QgsProcessingOutputNumber,
    QgsProcessingOutputString,
    QgsProcessingParameterFolderDestination,
)

import pyvortiga as pv

from ..common import (
    ROMA40_GRID,
    UTM_ZONES,
    SheetAlgorithm,
    cancel_hook,
    enum_parameter,
    failure,
    grid_parameter,
    open_grid,
    stop_if_cancelled,
    tr,
)

# The zone choices of the conversion, as the package names them, with their labels.
ZONES: tuple[tuple[str | int, str], ...] = (
    ("sheet", "The zone of most of the sheet's pairs"),
    ("point", "Each pair in its own zone (as the flat batch)"),
    *((z, str(z)) for z in UTM_ZONES),
)
COUNTS = ("pairs", "converted", "outside", "not_converted", "records")


class ConvertCxf(SheetAlgorithm):
    NAME = "convertcxf"
    TITLE = "Convert CXF sheets to UTM"
    HELP = (
        "Converts cadastral CXF sheets from the Cassini-Soldner plane to UTM on ETRF2000 "
        "(RDN2008) through a Roma 40 to ETRF2000 NTv2 grid: every record is kept and every "
        "coordinate pair replaced by its UTM east and north in metres with three decimals. "
        "Each sheet gives <name>.ctf and its log <name>.log in the output folder, written "
        "under temporary names and renamed when complete.\n\n"
        "Every sheet is converted; a sheet that cannot be (missing, cut short, not a CXF "
        "sheet), has coordinate values that are not numbers (a typo read as the batch reads "
        "it) or has points outside the grid (unless accepted) fails the algorithm once "
        "all are done, naming each such sheet: its files are not written, or (outside "
        "points) say so in its log. Cancelling stops the sheet in progress, which leaves "
        "nothing, and starts no other."
    )
    ZONE = "ZONE"

    def initAlgorithm(self, config: Any = None) -> None:  # noqa: N802
        self.sheet_parameters()
        grid_parameter(self, self.GRID, ROMA40_GRID)
        self.axis_order_parameter()
        enum_parameter(self, self.ZONE, "UTM zone of the pairs written", [z[1] for z in ZONES])
        self.allow_outside_parameter()
        self.addParameter(
            QgsProcessingParameterFolderDestination(self.OUTPUT, tr("Folder of converted sheets"))
        )
        self.addOutput(QgsProcessingOutputNumber("SHEET_COUNT", tr("Sheets converted")))
        for count in COUNTS:
            self.addOutput(QgsProcessingOutputNumber(count.upper(), tr(count.replace("_", " "))))
        self.addOutput(QgsProcessingOutputString("FILES", tr("Converted sheets (one a line)")))
        self.addOutput(QgsProcessingOutputString("LOGS", tr("Logs (one a line)")))

    def processAlgorithm(  # noqa: N802
        self,
        parameters: dict[str, Any],
        context: QgsProcessingContext,
        feedback: QgsProcessingFeedback,
    ) -> dict[str, Any]:
        sheets = self.sheets(parameters, context)
        axis_order = self.axis_order(parameters, context)
        zone = ZONES[self.parameterAsEnum(parameters, self.ZONE, context)][0]
        allow_outside = self.allow_outside(parameters, context)
        folder = Path(self.parameterAsString(parameters, self.OUTPUT, context))
        refuse_shared_names(sheets)
        folder.mkdir(parents=True, exist_ok=True)
        results: list[pv.CxfResult] = []
        failed: list[str] = []

        def stop_if_asked() -> None:
            stop_if_cancelled(feedback, tr(f"{len(results)} of {len(sheets)} sheets converted"))

        with open_grid(self.parameterAsFile(parameters, self.GRID, context)) as grid:
            for k, sheet in enumerate(sheets):
                stop_if_asked()
                feedback.pushInfo(tr(f"{sheet}"))
                try:
                    r = pv.convert_cxf(
                        sheet,
                        folder,
                        grid,
                        axis_order=axis_order,  # type: ignore[arg-type]
                        zone=zone,  # type: ignore[arg-type]
                        cancel=cancel_hook(feedback),
                    )
                except (pv.VortigaError, OSError) as e:
                    stop_if_asked()
                    failed.append(str(failure(e)))
                    feedback.reportError(failed[-1])
                else:
                    results.append(r)
                    if r.not_numbers:
                        failed.append(
                            tr(
                                f"{sheet}: {r.not_numbers} coordinate value(s) not a number, "
                                f"the first at line {r.not_number_line}"
                            )
                        )
                        feedback.reportError(failed[-1])
                    if r.outside and not allow_outside:
                        failed.append(
                            tr(
                                f"{sheet}: {r.outside} points outside the grid {grid.path}, "
                                f"projected without its shift (see {r.log})"
                            )
                        )
                        feedback.reportError(failed[-1])
                feedback.setProgress(100 * (k + 1) / len(sheets))
        if failed:
            raise QgsProcessingException("\n".join(failed))
        totals = {c.upper(): sum(getattr(r, c) for r in results) for c in COUNTS}
        feedback.pushInfo(
            tr(f"{len(results)} sheet(s): {totals['CONVERTED']} of {totals['PAIRS']} pairs")
        )
        return {
            self.OUTPUT: str(folder),
            "SHEET_COUNT": len(results),
            **totals,
            "FILES": "\n".join(str(r.output) for r in results),
            "LOGS": "\n".join(str(r.log) for r in results),
        }


def refuse_shared_names(sheets: list[str]) -> None:
    """Sheets whose converted files would take one name are refused before any is written."""
    names = Counter(os.path.splitext(os.path.basename(s))[0] for s in sheets)
    shared = sorted(n for n, k in names.items() if k > 1)
    if shared:
        raise QgsProcessingException(
            tr(f"Sheets would write the same files: {', '.join(shared)} (.ctf and .log)")
        )
