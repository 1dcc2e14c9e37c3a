"""The provider's algorithms."""

from .convertcxf import ConvertCxf
from .display import CadastralDisplay
from .grids import GridCoverage, ValidateGrid
from .importcxf import ImportCxf
from .pointlayers import CadastralToUtm, GridShift, UtmToCadastral

ALGORITHMS = (
    ImportCxf,
    ConvertCxf,
    GridShift,
    CadastralToUtm,
    UtmToCadastral,
    ValidateGrid,
    GridCoverage,
    CadastralDisplay,
)
