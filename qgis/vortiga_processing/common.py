"""What the algorithms share: their identity, the sheet and grid parameters, the package's errors
told as Processing's, and the feedback as the package's cancellation hook."""

from __future__ import annotations

import contextlib
import os
from collections.abc import Callable, Iterator, Sequence
from pathlib import Path
from typing import Any

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingContext,
    QgsProcessingException,
    QgsProcessingFeedback,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterEnum,
    QgsProcessingParameterFile,
    QgsProcessingParameterMultipleLayers,
)
from qgis.PyQt.QtCore import QCoreApplication
from qgis.PyQt.QtGui import QIcon

import pyvortiga as pv
from pyvortiga.cxf import sheets_in_folder
from pyvortiga.geodesy import UTM_ZONES

ICON = Path(__file__).with_name("icon.svg")

# Groups of the toolbox: (id, title).
SHEETS_GROUP = ("sheets", "Cadastral sheets")
POINTS_GROUP = ("points", "Point layers")
GRIDS_GROUP = ("grids", "NTv2 grids")

GRID_FILTER = "NTv2 grids (*.gsb *.GSB);;All files (*)"
# The grid of the conversion's chain, as its parameters describe it.
ROMA40_GRID = "NTv2 grid, Roma 40 to ETRF2000 (a .gsb file, or a folder holding one)"
# The systems at the two ends of a Roma 40 to ETRF2000 grid, longitude and latitude: Monte
# Mario (Roma 40) and ETRF2000 (RDN2008).
ROMA40_CRS = "EPSG:4265"
ETRF2000_CRS = "EPSG:6706"

# Axis orders of a sheet's pairs, as the package names them, with their labels.
AXIS_ORDERS = (
    ("en", "East first, then north (the exchange format's order)"),
    ("ne", "North first, then east (the flat batch's order)"),
)
# The families of EPSG codes the layers in UTM can declare, as the package names them.
CRS_FAMILIES = (
    ("rdn2008", "ETRF2000 (RDN2008) / UTM, east first (EPSG:7791-7793)"),
    ("rdn2008-ne", "ETRF2000 (RDN2008) / UTM, north first (EPSG:6707-6709)"),
    ("etrs89", "ETRS89 / UTM (EPSG:25832-25834)"),
)
MOST_POINTS = "The zone of most points"


def tr(text: str) -> str:
    return QCoreApplication.translate("Vortiga", text)


class VortigaAlgorithm(QgsProcessingAlgorithm):
    """An algorithm of the provider: name, title, group and help as class attributes."""

    NAME = ""
    TITLE = ""
    GROUP = SHEETS_GROUP
    HELP = ""

    def name(self) -> str:
        return self.NAME

    def displayName(self) -> str:
        return tr(self.TITLE)

    def group(self) -> str:
        return tr(self.GROUP[1])

    def groupId(self) -> str:
        return self.GROUP[0]

    def shortHelpString(self) -> str:
        return tr(self.HELP)

    def icon(self) -> QIcon:
        return QIcon(str(ICON))

    def createInstance(self) -> VortigaAlgorithm:
        return type(self)()


# ------------------------------------------------------------------ errors and cancellation


def failure(error: BaseException) -> QgsProcessingException:
    """The package's error (or the system's) as Processing's, naming the file it is about."""
    if isinstance(error, OSError) and error.filename is not None:
        return QgsProcessingException(f"{os.fsdecode(error.filename)}: {error.strerror}")
    return QgsProcessingException(str(error))


@contextlib.contextmanager
def told_as_processing() -> Iterator[None]:
    """The package's errors and the system's, raised in the block, as Processing's."""
    try:
        yield
    except (pv.VortigaError, OSError) as e:
        raise failure(e) from None


def cancel_hook(feedback: QgsProcessingFeedback | None) -> Callable[[], bool]:
    """The feedback's cancel button as the package's cancellation hook."""
    return (lambda: False) if feedback is None else feedback.isCanceled


def stop_if_cancelled(feedback: QgsProcessingFeedback | None, what: str) -> None:
    if feedback is not None and feedback.isCanceled():
        raise QgsProcessingException(tr(f"Cancelled: {what}"))


def chunks(total: int, size: int) -> Iterator[slice]:
    for start in range(0, total, size):
        yield slice(start, min(start + size, total))


# ------------------------------------------------------------------ parameters


