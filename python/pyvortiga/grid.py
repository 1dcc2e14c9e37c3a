"""NTv2 grid-shift files: open, inspect, check, write and transform points."""

from __future__ import annotations

import errno
import os
import re
import stat
from dataclasses import dataclass
from pathlib import Path
from types import TracebackType
from typing import Any

from . import _core, _ops
from ._files import atomic_output, check_outputs, wait_aside
from ._typing import ArrayLike, Flags, PathLike, Values
from .exceptions import CANNOT_OPEN, GridError, grid_failure, write_failure

__all__ = ["Grid", "Overview", "SubGrid", "ValidationReport", "find_grid"]

# Codes from this one on are header faults that make the grid unusable.
_FIRST_FAULT = 200
_NEEDS_FIXING = 101

_BYTE_ORDERS = {"input": 0, "big": 1, "little": 2, "native": 3}
_FORMATS = ("gsb", "gsa")

# Dump selections (the library's GRI_DUMP_* bits).
_DUMP_HEADERS = 3
_DUMP_SUMMARY = 4
_DUMP_DATA = 16
_DUMP_DATA_ACC = 48

# Repair bits of a validation, by name.
REPAIRS = {
    1: "unprintable character in a name",
    2: "lowercase letter in a name",
    4: "non-alphanumeric character in a name",
    8: "blank parent name",
    16: "blank sub-grid name",
    32: "end record not found",
    64: "end record name not alphanumeric",
    128: "end record pad not zero",
}

# The names an NTv2 header gives the systems of a Roma 40 to ETRF2000 shift, compared without
# case, blanks or punctuation: the source, then the target (WGS84 and its realisations as the
# Italian grids name them).
ROMA40_NAMES = frozenset({"ROMA40", "ROMA1940", "R40", "MM40", "MONTEMAR", "MONTEMARIO"})
ETRF2000_NAMES = frozenset(
    {"ETRF2000", "ETRF00", "ETRF2K", "RDN2008", "RDN", "WGS84", "ETRS89", "IGM95", "ETRF89"}
)

Bounds = tuple[float, float, float, float]
Transformed = tuple[Values, Values, Flags]


@dataclass(frozen=True)
class SubGrid:
    """One sub-grid of an NTv2 file.

    Attributes
    ----------
    name, parent : str
        The sub-grid's name and its parent's ("NONE" for a top-level grid).
    bounds : tuple of float
        West, south, east, north, degrees, longitudes positive east.
    steps : tuple of float
        Longitude and latitude increments between nodes, degrees.
    rows, columns : int
        Number of node rows (south to north) and columns (east to west).
    level : int
        Nesting depth: 0 for a top-level grid, 1 for its children, and so on.
    """

    name: str
    parent: str
    bounds: Bounds
    steps: tuple[float, float]
    rows: int
    columns: int
    level: int


@dataclass(frozen=True)
class Overview:
    """The overview header of an NTv2 file, as the file stores it.

    Attributes
    ----------
    num_orec, num_srec, num_file : int
        Records in the overview and in each sub-grid header; number of sub-grids.
    gs_type : str
        Unit of the stored shifts ("SECONDS", "MINUTES" or "DEGREES").
    version, system_from, system_to : str
        Version text and the names of the source and target systems.
    major_from, minor_from, major_to, minor_to : float
        Semi-axes of the source and target ellipsoids, metres.
    """

    num_orec: int
    num_srec: int
    num_file: int
    gs_type: str
    version: str
    system_from: str
    system_to: str
    major_from: float
    minor_from: float
    major_to: float
    minor_to: float


@dataclass(frozen=True)
class ValidationReport:
    """Outcome of checking and repairing a grid's headers.

    Attributes
    ----------
    code : int
        0 when the headers are sound, 101 when repairs were made, another library code for a
        fault.
    message : str
        The library's message for the code.
    text : str
        The validation report, "" when there is nothing to say.
    fixed : int
        The repair bits the grid has collected.
    repairs : tuple of str
        The repairs the bits stand for, in words.
    """

    code: int
    message: str
    text: str
    fixed: int
    repairs: tuple[str, ...]

    @property
    def ok(self) -> bool:
        """Whether the grid is usable (sound, or only repaired)."""
        return self.code in (0, _NEEDS_FIXING)


