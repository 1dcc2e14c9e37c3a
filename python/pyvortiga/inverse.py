"""The way back: UTM, ETRF2000, Roma 40 and Gauss-Boaga points to the cadastral plane.

Each function is the inverse of the package's forward chain as the package computes it
(``cassini_to_utm``, the grid's forward shift, ``cassini_to_roma40``,
``cassini_to_gauss_boaga``): the result is the cadastral Cassini-Soldner point whose forward
conversion gives the point back. It is found natively, the arrays split over threads: an
estimate made step by step (the projection's inverse series, the grid's own inverse, the line
from Monte Mario measured back and laid off from the cadastral origin on Bessel) is corrected
against the forward chain until it settles.

Measured on 10^6 random points over a sheet (east ±60 km, north ±50 km from the origin, the
bundled grid; tools/way_back_roundtrip.py): ``forward(inverse(p))`` gives p back within 10 nm
for 99.99 % of the points and within 4 µm for all; ``inverse(forward(q))`` gives q back within
1 µm for all but about one point in 10^5, and within 26 µm for all. Those few lie within 1e-6″
of a whole second of arc, where the forward chain reads its packed sexagesimal angles as whole
seconds and so jumps by up to 31 µm: several plane points share one result there.

Coordinates go x first (east or longitude, then north or latitude), angles in decimal degrees
east of Greenwich, lengths in metres. Inputs broadcast against each other and are never
modified; scalars in give floats out.
"""

from __future__ import annotations

import numpy as np

from . import _core, _ops
from ._typing import ArrayLike, BoolArray, Flags, Values
from .geodesy import (
    GAUSS_BOAGA_SYSTEMS,
    SYSTEMS,
    UTM_SYSTEMS,
    UTM_ZONES,
    Zone,
    _check_lon_lat,
    _check_zone,
)
from .grid import Grid

__all__ = [
    "SOURCES",
    "etrf2000_to_cassini",
    "gauss_boaga_to_cassini",
    "roma40_to_cassini",
    "to_cassini",
    "utm_to_cassini",
]


# Outcomes of a point of the native way back.
_FOUND = _core.BACK_FOUND
_ZONE_UNKNOWN = _core.BACK_ZONE_UNKNOWN
# The code that asks the core to tell a point's UTM zone.
_TELL_ZONE = float(_core.TELL_ZONE)
# Cadastral numbers of the Gauss-Boaga zones (FUSO_OVEST, FUSO_EST).
_GB_ZONES = {"west": 1.0, "east": 2.0}
# How far from the cadastral origin a point may lie for its UTM zone to be told, km.
_ZONE_REACH_KM = _core.ZONE_REACH / 1000
# The systems the way back starts from, by the names of the command and the pipeline.
SOURCES = SYSTEMS


def _flags(status: Values, scalar: bool) -> Flags:
    if scalar:
        return bool(status == _FOUND)
    assert isinstance(status, np.ndarray)
    found: BoolArray = status == _FOUND
    return found


def roma40_to_cassini(lon: ArrayLike, lat: ArrayLike) -> tuple[Values, Values]:
    """Roma 40 longitude and latitude to cadastral Cassini-Soldner plane coordinates.

    The inverse of ``cassini_to_roma40``: the line from Monte Mario on Hayford is taken back,
    turned by the cadastral rotation (+4.08″), to the Bessel point of the same line from the
    cadastral origin, and that point to its plane coordinates.

    Parameters
    ----------
    lon, lat : float or array_like
        Roma 40 longitude and latitude on the Hayford ellipsoid, degrees east of Greenwich.

    Returns
    -------
    east, north : float or numpy.ndarray
        Plane coordinates from the cadastral origin, metres. NaN for a point that is not a
        number or far beyond the reach of the cadastral series, where the correction does not
        settle.

    Raises
    ------
    ValueError
        A latitude outside ±90° or a longitude outside ±180°.
    """
    _check_lon_lat(lon, lat)
    (east, north), _ = _ops.run(_ops.ROMA40_TO_CASSINI, [lon, lat], 2)
    return east, north


def gauss_boaga_to_cassini(east: ArrayLike, north: ArrayLike, zone: Zone) -> tuple[Values, Values]:
    """Gauss-Boaga plane coordinates of one zone to cadastral Cassini-Soldner coordinates.

    The inverse of ``cassini_to_gauss_boaga`` in the same zone.

    Parameters
    ----------
    east, north : float or array_like
        Gauss-Boaga east and north, metres.
    zone : {"west", "east"}
        Gauss-Boaga zone of the coordinates: west (Fuso Ovest, 9° E, false east 1500 km,
        EPSG:3003) or east (Fuso Est, 15° E, false east 2520 km, EPSG:3004).

    Returns
    -------
    east, north : float or numpy.ndarray
        Plane coordinates from the cadastral origin, metres; NaN where the correction does not
        settle (a point that is not a number, or far beyond the cadastral series' reach).

    Raises
    ------
    ValueError
        An unknown zone.
    """
    _check_zone(zone)
    (e, n), _ = _ops.run(_ops.GAUSS_BOAGA_TO_CASSINI, [east, north, _GB_ZONES[zone]], 2)
    return e, n


