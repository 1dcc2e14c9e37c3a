"""Point files as people keep them: CSV or blank-separated text, written back unchanged but for
the two coordinate columns.

A file is read whole, as bytes, the same from a file or the standard input: a UTF-8 byte-order
mark is skipped (and written back), text that is not UTF-8 is read as Latin-1, and any line end
(LF, CR LF, CR alone) is kept as it came. Rows are read by the ``csv`` module with the delimiter
found on the first lines: ``;``, then tab, then ``,`` (``", "`` too), else runs of blanks. Lines
that are blank or begin with ``#`` pass through. The first other line is a header when none of
its fields is a number. Coordinates are read from two columns, by default the first two holding
numbers on the first line of points that has two.
"""

from __future__ import annotations

import csv
import re
from collections.abc import Iterator, Sequence
from dataclasses import dataclass

import numpy as np

from .._typing import FloatArray

BOM = b"\xef\xbb\xbf"
COMMENT = "#"
QUOTE = '"'
BLANKS = " \t"
# Delimiters looked for, in this order; none found in every sampled line means blanks.
DELIMITERS = (";", "\t", ",")
# Lines looked at to find the delimiter.
SAMPLE_LINES = 50
# Bad lines named one by one before the rest are only counted.
BAD_LINES_SHOWN = 10

