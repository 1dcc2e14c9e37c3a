"""The plug-in as QGIS's manager installs it: the zip, its metadata, the provider it adds."""

import configparser
import importlib
import sys
import zipfile

import pytest
from layers import ROOT

pytest.importorskip("qgis.core", reason="QGIS's Python bindings: run with `make qgis-test`")

ALGORITHMS = {
    "importcxf",
    "convertcxf",
    "gridshift",
    "cadastraltoutm",
    "utmtocadastral",
    "validategrid",
    "gridcoverage",
    "cadastraldisplay",
}


def test_zip_installs_a_plugin_whose_provider_has_every_algorithm(provider, tmp_path):
    sys.path.insert(0, str(ROOT / "qgis"))
    import build_plugin

    archive = build_plugin.build(tmp_path / "vortiga_processing.zip")
    assert build_plugin.build(tmp_path / "again.zip").read_bytes() == archive.read_bytes()
    with zipfile.ZipFile(archive) as z:
        names = z.namelist()
        z.extractall(tmp_path / "plugins")
    assert all(n.startswith("vortiga_processing/") and "__pycache__" not in n for n in names)
    meta = configparser.ConfigParser()
    meta.read(tmp_path / "plugins" / "vortiga_processing" / "metadata.txt")
    assert meta["general"]["hasProcessingProvider"] == "yes"
    assert (tmp_path / "plugins" / "vortiga_processing" / meta["general"]["icon"]).is_file()

    # The installed copy, imported in place of the sources for the time of the test.
    source = {k: v for k, v in sys.modules.items() if k.split(".")[0] == "vortiga_processing"}
    for k in source:
        del sys.modules[k]
    sys.path.insert(0, str(tmp_path / "plugins"))
    try:
        installed = importlib.import_module("vortiga_processing")
        assert installed.__file__.startswith(str(tmp_path))
        plugin = installed.classFactory(None)
        from vortiga_processing.provider import VortigaProvider

        copy = VortigaProvider()
        copy.refreshAlgorithms()
        assert {a.name() for a in copy.algorithms()} == ALGORITHMS
        assert plugin.provider is None
        del copy
    finally:
        sys.path.remove(str(tmp_path / "plugins"))
        for k in [k for k in sys.modules if k.split(".")[0] == "vortiga_processing"]:
            del sys.modules[k]
        sys.modules.update(source)


def test_every_algorithm_is_described(provider):
    from qgis.core import QgsApplication

    assert provider.id() == "vortiga" and provider.name() == "Vortiga"
    registry = QgsApplication.processingRegistry()
    for name in ALGORITHMS:
        algorithm = registry.algorithmById(f"vortiga:{name}")
        assert algorithm is not None, name
        assert len(algorithm.shortHelpString()) > 200, name
        for parameter in algorithm.parameterDefinitions():
            assert parameter.description(), (name, parameter.name())
