"""Exceptions raised by pyvortiga."""

from __future__ import annotations

__all__ = ["CxfError", "GridError", "VortigaError"]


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
    """A CXF conversion could not run: missing sheet, output folder or unwritable log.

    Attributes
    ----------
    path : str
        The file or folder concerned.
    """

    def __init__(self, message: str, path: str) -> None:
        self.path = path
        self.message = message
        super().__init__(f"{path}: {message}")

    def __reduce__(self) -> tuple[type[CxfError], tuple[str, str]]:
        return (CxfError, (self.message, self.path))