_LINE = re.compile(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+\Z")
_NOT_BLANK = re.compile(r"[^ \t]+")
_QUOTED = re.compile(r'"[^"]*"')
_DECIMAL_COMMA = re.compile(r"^[-+]?\d*,\d+$")


class PointFileError(ValueError):
    """Lines of a point file that cannot be read: ``bad`` holds (line number, reason)."""

    def __init__(self, bad: Sequence[tuple[int, str]]) -> None:
        self.bad = list(bad)
        shown = [f"line {n}: {why}" for n, why in self.bad[:BAD_LINES_SHOWN]]
        if len(self.bad) > BAD_LINES_SHOWN:
            shown.append(f"and {len(self.bad) - BAD_LINES_SHOWN} more bad lines")
        super().__init__("\n".join(shown))


class ColumnError(ValueError):
    """A column asked for that the file does not have."""


@dataclass
class PointText:
    """A point file read: its lines, where its coordinates are, and their values.

    Attributes
    ----------
    lines : list of str
        Every line with its own line end.
    rows : list of int
        The lines holding points, in order.
    x_spans, y_spans : list of tuple of int
        Where the two coordinates stand in each of those lines (start, end).
    x, y : numpy.ndarray
        The coordinates read.
    columns : tuple of int
        The two columns read, counted from 1.
    id_like : bool
        The columns were chosen by default and the first holds a whole number among more
        columns of numbers (a point number, perhaps, rather than a coordinate).
    """

    lines: list[str]
    rows: list[int]
    x_spans: list[tuple[int, int]]
    y_spans: list[tuple[int, int]]
    x: FloatArray
    y: FloatArray
    columns: tuple[int, int]
    id_like: bool
    decimal_comma: bool
    encoding: str
    bom: bool

    def render(self, x: FloatArray, y: FloatArray) -> bytes:
        """The file again, with new values in place of the coordinates."""
        lines = list(self.lines)
        for k, row in enumerate(self.rows):
            line = lines[row]
            edits = sorted(
                [(self.x_spans[k], self._number(x[k])), (self.y_spans[k], self._number(y[k]))],
                reverse=True,
            )
            for (a, b), text in edits:
                line = line[:a] + text + line[b:]
            lines[row] = line
        return (BOM if self.bom else b"") + "".join(lines).encode(self.encoding)

    def _number(self, v: float) -> str:
        text = "nan" if v != v else repr(float(v))
        return text.replace(".", ",") if self.decimal_comma else text


def decode(data: bytes) -> tuple[str, str, bool]:
    """The text of a file, the encoding it was read in, and whether it began with a BOM."""
    bom = data.startswith(BOM)
    if bom:
        data = data[len(BOM) :]
    try:
        return data.decode("utf-8"), "utf-8", bom
    except UnicodeDecodeError:
        return data.decode("latin-1"), "latin-1", bom


def _is_content(body: str) -> bool:
    stripped = body.strip(BLANKS)
    return bool(stripped) and not stripped.startswith(COMMENT)


def find_delimiter(bodies: Sequence[str], decimal_comma: bool) -> str | None:
    """The first delimiter found, outside quotes, in every sampled line; None for blanks."""
    sample = [_QUOTED.sub("", b) for b in bodies[:SAMPLE_LINES]]
    for d in DELIMITERS:
        if d == "," and decimal_comma:
            continue
        if sample and all(d in s for s in sample):
            return d
    return None


def field_spans(body: str, delimiter: str | None) -> list[tuple[int, int]]:
    """Where each field of a line stands, without the blanks and quotes around its value."""
    if QUOTE not in body and delimiter is None:
        return [m.span() for m in _NOT_BLANK.finditer(body)]
    if QUOTE not in body:
        spans, start = [], 0
        for field in body.split(delimiter):
            spans.append(_trimmed(body, start, start + len(field)))
            start += len(field) + 1
        return spans
    return [_trimmed(body, a, b) for a, b in _quoted_fields(body, delimiter)]


def two_spans(
    body: str, delimiter: str | None, a: int, b: int, fields: int
) -> tuple[tuple[int, int], tuple[int, int]] | None:
    """Where fields a and b stand; None when the line does not split into that many fields."""
    if QUOTE not in body and delimiter is not None:
        parts = body.split(delimiter)
        if len(parts) != fields:
            return None
        return _span(body, parts, a, len(delimiter)), _span(body, parts, b, len(delimiter))
    spans = field_spans(body, delimiter)
    return (spans[a], spans[b]) if len(spans) == fields else None


def _span(body: str, parts: list[str], k: int, width: int) -> tuple[int, int]:
    start = sum(map(len, parts[:k])) + k * width
    return _trimmed(body, start, start + len(parts[k]))


def _quoted_fields(body: str, delimiter: str | None) -> Iterator[tuple[int, int]]:
    """Field boundaries of a line holding quotes, by the csv module's quoting rules."""
    n, i = len(body), 0
    if delimiter is None:
        while i < n and body[i] in BLANKS:
            i += 1
        if i == n:
            return
    while True:
        while delimiter is not None and i < n and body[i] == " ":
            i += 1
        start = i
        if i < n and body[i] == QUOTE:
            i += 1
            while i < n and not (body[i] == QUOTE and body[i + 1 : i + 2] != QUOTE):
                i += 2 if body[i] == QUOTE else 1
            i += 1
        while i < n and not (body[i] in BLANKS if delimiter is None else body[i] == delimiter):
            i += 1
        yield start, min(i, n)
        if i >= n:
            return
        i += 1
        if delimiter is None:
            while i < n and body[i] in BLANKS:
                i += 1
            if i == n:
                return


def _trimmed(body: str, a: int, b: int) -> tuple[int, int]:
    while a < b and body[a] in BLANKS:
        a += 1
    while b > a and body[b - 1] in BLANKS:
        b -= 1
    if b - a >= 2 and body[a] == QUOTE and body[b - 1] == QUOTE:
        a, b = a + 1, b - 1
    return a, b


def _rows(bodies: Sequence[str], delimiter: str | None) -> list[list[str]]:
    """The values of each line, as the csv module reads them; PointFileError naming the index
    of a line it refuses (a field beyond its size limit)."""
    if delimiter is None:
        bodies = [" ".join(_NOT_BLANK.findall(b)) for b in bodies]
    reader = csv.reader(
        bodies, delimiter=delimiter or " ", quotechar=QUOTE, skipinitialspace=delimiter is not None
    )
    try:
        return list(reader)
    except csv.Error as e:
        raise PointFileError([(reader.line_num - 1, str(e))]) from None


def number(text: str, decimal_comma: bool) -> float:
    """A coordinate's value; ValueError telling what is wrong."""
    t = text.strip()
    if decimal_comma:
        if "." in t and "," in t:
            raise ValueError(f"{text!r} has both a point and a comma")
        t = t.replace(",", ".")
    elif _DECIMAL_COMMA.match(t):
        raise ValueError(f"decimal comma in {text!r}; give --decimal-comma to read it")
    if "_" in t:
        raise ValueError(f"{text!r} is not a number")
    try:
        return float(t)
    except ValueError:
        raise ValueError(f"{text!r} is not a number") from None


def _is_number(text: str, decimal_comma: bool) -> bool:
    try:
        number(text, decimal_comma)
    except ValueError:
        return False
    return True


def _column(choice: str, header: list[str] | None, width: int) -> int:
    """A column given by 1-based number or by header name, counted from 0."""
    if choice.isdigit():
        k = int(choice)
        if not 1 <= k <= width:
            raise ColumnError(f"column {k} asked for; the lines have {width}")
        return k - 1
    if header is None:
        raise ColumnError(f"column {choice!r} asked for by name, but the file has no header")
    names = [h.strip() for h in header]
    for candidates in (names, [h.lower() for h in names]):
        wanted = choice if candidates is names else choice.lower()
        if wanted in candidates:
            return candidates.index(wanted)
    raise ColumnError(f"no column named {choice!r}; the header has {', '.join(names)}")


def read_points(
    data: bytes,
    *,
    x_col: str | None = None,
    y_col: str | None = None,
    swap: bool = False,
    decimal_comma: bool = False,
) -> PointText:
    """Read a point file.

    Parameters
    ----------
    data : bytes
        The whole file.
    x_col, y_col : str, optional
        The columns of x (longitude) and y (latitude): 1-based numbers or header names. By
        default the first two columns holding numbers on the first line of points.
    swap : bool, default False
        With the default columns, the first holds y and the second x.
    decimal_comma : bool, default False
        Numbers are written with a decimal comma (``12,5``); they are written back so.

    Raises
    ------
    PointFileError
        Listing every line that cannot be read, with its number.
    ColumnError
        For a column the file does not have.
    """
    text, encoding, bom = decode(data)
    lines = _LINE.findall(text)
    bodies = [ln.rstrip("\r\n") for ln in lines]
    content = [k for k, b in enumerate(bodies) if _is_content(b)]
    delimiter = find_delimiter([bodies[k] for k in content], decimal_comma)
    try:
        read = _rows([bodies[k] for k in content], delimiter)
    except PointFileError as e:
        raise PointFileError([(content[k] + 1, why) for k, why in e.bad]) from None
    values = dict(zip(content, read))
    header: list[str] | None = None
    if content:
        first = values[content[0]]
        numeric = sum(_is_number(v, decimal_comma) for v in first)
        named = any(c is not None and not c.isdigit() for c in (x_col, y_col))
        if named or numeric == 0:
            header = first
            content = content[1:]
    cx, cy, id_like = _choose(values, content, header, x_col, y_col, swap, decimal_comma)
    rows, x_spans, y_spans, xs, ys, bad = [], [], [], [], [], []
    last = max(cx, cy)
    for k in content:
        row = values[k]
        if last >= len(row):
            bad.append((k + 1, f"column {last + 1} missing (the line has {len(row)})"))
            continue
        spans = two_spans(bodies[k], delimiter, cx, cy, len(row))
        if spans is None:
            bad.append((k + 1, "its quotes do not pair up"))
            continue
        try:
            x, y = number(row[cx], decimal_comma), number(row[cy], decimal_comma)
        except ValueError as e:
            bad.append((k + 1, str(e)))
            continue
        rows.append(k)
        x_spans.append(spans[0])
        y_spans.append(spans[1])
        xs.append(x)
        ys.append(y)
    if bad:
        raise PointFileError(bad)
    return PointText(
        lines,
        rows,
        x_spans,
        y_spans,
        np.array(xs, dtype=np.float64),
        np.array(ys, dtype=np.float64),
        (cx + 1, cy + 1),
        id_like,
        decimal_comma,
        encoding,
        bom,
    )


def _choose(
    values: dict[int, list[str]],
    content: list[int],
    header: list[str] | None,
    x_col: str | None,
    y_col: str | None,
    swap: bool,
    decimal_comma: bool,
) -> tuple[int, int, bool]:
    """The x and y columns (from 0), and whether the first chosen looks like a point number."""
    first = values[content[0]] if content else (header or [])
    for k in content:  # the first line of points that holds two numbers
        if sum(_is_number(v, decimal_comma) for v in values[k]) >= 2:
            first = values[k]
            break
    width = len(header) if header is not None else len(first)
    numeric = [k for k, v in enumerate(first) if _is_number(v, decimal_comma)]
    if x_col is not None and y_col is not None:
        return _column(x_col, header, width), _column(y_col, header, width), False
    if x_col is not None or y_col is not None:
        raise ColumnError("give both --x-col and --y-col, or neither")
    if len(numeric) < 2:
        if not content:
            return 0, 1, False  # no points: nothing to read
        raise PointFileError([(content[0] + 1, "two columns of numbers expected")])
    a, b = numeric[0], numeric[1]
    id_like = len(numeric) > 2 and first[a].strip().lstrip("+-").isdigit()
    return (b, a, id_like) if swap else (a, b, id_like)
