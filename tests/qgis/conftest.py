"""QGIS started once for the plug-in's tests: offscreen, Processing initialised from the system's
plug-ins, the provider added and kept referenced, every layer released before QGIS exits.

The tests need QGIS's Python bindings (Debian's python3-qgis): `make qgis-test` installs them,
builds the package for the Python QGIS uses and runs these tests. Elsewhere they are skipped."""

import gc
import os
import sys
from pathlib import Path

import pytest

# Without a display QGIS aborts unless Qt draws offscreen.
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
# Debian's pyproj, seen through the virtual environment, looks for its data under the
# environment's prefix: name the system's.
if Path("/usr/share/proj").is_dir():
    os.environ.setdefault("PROJ_DATA", "/usr/share/proj")

ROOT = Path(__file__).resolve().parents[2]
PLUGINS = Path("/usr/share/qgis/python/plugins")
HOW_TO_RUN = "QGIS's Python bindings are not importable here; run these tests with `make qgis-test`"

sys.path.insert(0, str(ROOT / "qgis"))


def pytest_collection_modifyitems(config, items):
    """Without QGIS, this folder's tests (only they: the hook sees the whole session's) are
    skipped, naming how to run them."""
    try:
        import qgis.core  # noqa: F401
    except ImportError:
        skip = pytest.mark.skip(reason=HOW_TO_RUN)
        here = Path(__file__).parent
        for item in items:
            if here in Path(item.path).parents:
                item.add_marker(skip)


@pytest.fixture(scope="session")
def provider(tmp_path_factory):
    """The Vortiga provider in a running QGIS, for the whole session; QGIS's settings and
    user reference systems in a profile of the session's own."""
    from qgis.core import QgsApplication, QgsProject

    app = QgsApplication([], False, str(tmp_path_factory.mktemp("qgis-profile")))
    app.initQgis()
    QgsApplication.createDatabase()  # the profile's own, as QGIS makes it on a first start
    sys.path.append(str(PLUGINS))
    from processing.core.Processing import Processing

    Processing.initialize()
    from vortiga_processing.provider import VortigaProvider

    # Processing holds providers from C++ only: without this reference Python collects it and
    # its algorithms are "not found".
    vortiga = VortigaProvider()
    QgsApplication.processingRegistry().addProvider(vortiga)
    yield vortiga
    QgsProject.instance().removeAllMapLayers()
    QgsApplication.processingRegistry().removeProvider(vortiga)
    gc.collect()  # a layer still referenced when QGIS exits crashes the process
    app.exitQgis()


@pytest.fixture
def run(provider, tmp_path):
    """processing.run of a vortiga algorithm with a context and feedback of the test's own;
    the context and feedback are the call's `context` and `feedback` attributes."""
    import processing
    from qgis.core import QgsProcessingContext, QgsProcessingFeedback, QgsProject

    def call(name, feedback=None, **parameters):
        call.context = QgsProcessingContext()
        call.context.setProject(QgsProject.instance())
        call.feedback = feedback or QgsProcessingFeedback()
        return processing.run(
            f"vortiga:{name}", parameters, context=call.context, feedback=call.feedback
        )

    yield call
    call.context = call.feedback = None
    gc.collect()