def sheet_parameters(alg: QgsProcessingAlgorithm, sheets: str, folder: str) -> None:
    """CXF sheets as files, and a folder of sheets; either or both."""
    alg.addParameter(
        QgsProcessingParameterMultipleLayers(
            sheets,
            tr("CXF sheets (Cassini-Soldner, metres from the cadastral origin)"),
            QgsProcessing.TypeFile,
            optional=True,
        )
    )
    alg.addParameter(
        QgsProcessingParameterFile(
            folder,
            tr("Folder of CXF sheets (every file ending in .cxf)"),
            QgsProcessingParameterFile.Folder,
            optional=True,
        )
    )


def grid_parameter(
    alg: QgsProcessingAlgorithm, name: str, description: str, optional: bool = False
) -> None:
    alg.addParameter(
        QgsProcessingParameterFile(
            name,
            tr(description),
            QgsProcessingParameterFile.File,
            optional=optional,
            fileFilter=GRID_FILTER,
        )
    )


def enum_parameter(
    alg: QgsProcessingAlgorithm, name: str, description: str, options: Sequence[str]
) -> None:
    alg.addParameter(
        QgsProcessingParameterEnum(name, tr(description), [tr(o) for o in options], defaultValue=0)
    )


def sheets_of(
    alg: QgsProcessingAlgorithm,
    parameters: dict[str, Any],
    context: QgsProcessingContext,
    sheets: str,
    folder: str,
) -> list[str]:
    """The sheets named, a folder among them standing for its .cxf files in name order."""
    named = [p for p in alg.parameterAsFileList(parameters, sheets, context) if p]
    where = alg.parameterAsFile(parameters, folder, context)
    if where:
        named.append(where)
    found: list[str] = []
    for path in named:
        if os.path.isdir(path):
            inside = [str(p) for p in sheets_in_folder(path)]
            if not inside:
                raise QgsProcessingException(tr(f"{path}: no CXF sheet in this folder"))
            found.extend(inside)
        else:
            found.append(path)
    if not found:
        raise QgsProcessingException(tr("No CXF sheet given: name sheets, a folder, or both"))
    return found


def open_grid(location: str) -> pv.Grid:
    """The grid of a file, or of a folder holding one, loaded; GridError as Processing's."""
    with told_as_processing():
        return pv.Grid.open(pv.find_grid(location))


def zone_parameter(alg: QgsProcessingAlgorithm, name: str, description: str, first: str) -> None:
    """A UTM zone to choose: first (what no choice means), then each zone."""
    enum_parameter(alg, name, description, (first, *map(str, UTM_ZONES)))


def zone_chosen(
    alg: QgsProcessingAlgorithm,
    parameters: dict[str, Any],
    name: str,
    context: QgsProcessingContext,
) -> int | None:
    """The zone chosen by zone_parameter, None for its first choice."""
    choice = alg.parameterAsEnum(parameters, name, context)
    return UTM_ZONES[choice - 1] if choice else None


class SheetAlgorithm(VortigaAlgorithm):
    """An algorithm over CXF sheets: sheets and a folder of them, the grid, the order of the
    pairs, whether points outside the grid are accepted."""

    SHEETS = "SHEETS"
    FOLDER = "FOLDER"
    GRID = "GRID"
    AXIS_ORDER = "AXIS_ORDER"
    ALLOW_OUTSIDE = "ALLOW_OUTSIDE"
    OUTPUT = "OUTPUT"

    def sheet_parameters(self) -> None:
        sheet_parameters(self, self.SHEETS, self.FOLDER)

    def axis_order_parameter(self) -> None:
        enum_parameter(self, self.AXIS_ORDER, "Order of each pair", [a[1] for a in AXIS_ORDERS])

    def allow_outside_parameter(self) -> None:
        self.addParameter(
            QgsProcessingParameterBoolean(
                self.ALLOW_OUTSIDE,
                tr("Accept points outside the grid (projected without its shift, metres off)"),
                defaultValue=False,
            )
        )

    def sheets(self, parameters: dict[str, Any], context: QgsProcessingContext) -> list[str]:
        return sheets_of(self, parameters, context, self.SHEETS, self.FOLDER)

    def axis_order(self, parameters: dict[str, Any], context: QgsProcessingContext) -> str:
        return AXIS_ORDERS[self.parameterAsEnum(parameters, self.AXIS_ORDER, context)][0]

    def allow_outside(self, parameters: dict[str, Any], context: QgsProcessingContext) -> bool:
        return bool(self.parameterAsBoolean(parameters, self.ALLOW_OUTSIDE, context))


def utm_crs(zone: int, family: str) -> QgsCoordinateReferenceSystem:
    from pyvortiga.gis import crs_code

    return QgsCoordinateReferenceSystem(crs_code(zone, family))
