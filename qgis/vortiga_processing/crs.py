"""The cadastral plane in QGIS: its custom reference system, and the package's chain as the
coordinate operation from it to ETRF2000 and UTM, so that an unconverted sheet is displayed in
place over data in those systems."""

from __future__ import annotations

from qgis.core import (
    QgsApplication,
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransformContext,
)

import pyvortiga as pv
from pyvortiga.gis import CRS_CODES

from .common import ETRF2000_CRS, UTM_ZONES

CRS_NAME = "Cadastral Cassini-Soldner, Monte Mario origin (vortiga)"
# The systems the chain leads to, by the package's name of each end: UTM zones in every family
# of codes the package declares (their coordinates are the same numbers), ETRF2000 (RDN2008)
# longitude and latitude.
DISPLAY_TARGETS: dict[str, tuple[str, ...]] = {
    **{
        f"utm{zone}": tuple(f"EPSG:{codes[zone]}" for codes in CRS_CODES.values())
        for zone in UTM_ZONES
    },
    "etrf2000": (ETRF2000_CRS,),
}


def cadastral_crs() -> QgsCoordinateReferenceSystem:
    """The cadastral plane as the package defines it, as layers exported in it declare it."""
    return QgsCoordinateReferenceSystem.fromWkt(pv.cadastral_crs(wkt=True))


def register_user_crs() -> QgsCoordinateReferenceSystem:
    """The cadastral plane among the user's reference systems (added once), so that it can be
    chosen by name; the system as registered."""
    registry = QgsApplication.coordinateReferenceSystemRegistry()
    wanted = cadastral_crs()
    for details in registry.userCrsList():
        if details.crs == wanted or details.name == CRS_NAME:
            return QgsCoordinateReferenceSystem(f"USER:{details.id}")
    added = registry.addUserCrs(wanted, CRS_NAME, QgsCoordinateReferenceSystem.FormatWkt)
    return QgsCoordinateReferenceSystem(f"USER:{added}") if added >= 0 else wanted


def display_operations(grid: pv.Grid) -> dict[str, str]:
    """Each target system's code with the pipeline from the cadastral plane to it."""
    return {
        code: pv.proj_pipeline(grid, to=target)
        for target, codes in DISPLAY_TARGETS.items()
        for code in codes
    }


def add_display_operations(
    context: QgsCoordinateTransformContext,
    sources: list[QgsCoordinateReferenceSystem],
    grid: pv.Grid,
) -> list[str]:
    """Put the pipelines into a transform context for each form of the cadastral system; the
    codes of the targets added."""
    added = []
    for code, pipeline in display_operations(grid).items():
        target = QgsCoordinateReferenceSystem(code)
        ok = all(
            context.addCoordinateOperation(source, target, pipeline, False) for source in sources
        )
        if ok:
            added.append(code)
    return added
