"""CXF cadastral sheets read as typed records, by the record layout the conversion walks.

A sheet is read once into compact arrays (record kinds, line numbers, offsets into one array
of texts and one of coordinate pairs); records are built from them when asked for, so that a
sheet of millions of records costs little more memory than its file.

Axis order. The cadastre's format writes every pair east then north (``axis_order="en"``, the
default); ``"ne"`` reads the first value as north, as the module's flat batch does. Points
always come out as (east, north).
"""

from __future__ import annotations

import math
import os
import re
import stat
import threading
from collections.abc import Iterator, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Union, overload

import numpy as np

from . import _core
from ._typing import AXIS_ORDERS, FloatArray, PathLike, check_axis_order
from .exceptions import CxfError

__all__ = [
    "AXIS_ORDERS",
    "Fiducial",
    "Line",
    "Parcel",
    "RasterRef",
    "Record",
    "Sheet",
    "SheetHeader",
    "SheetName",
    "Survey",
    "Symbol",
    "Text",
    "parse_sheet",
    "parse_sheet_name",
    "read_sheet",
    "swap_pairs",
]

# Bits of a record's flags, as the compiled walk sets them: cut short by the end of the sheet,
# written under its keyword's other name (QUADRO), followed by a backslash (outside the sheet).
CUT_SHORT, OTHER_NAME, OUTSIDE = 1, 2, 4

# A batch line is at most this many bytes with its line end (longer ones are split).
_LINE_PIECE = 99

# The record layout the conversion walks: (keyword, other name, steps), in kind order.
LAYOUT: tuple[tuple[str, str | None, tuple[tuple[str, Any], ...]], ...] = _core.cxf_layout()
KEYWORDS = tuple(keyword for keyword, _, _ in LAYOUT)

# What each step of a kind's layout holds, step by step: for a fixed copy or pairs step a tuple
# of names, one a line or a point (or one name for them all, as a list); for a count, the
# name of its value; for a step repeated by a count, one name for the list.
_FIELDS: dict[str, tuple[Any, ...]] = {
    "MAPPA": (("name", "scale"),),
    "BORDO": (
        ("code", "height", "angle"),
        ("label", "interior"),
        "islands",
        "vertex_count",
        "island_sizes",
        "vertices",
    ),
    "TESTO": (("text", "height", "angle"), ("position",)),
    "SIMBOLO": (("code", "angle"), ("position",)),
    "FIDUCIALE": (("number", "symbol"), ("position", "label")),
    "LINEA": (("type_code",), "count", "vertices"),
    "RIFERIMENTO_RASTER": (("file",), "corners"),
    "LIBRETTO": ("texts", "count", "points"),
}


def _check_fields() -> None:
    """The names above fit the published layout step for step."""
    for keyword, _, steps in LAYOUT:
        names = _FIELDS[keyword]
        if len(names) != len(steps):
            raise ImportError(f"the CXF layout of {keyword} has changed: {steps}")
        for (kind, n), name in zip(steps, names):
            fits = isinstance(name, str) or (isinstance(n, int) and len(name) == n)
            if not fits or (kind == "count" and not isinstance(name, str)):
                raise ImportError(f"the CXF layout of {keyword} has changed: {steps}")


_check_fields()

# ------------------------------------------------------------------ values as a GIS user wants

_INT = re.compile(r"[+-]?\d+")
# The whole numbers a 64-bit column holds, and the counts the walk reads (a C int).
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1
COUNT_MIN, COUNT_MAX = -(2**31), 2**31 - 1
_REAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
_LEADING_INT = re.compile(r"\s*([+-]?\d+)")
# Whole numbers as they mostly are, one a line: digits alone.
_PLAIN_INTS = re.compile(r"[0-9]+(?:\n[0-9]+)*")


def text_value(text: str) -> str:
    """A text field without the blanks that pad it."""
    return text.strip()


def int_value(text: str) -> int | None:
    """A whole number as written (blanks around allowed) that a 64-bit integer holds, else
    None."""
    t = text.strip()
    if not _INT.fullmatch(t):
        return None
    value = int(t)
    return value if INT64_MIN <= value <= INT64_MAX else None


def real_value(text: str) -> float | None:
    """A decimal number as written (blanks around allowed), else None (NaN and infinities too)."""
    t = text.strip()
    return float(t) if _REAL.fullmatch(t) and math.isfinite(float(t)) else None


