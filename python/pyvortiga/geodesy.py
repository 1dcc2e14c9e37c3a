"""Geodetic conversions on arrays: cadastral Cassini-Soldner, Roma 40, Gauss-Boaga, UTM, WGS84.

Coordinates go in and come out x first: longitude before latitude, east before north, as with
pyproj's ``always_xy``, GeoJSON and GIS tools. Every function takes scalars or array_like values
(broadcast against each other), never modifies its inputs, and gives the same numbers, to the last
bit, as calling the module's entry it stands for once per point. Angles are decimal degrees,
longitudes positive east, lengths metres, unless a name says otherwise.
"""

from __future__ import annotations

from typing import Literal, Union

import numpy as np

from . import _ops
from ._typing import ArrayLike, IntArray, Values
from .grid import Grid

__all__ = [
    "cassini_to_gauss_boaga",
    "cassini_to_roma40",
    "cassini_to_utm",
    "degrees_to_sexagesimal",
    "gauss_boaga",
    "gauss_boaga_to_roma40",
    "gon_to_radians",
    "gon_to_sexagesimal",
    "normalize_gon",
    "radians_to_gon",
    "radians_to_sexagesimal",
    "roma40_to_wgs84",
    "sexagesimal_to_degrees",
    "sexagesimal_to_gon",
    "sexagesimal_to_radians",
    "utm",
    "wgs84_to_roma40",
]

Zones = Union[int, IntArray]
Zone = Literal["west", "east"]

# The UTM zones of the cadastral system's reach, the ones results are written in.
UTM_ZONES = (32, 33, 34)
# The systems the chain leads to, and the way back starts from, by the names the command and
# the PROJ pipeline give them: UTM by zone, ETRF2000 and Roma 40 longitude and latitude,
# Gauss-Boaga by zone.
UTM_SYSTEMS = {f"utm{zone}": zone for zone in UTM_ZONES}
GAUSS_BOAGA_SYSTEMS: dict[str, Zone] = {"gb-west": "west", "gb-east": "east"}
SYSTEMS = (*UTM_SYSTEMS, "etrf2000", "roma40", *GAUSS_BOAGA_SYSTEMS)

# Longitudes and latitudes beyond these, in degrees, are refused.
_LON_LIMIT = 180.0
_LAT_LIMIT = 90.0


def _zones(z: Values, scalar: bool) -> Zones:
    if scalar:
        return int(z)
    assert isinstance(z, np.ndarray)
    return z.astype(np.int32)


def _check_zone(zone: Zone) -> None:
    """Refuse a Gauss-Boaga zone other than west and east."""
    if zone not in ("west", "east"):
        raise ValueError(f"zone must be 'west' or 'east', not {zone!r}")


def _pick(zone: Zone) -> int:
    _check_zone(zone)
    return 0 if zone == "west" else 2


def _check_range(name: str, values: ArrayLike, limit: float) -> None:
    """Refuse an angle beyond ±limit degrees; NaN passes (it comes out as NaN)."""
    a = np.asarray(values, dtype=np.float64)
    beyond = np.abs(a) > limit
    if beyond.any():
        k = int(np.flatnonzero(beyond)[0])
        index = tuple(int(i) for i in np.unravel_index(k, a.shape))
        where = "" if a.ndim == 0 else f" at index {index[0] if a.ndim == 1 else index}"
        got = float(a.reshape(-1)[k])
        raise ValueError(f"{name} must be within ±{limit:g} degrees, got {got!r}{where}")


def _check_lon_lat(lon: ArrayLike, lat: ArrayLike) -> None:
    _check_range("lon", lon, _LON_LIMIT)
    _check_range("lat", lat, _LAT_LIMIT)


def cassini_to_roma40(east: ArrayLike, north: ArrayLike) -> tuple[Values, Values]:
    """Cadastral Cassini-Soldner plane coordinates to Roma 40 longitude and latitude.

    Parameters
    ----------
    east, north : float or array_like
        Plane coordinates from the cadastral origin (Bessel ellipsoid), metres.

    Returns
    -------
    lon, lat : float or numpy.ndarray
        Roma 40 longitude and latitude on the Hayford ellipsoid, degrees, longitude east of
        Greenwich (the entry ``calcolo`` of a ``_POINT``: ``logb``, ``figb``).
    """
    (lat, lon), _ = _ops.run(_ops.CASSINI_TO_ROMA40, [north, east], 2)
    return lon, lat


