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
from ..exceptions import ColumnError, PointFileError

BOM = b"\xef\xbb\xbf"
COMMENT = "#"
QUOTE = '"'
BLANKS = " \t"
# Delimiters looked for, in this order; none found in every sampled line means blanks.
DELIMITERS = (";", "\t", ",")
# Lines looked at to find the delimiter.
SAMPLE_LINES = 50

_LINE = re.compile(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+\Z")
_NOT_BLANK = re.compile(r"[^ \t]+")
_BLANK_RUN = re.compile(r"[ \t]+")
_BLANK_RUN_KEPT = re.compile(r"([ \t]+)")
_QUOTED = re.compile(r'"[^"]*"')
_DECIMAL_COMMA = re.compile(r"^[-+]?\d*,\d+$")


@dataclass
class PointText:
    """A point file read: its lines, where its coordinates are, and their values.

    Attributes
    ----------
    bodies, ends : list of str
        Every line without its line end, and its line end ("" for a last line without one).
    rows : list of int
        The lines holding points, in order.
    x, y : numpy.ndarray
        The coordinates read.
    columns : tuple of int
        The two columns read, counted from 1.
    id_like : bool
        The columns were chosen by default and the first holds a whole number among more
        columns of numbers (a point number, perhaps, rather than a coordinate).
    delimiter : str or None
        The delimiter found; None for runs of blanks.
    quoted : dict
        For lines holding quotes, where the two coordinates stand (start, end), by line.
    """

    bodies: list[str]
    ends: list[str]
    rows: list[int]
    x: FloatArray
    y: FloatArray
    columns: tuple[int, int]
    id_like: bool
    delimiter: str | None
    quoted: dict[int, tuple[tuple[int, int], tuple[int, int]]]
    decimal_comma: bool
    encoding: str
    bom: bool

    def text_columns(self) -> dict[str, np.ndarray]:
        """Every column of the lines of points, as text, named by the header or by number."""
        rows = _rows([self.bodies[k] for k in self.rows], self.delimiter, self.rows)
        width = max((len(r) for r in rows), default=0)
        header = None
        first = next((k for k in range(len(self.bodies)) if self.bodies[k].strip()), None)
        if first is not None and (not self.rows or first < self.rows[0]):
            (header,) = _rows([self.bodies[first]], self.delimiter, [first])
        names = [
            (
                header[k].strip()
                if header and k < len(header) and header[k].strip()
                else f"column{k + 1}"
            )
            for k in range(width)
        ]
        return {
            name: np.array([r[k] if k < len(r) else "" for r in rows], dtype=object)
            for k, name in enumerate(names)
        }

    def render(self, x: FloatArray, y: FloatArray) -> bytes:
        """The file again, with new values in place of the coordinates."""
        xs, ys = _texts(x, self.decimal_comma), _texts(y, self.decimal_comma)
        cx, cy = self.columns[0] - 1, self.columns[1] - 1
        bodies = list(self.bodies)
        d = self.delimiter
        for i, k in enumerate(self.rows):
            body = bodies[k]
            if k in self.quoted:
                bodies[k] = _replace_spans(body, self.quoted[k], xs[i], ys[i])
                continue
            if d is None and not _single_spaced(body):
                tokens = _BLANK_RUN_KEPT.split(body)
                first = 2 if tokens[0] == "" else 0  # a line that begins with blanks
                tokens[first + 2 * cx] = xs[i]
                tokens[first + 2 * cy] = ys[i]
                bodies[k] = "".join(tokens)
                continue
            sep = d or " "
            parts = body.split(sep)
            old_x, old_y = parts[cx], parts[cy]
            parts[cx] = xs[i] if old_x == old_x.strip(BLANKS) else _in_place_of(old_x, xs[i])
            parts[cy] = ys[i] if old_y == old_y.strip(BLANKS) else _in_place_of(old_y, ys[i])
            bodies[k] = sep.join(parts)
        text = "".join(map(str.__add__, bodies, self.ends))
        return (BOM if self.bom else b"") + text.encode(self.encoding)


def _single_spaced(body: str) -> bool:
    """Whether single spaces alone part the fields of a line (str.split then serves)."""
    return "  " not in body and "\t" not in body and body[0] != " " and body[-1] != " "


def _texts(values: FloatArray, decimal_comma: bool) -> list[str]:
    """Numbers as the shortest text that reads back to the same bits ("nan" off the grid)."""
    texts = list(map(repr, values.tolist()))
    return [t.replace(".", ",") for t in texts] if decimal_comma else texts


def _in_place_of(field: str, value: str) -> str:
    """The value in place of a field's, keeping the blanks around it."""
    a, b = _trimmed(field, 0, len(field))
    return field[:a] + value + field[b:]


def _replace_spans(
    body: str, spans: tuple[tuple[int, int], tuple[int, int]], x: str, y: str
) -> str:
    for (a, b), text in sorted(zip(spans, (x, y)), reverse=True):
        body = body[:a] + text + body[b:]
    return body


def decode(data: bytes) -> tuple[str, str, bool]:
    """The text of a file, the encoding it was read in, and whether it began with a BOM."""
    bom = data.startswith(BOM)
    if bom:
        data = data[len(BOM) :]
    try:
        return data.decode("utf-8"), "utf-8", bom
    except UnicodeDecodeError:
        return data.decode("latin-1"), "latin-1", bom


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


def _rows(bodies: Sequence[str], delimiter: str | None, where: Sequence[int]) -> list[list[str]]:
    """The values of each line, as the csv module reads them; PointFileError naming the line
    (from where, counted from 0) that it refuses (a field beyond its size limit)."""
    if delimiter is None:
        bodies = [" ".join(_NOT_BLANK.findall(b)) for b in bodies]
    reader = csv.reader(
        bodies, delimiter=delimiter or " ", quotechar=QUOTE, skipinitialspace=delimiter is not None
    )
    try:
        return list(reader)
    except csv.Error as e:
        raise PointFileError([(where[reader.line_num - 1] + 1, str(e))]) from None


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
        default the first two columns holding numbers on the first line of points that has two.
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
    ends = [ln[len(b) :] for ln, b in zip(lines, bodies)]
    content = [k for k, b in enumerate(bodies) if (t := b.lstrip(BLANKS)) and t[0] != COMMENT]
    delimiter = find_delimiter([bodies[k] for k in content], decimal_comma)
    sample = content[:SAMPLE_LINES]
    values = dict(zip(sample, _rows([bodies[k] for k in sample], delimiter, sample)))
    header: list[str] | None = None
    if content:
        numeric = sum(_is_number(v, decimal_comma) for v in values[content[0]])
        named = any(c is not None and not c.isdigit() for c in (x_col, y_col))
        if named or numeric == 0:
            header = values[content[0]]
            content = content[1:]
    cx, cy, id_like = _choose(values, content, header, x_col, y_col, swap, decimal_comma)
    rows, x_texts, y_texts, quoted, bad = _coordinate_texts(bodies, content, delimiter, cx, cy)
    x, x_bad = _numbers(x_texts, decimal_comma)
    y, y_bad = _numbers(y_texts, decimal_comma)
    for i in sorted(x_bad.keys() | y_bad.keys()):
        bad.append((rows[i] + 1, x_bad.get(i) or y_bad[i]))
    if bad:
        raise PointFileError(sorted(bad))
    return PointText(
        bodies,
        ends,
        rows,
        x,
        y,
        (cx + 1, cy + 1),
        id_like,
        delimiter,
        quoted,
        decimal_comma,
        encoding,
        bom,
    )


def _coordinate_texts(
    bodies: list[str], content: list[int], delimiter: str | None, cx: int, cy: int
) -> tuple[
    list[int],
    list[str],
    list[str],
    dict[int, tuple[tuple[int, int], tuple[int, int]]],
    list[tuple[int, str]],
]:
    """The lines of points, the texts of their two coordinates, where they stand in the lines
    that hold quotes (read by the csv module), and the lines that cannot be read."""
    rows, xs, ys, bad = [], [], [], []
    quoted: dict[int, tuple[tuple[int, int], tuple[int, int]]] = {}
    last = max(cx, cy)
    for k in content:
        body = bodies[k]
        if QUOTE in body:
            (row,) = _rows([body], delimiter, [k])
            if len(row) > last:
                spans = field_spans(body, delimiter)
                if len(spans) != len(row):
                    bad.append((k + 1, "its quotes do not pair up"))
                    continue
                quoted[k] = (spans[cx], spans[cy])
        elif delimiter is not None:
            row = body.split(delimiter)
        elif _single_spaced(body):
            row = body.split(" ")
        else:
            row = _BLANK_RUN.split(body.strip(BLANKS))
        if len(row) <= last:
            bad.append((k + 1, f"column {last + 1} missing (the line has {len(row)})"))
            continue
        rows.append(k)
        xs.append(row[cx])
        ys.append(row[cy])
    return rows, xs, ys, quoted, bad


def _numbers(texts: list[str], decimal_comma: bool) -> tuple[FloatArray, dict[int, str]]:
    """The values of coordinate texts, and what is wrong with those that are no numbers."""
    joined = "".join(texts)
    if "_" not in joined and not (decimal_comma and "." in joined):
        plain = [t.replace(",", ".") for t in texts] if decimal_comma else texts
        try:
            return np.fromiter(map(float, plain), np.float64, len(plain)), {}
        except ValueError:
            pass  # told line by line below
    out = np.empty(len(texts), dtype=np.float64)
    wrong: dict[int, str] = {}
    for i, t in enumerate(texts):
        try:
            out[i] = number(t, decimal_comma)
        except ValueError as e:
            wrong[i] = str(e)
    return out, wrong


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
    looked_at = [values[k] for k in content if k in values]
    first = looked_at[0] if looked_at else (header or [])
    for row in looked_at:  # the first line of points that holds two numbers
        if sum(_is_number(v, decimal_comma) for v in row) >= 2:
            first = row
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