def _error(code: int, path: str, report: str = "") -> GridError:
    return GridError(code, grid_failure(code, path, _core.errmsg(code)), path, report)


def _first_fault(report: str, names: list[str]) -> str:
    """The report's first fault line, with the name of the sub-grid it is about."""
    for line in report.splitlines():
        if line.startswith("  ") and not line.startswith("   ") and "fix:" not in line:
            text = " ".join(line.split())
            m = re.match(r"record (\d+):", text)
            if m and int(m.group(1)) < len(names):
                text += f" (sub-grid {names[int(m.group(1))]})"
            return text
    return report.strip()


def _require_regular_file(path: str) -> None:
    """Refuse a folder, pipe, socket or device before the loader reads (or waits on) it."""
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return  # the loader's code tells a missing or unreadable file
    if not stat.S_ISREG(mode):
        raise _error(CANNOT_OPEN, path)


class Grid:
    """An NTv2 grid-shift file loaded for transforms and reports.

    Open one with :meth:`Grid.open`; use it as a context manager or call :meth:`close`.
    Every angle is in degrees with longitudes positive east.
    """

    def __init__(self, handle: _core.Handle, path: str) -> None:
        self._handle: _core.Handle | None = handle
        self._path = path
        self._info: dict[str, Any] = _core.info(handle)

    @classmethod
    def open(cls, path: PathLike, *, extent: Bounds | None = None, in_memory: bool = True) -> Grid:
        """Load a grid file (binary .gsb or ASCII .gsa).

        Parameters
        ----------
        path : str or os.PathLike
            The grid file.
        extent : tuple of float, optional
            West, south, east, north in degrees (longitudes positive east): keep only the
            sub-grids that overlap this window, cut to it.
        in_memory : bool, default True
            Read every shift into memory; False reads single nodes from the open file instead
            (slower, little memory; text grids then transform nothing).

        Returns
        -------
        Grid

        Raises
        ------
        GridError
            When the file cannot be loaded (what is wrong in words, with the library's code),
            or when its headers hold a fault that makes it unusable (with the validation lines).
        """
        p = os.fsdecode(path)
        _require_regular_file(p)
        if extent is not None:
            extent = tuple(float(v) for v in extent)  # type: ignore[assignment]
            if len(extent) != 4:
                raise ValueError("extent must be (west, south, east, north)")
        handle, code = _core.load(p, in_memory, extent)
        if handle is None:
            raise _error(code, p)
        grid = cls(handle, p)
        load_code, check_code, report = _core.check(p)
        if load_code == 0 and check_code >= _FIRST_FAULT:
            grid.close()
            names = [r["name"] for r in grid._info["records"]]
            words = grid_failure(check_code, p, _core.errmsg(check_code))
            raise GridError(check_code, f"{words}: {_first_fault(report, names)}", p, report)
        return grid

    # ------------------------------------------------------------ lifetime

    def close(self) -> None:
        """Release the grid; closing twice is harmless."""
        if self._handle is not None:
            self._handle.close()
            self._handle = None

    @property
    def closed(self) -> bool:
        """Whether the grid has been closed."""
        return self._handle is None

    def __enter__(self) -> Grid:
        return self

    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        tb: TracebackType | None,
    ) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self._info['records'])} sub-grids"
        return f"<Grid {self._path!r} ({state})>"

    def _live(self) -> _core.Handle:
        if self._handle is None:
            raise ValueError(f"operation on a closed grid ({self._path})")
        return self._handle

    # ------------------------------------------------------------ properties

    @property
    def path(self) -> str:
        """The file the grid was loaded from."""
        return self._path

    @property
    def bounds(self) -> Bounds:
        """West, south, east, north of the whole grid, degrees, longitudes positive east.

        For a grid cut to an extent, the bounds of the sub-grids kept.
        """
        subs = self.subgrids
        if not subs:
            i = self._info
            return (i["lon_min"], i["lat_min"], i["lon_max"], i["lat_max"])
        return (
            min(s.bounds[0] for s in subs),
            min(s.bounds[1] for s in subs),
            max(s.bounds[2] for s in subs),
            max(s.bounds[3] for s in subs),
        )

    @property
    def subgrids(self) -> tuple[SubGrid, ...]:
        """The sub-grids in file order (those an extent kept, for a cut grid)."""
        self._live()
        recs = self._info["records"]
        out = []
        for r in recs:
            if not r["active"]:
                continue
            level, parent = 0, r["parent"]
            while parent >= 0 and level < len(recs):
                level += 1
                parent = recs[parent]["parent"]
            out.append(
                SubGrid(
                    r["name"],
                    r["parent_name"],
                    (r["lon_min"], r["lat_min"], r["lon_max"], r["lat_max"]),
                    (r["lon_inc"], r["lat_inc"]),
                    r["rows"],
                    r["columns"],
                    level,
                )
            )
        return tuple(out)

    @property
    def overview(self) -> Overview | None:
        """The overview header as stored in the file (None for a grid made in memory)."""
        self._live()
        ov = self._info["overview"]
        if ov is None:
            return None
        return Overview(
            ov["num_orec"],
            ov["num_srec"],
            ov["num_file"],
            ov["gs_type"],
            ov["version"],
            ov["system_f"],
            ov["system_t"],
            ov["major_f"],
            ov["minor_f"],
            ov["major_t"],
            ov["minor_t"],
        )

    @property
    def in_memory(self) -> bool:
        """Whether the shifts are held in memory (False: read from the file on demand)."""
        self._live()
        return bool(self._info["in_memory"])

    # ------------------------------------------------------------ transforms

    def forward(self, lon: ArrayLike, lat: ArrayLike) -> Transformed:
        """Shift points from the grid's source system to its target system.

        Parameters
        ----------
        lon, lat : float or array_like
            Longitude (positive east) and latitude, degrees; broadcast against each other.
            The inputs are never modified.

        Returns
        -------
        lon, lat : float or numpy.ndarray
            The shifted coordinates, degrees; points the grid does not cover are returned as
            given.
        ok : bool or numpy.ndarray of bool
            Whether the grid transformed each point.
        """
        return _ops.transform(_ops.FORWARD, lon, lat, self._live())

    def inverse(self, lon: ArrayLike, lat: ArrayLike) -> Transformed:
        """Shift points from the grid's target system back to its source system.

        Parameters
        ----------
        lon, lat : float or array_like
            Longitude (positive east) and latitude, degrees; broadcast against each other.

        Returns
        -------
        lon, lat : float or numpy.ndarray
            The points whose forward image is the given one, degrees; points the grid does not
            transform are returned as given.
        ok : bool or numpy.ndarray of bool
            Whether the grid transformed each point.
        """
        return _ops.transform(_ops.INVERSE, lon, lat, self._live())

    # ------------------------------------------------------------ reports

    def validate(self) -> ValidationReport:
        """Check the headers and repair what can be repaired, in memory.

        Returns
        -------
        ValidationReport
        """
        code, fixed, text = _core.validate(self._live())
        repairs = tuple(v for bit, v in REPAIRS.items() if fixed & bit)
        return ValidationReport(code, _core.errmsg(code), text, fixed, repairs)

    def listing(self, *, summary: bool = False, header: bool = True) -> str:
        """One line per sub-grid (or only the file's summary) as text.

        Parameters
        ----------
        summary : bool, default False
            List the file's summary instead of the sub-grids.
        header : bool, default True
            Begin with the column titles.
        """
        return _core.listing(self._live(), _DUMP_SUMMARY if summary else 0, header)

    def dump(self, *, data: bool = False, accuracies: bool = False) -> str:
        """The headers, as stored and as loaded, and optionally the node values, as text.

        Parameters
        ----------
        data : bool, default False
            Also write every node's shifts.
        accuracies : bool, default False
            Also write every node's accuracies (implies data).
        """
        flags = _DUMP_HEADERS
        if accuracies:
            flags |= _DUMP_DATA_ACC
        elif data:
            flags |= _DUMP_DATA
        return _core.dump(self._live(), flags)

    def write(self, path: PathLike, format: str | None = None, byte_order: str = "input") -> None:
        """Write the grid to a file.

        The grid is held alone meanwhile: transforms and reports on it from other threads wait
        until it is written.

        Parameters
        ----------
        path : str, bytes or os.PathLike
            The new file (a link: the file it names). It is made under a temporary name in its
            folder and takes its name only when complete: an interrupt or a failure leaves a
            file already there as it was. It may not be the file this grid was loaded from.
        format : {"gsb", "gsa"}, optional
            Binary or ASCII NTv2; by default taken from the file's extension.
        byte_order : {"input", "big", "little", "native"}, default "input"
            Byte order of a binary file: the loaded file's own, or the one named.

        Raises
        ------
        ValueError
            For an unknown format or byte order, or no format and an extension that names none.
        OutputError
            path is the file this grid was loaded from, or is not a file.
        GridError
            When the library cannot write the file.
        """
        dst = os.fsdecode(path)
        fmt = (format or os.path.splitext(dst)[1].lstrip(".")).lower()
        if fmt not in _FORMATS:
            raise ValueError(f"unknown grid format {fmt!r} for {dst}; use 'gsb' or 'gsa'")
        if byte_order not in _BYTE_ORDERS:
            raise ValueError(
                f"unknown byte order {byte_order!r}; use one of {', '.join(_BYTE_ORDERS)}"
            )
        handle = self._live()
        if not os.path.isdir(os.path.dirname(os.path.abspath(dst))):
            raise GridError(None, "the folder does not exist", dst)
        check_outputs([dst], [self._path])
        # The library picks the form from the extension.
        with atomic_output(dst, suffix="." + fmt) as tmp:
            code = wait_aside(lambda: _core.write(handle, os.fspath(tmp), _BYTE_ORDERS[byte_order]))
            if code != 0:
                raise GridError(code, write_failure(code), dst)

    def coverage(self) -> dict[str, Any]:
        """The sub-grid rectangles as a GeoJSON FeatureCollection.

        Returns
        -------
        dict
            One Polygon feature per sub-grid, longitude/latitude degrees, with the properties
            name, parent, level, rows, columns and the steps in degrees.
        """
        features = []
        for s in self.subgrids:
            w, so, e, n = s.bounds
            ring = [[w, so], [e, so], [e, n], [w, n], [w, so]]
            features.append(
                {
                    "type": "Feature",
                    "geometry": {"type": "Polygon", "coordinates": [ring]},
                    "properties": {
                        "name": s.name,
                        "parent": s.parent,
                        "level": s.level,
                        "rows": s.rows,
                        "columns": s.columns,
                        "lon_step": s.steps[0],
                        "lat_step": s.steps[1],
                    },
                }
            )
        return {"type": "FeatureCollection", "features": features}


