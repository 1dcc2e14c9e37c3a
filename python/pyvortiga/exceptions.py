"""Exceptions raised by pyvortiga, and the words a grid failure is told in."""

from __future__ import annotations

import os
import stat
from collections.abc import Sequence

__all__ = [
    "ColumnError",
    "CommandError",
    "CxfError",
    "GridError",
    "GridWarning",
    "MissingExtraError",
    "OutputError",
    "PointFileError",
    "VortigaError",
]

# The grid library's codes a user can meet, in words. A code missing here is told by the
# library's own message.
GRID_FAILURES: dict[int, str] = {
    1: "not enough memory to load the grid",
    2: "the file is cut short: it ends before the grid it describes",
    101: "the headers need cosmetic repairs (names, end record)",
    201: "a sub-grid's south limit is not below its north limit",
    202: "a sub-grid's west and east limits are not in order",
    203: "a sub-grid's south limit is not a latitude",
    204: "a sub-grid's north limit is not a latitude",
    205: "a sub-grid's latitude step does not fit its limits",
    206: "a sub-grid's longitude step does not fit its limits",
    207: "a sub-grid's west limit is not a longitude",
    208: "a sub-grid's east limit is not a longitude",
    301: "not an NTv2 grid file (its first record is not NUM_OREC)",
    302: "not a readable NTv2 grid file (its NUM_SREC record is wrong)",
    303: "not a readable NTv2 grid file (its NUM_FILE record is wrong)",
    304: "the shifts' unit (GS_TYPE) is none of SECONDS, MINUTES, DEGREES",
    305: "a sub-grid's node count (GS_COUNT) is wrong",
    306: "a sub-grid's rows times columns differ from its node count",
    307: "a sub-grid names a parent that cannot be a sub-grid name",
    308: "a sub-grid's parent is not in the file",
    309: "no sub-grid is at the top level (every one has a parent)",
    310: "the sub-grids' parents form a loop",
    311: "a sub-grid reaches outside its parent",
    312: "two sub-grids of one parent overlap",
    313: "the extent asked for holds no part of the grid",
    315: "unknown file type: a grid file's name ends in .gsb (binary) or .gsa (text)",
    316: "not a binary NTv2 grid file",
    317: "not a text NTv2 grid file",
    321: "cannot open the file",
    322: "the file is cut short: it ends before the grid it describes",
    323: "a line of the text grid cannot be read",
}
_IO_ERROR = 2
_NOT_NTV2 = 301
# The library's code of a file that cannot be opened.
CANNOT_OPEN = 321
_UNEXPECTED_END = 322
# Bad lines of a point file named one by one before the rest are only counted.
BAD_LINES_SHOWN = 10
# Every NTv2 file, binary or text, begins with this record name.
_FIRST_RECORD = b"NUM_OREC"


# The codes of a grid that cannot be written, in words.
WRITE_FAILURES: dict[int, str] = {
    1: "not enough memory to write the grid",
    2: "the file cannot be written (the disk is full, or a write failed)",
    321: "the file cannot be created in its folder",
}


def write_failure(code: int) -> str:
    """Why a grid could not be written, in words."""
    return WRITE_FAILURES.get(code) or GRID_FAILURES.get(code, f"grid library error {code}")


def _file_state(path: str) -> str | None:
    """What is wrong with the file itself, in words, or None when it looks like a file."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return "no such file"
    except PermissionError:
        return "permission denied"
    except OSError as e:
        return e.strerror or str(e)
    if stat.S_ISDIR(st.st_mode):
        return "is a folder, not a grid file"
    if not stat.S_ISREG(st.st_mode):
        return "not a regular file (a pipe, socket or device)"
    if not os.access(path, os.R_OK):
        return "permission denied"
    if st.st_size == 0:
        return "empty file"
    return None


def _starts_like_ntv2(path: str) -> bool:
    try:
        with open(path, "rb") as f:
            return f.read(len(_FIRST_RECORD)) == _FIRST_RECORD
    except OSError:
        return True  # nothing more to tell than the code's words


def grid_failure(code: int, path: str, library_message: str = "") -> str:
    """A grid library code in a person's words, made precise by the state of the file."""
    if code in (_IO_ERROR, CANNOT_OPEN, _UNEXPECTED_END):
        state = _file_state(path)
        if state is not None:
            return state
        if code != CANNOT_OPEN and not _starts_like_ntv2(path):
            code = _NOT_NTV2  # too short to be read as far as its first record's check
    return GRID_FAILURES.get(code, library_message or f"grid library error {code}")