def real_values(texts: Sequence[str]) -> FloatArray:
    """real_value of each text, NaN for None: at once when every text reads as a number."""
    if texts and not any("_" in t for t in texts):  # float() alone reads digit groups
        try:
            values = np.array(texts, dtype=str).astype(np.float64)
        except ValueError:
            pass
        else:
            values[~np.isfinite(values)] = np.nan
            return values
    return np.array([np.nan if (v := real_value(t)) is None else v for t in texts], dtype=float)


def count_value(text: str) -> int:
    """A repeat count as the walk reads it: the leading whole number, held at the limits of a
    C int, 0 when there is none."""
    m = _LEADING_INT.match(text)
    return min(max(int(m.group(1)), COUNT_MIN), COUNT_MAX) if m else 0


def plain_ints(texts: Sequence[str]) -> np.ndarray | None:
    """The texts as 64-bit whole numbers at once when every one is digits alone, else None."""
    if texts and _PLAIN_INTS.fullmatch("\n".join(texts)):
        try:
            return np.fromiter(map(int, texts), dtype=np.int64, count=len(texts))
        except (OverflowError, ValueError):  # beyond 64 bits; a text holding a line end
            pass
    return None


def count_values(texts: list[str]) -> np.ndarray:
    """count_value of each text: at once when every one is digits alone."""
    values = plain_ints(texts)
    if values is not None:
        return np.asarray(np.minimum(values, COUNT_MAX))
    return np.array([count_value(x) for x in texts], int)


def rotations(angles: FloatArray | np.float64) -> FloatArray:
    """Angles of the format (radians, anticlockwise from the east axis) as label rotations:
    degrees clockwise from the east axis, in [0, 360), as QGIS takes them."""
    return np.mod(-np.degrees(angles), 360.0)


def rotation_degrees(angle: float | None) -> float | None:
    """One angle of the format as a label rotation (see :func:`rotations`)."""
    return None if angle is None else float(rotations(np.float64(angle)))


# ------------------------------------------------------------------ the file name


@dataclass(frozen=True)
class SheetName:
    """The parts of a sheet's file name ``CCCCZFFFFAS.cxf``.

    Attributes
    ----------
    comune : str or None
        The comune's national code (for example "H501").
    sezione : str or None
        The census section; "" when the name has "_" (none).
    foglio : int or None
        The sheet number.
    allegato, sviluppo : str or None
        The annex and development codes; "" when the name has "0" (none).
    union : bool
        A union frame of several sheets (the name ends in "QU"; allegato and sviluppo "").

    Every part is None when the name does not follow the pattern.
    """

    comune: str | None = None
    sezione: str | None = None
    foglio: int | None = None
    allegato: str | None = None
    sviluppo: str | None = None
    union: bool = False


_NAME = re.compile(r"([A-Z]\d{3})([A-Z_])(\d{4})([A-Z0-9])([A-Z0-9])")
_NO_SECTION, _NO_CODE, _UNION = "_", "0", "QU"


def parse_sheet_name(name: str) -> SheetName:
    """The comune, section, sheet, annex and development of a file name (its stem or whole)."""
    stem = Path(name).stem if name.lower().endswith(".cxf") else name
    m = _NAME.fullmatch(stem.upper())
    if m is None:
        return SheetName()
    comune, section, sheet, annex, development = m.groups()
    union = annex + development == _UNION
    return SheetName(
        comune,
        "" if section == _NO_SECTION else section,
        int(sheet),
        "" if union or annex == _NO_CODE else annex,
        "" if union or development == _NO_CODE else development,
        union,
    )


# ------------------------------------------------------------------ records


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
    outside : bool
        The keyword is followed by a backslash: the element lies wholly or mainly outside
        the sheet's boundary.
    """

    kind: str
    line: int
    cut_short: bool
    outside: bool


@dataclass(frozen=True)
class SheetHeader(Record):
    """A MAPPA or QUADRO record: the sheet's name and scale line, without padding."""

    name: str
    scale: str


@dataclass(frozen=True)
class Parcel(Record):
    """A BORDO record: a parcel (or road, water ...) boundary.

    Attributes
    ----------
    code : str
        The parcel's code (for example "H501_0385A0.101" or "STRADA").
    number : str
        The code without the sheet's prefix ("101", "STRADA").
    height : float or None
        Height of the label, tenths of a millimetre on the original map; None when not a number.
    angle : float or None
        Angle of the label, radians anticlockwise from the east axis, as written.
    label, interior : numpy.ndarray
        The label point and the interior point, (east, north); empty when missing.
    outer : numpy.ndarray
        The outer ring as written, shape (n, 2).
    islands : tuple of numpy.ndarray
        The islands' rings as written, each shape (m, 2).
    """

    code: str
    number: str
    height: float | None
    angle: float | None
    label: FloatArray
    interior: FloatArray
    outer: FloatArray
    islands: tuple[FloatArray, ...]

    @property
    def rotation(self) -> float | None:
        """The label's angle in degrees clockwise, as QGIS takes label rotations."""
        return rotation_degrees(self.angle)


