"""CXF sheets as GIS layers: GeoPackage in ETRF2000 / UTM, or GeoJSON in longitude/latitude.

Needs the ``gis`` extra (``pip install "vortiga[gis]"``: pyogrio and shapely).
"""

from __future__ import annotations

import json
import struct
from collections import Counter
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np

from ._typing import FloatArray, PathLike
from .cxf import find_grid
from .exceptions import MissingExtraError
from .geodesy import cassini_to_roma40, utm
from .grid import Grid
from .sheet import Fiducial, Line, Parcel, RasterRef, Sheet, Survey, Symbol, Text, read_sheet

__all__ = ["ExportResult", "MissingExtraError", "export_sheet", "sheet_coordinates"]

# ETRF2000 / UTM zone 32N and 33N.
EPSG_BY_ZONE = {32: 6707, 33: 6708}
WGS84_LONLAT = "EPSG:4326"
FORMATS = ("gpkg", "geojson")
LAYERS = ("parcels", "lines", "texts", "symbols", "fiducials", "raster_refs", "surveys")


def require(extra: str, *modules: str) -> None:
    """Import modules of an extra, or raise MissingExtraError telling what to install."""
    import importlib

    for m in modules:
        try:
            importlib.import_module(m)
        except ImportError:
            raise MissingExtraError(
                f'this needs {m}, part of the {extra!r} extra: pip install "vortiga[{extra}]"'
            ) from None


@dataclass(frozen=True)
class ExportResult:
    """What an export wrote.

    Attributes
    ----------
    path : pathlib.Path
        The file written.
    format : str
        "gpkg" or "geojson".
    zone : int
        The UTM zone of the sheet (the zone of most of its points, or the one asked for).
    crs : str
        The coordinate reference system of the file ("EPSG:6707", "EPSG:6708" or "EPSG:4326").
    zones_met : tuple of int
        The zones of the sheet's points; more than one when the sheet crosses a zone boundary.
    layers : dict
        Features written per layer.
    invalid : tuple
        Parcels whose polygon is not valid, as (code, line, reason); written as they are.
    outside : int
        Points outside the grid, projected without its shift (as the batch does).
    """

    path: Path
    format: str
    zone: int
    crs: str
    zones_met: tuple[int, ...]
    layers: dict[str, int]
    invalid: tuple[tuple[str, int, str], ...]
    outside: int

    @property
    def crosses_zones(self) -> bool:
        """Whether the sheet's points lie in more than one UTM zone."""
        return len(self.zones_met) > 1


@dataclass(frozen=True)
class SheetCoordinates:
    """Every distinct point of a sheet through the batch's chain.

    Attributes
    ----------
    east, north : numpy.ndarray
        UTM in the sheet's zone, metres.
    lon, lat : numpy.ndarray
        WGS84 after the grid's shift, degrees.
    zone : int
        The sheet's UTM zone.
    zones_met : tuple of int
        The zones of the points.
    outside : int
        Points outside the grid (projected unshifted).
    index : dict
        Position in the arrays of each (east, north) point of the sheet, keyed by its bits
        (``struct.pack("=2d", east, north)``).
    """

    east: FloatArray
    north: FloatArray
    lon: FloatArray
    lat: FloatArray
    zone: int
    zones_met: tuple[int, ...]
    outside: int
    index: dict[bytes, int]


def _points(sheet: Sheet) -> FloatArray:
    parts: list[FloatArray] = []
    for r in sheet.records:
        for name in ("label", "anchor", "position", "outer", "vertices", "corners", "points"):
            a = getattr(r, name, None)
            if a is not None and np.size(a):
                parts.append(np.asarray(a, dtype=float).reshape(-1, 2))
        for isl in getattr(r, "islands", ()):
            parts.append(isl)
    return np.vstack(parts) if parts else np.empty((0, 2))


def point_key(x: float, y: float) -> bytes:
    """A sheet point as its bits: equal points share one key, a point that is not a number too."""
    return struct.pack("=2d", x, y)


