"""CXF sheets as GIS layers: GeoPackage or DXF in ETRF2000 (RDN2008) / UTM, GeoJSON in
longitude/latitude, and the fiducial points as a table.

Needs the ``gis`` extra (``pip install "vortiga[gis]"``: pyogrio and shapely).
"""

from __future__ import annotations

import contextlib
import csv
import os
import sys
import threading
from collections import Counter
from collections.abc import Callable, Iterator, Sequence
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path
from typing import IO, Any, NamedTuple

import numpy as np

from ._files import atomic_output, check_outputs, gdal_name, geopackage_start, wait_aside
from ._typing import FloatArray, PathLike, check_axis_order
from .cxf import Cancel, _cancel_requested
from .exceptions import CxfError, MissingExtraError, VortigaError
from .geodesy import UTM_ZONES, cassini_to_roma40, utm
from .grid import Grid, find_grid
from .sheet import (
    CUT_SHORT,
    OTHER_NAME,
    OUTSIDE,
    Sheet,
    int_value,
    island_rings,
    island_size,
    parcel_number,
    plain_ints,
    read_sheet,
    real_values,
    rotations,
    text_value,
)

__all__ = [
    "CADASTRAL",
    "CRS_CODES",
    "ExportResult",
    "FiducialRow",
    "InvalidRecord",
    "MissingExtraError",
    "Placement",
    "export_sheet",
    "export_sheets",
    "fiducial_table",
    "place_sheets",
    "write_fiducials_csv",
]

# The frame the grid's shift leads to.
FRAME = "ETRF2000 (RDN2008)"
# EPSG codes of UTM zones 32, 33 and 34 by the name of their family: east-first RDN2008
# (coordinates as written), its northing-first variants, ETRS89.
CRS_CODES: dict[str, dict[int, int]] = {
    "rdn2008": {32: 7791, 33: 7792, 34: 7793},
    "rdn2008-ne": {32: 6707, 33: 6708, 34: 6709},
    "etrs89": {32: 25832, 33: 25833, 34: 25834},
}
DEFAULT_CRS = "rdn2008"
LONLAT = "EPSG:4326"
# The sheets in their own Cassini-Soldner plane, as surveyed: no conversion at all.
CADASTRAL = "cadastral"
FORMATS = ("gpkg", "geojson", "dxf")
# The zone of a sheet with no point in any zone.
FALLBACK_ZONE = 33
# Longitudes and latitudes beyond these are no place on the globe, degrees.
MAX_LON, MAX_LAT = 180.0, 90.0
# Record layers, in the order written, with their geometry type.
LAYERS = {
    "sheets": None,
    "parcels": "Polygon",
    "lines": "LineString",
    "texts": "Point",
    "symbols": "Point",
    "fiducials": "Point",
    "raster_refs": "Polygon",
    "surveys": "MultiPoint",
}
# The GeoPackage version written: 1.2, which every GDAL since 2.2 reads without a warning (QGIS
# 3.22's GDAL warns on 1.4, the newest GDAL's default); nothing the export writes needs more.
GEOPACKAGE_VERSION = "1.2"
# Layers of the DXF beside the record layers: the parcels' numbers at their label points.
DXF_PARCEL_LABELS = "parcel_labels"
# A text height of the format is in tenths of a millimetre on the map: metres on the ground
# are height * scale / this.
TENTHS_MM_PER_M = 10000.0

# GDAL's configuration is the process's: options set for a write are set and restored under
# this lock.
_gdal_lock = threading.Lock()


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


class InvalidRecord(NamedTuple):
    """A record written with an empty or faulty geometry: its sheet, layer, line and why."""

    sheet: str
    layer: str
    line: int
    reason: str


@dataclass(frozen=True)
class ExportResult:
    """What an export wrote.

    Attributes
    ----------
    path : pathlib.Path
        The file written.
    format : str
        "gpkg", "geojson" or "dxf".
    zone : int
        The UTM zone of every coordinate (the zone of most points, or the one asked for); 0 for
        the cadastral plane.
    crs : str
        The coordinates' reference system ("EPSG:7791" ... or "EPSG:4326" for GeoJSON). A DXF
        file has no place for it: its coordinates are in this one.
    zones_met : tuple of int
        The zones of the points; more than one when the sheets cross a zone boundary.
    layers : dict
        Features written per layer.
    invalid : tuple of InvalidRecord
        Records written with an empty geometry (it could not be formed) or one that is not
        valid (written as it is).
    outside : int
        Points outside the grid, projected without its shift (as the batch does).
    axis_order : str
        How the pairs were read: "en" (first value east, the format's order) or "ne".
    sheets : tuple of str
        The names of the sheets written.
    failed : tuple
        (source, error) of each sheet that could not be read; the others were written.
    ignored_lines : int
        Lines after the line EOF of the sheets, not read.
    sources : tuple of str
        The files of the sheets written, in order.
    outside_per_sheet : tuple of int
        Points outside the grid of each sheet written.
    not_numbers_per_sheet : tuple of tuple of int
        The lines of coordinate values that are not numbers in each sheet written, from 1 (see
        :attr:`pyvortiga.sheet.Sheet.not_number_lines`): their points are likely wrong.
    """

    path: Path
    format: str
    zone: int
    crs: str
    zones_met: tuple[int, ...]
    layers: dict[str, int]
    invalid: tuple[InvalidRecord, ...]
    outside: int
    axis_order: str = "en"
    sheets: tuple[str, ...] = ()
    failed: tuple[tuple[str, VortigaError | OSError], ...] = ()
    ignored_lines: int = 0
    sources: tuple[str, ...] = ()
    outside_per_sheet: tuple[int, ...] = ()
    not_numbers_per_sheet: tuple[tuple[int, ...], ...] = ()

    @property
    def crosses_zones(self) -> bool:
        """Whether the points lie in more than one UTM zone."""
        return len(self.zones_met) > 1


# ------------------------------------------------------------------ coordinates


@dataclass(frozen=True)
class Placement:
    """Every pair of one sheet through the conversion's chain, in one UTM zone.

    Attributes
    ----------
    east, north : numpy.ndarray
        UTM in ``zone``, metres, one per pair of the sheet.
    lon, lat : numpy.ndarray
        ETRF2000 (RDN2008) after the grid's shift, degrees.
    zone : int
        The UTM zone of east and north.
    """

    east: FloatArray
    north: FloatArray
    lon: FloatArray
    lat: FloatArray
    zone: int


@dataclass
class _Shifted:
    """A sheet's pairs after the grid: longitude, latitude, their own zones, points outside."""

    lon: FloatArray
    lat: FloatArray
    east: FloatArray
    north: FloatArray
    zones: np.ndarray
    outside: int


