"""CXF cadastral sheets read as typed records, by the record layout the conversion walks."""

from __future__ import annotations

from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Union

import numpy as np

from ._typing import FloatArray, PathLike
from .cxf import Step, read_number, walk_sheet

__all__ = [
    "Fiducial",
    "Line",
    "Parcel",
    "RasterRef",
    "Record",
    "Sheet",
    "SheetHeader",
    "Survey",
    "Symbol",
    "Text",
    "read_sheet",
]


@dataclass(frozen=True)
class Record:
    """What every record has.

    Attributes
    ----------
    kind : str
        The record's keyword (MAPPA, QUADRO, BORDO, TESTO, SIMBOLO, FIDUCIALE, LINEA,
        RIFERIMENTO_RASTER or LIBRETTO).
    line : int
        Line number of the keyword line in the sheet, from 1.
    cut_short : bool
        Whether the end of the sheet cut the record short (missing values are empty).
    """

    kind: str
    line: int
    cut_short: bool


@dataclass(frozen=True)
class SheetHeader(Record):
    """A MAPPA or QUADRO record: the sheet's name and scale line."""

    name: str = ""
    scale: str = ""


@dataclass(frozen=True)
class Parcel(Record):
    """A BORDO record: a parcel (or road, water ...) boundary.

    Attributes
    ----------
    code : str
        The parcel's code (for example "H501_0385A0.101" or "STRADA").
    texts : tuple of str
        The two lines after the code, as written.
    label, anchor : numpy.ndarray
        The label point and the anchor point, (x, y).
    outer : numpy.ndarray
        The outer ring, shape (n, 2), as the sheet closes it.
    islands : tuple of numpy.ndarray
        The islands' rings, each shape (m, 2).
    """

    code: str = ""
    texts: tuple[str, ...] = ()
    label: FloatArray = field(default_factory=lambda: np.empty(0))
    anchor: FloatArray = field(default_factory=lambda: np.empty(0))
    outer: FloatArray = field(default_factory=lambda: np.empty((0, 2)))
    islands: tuple[FloatArray, ...] = ()


@dataclass(frozen=True)
class Text(Record):
    """A TESTO record: a label with its height and angle, as written, and its position."""

    text: str = ""
    height: float = 0.0
    angle: float = 0.0
    position: FloatArray = field(default_factory=lambda: np.empty(0))


@dataclass(frozen=True)
class Symbol(Record):
    """A SIMBOLO record: a symbol code, its angle as written, and its position."""

    code: str = ""
    angle: float = 0.0
    position: FloatArray = field(default_factory=lambda: np.empty(0))


@dataclass(frozen=True)
class Fiducial(Record):
    """A FIDUCIALE record: a fiducial point's name, symbol code, position and label point."""

    code: str = ""
    symbol: str = ""
    position: FloatArray = field(default_factory=lambda: np.empty(0))
    label: FloatArray = field(default_factory=lambda: np.empty(0))


@dataclass(frozen=True)
class Line(Record):
    """A LINEA record: a line of a type code through its vertices, shape (n, 2)."""

    type_code: str = ""
    vertices: FloatArray = field(default_factory=lambda: np.empty((0, 2)))


@dataclass(frozen=True)
class RasterRef(Record):
    """A RIFERIMENTO_RASTER record: a raster file and its four corner points, shape (4, 2)."""

    file: str = ""
    corners: FloatArray = field(default_factory=lambda: np.empty((0, 2)))


@dataclass(frozen=True)
class Survey(Record):
    """A LIBRETTO record: a survey booklet's two text lines and its points, shape (n, 2)."""

    texts: tuple[str, ...] = ()
    points: FloatArray = field(default_factory=lambda: np.empty((0, 2)))


AnyRecord = Union[SheetHeader, Parcel, Text, Symbol, Fiducial, Line, RasterRef, Survey]


@dataclass(frozen=True)
class Sheet:
    """A CXF sheet as records.

    Attributes
    ----------
    path : pathlib.Path
        The file read.
    converted : bool
        Whether it is a converted sheet: pairs east then north (UTM); else north then east
        (Cassini-Soldner). Points are always (x, y) = (east, north).
    records : tuple
        The records in sheet order.
    """

    path: Path
    converted: bool
    records: tuple[AnyRecord, ...]

    @property
    def name(self) -> str:
        """The sheet's name from its first MAPPA/QUADRO record, else the file's stem."""
        for r in self.records:
            if isinstance(r, SheetHeader) and r.name:
                return r.name
        return self.path.stem

    def of(self, kind: type[Any]) -> list[Any]:
        """The records of one type, for example ``sheet.of(Parcel)``."""
        return [r for r in self.records if isinstance(r, kind)]


