import importlib.util
import os
import pathlib

import pytest

import _vortiga as v

ROOT = pathlib.Path(__file__).resolve().parent.parent
GRIDS = (ROOT.parent / "shared" / "grids").resolve()
REAL_GRIDS = sorted(GRIDS.glob("*.gsb")) + sorted(GRIDS.glob("*.GSB"))
# Running under AddressSanitizer (.ci/asan_suite): freed memory is held in its
# quarantine, so resident-memory figures say nothing about releases.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


def load_tool(name):
    """A fresh copy of the module tools/NAME.py (its globals may be changed by the caller)."""
    spec = importlib.util.spec_from_file_location(name, ROOT / "tools" / f"{name}.py")
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


@pytest.fixture(scope="session")
def grids_dir():
    if not GRIDS.is_dir():
        pytest.skip("the folder of real NTv2 grids is not beside the checkout")
    return GRIDS


@pytest.fixture
def g():
    """A new Geodesia (Hayford, current point Monte Mario), deleted after the test."""
    obj = v.new_Geodesia()
    yield obj
    v.delete_Geodesia(obj)