def sheet_coordinates(sheet: Sheet, grid: Grid, zone: int | None = None) -> SheetCoordinates:
    """Carry every point of an input sheet through the batch's chain, in one UTM zone.

    Cassini-Soldner to Roma 40, the grid's shift (a point outside it goes on unshifted), then
    UTM: in the zone of most points, or the zone given; a point of another zone is projected
    in the sheet's zone by the same formulas.
    """
    pts = _points(sheet)
    keys = {point_key(x, y): k for k, (x, y) in enumerate(pts)}
    uniq = np.frombuffer(b"".join(keys), dtype=np.float64).reshape(-1, 2)
    lon40, lat40 = cassini_to_roma40(uniq[:, 0], uniq[:, 1])
    lon, lat, ok = grid.forward(lon40, lat40)
    east, north, zones = utm(lon, lat)
    lon_a, lat_a = np.asarray(lon, dtype=float), np.asarray(lat, dtype=float)
    east_a, north_a = np.asarray(east, dtype=float), np.asarray(north, dtype=float)
    zones_a = np.atleast_1d(np.asarray(zones))
    # Zone 0: no zone applies (a value that is not a number, or beyond the zones); such a
    # point takes no part in the choice and is projected in the sheet's zone like the rest.
    voting = zones_a[zones_a != 0]
    met = tuple(sorted({int(z) for z in voting}))
    chosen = (
        zone
        if zone is not None
        else (Counter(int(z) for z in voting).most_common(1)[0][0] if len(voting) else 33)
    )
    other = zones_a != chosen
    if other.any():
        e2, n2, _ = utm(lon_a[other], lat_a[other], chosen)
        east_a = east_a.copy()
        north_a = north_a.copy()
        east_a[other] = e2
        north_a[other] = n2
    index = {key: k for k, key in enumerate(keys)}
    return SheetCoordinates(
        east_a,
        north_a,
        lon_a,
        lat_a,
        int(chosen),
        met,
        int(np.size(ok) - np.count_nonzero(ok)),
        index,
    )


class _Layers:
    """Features gathered per layer: geometries (shapely) and attribute columns."""

    def __init__(self) -> None:
        self.geoms: dict[str, list[Any]] = {n: [] for n in LAYERS}
        self.attrs: dict[str, list[dict[str, Any]]] = {n: [] for n in LAYERS}

    def add(self, layer: str, geom: Any, **attrs: Any) -> None:
        self.geoms[layer].append(geom)
        self.attrs[layer].append(attrs)


def _features(sheet: Sheet, xy: Any) -> tuple[_Layers, list[tuple[str, int, str]]]:
    """The sheet's records as features; xy maps an (n, 2) array of sheet points to output."""
    import shapely

    out = _Layers()
    invalid: list[tuple[str, int, str]] = []
    name = sheet.name
    for r in sheet.records:
        if isinstance(r, Parcel) and len(r.outer) >= 4:
            label = xy(r.label.reshape(-1, 2)) if r.label.size else np.full((1, 2), np.nan)
            poly = shapely.Polygon(xy(r.outer), [xy(i) for i in r.islands if len(i) >= 4])
            if not shapely.is_valid(poly):
                invalid.append((r.code, r.line, str(shapely.is_valid_reason(poly))))
            out.add(
                "parcels",
                poly,
                sheet=name,
                code=r.code,
                label_x=float(label[0, 0]),
                label_y=float(label[0, 1]),
                islands=len(r.islands),
                line=r.line,
            )
        elif isinstance(r, Line) and len(r.vertices) >= 2:
            out.add(
                "lines",
                shapely.LineString(xy(r.vertices)),
                sheet=name,
                type_code=r.type_code,
                line=r.line,
            )
        elif isinstance(r, Text) and r.position.size:
            out.add(
                "texts",
                shapely.Point(xy(r.position.reshape(-1, 2))[0]),
                sheet=name,
                text=r.text,
                height=r.height,
                angle=r.angle,
                line=r.line,
            )
        elif isinstance(r, Symbol) and r.position.size:
            out.add(
                "symbols",
                shapely.Point(xy(r.position.reshape(-1, 2))[0]),
                sheet=name,
                code=r.code,
                angle=r.angle,
                line=r.line,
            )
        elif isinstance(r, Fiducial) and r.position.size:
            out.add(
                "fiducials",
                shapely.Point(xy(r.position.reshape(-1, 2))[0]),
                sheet=name,
                code=r.code,
                symbol=r.symbol,
                line=r.line,
            )
        elif isinstance(r, RasterRef) and len(r.corners) >= 3:
            c = xy(r.corners)
            out.add(
                "raster_refs",
                shapely.Polygon(np.vstack([c, c[:1]])),
                sheet=name,
                file=r.file,
                line=r.line,
            )
        elif isinstance(r, Survey) and len(r.points):
            out.add(
                "surveys",
                shapely.MultiPoint(xy(r.points)),
                sheet=name,
                text=" ".join(r.texts),
                line=r.line,
            )
    return out, invalid