@dataclass(frozen=True)
class Text(Record):
    """A TESTO record: a label, its height (tenths of a millimetre on the original map) and angle
    (radians anticlockwise) as written, None when not a number, and its position."""

    text: str
    height: float | None
    angle: float | None
    position: FloatArray

    @property
    def rotation(self) -> float | None:
        """The angle in degrees clockwise, as QGIS takes label rotations."""
        return rotation_degrees(self.angle)


@dataclass(frozen=True)
class Symbol(Record):
    """A SIMBOLO record: a symbol code (None when not a whole number), its angle (radians
    anticlockwise) and its position."""

    code: int | None
    angle: float | None
    position: FloatArray

    @property
    def rotation(self) -> float | None:
        """The angle in degrees clockwise, as QGIS takes rotations."""
        return rotation_degrees(self.angle)


@dataclass(frozen=True)
class Fiducial(Record):
    """A FIDUCIALE record: a fiducial point's number (for example "PF01/0385/H501"), its symbol
    code (None when not a whole number), its position and its label point."""

    number: str
    symbol: int | None
    position: FloatArray
    label: FloatArray


@dataclass(frozen=True)
class Line(Record):
    """A LINEA record: a line-type code (None when not a whole number) and its vertices,
    shape (n, 2)."""

    type_code: int | None
    vertices: FloatArray


@dataclass(frozen=True)
class RasterRef(Record):
    """A RIFERIMENTO_RASTER record: a raster file and its corner points, shape (4, 2)."""

    file: str
    corners: FloatArray


@dataclass(frozen=True)
class Survey(Record):
    """A LIBRETTO record: a survey booklet's two text lines and its points, shape (n, 2)."""

    texts: tuple[str, ...]
    points: FloatArray


AnyRecord = Union[SheetHeader, Parcel, Text, Symbol, Fiducial, Line, RasterRef, Survey]

# ------------------------------------------------------------------ columns of one kind


class KindTable:
    """The records of one kind as columns, filled step by step of the kind's layout.

    Attributes
    ----------
    keyword : str
        The kind's keyword.
    rows : numpy.ndarray
        The records' indexes in the sheet.
    texts : dict
        Per text name, the raw text of each record ("" when the record was cut short first).
    counts : dict
        Per count name, its value as the walk reads it (0 when missing).
    points : dict
        Per point name, each record's pair index (-1 when missing).
    spans : dict
        Per list name, each record's (first, length) in the sheet's texts or pairs.
    """

    def __init__(self, sheet: Sheet, kind: int) -> None:
        keyword, _, steps = LAYOUT[kind]
        self.keyword = keyword
        self.rows = np.flatnonzero(sheet.kinds == kind)
        self.texts: dict[str, list[str]] = {}
        self.counts: dict[str, np.ndarray] = {}
        self.points: dict[str, np.ndarray] = {}
        self.spans: dict[str, tuple[np.ndarray, np.ndarray]] = {}
        t, t_end = sheet.text_offsets[self.rows], sheet.text_offsets[self.rows + 1]
        p, p_end = sheet.pair_offsets[self.rows], sheet.pair_offsets[self.rows + 1]
        by_step: dict[str, np.ndarray] = {}  # counts by the layout's names for them
        for (kind_of_step, n), name in zip(steps, _FIELDS[keyword]):
            if kind_of_step == "count":
                self.texts[name] = sheet.texts_at(np.where(t < t_end, t, -1))
                self.counts[name] = count_values(self.texts[name])
                by_step[n] = self.counts[name]
                t = t + (t < t_end)
                continue
            text_step = kind_of_step == "copy"
            at, end = (t, t_end) if text_step else (p, p_end)
            if isinstance(name, str):
                want = by_step[n] if isinstance(n, str) else np.full(len(at), n)
                length = np.clip(want, 0, end - at)
                self.spans[name] = (at, length)
                at = at + length
            else:
                for k, field_name in enumerate(name):
                    index = np.where(at + k < end, at + k, -1)
                    if text_step:
                        self.texts[field_name] = sheet.texts_at(index)
                    else:
                        self.points[field_name] = index
                at = at + np.minimum(n, end - at)
            if text_step:
                t = at
            else:
                p = at

    def __len__(self) -> int:
        return len(self.rows)