def _system_key(name: str) -> str:
    return re.sub(r"[^0-9A-Z]", "", name.upper())


def is_roma40_shift(system_from: str, system_to: str) -> bool:
    """Whether an overview header names a Roma 40 to ETRF2000 (RDN2008) shift.

    Parameters
    ----------
    system_from, system_to : str
        The SYSTEM_F and SYSTEM_T fields of the header.
    """
    return _system_key(system_from) in ROMA40_NAMES and _system_key(system_to) in ETRF2000_NAMES


def find_grid(location: PathLike) -> Path:
    """The grid file a conversion uses: the file itself, or the grid file of a folder.

    In a folder the first name in collation order holding both ".gsb" and "R40_F00" that is a
    regular file (links followed) is chosen, by the same code as the module's batch.

    Parameters
    ----------
    location : str or os.PathLike
        A grid file, or a folder holding one.

    Returns
    -------
    pathlib.Path
        The grid file.

    Raises
    ------
    GridError
        The location does not exist, is a pipe, socket or device, or is a folder holding no
        grid file.
    """
    path = Path(os.fsdecode(location))
    try:
        mode = path.stat().st_mode
    except OSError as e:
        reason = "no such file or folder" if e.errno == errno.ENOENT else e.strerror
        raise GridError(None, reason or "cannot be read", str(path)) from None
    if stat.S_ISDIR(mode):
        name = _core.grid_in_folder(os.fspath(path))
        if name is None:
            extension, tag = _core.GRID_NAME_PARTS
            raise GridError(
                None,
                f"no grid in this folder: no regular file has a name holding {tag!r} and "
                f"{extension!r}",
                str(path),
            )
        return path / str(name)
    if not stat.S_ISREG(mode):
        raise GridError(None, "not a grid file: a pipe, socket or device is never read", str(path))
    return path
