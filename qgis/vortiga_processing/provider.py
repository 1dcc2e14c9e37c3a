"""The Processing provider "Vortiga" (id vortiga) and its algorithms."""

from __future__ import annotations

import importlib.util
import sys

from qgis.core import QgsProcessingProvider
from qgis.PyQt.QtGui import QIcon

from .common import ICON

INSTALL_HINT = (
    "The Vortiga algorithms need the Python package pyvortiga, importable by the Python QGIS "
    "runs ({python}). Install it there, for example into a virtual environment made with "
    "'{python} -m venv --system-site-packages ENV' and 'ENV/bin/pip install vortiga[gis]', and "
    "start QGIS from that environment."
)


def package_missing() -> str:
    """Why the algorithms cannot run, or "" when the package is there."""
    if importlib.util.find_spec("pyvortiga") is not None:
        return ""
    return INSTALL_HINT.format(python=sys.executable)


class VortigaProvider(QgsProcessingProvider):
    def id(self) -> str:
        return "vortiga"

    def name(self) -> str:
        return "Vortiga"

    def longName(self) -> str:
        return "Vortiga: cadastral sheets and NTv2 grids"

    def icon(self) -> QIcon:
        return QIcon(str(ICON))

    def loadAlgorithms(self) -> None:  # noqa: N802
        if package_missing():
            return
        from .algorithms import ALGORITHMS

        for algorithm in ALGORITHMS:
            self.addAlgorithm(algorithm())