# ------------------------------------------------------------------ the sheet


class Sheet:
    """A CXF sheet up to its line EOF, as compact arrays; records built when asked for.

    Attributes
    ----------
    path : pathlib.Path or None
        The file read (None for a sheet read from bytes).
    axis_order : str
        "en" (first value of a pair east, as the format writes it) or "ne" (first north, as
        the module's flat batch reads it).
    lines : int
        Lines of the file, EOF and what follows included.
    eof_line : int or None
        Line number of the line EOF (from 1), None when the sheet has none.
    ignored_lines : int
        Lines after EOF that are not blank: not read.
    file_name : SheetName
        The parts of the file name.
    kinds : numpy.ndarray
        Each record's kind, an index into ``LAYOUT``.
    record_lines : numpy.ndarray
        Each record's keyword line, from 1.
    flags : numpy.ndarray
        Each record's flags (1 cut short, 2 QUADRO, 4 outside).
    text_offsets, pair_offsets : numpy.ndarray
        Record k's texts and pairs are those from offsets[k] to offsets[k + 1].
    pair_lines : numpy.ndarray
        Each pair's first line, from 1.
    east, north : numpy.ndarray
        Each pair's values by the axis order, metres.
    not_number_lines : numpy.ndarray
        The lines of pair values that are not one number and nothing else (a typo such as
        ``43o9.100``, a word, an empty line), from 1: read as the batch reads them, as far as
        they are a number (43), or 0.
    """

    def __init__(self, path: Path | None, axis_order: str, walked: tuple[Any, ...]) -> None:
        (lines, eof, ignored, kinds, flags, rec_lines, t_off, p_off) = walked[:8]
        text_ends, texts, pair_lines, first, second, not_numbers = walked[8:]
        self.path = path
        self.axis_order = axis_order
        self.lines = int(lines)
        self.eof_line = None if eof < 0 else int(eof) + 1
        self.ignored_lines = int(ignored)
        self.file_name = parse_sheet_name(path.name) if path is not None else SheetName()
        self.kinds = np.frombuffer(kinds, dtype=np.uint8)
        self.flags = np.frombuffer(flags, dtype=np.uint8)
        self.record_lines = np.frombuffer(rec_lines, dtype=np.int64) + 1
        self.text_offsets = np.frombuffer(t_off, dtype=np.int64)
        self.pair_offsets = np.frombuffer(p_off, dtype=np.int64)
        self.text_ends = np.frombuffer(text_ends, dtype=np.int64)
        self._texts = texts
        self._decoded: str | None = None
        self._ends: list[int] = []
        self.pair_lines = np.frombuffer(pair_lines, dtype=np.int64) + 1
        a, b = np.frombuffer(first, dtype=np.float64), np.frombuffer(second, dtype=np.float64)
        self.east, self.north = (a, b) if axis_order == "en" else (b, a)
        self.not_number_lines = np.frombuffer(not_numbers, dtype=np.int64) + 1
        self._tables: dict[int, KindTable] = {}
        self._lock = threading.Lock()
        self.records = Records(self)

    def __repr__(self) -> str:
        return (
            f"<Sheet {self.name!r}: {len(self.kinds)} records, {len(self.east)} pairs, "
            f"axis order {self.axis_order!r}>"
        )

    @property
    def points(self) -> FloatArray:
        """Every pair as (east, north), shape (n, 2)."""
        return np.column_stack([self.east, self.north])

    def texts_at(self, index: np.ndarray) -> list[str]:
        """The texts at these indexes, "" where the index is -1."""
        if self._decoded is None:
            self._ends = self.text_ends.tolist()
            self._decoded = self._texts.decode("latin-1")
        s, ends = self._decoded, self._ends
        return [s[ends[j] : ends[j + 1]] if j >= 0 else "" for j in index.tolist()]

    def table(self, kind: int | str) -> KindTable:
        """The records of one kind as columns (an index into LAYOUT, or its keyword)."""
        k = KEYWORDS.index(kind) if isinstance(kind, str) else kind
        with self._lock:
            if k not in self._tables:
                self._tables[k] = KindTable(self, k)
            return self._tables[k]

    @property
    def name(self) -> str:
        """The sheet's name from its first MAPPA/QUADRO record, else the file's stem."""
        headers = self.table("MAPPA").texts["name"]
        for text in headers:
            if text.strip():
                return text.strip()
        return self.path.stem if self.path is not None else ""

    def of(self, kind: type[Any]) -> list[Any]:
        """The records of one type, for example ``sheet.of(Parcel)``."""
        keyword = next(k for k, c in _CLASSES.items() if c is kind)
        return [self.records[int(r)] for r in self.table(keyword).rows]

    def pairs(self, first: int, length: int) -> FloatArray:
        """Pairs first to first + length as (east, north), shape (length, 2)."""
        s = slice(first, first + length)
        return np.column_stack([self.east[s], self.north[s]])

    def point(self, index: int) -> FloatArray:
        """Pair index as (east, north); empty for -1."""
        if index < 0:
            return np.empty(0)
        return np.array([self.east[index], self.north[index]])


