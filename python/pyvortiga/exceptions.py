"""Exceptions raised by pyvortiga."""

from __future__ import annotations

__all__ = ["CxfError", "GridError", "GridWarning", "VortigaError"]


class VortigaError(Exception):
    """Base class of the errors pyvortiga raises."""


class GridError(VortigaError):
    """A grid file could not be found, loaded, checked or written.

    Attributes
    ----------
    code : int or None
        The grid library's error code, or None when the failure has no code (no qualifying grid
        file in a folder).
    message : str
        The library's message for the code, or a description of the failure.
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
        text = f"{path}: {message}" if code is None else f"{path}: {message} (code {code})"
        super().__init__(text)

    def __reduce__(self) -> tuple[type[GridError], tuple[int | None, str, str, str]]:
        return (GridError, (self.code, self.message, self.path, self.report))


class CxfError(VortigaError):
    """A CXF sheet could not be converted: missing or unreadable sheet, a sheet cut short or not
    a sheet at all, an output that cannot be written, a run cancelled.

    Attributes
    ----------
    path : str
        The file or folder concerned.
    line : int or None
        The line of the sheet concerned (from 1), when there is one.
    record : str or None
        The keyword of the record concerned, when there is one.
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


class GridWarning(UserWarning):
    """A grid was used although it may not be the one meant (its header names other systems)."""
