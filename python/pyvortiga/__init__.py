"""pyvortiga: NTv2 grid shifts, Italian geodesy and cadastral CXF conversion for Python.

A typed layer over the compiled core: grids as objects, NumPy arrays in and out
with the work done in native loops, exceptions instead of return codes, and whole CXF sheets
converted in one call.
"""

from ._ops import get_threads, set_threads
from ._version import __version__
from .cxf import CxfResult, convert_cxf, convert_folder, convert_sheets, sheet_pairs
from .exceptions import (
    ColumnError,
    CommandError,
    CxfError,
    GridError,
    GridWarning,
    MissingExtraError,
    OutputError,
    PointFileError,
    VortigaError,
)
from .geodesy import (
    cassini_to_gauss_boaga,
    cassini_to_roma40,
    cassini_to_utm,
    degrees_to_sexagesimal,
    gauss_boaga,
    gauss_boaga_to_roma40,
    gon_to_radians,
    gon_to_sexagesimal,
    normalize_gon,
    radians_to_gon,
    radians_to_sexagesimal,
    roma40_to_wgs84,
    sexagesimal_to_degrees,
    sexagesimal_to_gon,
    sexagesimal_to_radians,
    utm,
    wgs84_to_roma40,
)
from .grid import Grid, Overview, SubGrid, ValidationReport, find_grid
from .inverse import (
    etrf2000_to_cassini,
    gauss_boaga_to_cassini,
    roma40_to_cassini,
    to_cassini,
    utm_to_cassini,
)
from .pipeline import cadastral_crs, proj_pipeline

__all__ = [
    "ColumnError",
    "CommandError",
    "CxfError",
    "CxfResult",
    "Grid",
    "GridError",
    "GridWarning",
    "MissingExtraError",
    "OutputError",
    "Overview",
    "PointFileError",
    "SubGrid",
    "ValidationReport",
    "VortigaError",
    "__version__",
    "cadastral_crs",
    "cassini_to_gauss_boaga",
    "cassini_to_roma40",
    "cassini_to_utm",
    "convert_cxf",
    "convert_folder",
    "convert_sheets",
    "degrees_to_sexagesimal",
    "etrf2000_to_cassini",
    "find_grid",
    "gauss_boaga",
    "gauss_boaga_to_cassini",
    "gauss_boaga_to_roma40",
    "get_threads",
    "gon_to_radians",
    "gon_to_sexagesimal",
    "normalize_gon",
    "proj_pipeline",
    "radians_to_gon",
    "radians_to_sexagesimal",
    "roma40_to_cassini",
    "roma40_to_wgs84",
    "set_threads",
    "sexagesimal_to_degrees",
    "sexagesimal_to_gon",
    "sexagesimal_to_radians",
    "sheet_pairs",
    "to_cassini",
    "utm",
    "utm_to_cassini",
    "wgs84_to_roma40",
]
