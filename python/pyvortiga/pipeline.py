"""The cadastral chain written for PROJ: a pipeline and the cadastral plane's CRS.

``proj_pipeline`` gives the chain the package runs, from the cadastral Cassini-Soldner plane to
Roma 40, Gauss-Boaga, ETRF2000 or UTM, as a PROJ pipeline that PROJ, pyproj and QGIS run in
either direction: the inverse Cassini-Soldner projection on Bessel about the cadastral origin,
the azimuthal equidistant projection about the same origin (each point as distance and azimuth
from it), the −4.08″ rotation as an affine step, the inverse azimuthal equidistant projection
about Monte Mario on Hayford (the same distance and the turned azimuth laid off from Monte
Mario: Roma 40), then the grid as ``hgridshift`` and the projection asked for. PROJ's geodesics
are exact where the package sums series: the two agree within a few centimetres over a sheet
(docs/way-back.md gives the measured figures).
"""

from __future__ import annotations

import math
import os

from . import _core
from ._typing import PathLike
from .geodesy import GAUSS_BOAGA_SYSTEMS, SYSTEMS, UTM_SYSTEMS, sexagesimal_to_degrees
from .grid import Grid

__all__ = ["TARGETS", "cadastral_crs", "proj_pipeline"]

# The chain's own constants, so that PROJ works on the very same surfaces and origins: the
# cadastral origin (Monte Mario on the Bessel ellipsoid), Monte Mario, origin of Roma 40, in
# packed sexagesimal, the rotation that turns the cadastral systems onto Roma 40 at the origin
# (seconds of arc), and the ellipsoids (semi-major axis in metres, e squared): Bessel 1841,
# Hayford (International 1924), WGS84.
_ORIGIN_LAT = _core.CHAIN["origin_lat"]
_MONTE_MARIO_LAT, _MONTE_MARIO_LON = _core.CHAIN["monte_mario"]
_ROTATION_ARCSEC = _core.CHAIN["rotation_arcsec"]
_BESSEL = _core.CHAIN["bessel"]
_HAYFORD = _core.CHAIN["hayford"]
_WGS84 = _core.CHAIN["wgs84"]

# Where the chain may end: UTM zones and ETRF2000 through the grid, Roma 40 and Gauss-Boaga
# without it.
TARGETS = SYSTEMS
# Gauss-Boaga: the central meridian (degrees) and false east (m) of each zone, and the scale.
_GAUSS_BOAGA = {
    name: _core.CHAIN[f"gauss_boaga_{zone}"] for name, zone in GAUSS_BOAGA_SYSTEMS.items()
}
_GB_SCALE = _core.CHAIN["central_scale"]


def _ellipsoid(a_e2: tuple[float, float]) -> str:
    return f"+a={a_e2[0]!r} +es={a_e2[1]!r}"


def _monte_mario() -> tuple[float, float]:
    lat = sexagesimal_to_degrees(_MONTE_MARIO_LAT)
    lon = sexagesimal_to_degrees(_MONTE_MARIO_LON)
    assert isinstance(lat, float) and isinstance(lon, float)
    return lat, lon


def _grid_path(grid: PathLike | Grid) -> str:
    path = os.path.abspath(grid.path if isinstance(grid, Grid) else os.fsdecode(grid))
    if any(c.isspace() or c in "\"'" for c in path):
        raise ValueError(f"PROJ cannot read a grid path with blanks or quotes: {path!r}")
    return path


def _to_roma40() -> list[str]:
    turn = math.radians(_ROTATION_ARCSEC / 3600)
    c, s = math.cos(turn), math.sin(turn)
    lat, lon = _monte_mario()
    bessel = f"+lat_0={_ORIGIN_LAT!r} +lon_0=0 +x_0=0 +y_0=0 {_ellipsoid(_BESSEL)}"
    return [
        f"+step +inv +proj=cass {bessel}",
        f"+step +proj=aeqd {bessel}",
        f"+step +proj=affine +s11={c!r} +s12={-s!r} +s21={s!r} +s22={c!r}",
        f"+step +inv +proj=aeqd +lat_0={lat!r} +lon_0={lon!r} +x_0=0 +y_0=0 {_ellipsoid(_HAYFORD)}",
    ]