def _distinct_pairs(east: FloatArray, north: FloatArray) -> tuple[np.ndarray, np.ndarray]:
    """The first of each distinct pair (by its bits) and, for every pair, its distinct one:
    neighbouring parcels share their boundary's vertices, so a sheet has far fewer points
    than pairs."""
    n = len(east)
    if n == 0:
        return np.zeros(0, dtype=np.int64), np.zeros(0, dtype=np.int64)
    eb, nb = east.view(np.int64), north.view(np.int64)
    order = np.lexsort((nb, eb))
    se, sn = eb[order], nb[order]
    new = np.empty(n, dtype=bool)
    new[0] = True
    new[1:] = (se[1:] != se[:-1]) | (sn[1:] != sn[:-1])
    inverse = np.empty(n, dtype=np.int64)
    inverse[order] = np.cumsum(new) - 1
    return order[new], inverse


def _shift(sheet: Sheet, grid: Grid) -> _Shifted:
    """Cassini-Soldner to Roma 40, the grid's shift (a point outside it goes on unshifted),
    then UTM in each point's own zone (zone 0: a point in none, a value not a number); each
    distinct point once."""
    first, inverse = _distinct_pairs(sheet.east, sheet.north)
    lon40, lat40 = cassini_to_roma40(sheet.east[first], sheet.north[first])
    lon, lat, ok = grid.forward(lon40, lat40)
    # A typo thousands of kilometres away leaves the globe: no point at all, as a NaN is.
    lon, lat = np.asarray(lon, dtype=float), np.asarray(lat, dtype=float)
    on_globe = (np.abs(lon) <= MAX_LON) & (np.abs(lat) <= MAX_LAT)
    lon, lat = np.where(on_globe, lon, np.nan), np.where(on_globe, lat, np.nan)
    east, north, zones = utm(lon, lat)
    return _Shifted(
        lon[inverse],
        lat[inverse],
        np.asarray(east, dtype=float)[inverse],
        np.asarray(north, dtype=float)[inverse],
        np.atleast_1d(np.asarray(zones))[inverse],
        int(len(inverse) - np.count_nonzero(np.atleast_1d(ok)[inverse])),
    )


def _common_zone(shifted: Sequence[_Shifted], zone: int | None) -> tuple[int, tuple[int, ...]]:
    """The zone of most points of all sheets (or the one given), and the zones met."""
    votes: Counter[int] = Counter()
    for s in shifted:
        z, n = np.unique(s.zones[s.zones != 0], return_counts=True)
        votes.update(dict(zip(z.tolist(), n.tolist())))
    met = tuple(sorted(votes))
    if zone is not None:
        return zone, met
    return (votes.most_common(1)[0][0] if votes else FALLBACK_ZONE), met


def _in_zone(s: _Shifted, zone: int) -> Placement:
    """The points of another zone projected in this one by the same formulas."""
    other = s.zones != zone
    east, north = s.east, s.north
    if other.any():
        e2, n2, _ = utm(s.lon[other], s.lat[other], zone)
        east, north = east.copy(), north.copy()
        east[other], north[other] = e2, n2
    return Placement(east, north, s.lon, s.lat, zone)


def _in_plane(sheet: Sheet) -> Placement:
    """A sheet's pairs as they are, in the cadastral plane (no longitude, latitude or zone)."""
    nowhere = np.full(len(sheet.east), np.nan)
    return Placement(sheet.east, sheet.north, nowhere, nowhere, 0)


@contextlib.contextmanager
def _grid_in_use(grid: PathLike | Grid) -> Iterator[Grid]:
    """A Grid given, as it is; or the grid of a file or folder, open for the block."""
    if isinstance(grid, Grid):
        yield grid
        return
    with Grid.open(find_grid(grid)) as g:
        yield g


def place_sheets(
    sheets: Sequence[Sheet], grid: Grid, zone: int | None = None
) -> tuple[list[Placement], tuple[int, ...], int]:
    """Carry every pair of the sheets through the conversion's chain into one UTM zone.

    Returns the placements (one per sheet, in order), the zones the points lie in, and the
    points outside the grid (projected without its shift).
    """
    shifted = [_shift(s, grid) for s in sheets]
    chosen, met = _common_zone(shifted, zone)
    return [_in_zone(s, chosen) for s in shifted], met, sum(s.outside for s in shifted)


# ------------------------------------------------------------------ features


@dataclass
class _Layer:
    """Features of one layer: geometries (shapely) and attribute columns."""

    geoms: list[np.ndarray] = field(default_factory=list)
    columns: dict[str, list[np.ndarray]] = field(default_factory=dict)

    def add(self, geoms: np.ndarray | None, n: int, **columns: Any) -> None:
        if n == 0:
            return
        if geoms is not None:
            self.geoms.append(geoms)
        for name, values in columns.items():
            a = values if isinstance(values, np.ndarray) else np.asarray(values, dtype=object)
            self.columns.setdefault(name, []).append(a)

    def count(self) -> int:
        cols = next(iter(self.columns.values()), [])
        return sum(len(c) for c in cols)


class _Rings(NamedTuple):
    """Rings of polygons by polygon, each polygon's outer ring first and then its holes: the
    polygon of each ring, its place among the polygon's rings (0: the outer one), and its
    first pair and number of pairs."""

    poly: np.ndarray
    pos: np.ndarray
    first: np.ndarray
    length: np.ndarray
    polygons: int

    @classmethod
    def outer(cls, first: np.ndarray, length: np.ndarray) -> _Rings:
        """One outer ring per polygon, of these spans of pairs."""
        n = len(first)
        whole = np.arange(n, dtype=np.int64)
        zero = np.zeros(n, dtype=np.int64)
        return cls(whole, zero, first.astype(np.int64), length.astype(np.int64), n)

    def split(self, rings_of: dict[int, list[tuple[int, int]]]) -> _Rings:
        """Polygons of one ring given the (first, length) rings in rings_of instead."""
        if not rings_of:
            return self
        count = np.ones(self.polygons, dtype=np.int64)
        for k, rs in rings_of.items():
            count[k] = len(rs)
        poly = np.repeat(np.arange(self.polygons, dtype=np.int64), count)
        start = np.cumsum(count) - count
        pos = np.arange(len(poly), dtype=np.int64) - start[poly]
        first, length = self.first[poly], self.length[poly]
        for k, rs in rings_of.items():
            at = slice(int(start[k]), int(start[k]) + len(rs))
            first[at] = [a for a, _ in rs]
            length[at] = [m for _, m in rs]
        return _Rings(poly, pos, first, length, self.polygons)