class VortigaError(Exception):
    """Base class of the errors pyvortiga raises."""


class MissingExtraError(VortigaError, ImportError):
    """An optional dependency of pyvortiga is not installed; the message names the extra."""


class GridError(VortigaError):
    """A grid file could not be found, loaded, checked or written.

    The text reads ``"<path>: <what is wrong> [code N]"``.

    Attributes
    ----------
    code : int or None
        The grid library's error code, or None when the failure has no code (no qualifying grid
        file in a folder).
    message : str
        What is wrong, in words.
    path : str
        The grid file or folder concerned.
    report : str
        The validation report when a header fault stopped the grid from opening, else "".
    """

    def __init__(self, code: int | None, message: str, path: str, report: str = "") -> None:
        self.code = code
        self.message = message
        self.path = path
        self.report = report
        text = f"{path}: {message}" if code is None else f"{path}: {message} [code {code}]"
        super().__init__(text)

    def __reduce__(self) -> tuple[type[GridError], tuple[int | None, str, str, str]]:
        return (GridError, (self.code, self.message, self.path, self.report))


class CxfError(VortigaError):
    """A CXF sheet could not be converted: missing or unreadable sheet, a sheet cut short or not
    a sheet at all, an output that cannot be written, a run cancelled.

    The text reads ``"<path>: <what is wrong>"``; what is wrong names the line and the record
    when there are some.

    Attributes
    ----------
    path : str
        The file or folder concerned.
    message : str
        What is wrong, in words.
    line : int or None
        The line of the sheet concerned (from 1), when there is one.
    record : str or None
        The keyword of the record concerned (for example "BORDO"), when there is one.
    """

    def __init__(
        self, message: str, path: str, line: int | None = None, record: str | None = None
    ) -> None:
        self.path = path
        self.message = message
        self.line = line
        self.record = record
        super().__init__(f"{path}: {message}")

    def __reduce__(
        self,
    ) -> tuple[type[CxfError], tuple[str, str, int | None, str | None]]:
        return (CxfError, (self.message, self.path, self.line, self.record))


class OutputError(VortigaError):
    """An output refused before anything is written, or one that could not be written.

    Refused: it would replace an input of the run or another of its outputs (the same file,
    links followed, or a name differing only in case), it is a folder or another kind of file
    that is not replaced, or it is an existing GeoPackage and neither overwriting its layers nor
    appending to them was asked for. The text reads ``"<path>: <what is wrong>"``.

    Attributes
    ----------
    path : str
        The output concerned.
    message : str
        What is wrong, in words.
    """

    def __init__(self, message: str, path: str) -> None:
        self.path = path
        self.message = message
        super().__init__(f"{path}: {message}")

    def __reduce__(self) -> tuple[type[OutputError], tuple[str, str]]:
        return (OutputError, (self.message, self.path))


class PointFileError(VortigaError, ValueError):
    """Lines of a point file that cannot be read.

    The text names each line (the first ten, then how many more).

    Attributes
    ----------
    bad : list of (int, str)
        Every line that cannot be read: its number (from 1) and what is wrong.
    """

    def __init__(self, bad: Sequence[tuple[int, str]]) -> None:
        self.bad = list(bad)
        shown = [f"line {n}: {why}" for n, why in self.bad[:BAD_LINES_SHOWN]]
        if len(self.bad) > BAD_LINES_SHOWN:
            shown.append(f"and {len(self.bad) - BAD_LINES_SHOWN} more bad lines")
        super().__init__("\n".join(shown))

    def __reduce__(self) -> tuple[type[PointFileError], tuple[list[tuple[int, str]]]]:
        return (PointFileError, (self.bad,))


class ColumnError(VortigaError, ValueError):
    """A column of a point file asked for that the file does not have."""


class CommandError(VortigaError):
    """A failure of the ``vortiga`` command, told in one line (exit status 1)."""


class GridWarning(UserWarning):
    """A grid was used although it may not be the one meant (its header names other systems)."""