def etrf2000_to_cassini(lon: ArrayLike, lat: ArrayLike, grid: Grid) -> tuple[Values, Values, Flags]:
    """ETRF2000 (RDN2008) longitude and latitude to cadastral Cassini-Soldner coordinates.

    The inverse of the cadastral chain up to the grid: the grid's own inverse to Roma 40, then
    as ``roma40_to_cassini``, checked against the forward chain through the grid.

    Parameters
    ----------
    lon, lat : float or array_like
        ETRF2000 longitude and latitude, degrees east of Greenwich.
    grid : Grid
        The open Roma 40 to ETRF2000 grid of the forward chain.

    Returns
    -------
    east, north : float or numpy.ndarray
        Plane coordinates from the cadastral origin, metres; NaN where ``ok`` is false.
    ok : bool or numpy.ndarray of bool
        False for a point the grid does not cover (never an unshifted result), one that is not
        a number, or one where the correction does not settle.

    Raises
    ------
    ValueError
        A latitude outside ±90° or a longitude outside ±180°, or a closed grid.
    """
    _check_lon_lat(lon, lat)
    (e, n, status), scalar = _ops.run(_ops.ETRF2000_TO_CASSINI, [lon, lat], 3, grid._live())
    return e, n, _flags(status, scalar)


def utm_to_cassini(
    east: ArrayLike, north: ArrayLike, grid: Grid, zone: int | None = None
) -> tuple[Values, Values, Flags]:
    """UTM plane coordinates on ETRF2000 (RDN2008) to cadastral Cassini-Soldner coordinates.

    The inverse of ``cassini_to_utm``: UTM to ETRF2000, the grid's own inverse to Roma 40, then
    as ``roma40_to_cassini``, checked against the whole forward chain.

    Parameters
    ----------
    east, north : float or array_like
        UTM east and north, metres.
    grid : Grid
        The open Roma 40 to ETRF2000 grid of the forward chain.
    zone : {32, 33, 34}, optional
        UTM zone of the coordinates. A point may lie outside its zone's own strip (a survey in
        zone 33 reaching west of 12° E): the zone's formulas are used about its central
        meridian all the same. By default each point's zone is told from the point itself: the
        one of 32, 33 and 34 whose reading of (east, north) lies nearest the cadastral origin at
        Monte Mario, if that is within 200 km. Readings of one point in neighbouring zones lie
        450 km apart or more, so no two zones qualify; a point no zone places that near cannot
        be told and needs ``zone``.

    Returns
    -------
    east, north : float or numpy.ndarray
        Plane coordinates from the cadastral origin, metres; NaN where ``ok`` is false.
    ok : bool or numpy.ndarray of bool
        False for a point the grid does not cover (never an unshifted result), one that is not
        a number, or one where the correction does not settle.

    Raises
    ------
    ValueError
        A zone other than 32, 33 or 34; with no zone given, points whose zone cannot be told;
        a closed grid.
    """
    if zone is None:
        code = _TELL_ZONE
    elif zone in UTM_ZONES:
        code = float(zone)
    else:
        raise ValueError(f"zone must be 32, 33 or 34, not {zone!r}")
    (e, n, status), scalar = _ops.run(_ops.UTM_TO_CASSINI, [east, north, code], 3, grid._live())
    unknown = int(np.count_nonzero(np.asarray(status) == _ZONE_UNKNOWN))
    if unknown:
        raise ValueError(
            f"the UTM zone of {unknown} point(s) cannot be told: no zone places them within "
            f"{_ZONE_REACH_KM:g} km of the cadastral origin; pass zone=32, 33 or 34"
        )
    return e, n, _flags(status, scalar)


def needs_grid(source: str) -> bool:
    """Whether the way back from a system goes through the grid."""
    return source in UTM_SYSTEMS or source == "etrf2000"


def to_cassini(
    source: str, x: ArrayLike, y: ArrayLike, grid: Grid | None = None
) -> tuple[Values, Values, Flags]:
    """Points of a system named as the command names it to the cadastral plane.

    Parameters
    ----------
    source : {"utm32", "utm33", "utm34", "etrf2000", "roma40", "gb-west", "gb-east"}
        The system of x and y: UTM east and north in a zone, ETRF2000 or Roma 40 longitude and
        latitude, Gauss-Boaga east and north of a zone.
    x, y : float or array_like
        Metres, or degrees for longitude and latitude.
    grid : Grid, optional
        The Roma 40 to ETRF2000 grid, needed from UTM and ETRF2000.

    Returns
    -------
    east, north : float or numpy.ndarray
        Plane coordinates from the cadastral origin, metres; NaN where ``ok`` is false.
    ok : bool or numpy.ndarray of bool
        Whether each point was found (the grid covers it, the way back settled).

    Raises
    ------
    ValueError
        An unknown system, a missing grid, or what the function of the system raises.
    """
    if source not in SOURCES:
        raise ValueError(f"the way back starts from {', '.join(SOURCES)}, not {source!r}")
    if needs_grid(source):
        if grid is None:
            raise ValueError(f"the way back from {source} needs the grid")
        if source == "etrf2000":
            return etrf2000_to_cassini(x, y, grid)
        return utm_to_cassini(x, y, grid, zone=UTM_SYSTEMS[source])
    if source == "roma40":
        e, n = roma40_to_cassini(x, y)
    else:
        e, n = gauss_boaga_to_cassini(x, y, GAUSS_BOAGA_SYSTEMS[source])
    found = np.isfinite(e) & np.isfinite(n)
    return e, n, bool(found) if np.ndim(found) == 0 else found