def _write_gpkg(path: Path, layers: _Layers, crs: str) -> None:
    import pyogrio.raw
    import shapely

    if path.exists():
        path.unlink()
    for name in LAYERS:
        geoms, attrs = layers.geoms[name], layers.attrs[name]
        if not geoms:
            continue
        fields = list(attrs[0])
        data = [np.array([a[f] for a in attrs]) for f in fields]
        wkb = np.array(shapely.to_wkb(np.array(geoms, dtype=object)), dtype=object)
        kind = shapely.get_type_id(geoms[0])
        gtype = {0: "Point", 1: "LineString", 3: "Polygon", 4: "MultiPoint"}[int(kind)]
        pyogrio.raw.write(
            str(path),
            wkb,
            data,
            fields,
            layer=name,
            driver="GPKG",
            geometry_type=gtype,
            crs=crs,
            append=path.exists(),
        )


def _write_geojson(path: Path, layers: _Layers) -> None:
    import shapely

    features = []
    for name in LAYERS:
        for geom, attrs in zip(layers.geoms[name], layers.attrs[name]):
            features.append(
                {
                    "type": "Feature",
                    "geometry": shapely.geometry.mapping(geom),
                    "properties": {"layer": name, **attrs},
                }
            )
    text = json.dumps(
        {"type": "FeatureCollection", "features": features}, allow_nan=False, default=float
    )
    path.write_text(text, encoding="utf-8")


def export_sheet(
    src: PathLike,
    dst: PathLike,
    grid: PathLike,
    *,
    format: str | None = None,
    zone: int | None = None,
) -> ExportResult:
    """Write a CXF sheet as GIS layers, every point through the conversion's chain.

    Layers: parcels (polygons with their islands as holes; sheet, code, label point),
    lines (type code), texts (text, height, angle), symbols, fiducials, raster_refs and
    surveys; every feature keeps its record's line number in the sheet.

    Parameters
    ----------
    src : str or os.PathLike
        The input CXF sheet (Cassini-Soldner).
    dst : str or os.PathLike
        The file to write (replaced if it exists).
    grid : str or os.PathLike
        A Roma 40 grid file, or a folder holding one, as for :func:`pyvortiga.convert_cxf`.
    format : {"gpkg", "geojson"}, optional
        GeoPackage in ETRF2000 / UTM (EPSG:6707 zone 32, EPSG:6708 zone 33), coordinates equal
        to the batch's before its rounding to millimetres; or GeoJSON in WGS84 longitude and
        latitude, degrees. By default from the extension of dst.
    zone : int, optional
        UTM zone for the GeoPackage (32 or 33); by default the zone of most of the points.

    Returns
    -------
    ExportResult

    Raises
    ------
    MissingExtraError
        pyogrio or shapely is not installed.
    ValueError
        Unknown format or zone.
    """
    require("gis", "shapely")
    out = Path(dst)
    fmt = (format or out.suffix.lstrip(".")).lower()
    if fmt not in FORMATS:
        raise ValueError(f"unknown format {fmt!r}; use 'gpkg' or 'geojson'")
    if fmt == "gpkg":
        require("gis", "pyogrio")
    if zone is not None and zone not in EPSG_BY_ZONE:
        raise ValueError(f"zone must be 32 or 33, not {zone}")
    if not out.parent.is_dir():
        raise FileNotFoundError(f"the output folder does not exist: {out.parent}")
    sheet = read_sheet(src)
    with Grid.open(find_grid(grid)) as g:
        co = sheet_coordinates(sheet, g, zone)
    if fmt == "gpkg" and co.zone not in EPSG_BY_ZONE:
        raise ValueError(f"the sheet lies in UTM zone {co.zone}, which has no ETRF2000 code here")
    if fmt == "gpkg":
        cols: tuple[FloatArray, FloatArray] = (co.east, co.north)
    else:
        cols = (co.lon, co.lat)

    def xy(a: FloatArray) -> FloatArray:
        k = np.array([co.index[point_key(x, y)] for x, y in a], dtype=int)
        return np.column_stack([cols[0][k], cols[1][k]])

    layers, invalid = _features(sheet, xy)
    if fmt == "gpkg":
        crs = f"EPSG:{EPSG_BY_ZONE[co.zone]}"
        _write_gpkg(out, layers, crs)
    else:
        crs = WGS84_LONLAT
        _write_geojson(out, layers)
    counts = {n: len(layers.geoms[n]) for n in LAYERS if layers.geoms[n]}
    return ExportResult(out, fmt, co.zone, crs, co.zones_met, counts, tuple(invalid), co.outside)


def default_output(sheet: PathLike, folder: PathLike, format: str = "gpkg") -> Path:
    """The file an export of sheet into folder writes: the sheet's name with the format."""
    return Path(folder) / (Path(sheet).stem + "." + format)