def cassini_to_gauss_boaga(
    east: ArrayLike, north: ArrayLike, zone: Zone = "west"
) -> tuple[Values, Values]:
    """Cadastral Cassini-Soldner plane coordinates to Gauss-Boaga of one zone.

    Parameters
    ----------
    east, north : float or array_like
        Plane coordinates from the cadastral origin, metres.
    zone : {"west", "east"}, default "west"
        Gauss-Boaga zone: west (Fuso Ovest, 9° E, EPSG:3003) or east (Fuso Est, 15° E,
        EPSG:3004).

    Returns
    -------
    east, north : float or numpy.ndarray
        Gauss-Boaga east and north, metres (``calcolo`` of a ``_POINT``: ``estgbFO``/``nordgbFO``
        or ``estgbFE``/``nordgbFE``).
    """
    k = _pick(zone)
    outs, _ = _ops.run(_ops.CASSINI_TO_GAUSS_BOAGA, [north, east], 4)
    return outs[k], outs[k + 1]


def cassini_to_utm(east: ArrayLike, north: ArrayLike, grid: Grid) -> tuple[Values, Values, Zones]:
    """Cadastral Cassini-Soldner plane coordinates to UTM on ETRF2000 (RDN2008) through a grid.

    The chain of the CXF batch: Roma 40, shifted by the grid (a point outside it goes on
    unshifted), then UTM in the zone of the shifted longitude.

    Parameters
    ----------
    east, north : float or array_like
        Plane coordinates from the cadastral origin, metres.
    grid : Grid
        An open Roma 40 to ETRF2000 (RDN2008) grid.

    Returns
    -------
    east, north : float or numpy.ndarray
        UTM east and north, metres (``calcolaunpunto``).
    zone : int or numpy.ndarray of int32
        UTM zone (32, 33 or 34; 0 outside 6° to 24° E).
    """
    (e, n, z), scalar = _ops.run(_ops.CASSINI_TO_UTM, [north, east], 3, grid._live())
    return e, n, _zones(z, scalar)


def gauss_boaga(lon: ArrayLike, lat: ArrayLike, zone: Zone = "west") -> tuple[Values, Values]:
    """Roma 40 longitude and latitude to Gauss-Boaga of one zone.

    Parameters
    ----------
    lon, lat : float or array_like
        Roma 40 longitude (east of Greenwich, within ±180) and latitude (within ±90) on the
        Hayford ellipsoid, degrees.
    zone : {"west", "east"}, default "west"
        Gauss-Boaga zone: west (9° E, EPSG:3003) or east (15° E, EPSG:3004).

    Returns
    -------
    east, north : float or numpy.ndarray
        Metres (``Geodesia.NEgb`` of the packed angles, counted from Greenwich).

    Raises
    ------
    ValueError
        For a longitude or latitude out of range (NaN passes through).
    """
    k = _pick(zone)
    _check_lon_lat(lon, lat)
    outs, _ = _ops.run(_ops.GAUSS_BOAGA, [lat, lon], 4)
    return outs[k], outs[k + 1]


def gauss_boaga_to_roma40(east: ArrayLike, north: ArrayLike) -> tuple[Values, Values]:
    """Gauss-Boaga plane coordinates to Roma 40 longitude and latitude.

    Parameters
    ----------
    east, north : float or array_like
        Gauss-Boaga east and north, metres; the zone follows from the east value (false
        easting 1500 km west, 2520 km east).

    Returns
    -------
    lon, lat : float or numpy.ndarray
        Degrees, longitude east of Greenwich (``Geodesia.FiLagb``, converted from radians).
    """
    (lat, lon), _ = _ops.run(_ops.GAUSS_BOAGA_INVERSE, [north, east], 2)
    return lon, lat


def utm(lon: ArrayLike, lat: ArrayLike, zone: int | None = None) -> tuple[Values, Values, Zones]:
    """WGS84 longitude and latitude to UTM.

    Parameters
    ----------
    lon, lat : float or array_like
        Longitude (east of Greenwich, within ±180) and latitude (within ±90), degrees.
    zone : int, optional
        Project every point in this zone (within 6° of its central meridian; farther points
        give NaN). By default each point goes to its own zone.

    Returns
    -------
    east, north : float or numpy.ndarray
        Metres (``Geodesia.NEutm`` of the packed angles; in a zone not the point's own, the
        same formulas about that zone's central meridian).
    zone : int or numpy.ndarray of int32
        32 for 6° to 12° E, 33 up to 18° E, 34 up to 24° E, 0 elsewhere (then the longitude is
        counted from Greenwich); the zone asked for, if one was.

    Raises
    ------
    ValueError
        For a longitude or latitude out of range (NaN passes through), or a zone not 1 to 60.
    """
    _check_lon_lat(lon, lat)
    if zone is None:
        (e, n, z), scalar = _ops.run(_ops.UTM, [lat, lon], 3)
        return e, n, _zones(z, scalar)
    if not 1 <= int(zone) <= 60:
        raise ValueError(f"UTM zones run from 1 to 60, not {zone}")
    (e, n), scalar = _ops.run(_ops.UTM_IN_ZONE, [lat, lon, float(int(zone))], 2)
    if scalar:
        return e, n, int(zone)
    zones: IntArray = np.full(np.shape(e), int(zone), dtype=np.int32)
    return e, n, zones