class _Features:
    """The sheets' records as features, layer by layer, coordinates already in the output."""

    def __init__(self, lonlat: bool) -> None:
        self.lonlat = lonlat
        self.layers = {name: _Layer() for name in LAYERS}
        self.invalid: list[InvalidRecord] = []

    def counts(self) -> dict[str, int]:
        """Features per layer, of the layers that have some."""
        return {n: layer.count() for n, layer in self.layers.items() if layer.count()}

    @classmethod
    def joined(cls, parts: list[_Features], lonlat: bool) -> _Features:
        """The features of several sheets, in the order of the parts."""
        whole = cls(lonlat)
        for part in parts:
            for name, layer in part.layers.items():
                into = whole.layers[name]
                into.geoms += layer.geoms
                for column, pieces in layer.columns.items():
                    into.columns.setdefault(column, []).extend(pieces)
            whole.invalid += part.invalid
        return whole

    def add_sheet(self, sheet: Sheet, place: Placement) -> None:
        import shapely

        x, y = (place.lon, place.lat) if self.lonlat else (place.east, place.north)
        xy = np.column_stack([x, y]) if len(x) else np.empty((0, 2))
        common = _common_columns(sheet)
        name = common["sheet"]

        def base(rows: np.ndarray) -> dict[str, Any]:
            flags = sheet.flags[rows]
            n = len(rows)
            return {
                **{k: _repeat(v, n) for k, v in common.items()},
                "line": sheet.record_lines[rows].astype(np.int64),
                "outside": (flags & OUTSIDE) != 0,
                "cut_short": (flags & CUT_SHORT) != 0,
            }

        def located(
            index: np.ndarray, layer: str, rows: np.ndarray
        ) -> tuple[np.ndarray, np.ndarray]:
            """The output points of pairs (index -1: none) and which are there, all numbers;
            the others listed as invalid."""
            ok = index >= 0
            coords = xy[np.where(ok, index, 0)] if len(xy) else np.zeros((len(index), 2))
            finite = ok & np.isfinite(coords).all(axis=1)
            for k in np.flatnonzero(~finite):
                why = "the point is missing" if not ok[k] else "a coordinate is not a number"
                self.invalid.append(
                    InvalidRecord(name, layer, int(sheet.record_lines[rows[k]]), why)
                )
            return coords, finite

        def points(index: np.ndarray, layer: str, rows: np.ndarray) -> np.ndarray:
            coords, finite = located(index, layer, rows)
            geoms = np.full(len(index), shapely.Point(), dtype=object)
            geoms[finite] = shapely.points(coords[finite])
            return geoms

        def xy_columns(
            prefix: str, index: np.ndarray, layer: str, rows: np.ndarray
        ) -> dict[str, FloatArray]:
            """A point kept as its x and y columns, NaN where it is not there."""
            coords, finite = located(index, layer, rows)
            at = np.where(finite[:, np.newaxis], coords, np.nan)
            return {f"{prefix}_x": at[:, 0].copy(), f"{prefix}_y": at[:, 1].copy()}

        def coords_of(first: np.ndarray, length: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
            """The output points of spans of pairs, and the span each belongs to."""
            idx = np.repeat(first - (np.cumsum(length) - length), length)
            idx += np.arange(int(length.sum()))
            ids = np.repeat(np.arange(len(length)), length)
            return (xy[idx] if len(idx) else np.empty((0, 2))), ids

        def from_spans(
            t: Any,
            span: str,
            layer: str,
            make: Any,
            empty: Any,
            fewest: int,
            too_few: Callable[[int], str],
        ) -> np.ndarray:
            """A geometry of each record's span of pairs: made where it has at least `fewest`
            points, all numbers; else `empty`, the record listed as invalid."""
            first, length = t.spans[span]
            coords, ids = coords_of(first, length)
            finite = np.isfinite(coords).all(axis=1)
            bad = np.bincount(ids[~finite], minlength=len(t)) > 0
            good = (length >= fewest) & ~bad
            geoms = np.full(len(t), empty, dtype=object)
            keep = good[ids]
            if good.any():
                geoms[np.flatnonzero(good)] = _guarded(make, coords[keep], indices=ids[keep])
            for k in np.flatnonzero(~good):
                why = "a coordinate is not a number" if bad[k] else too_few(int(length[k]))
                self.invalid.append(
                    InvalidRecord(name, layer, int(sheet.record_lines[t.rows[k]]), why)
                )
            return geoms

        # sheets: the header records, no geometry
        t = sheet.table("MAPPA")
        self.layers["sheets"].add(
            None,
            len(t),
            **base(t.rows),
            kind=np.array(
                ["QUADRO" if f & OTHER_NAME else "MAPPA" for f in sheet.flags[t.rows]], object
            ),
            name=np.array([text_value(v) for v in t.texts["name"]], object),
            scale=np.array([text_value(v) for v in t.texts["scale"]], object),
        )

        # parcels
        t = sheet.table("BORDO")
        if len(t):
            label = xy_columns("label", t.points["label"], "parcels", t.rows)
            interior = xy_columns("interior", t.points["interior"], "parcels", t.rows)
            polys, holes = self._polygons(sheet, t, xy, name)
            codes = [text_value(v) for v in t.texts["code"]]
            heights = real_values(t.texts["height"])
            angles = real_values(t.texts["angle"])
            self.layers["parcels"].add(
                polys,
                len(t),
                **base(t.rows),
                code=np.array(codes, object),
                number=np.array([parcel_number(c, name) for c in codes], object),
                height=heights,
                angle=angles,
                rotation=rotations(angles),
                **label,
                **interior,
                islands=holes,
            )

        # lines
        t = sheet.table("LINEA")
        if len(t):
            geoms = from_spans(
                t,
                "vertices",
                "lines",
                shapely.linestrings,
                shapely.LineString(),
                2,
                lambda n: f"a line of {n} point(s) (two are needed)",
            )
            self.layers["lines"].add(
                geoms, len(t), **base(t.rows), type_code=_ints(t.texts["type_code"])
            )

        # texts, symbols, fiducials
        t = sheet.table("TESTO")
        if len(t):
            angles = real_values(t.texts["angle"])
            self.layers["texts"].add(
                points(t.points["position"], "texts", t.rows),
                len(t),
                **base(t.rows),
                text=np.array([text_value(v) for v in t.texts["text"]], object),
                height=real_values(t.texts["height"]),
                angle=angles,
                rotation=rotations(angles),
            )
        t = sheet.table("SIMBOLO")
        if len(t):
            angles = real_values(t.texts["angle"])
            self.layers["symbols"].add(
                points(t.points["position"], "symbols", t.rows),
                len(t),
                **base(t.rows),
                code=_ints(t.texts["code"]),
                angle=angles,
                rotation=rotations(angles),
            )
        t = sheet.table("FIDUCIALE")
        if len(t):
            label = xy_columns("label", t.points["label"], "fiducials", t.rows)
            self.layers["fiducials"].add(
                points(t.points["position"], "fiducials", t.rows),
                len(t),
                **base(t.rows),
                number=np.array([text_value(v) for v in t.texts["number"]], object),
                symbol=_ints(t.texts["symbol"]),
                **label,
            )

        # raster frames: a polygon through the corners
        t = sheet.table("RIFERIMENTO_RASTER")
        if len(t):
            rings = _Rings.outer(*t.spans["corners"])
            geoms, _ = self._rings_to_polygons(rings, xy, "raster_refs", t.rows, sheet, name)
            self.layers["raster_refs"].add(
                geoms,
                len(t),
                **base(t.rows),
                file=np.array([text_value(v) for v in t.texts["file"]], object),
            )

        # survey booklets: their points
        t = sheet.table("LIBRETTO")
        if len(t):
            geoms = from_spans(
                t,
                "points",
                "surveys",
                shapely.multipoints,
                shapely.MultiPoint(),
                1,
                lambda n: "no points",
            )
            ts, tl = t.spans["texts"]
            texts = [
                " ".join(text_value(v) for v in sheet.texts_at(np.arange(a, a + n)))
                for a, n in zip(ts.tolist(), tl.tolist())
            ]
            self.layers["surveys"].add(geoms, len(t), **base(t.rows), text=np.array(texts, object))

    def _polygons(
        self, sheet: Sheet, t: Any, xy: np.ndarray, name: str
    ) -> tuple[np.ndarray, np.ndarray]:
        """Parcels' polygons (islands as holes) and the holes each one has."""
        first, length = t.spans["vertices"]
        s_first, s_len = t.spans["island_sizes"]
        with_islands = {}
        for k in np.flatnonzero(s_len > 0).tolist():
            a, n = int(s_first[k]), int(s_len[k])
            sizes = [island_size(v, int(length[k])) for v in sheet.texts_at(np.arange(a, a + n))]
            v0 = int(first[k])
            with_islands[k] = [(v0 + r0, m) for r0, m in island_rings(int(length[k]), sizes)]
        rings = _Rings.outer(first, length).split(with_islands)
        return self._rings_to_polygons(rings, xy, "parcels", t.rows, sheet, name)

    def _rings_to_polygons(
        self,
        rings: _Rings,
        xy: np.ndarray,
        layer: str,
        rows: np.ndarray,
        sheet: Sheet,
        name: str,
    ) -> tuple[np.ndarray, np.ndarray]:
        """Polygons from rings of pairs (first the outer ring, then holes), closed and oriented
        (outer anticlockwise, holes clockwise); a ring of fewer than three distinct points, or
        with a value that is not a number, cannot be formed: an outer one leaves the polygon
        empty, a hole is left out; either is listed as invalid."""
        import shapely

        n_poly, ring_poly, ring_pos = rings.polygons, rings.poly, rings.pos
        ring_first, ring_len = rings.first, rings.length
        total = int(ring_len.sum())
        ring_id = np.repeat(np.arange(len(ring_len)), ring_len)
        idx = np.repeat(ring_first - (np.cumsum(ring_len) - ring_len), ring_len) + np.arange(total)
        coords = xy[idx] if total else np.empty((0, 2))
        finite = np.isfinite(coords).all(axis=1)
        bad = np.bincount(ring_id[~finite], minlength=len(ring_len)) > 0
        three = _at_least_three_distinct(coords, ring_len)
        formed = ~bad & three
        outer_ok = np.ones(n_poly, dtype=bool)
        outer_ok[ring_poly[(ring_pos == 0) & ~formed]] = False
        for r in np.flatnonzero(~formed):
            what = "the outer ring" if ring_pos[r] == 0 else f"island {int(ring_pos[r])}"
            why = (
                "has a value that is not a number"
                if bad[r]
                else "has fewer than three distinct points"
            )
            line = int(sheet.record_lines[rows[ring_poly[r]]])
            self.invalid.append(InvalidRecord(name, layer, line, f"{what} {why}"))
        use = formed & outer_ok[ring_poly]
        holes = np.bincount(ring_poly[use & (ring_pos > 0)], minlength=n_poly)
        geoms = np.full(n_poly, shapely.Polygon(), dtype=object)
        if use.any():
            keep = use[ring_id]
            made_rings = _guarded(shapely.linearrings, coords[keep], indices=ring_id[keep])
            _, owner = np.unique(ring_poly[use], return_inverse=True)  # the polygons formed
            polys = shapely.polygons(made_rings, indices=owner)
            geoms[outer_ok] = shapely.orient_polygons(polys, exterior_cw=False)
            check = np.flatnonzero(outer_ok)
            valid = shapely.is_valid(geoms[check])
            for k in check[~valid]:
                line = int(sheet.record_lines[rows[k]])
                reason = str(shapely.is_valid_reason(geoms[k]))
                self.invalid.append(InvalidRecord(name, layer, line, reason))
        return geoms, np.where(outer_ok, holes, 0).astype(np.int64)


def point_xy(geoms: np.ndarray) -> tuple[FloatArray, FloatArray]:
    """The x and y of points, NaN for an empty or missing one."""
    import shapely

    x, y = np.full(len(geoms), np.nan), np.full(len(geoms), np.nan)
    there = ~np.asarray(shapely.is_missing(geoms) | shapely.is_empty(geoms), dtype=bool)
    x[there], y[there] = shapely.get_x(geoms[there]), shapely.get_y(geoms[there])
    return x, y


def _guarded(make: Any, coords: np.ndarray, *, indices: np.ndarray) -> np.ndarray:
    """Geometries made at once, or one by one when GEOS refuses one (that one left empty);
    one per distinct index, in the order of the indices (ascending, with gaps where records
    make none)."""
    import shapely

    _, indices = np.unique(indices, return_inverse=True)  # numbered from 0 without gaps
    try:
        return np.asarray(make(coords, indices=indices))
    except shapely.errors.GEOSException:
        out = []
        for k in np.unique(indices):
            try:
                out.append(make(coords[indices == k]))
            except shapely.errors.GEOSException:
                out.append(shapely.from_wkt("GEOMETRYCOLLECTION EMPTY"))
        return np.array(out, dtype=object)


def _at_least_three_distinct(coords: np.ndarray, ring_len: np.ndarray) -> np.ndarray:
    """Whether each ring (consecutive runs of coords of these lengths) has three distinct
    points: a point unlike the first, and then one unlike both."""
    rings = len(ring_len)
    if not len(coords):
        return np.zeros(rings, dtype=bool)
    ring_id = np.repeat(np.arange(rings), ring_len)
    start = np.cumsum(ring_len) - ring_len
    x, y = coords[:, 0], coords[:, 1]
    first = start[ring_id]
    unlike_first = (x != x[first]) | (y != y[first])
    # the second point of a ring: the first unlike its first one from its start on, if in it
    unlike = np.append(np.flatnonzero(unlike_first), len(coords))
    second_at = unlike[np.searchsorted(unlike, start)]
    has_second = second_at < start + ring_len
    second = np.where(has_second, second_at, 0)[ring_id]
    third = unlike_first & ((x != x[second]) | (y != y[second])) & has_second[ring_id]
    return np.bincount(ring_id[third], minlength=rings) > 0


def _ints(texts: list[str]) -> np.ma.MaskedArray:
    """Whole numbers as written; masked (written as null) where a text is not one."""
    plain = plain_ints(texts)
    if plain is not None:
        return np.ma.MaskedArray(plain, mask=np.zeros(len(plain), dtype=bool))
    values = [int_value(v) for v in texts]
    data = np.array([0 if v is None else v for v in values], dtype=np.int64)
    return np.ma.MaskedArray(data, mask=[v is None for v in values])


def _common_columns(sheet: Sheet) -> dict[str, Any]:
    """What every feature of a sheet carries: its name and the parts of its file name."""
    parts = sheet.file_name
    foglio = np.ma.MaskedArray([parts.foglio or 0], mask=[parts.foglio is None])
    return {
        "sheet": sheet.name,
        "comune": parts.comune,
        "sezione": parts.sezione,
        "foglio": foglio,
        "allegato": parts.allegato,
        "sviluppo": parts.sviluppo,
        "union_frame": parts.union,
    }


def _repeat(value: Any, n: int) -> np.ndarray:
    """A column of n equal values (a one-item masked array repeated with its mask)."""
    if isinstance(value, np.ma.MaskedArray):
        return np.ma.MaskedArray(np.repeat(value.data, n), mask=np.repeat(value.mask, n))
    if isinstance(value, bool):
        return np.full(n, value, dtype=bool)
    return np.full(n, value, dtype=object)


# ------------------------------------------------------------------ writing


@contextlib.contextmanager
def _gdal_options(**options: str) -> Iterator[None]:
    """GDAL configuration options in force for the block, then restored."""
    import pyogrio

    with _gdal_lock:
        saved = {k: pyogrio.get_gdal_config_option(k) for k in options}
        pyogrio.set_gdal_config_options(options)
        try:
            yield
        finally:
            pyogrio.set_gdal_config_options(saved)


def _field_arrays(layer: _Layer) -> tuple[list[str], list[np.ndarray], list[np.ndarray | None]]:
    """Column names, values and null masks of a layer, its sheets' pieces joined."""
    names: list[str] = []
    values: list[np.ndarray] = []
    masks: list[np.ndarray | None] = []
    for name, pieces in layer.columns.items():
        if any(isinstance(p, np.ma.MaskedArray) for p in pieces):
            joined = np.ma.concatenate(pieces)  # type: ignore[no-untyped-call]
            values.append(np.ma.getdata(joined))
            masks.append(np.ma.getmaskarray(joined))
        else:
            values.append(np.concatenate(pieces))
            masks.append(None)
        names.append(name)
    return names, values, masks


def _wkb(layer: _Layer) -> np.ndarray:
    import shapely

    geoms = np.concatenate(layer.geoms)
    return np.array(shapely.to_wkb(geoms), dtype=object)


def _write_gpkg(target: str, feats: _Features, crs: str, append: bool, existing: bool) -> None:
    # Each layer written is a transaction of its own, without a journal or a sync: the file is a
    # temporary one, synced once, whole, before it takes its name. A new file is written without
    # loading SpatiaLite's SQL functions at each opening (a tenth of the writing's time): nothing
    # the export writes calls them, while a GeoPackage it adds to may hold triggers that do.
    options = {"OGR_SQLITE_SYNCHRONOUS": "OFF", "OGR_SQLITE_JOURNAL": "OFF"}
    if not existing:
        options["SPATIALITE_LOAD"] = "NO"
    with _gdal_options(**options):
        _write_gpkg_layers(target, feats, crs, append, existing)


def _write_gpkg_layers(
    target: str, feats: _Features, crs: str, append: bool, existing: bool
) -> None:
    import pyogrio.raw

    present = set(pyogrio.list_layers(target)[:, 0]) if existing else set()
    for layer_name, gtype in LAYERS.items():
        layer = feats.layers[layer_name]
        if not layer.count():
            continue
        fields, values, masks = _field_arrays(layer)
        pyogrio.raw.write(
            target,
            None if gtype is None else _wkb(layer),
            values,
            fields,
            field_mask=masks,
            layer=layer_name,
            driver="GPKG",
            geometry_type=gtype,
            crs=None if gtype is None else crs,
            append=append and layer_name in present,
            dataset_options={"VERSION": GEOPACKAGE_VERSION},
            layer_options=None if append else {"OVERWRITE": "YES"},
        )


def _write_geojson(target: str, feats: _Features) -> None:
    """One collection of every feature, its layer as a property (RFC 7946)."""
    import pyogrio.raw
    import shapely

    geoms: list[np.ndarray] = []
    columns: dict[str, list[tuple[int, np.ndarray, np.ndarray | None]]] = {}
    lengths: list[tuple[str, int]] = []
    for name, layer in feats.layers.items():
        n = layer.count()
        if not n:
            continue
        lengths.append((name, n))
        geoms.append(np.concatenate(layer.geoms) if layer.geoms else np.full(n, None, dtype=object))
        for f, v, m in zip(*_field_arrays(layer)):
            columns.setdefault(f, []).append((len(lengths) - 1, v, m))
    total = sum(n for _, n in lengths)
    starts = np.cumsum([0] + [n for _, n in lengths])
    names = ["layer"]
    values = [np.repeat([x for x, _ in lengths], [n for _, n in lengths]).astype(object)]
    masks: list[np.ndarray | None] = [None]
    for f, pieces in columns.items():
        kind = pieces[0][1].dtype
        out = np.zeros(total, dtype=kind)
        mask = np.ones(total, dtype=bool)
        for j, v, m in pieces:
            out[starts[j] : starts[j + 1]] = v
            mask[starts[j] : starts[j + 1]] = False if m is None else m
        names.append(f)
        values.append(out)
        masks.append(mask)
    all_geoms = np.concatenate(geoms) if geoms else np.empty(0, dtype=object)
    wkb = np.array([None if g is None else shapely.to_wkb(g) for g in all_geoms], dtype=object)
    pyogrio.raw.write(
        target,
        wkb,
        values,
        names,
        field_mask=masks,
        layer="sheet",
        driver="GeoJSON",
        geometry_type="Unknown",
        crs=LONLAT,
        layer_options={"RFC7946": "YES", "COORDINATE_PRECISION": "15"},
    )


def _dxf_style(text: str, height: float, angle: float, scale: float | None) -> str:
    """An OGR label style: the text, its angle (degrees anticlockwise) and ground height."""
    parts = ['f:"Arial"', 't:"' + text.replace('"', "'") + '"']
    if np.isfinite(angle):
        parts.append(f"a:{np.degrees(angle):.6f}")
    if scale and np.isfinite(height):
        parts.append(f"s:{height * scale / TENTHS_MM_PER_M:.4f}g")
    return f"LABEL({','.join(parts)})"


def _write_dxf(target: str, feats: _Features, crs: str, scales: dict[str, float | None]) -> None:
    """One DXF layer per record kind: parcels and holes as closed polylines, texts (and the
    parcels' numbers) as text entities with their height and angle, points as points."""
    import pyogrio
    import pyogrio.raw
    import shapely

    geoms, layer_names, styles = [], [], []
    for name, layer in feats.layers.items():
        if not layer.geoms or not layer.count():
            continue
        g = np.concatenate(layer.geoms)
        geoms.append(g)
        layer_names += [name] * len(g)
        if name == "texts":
            cols = {f: np.concatenate(v) for f, v in layer.columns.items()}
            styles += [
                _dxf_style(t, h, a, scales.get(s))
                for t, h, a, s in zip(cols["text"], cols["height"], cols["angle"], cols["sheet"])
            ]
        else:
            styles += [""] * len(g)
        if name == "parcels":
            cols = {f: np.concatenate(v) for f, v in layer.columns.items()}
            at = shapely.points(np.column_stack([cols["label_x"], cols["label_y"]]))
            ok = ~shapely.is_empty(at) & np.isfinite(cols["label_x"])
            geoms.append(at[ok])
            layer_names += [DXF_PARCEL_LABELS] * int(ok.sum())
            styles += [
                _dxf_style(str(t), h, a, scales.get(s))
                for t, h, a, s in zip(
                    cols["number"][ok], cols["height"][ok], cols["angle"][ok], cols["sheet"][ok]
                )
            ]
    geoms.append(np.empty(0, dtype=object))  # a sheet of headers alone: a DXF with no entity
    every = np.concatenate(geoms)
    nonempty = ~np.asarray(shapely.is_empty(every), dtype=bool)  # nothing to draw for them
    wkb = np.array(shapely.to_wkb(every[nonempty]), dtype=object)
    with _gdal_options(DXF_WRITE_HATCH="NO"):
        pyogrio.raw.write(
            target,
            wkb,
            [
                np.array(layer_names, dtype=object)[nonempty],
                np.array(styles, dtype=object)[nonempty],
            ],
            ["Layer", "OGR_STYLE"],
            driver="DXF",
            geometry_type="Unknown",
            crs=crs,
        )


def _scale(sheet: Sheet) -> float | None:
    """The map's scale denominator from its header (the last whole number of the scale line)."""
    import re

    for text in sheet.table("MAPPA").texts["scale"]:
        numbers = re.findall(r"\d+", text)
        if numbers and int(numbers[-1]) > 0:
            return float(numbers[-1])
    return None


# ------------------------------------------------------------------ the exports


def _format_of(dst: Path, format: str | None) -> str:
    fmt = (format or dst.suffix.lstrip(".")).lower()
    if fmt not in FORMATS:
        raise ValueError(
            f"cannot write {fmt!r}: the formats written are GeoPackage (.gpkg), GeoJSON "
            "(.geojson) and DXF (.dxf); a Shapefile cannot hold a sheet's layers in one file "
            "nor its texts' attributes unshortened"
        )
    return fmt


def crs_code(zone: int, crs: str = DEFAULT_CRS) -> str:
    """The EPSG code of a UTM zone in a family of CRS_CODES, or an "EPSG:n" of one of them."""
    if crs in CRS_CODES:
        return f"EPSG:{CRS_CODES[crs][zone]}"
    for codes in CRS_CODES.values():
        if crs.upper() == f"EPSG:{codes.get(zone)}":
            return crs.upper()
    raise ValueError(
        f"crs {crs!r} is not one of {', '.join(CRS_CODES)} nor the EPSG code of zone {zone} "
        "in one of them"
    )


def _check_crs(crs: str) -> None:
    """A family name of CRS_CODES, one of its codes as "EPSG:n", or CADASTRAL; ValueError
    otherwise."""
    codes = {f"EPSG:{c}" for family in CRS_CODES.values() for c in family.values()}
    if crs not in CRS_CODES and crs.upper() not in codes and crs != CADASTRAL:
        raise ValueError(
            f"crs {crs!r} is not one of {', '.join(CRS_CODES)} nor one of their EPSG codes"
        )


def _read_sheet(src: PathLike, axis_order: str) -> Sheet:
    """A sheet to export: CxfError for a file without a MAPPA or QUADRO record, which is no
    sheet at all (the conversion refuses it too)."""
    sheet = read_sheet(src, axis_order=axis_order)
    if not len(sheet.table("MAPPA")):
        raise CxfError("not a CXF sheet (no MAPPA or QUADRO record)", os.fsdecode(src))
    return sheet


def _planned(
    out: Path,
    fmt: str,
    sources: Sequence[PathLike],
    grid: PathLike | Grid | None,
    append: bool,
    overwrite: bool,
) -> bool:
    """The output checked against the run's inputs and the GeoPackage rule before anything is
    read (see :mod:`pyvortiga._files`); whether it starts from the GeoPackage already there."""
    if not out.parent.is_dir():
        raise FileNotFoundError(f"the output folder does not exist: {out.parent}")
    inputs: list[PathLike] = list(sources)
    if isinstance(grid, Grid):
        inputs.append(grid.path)
    elif grid is not None:
        with contextlib.suppress(VortigaError):  # a grid that cannot be found is told later
            inputs.append(find_grid(grid))
    check_outputs([out], inputs)
    if fmt == "gpkg":
        return geopackage_start(out, overwrite=overwrite, append=append)
    if append:
        raise ValueError(
            f"append adds to the layers of a GeoPackage; {fmt} files are written whole"
        )
    return False


def _write_file(
    out: Path,
    fmt: str,
    feats: _Features,
    crs: str,
    sheets: Sequence[Sheet],
    *,
    start: bool,
    append: bool,
    check: Callable[[], None] | None = None,
) -> None:
    """The file made aside and put in place when whole; this thread waits meanwhile, so that
    an interrupt or check() (which raises to stop) ends the export at once (the file it was
    making is then removed)."""
    scales = {s.name: _scale(s) for s in sheets}
    with atomic_output(out, start_from_existing=start) as tmp:
        existing = tmp.exists()

        def work() -> None:
            with gdal_name(tmp) as target:
                if fmt == "gpkg":
                    _write_gpkg(target, feats, crs, append, existing)
                elif fmt == "geojson":
                    _write_geojson(target, feats)
                else:
                    _write_dxf(target, feats, crs, scales)

        wait_aside(work, check)


def export_sheets(
    sources: Sequence[PathLike],
    dst: PathLike,
    grid: PathLike | Grid | None,
    *,
    format: str | None = None,
    zone: int | None = None,
    crs: str = DEFAULT_CRS,
    axis_order: str = "en",
    append: bool = False,
    overwrite: bool = False,
    jobs: int | None = None,
    progress: bool | Callable[[float], object] = False,
    cancel: Cancel = None,
) -> ExportResult:
    """Write CXF sheets into one file of GIS layers, every point through the conversion's chain.

    Layers: sheets (the header records, no geometry), parcels (polygons, islands as holes),
    lines, texts, symbols, fiducials, raster_refs, surveys. Every record is a feature of its
    layer, with its sheet, line number, ``outside`` and ``cut_short`` flags, the parts of its
    file name (comune, sezione, foglio, allegato, sviluppo, union_frame) and its typed values:
    whole numbers as integers, texts without padding, text heights in the format's unit
    (tenths of a millimetre on the original map), angles as written (radians anticlockwise
    from the east axis) and as ``rotation`` (degrees clockwise, as QGIS label rotations);
    values that are not numbers are null. Rings are closed, outer rings anticlockwise and holes
    clockwise; ``islands`` is the holes written. A record whose geometry cannot be formed is
    written with an empty one and listed in the result's ``invalid``.

    Parameters
    ----------
    sources : sequence of str or os.PathLike
        The input CXF sheets (Cassini-Soldner).
    dst : str or os.PathLike
        The file to write (a link: the file it names). It is made under a temporary name in its
        folder and takes its name only when complete: an interrupt or an error leaves a file
        already there as it was. It may not be one of the sheets or the grid.
    grid : str, os.PathLike or Grid
        A Roma 40 grid file, or a folder holding one, as for :func:`pyvortiga.convert_cxf`;
        None with ``crs="cadastral"``, which uses none.
    format : {"gpkg", "geojson", "dxf"}, optional
        GeoPackage or DXF in ETRF2000 (RDN2008) / UTM, coordinates equal to the batch's before
        its rounding to millimetres; GeoJSON in longitude and latitude, degrees (one
        collection, the layer as a property). By default from the extension of dst.
    zone : {32, 33, 34}, optional
        The UTM zone of every coordinate; by default the zone of most points of all sheets.
    crs : str, default "rdn2008"
        The code declared: "rdn2008" (EPSG:7791-7793, east first as the coordinates are),
        "rdn2008-ne" (EPSG:6707-6709, its northing-first variants) or "etrs89"
        (EPSG:25832-25834); or one of those codes as "EPSG:n"; or "cadastral": the sheets
        as surveyed, in their own Cassini-Soldner plane without any conversion, the layers
        declaring the custom CRS of :func:`pyvortiga.cadastral_crs` (GeoPackage or DXF; points
        brought back by :func:`pyvortiga.utm_to_cassini` overlay them exactly).
    axis_order : {"en", "ne"}, default "en"
        How the sheets' pairs are read (see :func:`pyvortiga.sheet.read_sheet`).
    append : bool, default False
        Add the features to the layers of an existing GeoPackage (its other layers kept).
    overwrite : bool, default False
        Replace the layers this export writes in an existing GeoPackage, keeping its other
        layers (a file there that is not a GeoPackage is replaced). Without append or
        overwrite an existing GeoPackage is refused; GeoJSON and DXF files are replaced.
    jobs : int, optional
        Threads reading and converting sheets; by default one per core.
    progress : bool or callable, default False
        Show a progress bar of the sheets on the standard error; or a callable, given the
        share of the work done (0 to 1) after each sheet is read and after each is made into
        features.
    cancel : threading.Event or callable, optional
        Looked at before each sheet is read, before each is made into features and while the
        file is written: once it is set (or returns True) the export stops, writes nothing and
        raises :class:`CxfError`.

    Returns
    -------
    ExportResult

    Raises
    ------
    MissingExtraError
        pyogrio or shapely is not installed.
    ValueError
        Unknown format, zone, CRS or axis order; append to a file that is not a GeoPackage;
        both append and overwrite.
    OutputError
        dst is a sheet or the grid of the export, is not a file, or is an existing GeoPackage
        and neither append nor overwrite was given; nothing is read or written.
    VortigaError or OSError
        No sheet could be read or is a sheet at all (the first one's error: a file without a
        MAPPA or QUADRO record is a CxfError), or the grid cannot be used.
    CxfError
        The export was cancelled.
    """
    require("gis", "shapely", "pyogrio")
    out = Path(os.fsdecode(dst))
    fmt = _format_of(out, format)
    if zone is not None and zone not in UTM_ZONES:
        raise ValueError(f"zone must be 32, 33 or 34, not {zone}")
    _check_crs(crs)
    check_axis_order(axis_order)
    if not sources:
        raise ValueError("no sheet to export")
    sources = list(sources)
    if crs == CADASTRAL:
        if fmt == "geojson":
            raise ValueError(
                "GeoJSON holds longitude and latitude: crs 'cadastral' needs gpkg or dxf"
            )
        if zone is not None:
            raise ValueError("crs 'cadastral' has no UTM zone")
        start = _planned(out, fmt, sources, grid, append, overwrite)
        return _export_in_plane(sources, out, fmt, axis_order, append, start)
    if grid is None:
        raise ValueError(f"crs {crs!r} needs the grid")
    start = _planned(out, fmt, sources, grid, append, overwrite)
    lonlat = fmt == "geojson"
    held = contextlib.ExitStack()  # the grid, closed when the sheets are placed
    g = held.enter_context(_grid_in_use(grid))

    from tqdm import tqdm

    steps = 2 * len(sources)
    bar = tqdm(total=steps, unit="step", file=sys.stderr, disable=progress is not True)
    done = iter(range(1, steps + 1))  # next() is atomic: the pool's threads count in turn
    stop = threading.Event()  # set when the export is abandoned: no more work begins

    def step() -> None:
        bar.update()
        if callable(progress):
            progress(next(done) / steps)

    def stop_if_cancelled() -> None:
        if _cancel_requested(cancel):
            raise CxfError("the export was cancelled; nothing was written", os.fspath(out))

    def prepare(src: PathLike) -> tuple[Sheet, _Shifted] | VortigaError | OSError:
        stop_if_cancelled()
        if stop.is_set():
            return CxfError("the export was stopped", os.fsdecode(src))
        try:
            sheet = _read_sheet(src, axis_order)
        except (VortigaError, OSError) as e:
            return e
        finally:
            step()
        return sheet, _shift(sheet, g)

    def features(item: tuple[Sheet, _Shifted]) -> _Features:
        stop_if_cancelled()
        part = _Features(lonlat)
        if not stop.is_set():
            part.add_sheet(item[0], _in_zone(item[1], chosen))
        step()
        return part

    # Sheets read and carried through the chain side by side (the native work lets go of the
    # interpreter), then, once the zone of all is known, made into features side by side. This
    # thread only waits: an interrupt ends the export at once, the work begun left to end
    # unseen.
    pool = ThreadPoolExecutor(max(1, min(jobs or os.cpu_count() or 1, len(sources))))
    try:
        outcomes = list(pool.map(prepare, sources))
        ready = [o for o in outcomes if isinstance(o, tuple)]
        failed = [
            (os.fsdecode(s), o) for s, o in zip(sources, outcomes) if not isinstance(o, tuple)
        ]
        if not ready:
            raise failed[0][1]
        chosen, met = _common_zone([shifted for _, shifted in ready], zone)
        code = LONLAT if lonlat else crs_code(chosen, crs)
        feats = _Features.joined(list(pool.map(features, ready)), lonlat)
    except BaseException:
        stop.set()
        raise
    finally:
        pool.shutdown(wait=False, cancel_futures=True)
        bar.close()
        held.close()
    sheets = [sheet for sheet, _ in ready]
    stop_if_cancelled()
    _write_file(out, fmt, feats, code, sheets, start=start, append=append, check=stop_if_cancelled)
    counts = feats.counts()
    return ExportResult(
        out,
        fmt,
        chosen,
        code,
        met,
        counts,
        tuple(feats.invalid),
        sum(shifted.outside for _, shifted in ready),
        axis_order,
        tuple(s.name for s in sheets),
        tuple(failed),
        sum(s.ignored_lines for s in sheets),
        tuple(os.fsdecode(s) for s, o in zip(sources, outcomes) if isinstance(o, tuple)),
        tuple(shifted.outside for _, shifted in ready),
        _not_numbers(sheets),
    )


def _export_in_plane(
    sources: Sequence[PathLike],
    out: Path,
    fmt: str,
    axis_order: str,
    append: bool,
    start: bool,
) -> ExportResult:
    """The sheets written as surveyed, in the cadastral plane, one after the other."""
    from .pipeline import cadastral_crs

    sheets, failed, done = [], [], []
    for src in sources:
        try:
            sheets.append(_read_sheet(src, axis_order))
            done.append(os.fsdecode(src))
        except (VortigaError, OSError) as e:
            failed.append((os.fsdecode(src), e))
    if not sheets:
        raise failed[0][1]
    parts = []
    for sheet in sheets:
        part = _Features(lonlat=False)
        part.add_sheet(sheet, _in_plane(sheet))
        parts.append(part)
    feats = _Features.joined(parts, lonlat=False)
    _write_file(out, fmt, feats, cadastral_crs(wkt=True), sheets, start=start, append=append)
    counts = feats.counts()
    return ExportResult(
        out,
        fmt,
        0,
        cadastral_crs(),
        (),
        counts,
        tuple(feats.invalid),
        0,
        axis_order,
        tuple(s.name for s in sheets),
        tuple(failed),
        sum(s.ignored_lines for s in sheets),
        tuple(done),
        tuple(0 for _ in sheets),
        _not_numbers(sheets),
    )


def _not_numbers(sheets: Sequence[Sheet]) -> tuple[tuple[int, ...], ...]:
    return tuple(tuple(int(n) for n in s.not_number_lines) for s in sheets)


def export_sheet(
    src: PathLike,
    dst: PathLike,
    grid: PathLike | Grid | None,
    *,
    format: str | None = None,
    zone: int | None = None,
    crs: str = DEFAULT_CRS,
    axis_order: str = "en",
    append: bool = False,
    overwrite: bool = False,
) -> ExportResult:
    """Write one CXF sheet as GIS layers: :func:`export_sheets` of one sheet.

    Raises the sheet's error (CxfError, OSError) when it cannot be read.
    """
    return export_sheets(
        [src],
        dst,
        grid,
        format=format,
        zone=zone,
        crs=crs,
        axis_order=axis_order,
        append=append,
        overwrite=overwrite,
        jobs=1,
    )


def default_output(sheet: PathLike, folder: PathLike, format: str = "gpkg") -> Path:
    """The file an export of sheet into folder writes: the sheet's name with the format."""
    return Path(os.fsdecode(folder)) / (Path(os.fsdecode(sheet)).stem + "." + format)


# ------------------------------------------------------------------ fiducial points


class FiducialRow(NamedTuple):
    """A fiducial point: its sheet, number and symbol code, UTM east and north in the zone of
    the table (metres), longitude and latitude in ETRF2000 (RDN2008) (degrees), and its line."""

    sheet: str
    number: str
    symbol: int | None
    east: float
    north: float
    lon: float
    lat: float
    line: int


def fiducial_table(
    sources: Sequence[PathLike],
    grid: PathLike | Grid,
    *,
    zone: int | None = None,
    axis_order: str = "en",
) -> tuple[list[FiducialRow], int]:
    """The fiducial points of the sheets through the conversion's chain, in one UTM zone.

    Returns the rows in sheet order and the zone of their east and north (the zone of most
    points of all sheets, or the one given). Raises the first sheet's error when one cannot
    be read.
    """
    sheets = [read_sheet(s, axis_order=axis_order) for s in sources]
    with _grid_in_use(grid) as g:
        places, _, _ = place_sheets(sheets, g, zone)
    rows = []
    for sheet, place in zip(sheets, places):
        t = sheet.table("FIDUCIALE")
        for k, at in enumerate(t.points["position"].tolist()):
            e, n, lo, la = (
                (place.east[at], place.north[at], place.lon[at], place.lat[at])
                if at >= 0
                else (np.nan,) * 4
            )
            rows.append(
                FiducialRow(
                    sheet.name,
                    text_value(t.texts["number"][k]),
                    int_value(t.texts["symbol"][k]),
                    float(e),
                    float(n),
                    float(lo),
                    float(la),
                    int(sheet.record_lines[t.rows[k]]),
                )
            )
    return rows, places[0].zone if places else (zone or FALLBACK_ZONE)


def write_fiducials_csv(rows: Sequence[FiducialRow], dst: PathLike | IO[str]) -> None:
    """Write fiducial rows as CSV (a header line, "," between fields, UTM to the millimetre,
    degrees to nine decimals) to a text stream, or to a file through a temporary file renamed
    when complete."""
    if not isinstance(dst, (str, bytes, os.PathLike)):
        _fiducials_csv(rows, dst)
        return
    with atomic_output(dst) as tmp, open(tmp, "w", newline="") as f:
        _fiducials_csv(rows, f)


def _fiducials_csv(rows: Sequence[FiducialRow], out: IO[str]) -> None:
    w = csv.writer(out, lineterminator="\n")
    w.writerow(FiducialRow._fields)
    for r in rows:
        w.writerow(
            [
                r.sheet,
                r.number,
                "" if r.symbol is None else r.symbol,
                f"{r.east:.3f}",
                f"{r.north:.3f}",
                f"{r.lon:.9f}",
                f"{r.lat:.9f}",
                r.line,
            ]
        )
