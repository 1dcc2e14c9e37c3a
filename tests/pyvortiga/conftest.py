"""Shared fixtures of the pyvortiga tests: bundled data, grids made for a test, flat references."""
import importlib.util
import pathlib
import shutil

import numpy as np
import pytest

import _vortiga as v
import vortiga_ptr as p

# The tests of the folder above import its conftest by module name, which now names this one:
# its names are carried here so that both folders can be collected in one run.
_spec = importlib.util.spec_from_file_location(
    "_tests_conftest", pathlib.Path(__file__).resolve().parent.parent / "conftest.py")
_top = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_top)
ROOT, GRIDS, REAL_GRIDS, load_tool = _top.ROOT, _top.GRIDS, _top.REAL_GRIDS, _top.load_tool
COMMA_LOCALES = _top.COMMA_LOCALES

DEMO_GRIDS = ROOT / "data" / "grids"
DEMO_GRID = DEMO_GRIDS / "R40_F00_approx_demo.gsb"
SHEET = ROOT / "data" / "sheets" / "H501_0385A0.cxf"


@pytest.fixture(scope="session")
def grids_dir():
    if not GRIDS.is_dir():
        pytest.skip("the folder of real NTv2 grids is not beside the checkout")
    return GRIDS


@pytest.fixture
def sheet_copy(tmp_path):
    """The bundled sheet copied into a fresh folder."""
    src = tmp_path / "in" / SHEET.name
    src.parent.mkdir()
    shutil.copy(SHEET, src)
    return src


def flat_transform(path, lon, lat, inverse=False, read_data=1):
    """gri_forward / gri_inverse of the flat module on a whole (n, 2) array, and the count."""
    rc = p.new_intp()
    hdr = v.gri_load_file(str(path), 1, read_data, None, rc)
    p.delete_intp(rc)
    assert hdr is not None
    try:
        coords = np.ascontiguousarray(np.column_stack([np.ravel(lon), np.ravel(lat)]), dtype=float)
        fn = v.gri_inverse if inverse else v.gri_forward
        n = fn(hdr, 1.0, len(coords), p.coords_from_array(coords))
        return coords[:, 0], coords[:, 1], n
    finally:
        v.gri_delete(hdr)


def flat_load(path):
    rc = p.new_intp()
    hdr = v.gri_load_file(str(path), 0, 1, None, rc)
    p.delete_intp(rc)
    assert hdr is not None
    return hdr