def roma40_to_wgs84(
    lon: ArrayLike, lat: ArrayLike, height: ArrayLike = 0.0
) -> tuple[Values, Values]:
    """Roma 40 to WGS84 longitude and latitude by the three-parameter datum shift.

    Parameters
    ----------
    lon, lat : float or array_like
        Roma 40 longitude (within ±180) and latitude (within ±90) on the Hayford ellipsoid,
        degrees.
    height : float or array_like, default 0
        Height above the Hayford ellipsoid, metres.

    Returns
    -------
    lon, lat : float or numpy.ndarray
        WGS84 degrees (``Geodesia.convFiLa_da_h_a_wgs84``, converted from radians).

    Raises
    ------
    ValueError
        For a longitude or latitude out of range (NaN passes through).
    """
    _check_lon_lat(lon, lat)
    (la, lo), _ = _ops.run(_ops.ROMA40_TO_WGS84, [lat, lon, height], 2)
    return lo, la


def wgs84_to_roma40(
    lon: ArrayLike, lat: ArrayLike, height: ArrayLike = 0.0
) -> tuple[Values, Values, Values]:
    """WGS84 to Roma 40 longitude, latitude and height by the three-parameter datum shift.

    Parameters
    ----------
    lon, lat : float or array_like
        WGS84 longitude (within ±180) and latitude (within ±90), degrees.
    height : float or array_like, default 0
        Height above the WGS84 ellipsoid, metres.

    Returns
    -------
    lon, lat : float or numpy.ndarray
        Roma 40 degrees (``Geodesia.convFiLa_da_wgs84_a_h``, converted from radians).
    height : float or numpy.ndarray
        Height above the Hayford ellipsoid, metres.

    Raises
    ------
    ValueError
        For a longitude or latitude out of range (NaN passes through).
    """
    _check_lon_lat(lon, lat)
    (la, lo, h), _ = _ops.run(_ops.WGS84_TO_ROMA40, [lat, lon, height], 3)
    return lo, la, h


def _angle(name: str, x: ArrayLike) -> Values:
    (out,), _ = _ops.run(_ops.ANGLE_FIRST + _ops.ANGLES.index(name), [x], 1)
    return out


def sexagesimal_to_degrees(x: ArrayLike) -> Values:
    """Packed sexagesimal angles (ddd.mmss) to decimal degrees (``dasasd``)."""
    return _angle("dasasd", x)


def degrees_to_sexagesimal(x: ArrayLike) -> Values:
    """Decimal degrees to packed sexagesimal angles ddd.mmss (``dasdas``)."""
    return _angle("dasdas", x)


def sexagesimal_to_gon(x: ArrayLike) -> Values:
    """Packed sexagesimal angles (ddd.mmss) to gon (``dasag``)."""
    return _angle("dasag", x)


def gon_to_sexagesimal(x: ArrayLike) -> Values:
    """Gon to packed sexagesimal angles ddd.mmss (``dagas``)."""
    return _angle("dagas", x)


def sexagesimal_to_radians(x: ArrayLike) -> Values:
    """Packed sexagesimal angles (ddd.mmss) to radians (``dasar``)."""
    return _angle("dasar", x)


def gon_to_radians(x: ArrayLike) -> Values:
    """Gon to radians (``dagar``)."""
    return _angle("dagar", x)


def radians_to_sexagesimal(x: ArrayLike) -> Values:
    """Radians to packed sexagesimal angles ddd.mmss (``daras``)."""
    return _angle("daras", x)


def radians_to_gon(x: ArrayLike) -> Values:
    """Radians to gon (``darag``)."""
    return _angle("darag", x)


def normalize_gon(x: ArrayLike) -> Values:
    """Gon reduced to the range [0, 400) (``adjang400``)."""
    return _angle("adjang400", x)