def proj_pipeline(grid: PathLike | Grid | None = None, to: str = "utm33") -> str:
    """The cadastral chain as a PROJ pipeline, from the cadastral plane to ``to``.

    Parameters
    ----------
    grid : str, path or Grid, optional
        The Roma 40 to ETRF2000 NTv2 grid file (or an open Grid, whose file is used); needed for
        the UTM and ETRF2000 targets, not used by the others. PROJ reads it by its absolute
        path, which may hold no blanks.
    to : {"utm32", "utm33", "utm34", "etrf2000", "roma40", "gb-west", "gb-east"}
        Where the pipeline ends: UTM east and north in a zone (metres; WGS84 ellipsoid, as the
        package projects), ETRF2000 or Roma 40 longitude and latitude (degrees), Gauss-Boaga
        east and north of the west (9° E) or east (15° E) zone (metres).

    Returns
    -------
    str
        The pipeline: input cadastral east and north (metres from the origin), output as above;
        ``pyproj.Transformer.from_pipeline(s)`` runs it, ``direction="INVERSE"`` the way back.

    Raises
    ------
    ValueError
        An unknown target; a UTM or ETRF2000 target without a grid; a grid path PROJ cannot
        read.
    """
    if to not in TARGETS:
        raise ValueError(f"to must be one of {', '.join(TARGETS)}, not {to!r}")
    steps = ["+proj=pipeline", *_to_roma40()]
    if to in UTM_SYSTEMS or to == "etrf2000":
        if grid is None:
            raise ValueError(f"the pipeline to {to} needs the grid")
        steps.append(f"+step +proj=hgridshift +grids={_grid_path(grid)}")
    if to in UTM_SYSTEMS:
        steps.append(f"+step +proj=utm +zone={UTM_SYSTEMS[to]} {_ellipsoid(_WGS84)}")
    elif to in _GAUSS_BOAGA:
        meridian, false_east = _GAUSS_BOAGA[to]
        steps.append(
            f"+step +proj=tmerc +lat_0=0 +lon_0={meridian:g} +k={_GB_SCALE!r} "
            f"+x_0={false_east:.0f} +y_0=0 {_ellipsoid(_HAYFORD)}"
        )
    else:
        steps.append("+step +proj=unitconvert +xy_in=rad +xy_out=deg")
    return " ".join(steps)


def cadastral_crs(wkt: bool = False) -> str:
    """The cadastral Cassini-Soldner plane as a custom CRS definition.

    The plane of the sheets: Cassini-Soldner on the Bessel ellipsoid about Monte Mario,
    coordinates east and north in metres. Its geographic frame is nominal (Monte Mario on
    Bessel, where the cadastral system fixes only the origin and the rotation): layers in this
    CRS overlay each other exactly; to bring them to another system use ``proj_pipeline`` or
    the package's functions, not a datum transformation PROJ would guess.

    Parameters
    ----------
    wkt : bool, default False
        Give the definition as WKT (version 1, as a GeoPackage stores it) instead of a PROJ
        string.

    Returns
    -------
    str
    """
    _, lon = _monte_mario()
    a, e2 = _BESSEL
    inverse_flattening = 1 / (1 - math.sqrt(1 - e2))
    if not wkt:
        return (
            f"+proj=cass +lat_0={_ORIGIN_LAT!r} +lon_0={lon!r} +x_0=0 +y_0=0 "
            f"{_ellipsoid(_BESSEL)} +units=m +no_defs +type=crs"
        )
    return (
        'PROJCS["Cadastral Cassini-Soldner, Monte Mario origin",'
        'GEOGCS["Monte Mario on Bessel 1841",'
        'DATUM["Cadastral_Monte_Mario_Bessel",'
        f'SPHEROID["Bessel 1841",{a!r},{inverse_flattening!r}]],'
        'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],'
        'PROJECTION["Cassini_Soldner"],'
        f'PARAMETER["latitude_of_origin",{_ORIGIN_LAT!r}],'
        f'PARAMETER["central_meridian",{lon!r}],'
        'PARAMETER["false_easting",0],PARAMETER["false_northing",0],'
        'UNIT["metre",1],AXIS["Easting",EAST],AXIS["Northing",NORTH]]'
    )
