"""Vortiga for QGIS: the package pyvortiga's conversions as a Processing provider."""


def classFactory(iface):  # noqa: N802 (the name QGIS looks for)
    from .plugin import VortigaPlugin

    return VortigaPlugin(iface)