class Records(Sequence[AnyRecord]):
    """A sheet's records in sheet order, each built when it is taken."""

    def __init__(self, sheet: Sheet) -> None:
        self._sheet = sheet
        self._rank: np.ndarray | None = None

    def __len__(self) -> int:
        return len(self._sheet.kinds)

    @overload
    def __getitem__(self, k: int) -> AnyRecord: ...
    @overload
    def __getitem__(self, k: slice) -> list[AnyRecord]: ...
    def __getitem__(self, k: int | slice) -> AnyRecord | list[AnyRecord]:
        if isinstance(k, slice):
            return [self[j] for j in range(*k.indices(len(self)))]
        n = len(self)
        if not -n <= k < n:
            raise IndexError("record index out of range")
        k %= n
        if self._rank is None:  # each record's row in its kind's table
            rank = np.empty(n, dtype=np.int64)
            for kind in np.unique(self._sheet.kinds):
                rows = np.flatnonzero(self._sheet.kinds == kind)
                rank[rows] = np.arange(len(rows))
            self._rank = rank
        return _build(self._sheet, int(self._sheet.kinds[k]), k, int(self._rank[k]))

    def __iter__(self) -> Iterator[AnyRecord]:
        for k in range(len(self)):
            yield self[k]

    def __repr__(self) -> str:
        return f"<{len(self)} records>"


def parcel_number(code: str, sheet_name: str) -> str:
    """A parcel's code without the sheet's prefix: "H501_0385A0.101" -> "101"."""
    prefix = sheet_name + "."
    return code[len(prefix) :] if sheet_name and code.startswith(prefix) else code


def island_size(text: str, vertices: int) -> int:
    """An island's vertex count from its line: the whole part of the number on it as the batch
    reads numbers, at most the parcel's vertices, 0 (no island) when not above 0."""
    v = _core.read_number(text)
    return int(min(v, vertices)) if v > 0 else 0


def island_rings(vertices: int, sizes: list[int]) -> list[tuple[int, int]]:
    """(first, length) of the outer ring and of each island within a parcel's vertices.

    The islands follow the outer ring, each of the size its line gives (a size not above 0
    makes no island); the outer ring has what the islands leave.
    """
    sizes = [max(s, 0) for s in sizes]
    outer = max(vertices - sum(sizes), 0)
    rings, at = [(0, outer)], outer
    for s in sizes:
        take = min(s, vertices - at)
        if take > 0:
            rings.append((at, take))
        at += take
    return rings


