"""Data and flat references shared by the tests of the package and the command."""

import numpy as np

import _vortiga as v
import vortiga_ptr as p
from support import ROOT, grids_folder, real_grid_files

DEMO_GRIDS = ROOT / "data" / "grids"
DEMO_GRID = DEMO_GRIDS / "R40_F00_approx_demo.gsb"
SHEET = ROOT / "data" / "sheets" / "H501_0385A0.cxf"
# The folder of real grids as the environment names it (tests using it carry real_grids).
GRIDS = grids_folder()
REAL_GRIDS = real_grid_files(GRIDS) if GRIDS.is_dir() else []


def flat_order_sheet(folder):
    """The bundled sheet with every pair north first, as the flat batch reads pairs, written
    to folder under the bundled sheet's name."""
    from pyvortiga.sheet import swap_pairs

    folder.mkdir(parents=True, exist_ok=True)
    path = folder / SHEET.name
    path.write_bytes(swap_pairs(SHEET.read_bytes()))
    return path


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