class _Values:
    """The texts, counts and points of one walked record, step by step."""

    def __init__(self, steps: tuple[Step, ...], east: FloatArray, north: FloatArray) -> None:
        self.steps, self.east, self.north, self.k = steps, east, north, 0

    def _next(self, kind: str) -> Step | None:
        """The next step when it is of this kind (a record cut short lacks some)."""
        if self.k < len(self.steps) and self.steps[self.k][0] == kind:
            self.k += 1
            return self.steps[self.k - 1]
        return None

    def texts(self) -> list[str]:
        step = self._next("copy")
        return list(step[2]) if step is not None else []

    def count(self) -> int:
        step = self._next("count")
        return step[3] if step is not None else 0

    def points(self) -> FloatArray:
        step = self._next("pairs")
        if step is None:
            return np.empty((0, 2))
        first, n = step[3], len(step[1])
        return np.column_stack([self.east[first : first + n], self.north[first : first + n]])


def _island_size(text: str, vertices: int) -> int:
    """Vertices of an island by its line: the number on it, whole part, none when not above 0."""
    v = read_number(text)
    return int(min(v, vertices)) if v > 0 else 0


def _build(kind: str, line: int, cut: bool, v: _Values) -> AnyRecord:
    def text(items: list[str], k: int) -> str:
        return items[k] if k < len(items) else ""

    def point(pts: FloatArray, k: int) -> FloatArray:
        return pts[k] if k < len(pts) else np.empty(0)

    if kind in ("MAPPA", "QUADRO"):
        t = v.texts()
        return SheetHeader(kind, line, cut, text(t, 0), text(t, 1))
    if kind == "BORDO":
        t = v.texts()
        ends = v.points()
        v.count()
        v.count()
        island_lines = v.texts()
        verts = v.points()
        island_sizes = [_island_size(x, len(verts)) for x in island_lines]
        n_outer = max(len(verts) - sum(island_sizes), 0)
        islands, at = [], n_outer
        for size in island_sizes:
            islands.append(verts[at : at + size])
            at += size
        return Parcel(
            kind,
            line,
            cut,
            text(t, 0),
            tuple(t[1:]),
            point(ends, 0),
            point(ends, 1),
            verts[:n_outer],
            tuple(isl for isl in islands if len(isl)),
        )
    if kind == "TESTO":
        t = v.texts()
        return Text(
            kind,
            line,
            cut,
            text(t, 0),
            read_number(text(t, 1)),
            read_number(text(t, 2)),
            point(v.points(), 0),
        )
    if kind == "SIMBOLO":
        t = v.texts()
        return Symbol(kind, line, cut, text(t, 0), read_number(text(t, 1)), point(v.points(), 0))
    if kind == "FIDUCIALE":
        t = v.texts()
        pts = v.points()
        return Fiducial(kind, line, cut, text(t, 0), text(t, 1), point(pts, 0), point(pts, 1))
    if kind == "LINEA":
        t = v.texts()
        v.count()
        return Line(kind, line, cut, text(t, 0), v.points())
    if kind == "RIFERIMENTO_RASTER":
        t = v.texts()
        return RasterRef(kind, line, cut, text(t, 0), v.points())
    t = v.texts()
    v.count()
    return Survey(kind, line, cut, tuple(t), v.points())


def read_sheet(path: PathLike, *, converted: bool = False) -> Sheet:
    """Read a CXF sheet as records, walking it exactly as the conversion does.

    Parameters
    ----------
    path : str or os.PathLike
        The CXF file, an input sheet or one the conversion wrote.
    converted : bool, default False
        False for an input sheet (pairs north then east, Cassini-Soldner metres), True for a
        converted one (pairs east then north, UTM metres). Points come out as (east, north).

    Returns
    -------
    Sheet
    """
    p = Path(path)
    walk = walk_sheet(p, detail=True)
    east, north = (walk.north, walk.east) if converted else (walk.east, walk.north)
    records = [
        _build(kind, line + 1, cut, _Values(steps, east, north))
        for kind, line, _, cut, steps in walk.detail or ()
    ]
    return Sheet(p, converted, tuple(records))
