import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
GRIDS = (ROOT.parent / "shared" / "grids").resolve()
REAL_GRIDS = sorted(GRIDS.glob("*.gsb")) + sorted(GRIDS.glob("*.GSB"))


@pytest.fixture(scope="session")
def grids_dir():
    if not GRIDS.is_dir():
        pytest.skip("the folder of real NTv2 grids is not beside the checkout")
    return GRIDS