def _build(sheet: Sheet, kind: int, k: int, row: int) -> AnyRecord:
    t = sheet.table(kind)
    flags = int(sheet.flags[k])
    name = (LAYOUT[kind][1] or LAYOUT[kind][0]) if flags & OTHER_NAME else LAYOUT[kind][0]
    base = (name, int(sheet.record_lines[k]), bool(flags & CUT_SHORT), bool(flags & OUTSIDE))

    def text(field: str) -> str:
        return t.texts[field][row]

    def point(field: str) -> FloatArray:
        return sheet.point(int(t.points[field][row]))

    def span(field: str) -> tuple[int, int]:
        first, length = t.spans[field]
        return int(first[row]), int(length[row])

    keyword_name = t.keyword
    if keyword_name == "MAPPA":
        return SheetHeader(*base, text_value(text("name")), text_value(text("scale")))
    if keyword_name == "BORDO":
        first, n = span("vertices")
        verts = sheet.pairs(first, n)
        s_first, s_len = span("island_sizes")
        sizes = [island_size(x, n) for x in sheet.texts_at(np.arange(s_first, s_first + s_len))]
        rings = [verts[a : a + m] for a, m in island_rings(n, sizes)]
        code = text_value(text("code"))
        return Parcel(
            *base,
            code,
            parcel_number(code, sheet.name),
            real_value(text("height")),
            real_value(text("angle")),
            point("label"),
            point("interior"),
            rings[0],
            tuple(rings[1:]),
        )
    if keyword_name == "TESTO":
        return Text(
            *base,
            text_value(text("text")),
            real_value(text("height")),
            real_value(text("angle")),
            point("position"),
        )
    if keyword_name == "SIMBOLO":
        return Symbol(*base, int_value(text("code")), real_value(text("angle")), point("position"))
    if keyword_name == "FIDUCIALE":
        return Fiducial(
            *base,
            text_value(text("number")),
            int_value(text("symbol")),
            point("position"),
            point("label"),
        )
    if keyword_name == "LINEA":
        return Line(*base, int_value(text("type_code")), sheet.pairs(*span("vertices")))
    if keyword_name == "RIFERIMENTO_RASTER":
        return RasterRef(*base, text_value(text("file")), sheet.pairs(*span("corners")))
    first, n = span("texts")
    texts = tuple(text_value(x) for x in sheet.texts_at(np.arange(first, first + n)))
    return Survey(*base, texts, sheet.pairs(*span("points")))


_CLASSES: dict[str, type[Any]] = {
    "MAPPA": SheetHeader,
    "BORDO": Parcel,
    "TESTO": Text,
    "SIMBOLO": Symbol,
    "FIDUCIALE": Fiducial,
    "LINEA": Line,
    "RIFERIMENTO_RASTER": RasterRef,
    "LIBRETTO": Survey,
}


def _regular_file(path: Path) -> None:
    """Refuse what is not a regular file (a FIFO would block the read for ever)."""
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        raise CxfError("the CXF sheet does not exist", os.fsdecode(path)) from None
    if not stat.S_ISREG(mode):
        raise CxfError("the CXF sheet is not a regular file", os.fsdecode(path))


def read_sheet(path: PathLike | bytes, *, axis_order: str = "en") -> Sheet:
    """Read a CXF sheet up to its line EOF, walking it exactly as the conversion does.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The CXF file (an input sheet or one the conversion wrote); a name in bytes is taken as
        the operating system gives it.
    axis_order : {"en", "ne"}, default "en"
        "en": the first value of every pair is east, the second north, as the cadastre's
        format writes them (and as the conversion writes UTM); "ne": the first is north, as
        the module's flat batch reads them. Points come out as (east, north) either way.

    Returns
    -------
    Sheet

    Raises
    ------
    CxfError
        The file does not exist or is not a regular file.
    OSError
        The file cannot be read.
    ValueError
        Unknown axis order.
    """
    check_axis_order(axis_order)
    p = Path(os.fsdecode(path))
    _regular_file(p)
    return Sheet(p, axis_order, _core.read_sheet(os.fspath(p)))


def parse_sheet(data: bytes, *, axis_order: str = "en") -> Sheet:
    """A CXF sheet from its contents, as :func:`read_sheet` reads a file (no file name parts)."""
    check_axis_order(axis_order)
    return Sheet(None, axis_order, _core.read_sheet(bytes(data)))


_LINE = re.compile(rb"[^\n]*\n|[^\n]+\Z")
_LINE_END = re.compile(rb"\r?\n?\Z")


def swap_pairs(data: bytes) -> bytes:
    """A sheet's bytes with the two lines of every coordinate pair before EOF swapped.

    Rewrites a sheet written north first in the format's order (east first), and back; every
    other byte is kept. ValueError for a sheet with a line too long for the batch's reader
    (the lines it walks would not be the file's).
    """
    walked = _core.read_sheet(data)
    lines = _LINE.findall(data)
    if len(lines) != walked[0] or any(len(x) > _LINE_PIECE for x in lines):
        raise ValueError("the sheet has a line longer than the batch reads as one")
    for first in np.frombuffer(walked[10], dtype=np.int64).tolist():
        a, b = lines[first], lines[first + 1]
        end_a = _LINE_END.search(a)
        end_b = _LINE_END.search(b)
        assert end_a is not None and end_b is not None
        lines[first] = b[: end_b.start()] + a[end_a.start() :]
        lines[first + 1] = a[: end_a.start()] + b[end_b.start() :]
    return b"".join(lines)
