"""What the algorithms share: their identity, the sheet and grid parameters, the package's errors
told as Processing's, and the feedback as the package's cancellation hook."""

from __future__ import annotations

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
    QgsProcessingParameterEnum,
    QgsProcessingParameterFile,
    QgsProcessingParameterMultipleLayers,
)
from qgis.PyQt.QtCore import QCoreApplication
from qgis.PyQt.QtGui import QIcon

import pyvortiga as pv

ICON = Path(__file__).with_name("icon.svg")

# Groups of the toolbox: (id, title).
SHEETS_GROUP = ("sheets", "Cadastral sheets")
POINTS_GROUP = ("points", "Point layers")
GRIDS_GROUP = ("grids", "NTv2 grids")

# The extension of CXF sheets (any case) when a folder stands for its sheets.
CXF_SUFFIX = ".cxf"
GRID_FILTER = "NTv2 grids (*.gsb *.GSB);;All files (*)"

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
UTM_ZONES = (32, 33, 34)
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
            inside = sorted(
                e.path
                for e in os.scandir(path)
                if e.is_file() and os.path.splitext(e.name)[1].lower() == CXF_SUFFIX
            )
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
    try:
        return pv.Grid.open(pv.find_grid(location))
    except (pv.VortigaError, OSError) as e:
        raise failure(e) from None


def utm_crs(zone: int, family: str) -> QgsCoordinateReferenceSystem:
    from pyvortiga.gis import crs_code

    return QgsCoordinateReferenceSystem(crs_code(zone, family))
