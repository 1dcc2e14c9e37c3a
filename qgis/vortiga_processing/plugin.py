"""The plug-in QGIS loads: it adds the provider to Processing and takes it away on unload."""

from __future__ import annotations

from typing import Any

from qgis.core import Qgis, QgsApplication, QgsMessageLog

from .provider import VortigaProvider, package_missing


class VortigaPlugin:
    def __init__(self, iface: Any) -> None:
        self.iface = iface
        self.provider: VortigaProvider | None = None

    def initProcessing(self) -> None:  # noqa: N802
        missing = package_missing()
        if missing:
            QgsMessageLog.logMessage(missing, "Vortiga", Qgis.Critical)
        self.provider = VortigaProvider()
        QgsApplication.processingRegistry().addProvider(self.provider)

    def initGui(self) -> None:  # noqa: N802
        self.initProcessing()

    def unload(self) -> None:
        if self.provider is not None:
            QgsApplication.processingRegistry().removeProvider(self.provider)
            self.provider = None
