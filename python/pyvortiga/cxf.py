"""CXF cadastral sheets converted to UTM on WGS84, one at a time or a whole folder."""

from __future__ import annotations

import contextlib
import ctypes
import os
import re
import sys
import tempfile
import threading
import time
from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Union

import numpy as np

from . import _core
from ._typing import FloatArray, LineArray, PathLike
from .exceptions import CxfError, GridError, VortigaError
from .geodesy import cassini_to_utm
from .grid import Grid

__all__ = ["CxfResult", "convert_cxf", "convert_folder", "find_grid", "sheet_pairs"]

# A grid file of a folder qualifies when its name holds both texts; the first in byte order wins.
GRID_EXTENSION = ".gsb"
GRID_TAG = "R40_F00"
# A missing output whose name holds this is a new file to the batch.
NEW_OUTPUT_TAG = ".ctf"
OUTPUT_SUFFIX = ".ctf"

# Log notices of the batch, by what they count.
_OUTSIDE = "coppia fuori dal grigliato"
_NOT_CONVERTED = "coppia non convertita"
_CUT_SHORT = re.compile(r"^record \S+ incompleto alla riga")
_STOP = "stop"
_OPEN_FAILED = "fallita apertura file"

# The batch uses process-wide streams and writes to the standard output: one run at a time.
_batch_lock = threading.Lock()


@dataclass(frozen=True)
class CxfResult:
    """What a CXF conversion did.

    Attributes
    ----------
    sheet, output, log : pathlib.Path
        The CXF sheet read, the converted sheet and the log written.
    grid : pathlib.Path
        The grid file used.
    pairs : int
        Coordinate pairs in the sheet.
    converted : int
        Pairs shifted by the grid and projected to UTM.
    outside : int
        Pairs outside the grid, projected to UTM without the shift.
    not_converted : int
        Pairs no grid could serve, written as 0.000.
    records : int
        Records in the sheet.
    records_cut_short : int
        Records the end of the sheet cut short.
    zones : tuple of int
        UTM zones of the converted pairs, ascending.
    stdout : str
        What the batch wrote to the standard output (the lines it read, the grid names it
        looked at).
    """

    sheet: Path
    output: Path
    log: Path
    grid: Path
    pairs: int
    converted: int
    outside: int
    not_converted: int
    records: int
    records_cut_short: int
    zones: tuple[int, ...]
    stdout: str = ""


# ------------------------------------------------------------------ the sheet's walk

# One step of a record: (kind, lines, texts, value), lines counted from 0. ("copy", the lines,
# their texts, 0); ("count", (its line,), (its text,), the count); ("pairs", the north lines of
# the whole pairs, (), the index of the first of them in the sheet's pairs).
Step = tuple[str, tuple[int, ...], tuple[str, ...], int]
# A record: (keyword found, keyword line from 0, its text, cut short, steps in layout order).
WalkedRecord = tuple[str, int, str, bool, tuple[Step, ...]]


@dataclass(frozen=True)
class SheetWalk:
    """A CXF sheet as the batch walks it, by the batch's own code in the compiled core.

    Attributes
    ----------
    records, cut_short, lines : int
        Records found, records the end of the sheet cut short, and lines of the sheet.
    pair_lines : numpy.ndarray
        The north line of every whole pair (int64, from 0), in sheet order.
    north, east : numpy.ndarray
        The pairs' values as the batch reads them, metres.
    detail : list or None
        Every record with its steps (``WalkedRecord``), when asked for.
    """

    records: int
    cut_short: int
    lines: int
    pair_lines: LineArray
    north: FloatArray
    east: FloatArray
    detail: list[WalkedRecord] | None


def walk_sheet(source: bytes | PathLike, *, detail: bool = False) -> SheetWalk:
    """Walk a CXF sheet (its bytes, or a file) as the batch does; OSError when it cannot be read."""
    records, cut, lines, pair_lines, north, east, kept = _core.walk_sheet(
        source if isinstance(source, bytes) else os.fspath(source), detail
    )
    return SheetWalk(
        records,
        cut,
        lines,
        np.frombuffer(pair_lines, dtype=np.int64),
        np.frombuffer(north, dtype=np.float64),
        np.frombuffer(east, dtype=np.float64),
        kept,
    )


def read_number(text: str) -> float:
    """A value line as the batch reads it (C's atof in the "C" locale)."""
    return _core.read_number(text)


def sheet_pairs(sheet: PathLike) -> tuple[int, np.ndarray, np.ndarray]:
    """Records and coordinate pairs of a CXF sheet, as the batch walks it.

    Parameters
    ----------
    sheet : str or os.PathLike
        The CXF file.

    Returns
    -------
    records : int
        Number of records.
    north, east : numpy.ndarray
        Cassini-Soldner north and east of every pair, metres, in the order of the sheet.
    """
    walk = walk_sheet(sheet)
    return walk.records, walk.north, walk.east


# ------------------------------------------------------------------ checks before a run


def find_grid(location: PathLike) -> Path:
    """The grid file a conversion uses: the file itself, or the first qualifying file of a folder.

    Parameters
    ----------
    location : str or os.PathLike
        A grid file, or a folder: there the first name in byte order holding both ".gsb" and
        "R40_F00" qualifies, as in the batch.

    Returns
    -------
    pathlib.Path
        The grid file.

    Raises
    ------
    GridError
        When the location does not exist or a folder holds no qualifying file.
    """
    path = Path(location)
    if not path.exists():
        raise GridError(None, "the grid file or folder does not exist", str(path))
    if not path.is_dir():
        return path
    names = sorted(os.fsencode(n) for n in os.listdir(path))
    for name in names:
        if GRID_EXTENSION.encode() in name and GRID_TAG.encode() in name:
            return path / os.fsdecode(name)
    raise GridError(
        None,
        f"no file in the folder has a name holding {GRID_TAG!r} and {GRID_EXTENSION!r}",
        str(path),
    )


def _output_paths(src: Path, dst: Path, log: Path | None) -> tuple[Path, Path]:
    out = dst / (src.stem + OUTPUT_SUFFIX) if dst.is_dir() else dst
    if not out.parent.is_dir():
        raise CxfError("the output folder does not exist", str(out.parent))
    if log is None:
        log = out.with_suffix(".log")
    if not log.parent.is_dir():
        raise CxfError("the log cannot be written: its folder does not exist", str(log))
    if log.is_dir():
        raise CxfError("the log cannot be written: it is a folder", str(log))
    for p, what in ((out, "output"), (log, "log")):
        if p.exists() and src.samefile(p):
            raise CxfError(f"the {what} would replace the CXF sheet", str(p))
    if out.exists() and log.exists() and out.samefile(log):
        raise CxfError("the output and the log are the same file", str(out))
    return out, log


# ------------------------------------------------------------------ the run


def _flush_c_streams() -> None:
    with contextlib.suppress(OSError, AttributeError):
        ctypes.CDLL(None).fflush(None)


@contextlib.contextmanager
def _captured() -> Iterator[list[bytes]]:
    """Standard output and error of native code sent to files; yields [stdout, stderr] after."""
    texts: list[bytes] = []
    sys.stdout.flush()
    sys.stderr.flush()
    _flush_c_streams()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        saved = (os.dup(1), os.dup(2))
        try:
            os.dup2(out.fileno(), 1)
            os.dup2(err.fileno(), 2)
            yield texts
        finally:
            _flush_c_streams()
            os.dup2(saved[0], 1)
            os.dup2(saved[1], 2)
            os.close(saved[0])
            os.close(saved[1])
            for f in (out, err):
                f.seek(0)
                texts.append(f.read())


class _Zones(threading.Thread):
    """The UTM zones of a sheet's pairs, computed in the compiled core (which runs without the
    interpreter lock) while the batch, which holds it, converts the sheet."""

    def __init__(self, north: np.ndarray, east: np.ndarray, grid: Grid) -> None:
        super().__init__(daemon=True)
        self.args_ = (north, east, grid)
        self.zones: Any = None
        self.started_ = threading.Event()
        self.start()
        self.started_.wait()
        time.sleep(0.001)  # lets it reach the core before the batch takes the lock

    def run(self) -> None:
        self.started_.set()
        with contextlib.suppress(Exception):  # computed again by the caller if it failed
            self.zones = cassini_to_utm(*self.args_)[2]


def _run_batch(src: Path, out: Path, log: Path, grid: Path) -> tuple[bool, bytes, bytes, Path]:
    """One run of the flat batch: its result, standard output and error, and the grid it used."""
    # The flat entries only: importing the proxy module would change what they return for
    # every user of the process.
    import _vortiga as v
    import vortiga_ptr

    with _batch_lock, _captured() as texts:
        obj = v.new_vortiga()
        try:
            ok = bool(v.vortiga_calcolaCXF(obj, str(src), str(out), str(log), str(grid), v.o_u_p))
        finally:
            v.delete_vortiga(obj)
        used = Path(vortiga_ptr.string_value(v.cvar.nomefilegriglia))
    return ok, texts[0], texts[1], used


def convert_cxf(
    src: PathLike, dst: PathLike, grid: PathLike, *, log: PathLike | None = None, echo: bool = False
) -> CxfResult:
    """Convert a CXF sheet from cadastral Cassini-Soldner to UTM on WGS84 through an NTv2 grid.

    The converted sheet and the log are exactly those the module's batch
    (``vortiga.calcolaCXF``) writes: every record kept, every coordinate pair replaced by its
    UTM east and north in metres with three decimals.

    Parameters
    ----------
    src : str or os.PathLike
        The CXF sheet.
    dst : str or os.PathLike
        The converted sheet, or an existing folder to write ``<sheet name>.ctf`` into. A new
        file whose name lacks ".ctf" is created empty first (the batch then reports in its log
        that it replaced it).
    grid : str or os.PathLike
        A Roma 40 grid file, or a folder holding one (the first name in byte order holding
        "R40_F00" and ".gsb").
    log : str or os.PathLike, optional
        The log; by default the output's name with the extension ".log".
    echo : bool, default False
        Pass on what the batch writes to the standard output and error (the lines it reads);
        nothing is printed otherwise.

    Returns
    -------
    CxfResult

    Raises
    ------
    CxfError
        The sheet is missing, the output folder does not exist, or the log or output cannot be
        written.
    GridError
        The grid file or folder is missing, a folder holds no qualifying grid, or the grid
        cannot be loaded.
    """
    sheet = Path(src)
    if not sheet.exists():
        raise CxfError("the CXF sheet does not exist", str(sheet))
    if not sheet.is_file():
        raise CxfError("the CXF sheet is not a file", str(sheet))
    grid_file = find_grid(grid)
    g = Grid.open(grid_file)  # a grid that cannot be loaded stops the run here
    try:
        out, log_path = _output_paths(sheet, Path(dst), None if log is None else Path(log))
        made = not out.exists() and NEW_OUTPUT_TAG not in out.name
        if made:
            out.touch()
        try:
            records, north, east = sheet_pairs(sheet)
        except OSError as e:
            raise CxfError(f"the CXF sheet cannot be read: {e.strerror}", str(sheet)) from None
        zones_job = _Zones(north, east, g)  # on another core while the batch runs
        try:
            ok, stdout, stderr, used = _run_batch(sheet, out, log_path, Path(grid))
        finally:
            zones_job.join()
            if made and out.exists() and out.stat().st_size == 0:
                out.unlink()  # the batch stopped before writing it
        if echo:
            sys.stdout.write(stdout.decode("latin-1"))
            sys.stdout.flush()
            sys.stderr.write(stderr.decode("latin-1"))
            sys.stderr.flush()
        if not log_path.is_file():
            raise CxfError("the log cannot be written", str(log_path))
        notes = log_path.read_bytes().decode("latin-1").splitlines()
        if not ok or _STOP in notes:
            reason = next((x for x in notes if x.endswith("non esiste")), "the batch stopped")
            raise CxfError(reason, str(sheet))
        if _OPEN_FAILED.encode() in stdout:
            raise CxfError("the output or the sheet could not be opened", str(out))
        zones = zones_job.zones
        if used != grid_file:  # the batch collates names by the process's locale
            g.close()
            grid_file = used
            g = Grid.open(used)
            zones = None
        if zones is None:
            _, _, zones = cassini_to_utm(north, east, g)
    finally:
        g.close()
    outside = sum(x.startswith(_OUTSIDE) for x in notes)
    not_converted = sum(x.startswith(_NOT_CONVERTED) for x in notes)
    return CxfResult(
        sheet=sheet,
        output=out,
        log=log_path,
        grid=grid_file,
        pairs=len(north),
        converted=len(north) - outside - not_converted,
        outside=outside,
        not_converted=not_converted,
        records=records,
        records_cut_short=sum(bool(_CUT_SHORT.match(x)) for x in notes),
        zones=tuple(sorted({int(z) for z in np.atleast_1d(zones)})),
        stdout=stdout.decode("latin-1"),
    )


# ------------------------------------------------------------------ many sheets

Outcome = Union[CxfResult, VortigaError]


def _convert_one(src: str, dst: str, grid: str) -> Outcome:
    try:
        return convert_cxf(src, dst, grid)
    except VortigaError as e:
        return e


def convert_sheets(
    sheets: Iterable[PathLike],
    dst_dir: PathLike,
    grid: PathLike,
    *,
    jobs: int | None = None,
    client: Any = None,
    progress: bool = False,
) -> list[Outcome]:
    """Convert sheets into a folder, each to ``<name>.ctf`` and ``<name>.log``.

    Returns, in the order of the sheets, each sheet's result or the error that stopped it.
    See :func:`convert_folder` for the parameters.
    """
    from concurrent.futures import ProcessPoolExecutor, as_completed
    from multiprocessing import get_context

    from tqdm import tqdm

    srcs = [os.fspath(s) for s in sheets]
    folder = Path(dst_dir)
    if not folder.is_dir():
        raise CxfError("the output folder does not exist", str(folder))
    grid_path = os.fspath(grid)
    find_grid(grid_path)
    outcomes: list[Outcome | None] = [None] * len(srcs)
    bar = tqdm(total=len(srcs), unit="sheet", file=sys.stderr, disable=not progress)
    try:
        if client is not None:
            from distributed import as_completed as dask_completed

            futures = [
                client.submit(_convert_one, s, os.fspath(folder), grid_path, pure=False)
                for s in srcs
            ]
            index = {f.key: k for k, f in enumerate(futures)}
            done: Iterator[Any] = dask_completed(futures)  # type: ignore[no-untyped-call]
            for f in done:
                outcomes[index[f.key]] = f.result()
                bar.update()
        elif (jobs or os.cpu_count() or 1) <= 1 or len(srcs) <= 1:
            for k, s in enumerate(srcs):
                outcomes[k] = _convert_one(s, os.fspath(folder), grid_path)
                bar.update()
        else:
            workers = min(jobs or os.cpu_count() or 1, len(srcs))
            with ProcessPoolExecutor(workers, mp_context=get_context("spawn")) as pool:
                pending = {
                    pool.submit(_convert_one, s, os.fspath(folder), grid_path): k
                    for k, s in enumerate(srcs)
                }
                for f in as_completed(pending):
                    outcomes[pending[f]] = f.result()
                    bar.update()
    finally:
        bar.close()
    return [o for o in outcomes if o is not None]


def convert_folder(
    src_dir: PathLike,
    dst_dir: PathLike,
    grid: PathLike,
    *,
    jobs: int | None = None,
    client: Any = None,
    progress: bool = False,
) -> list[CxfResult]:
    """Convert every CXF sheet of a folder (files ending in .cxf, any case) in parallel.

    Parameters
    ----------
    src_dir : str or os.PathLike
        The folder of sheets.
    dst_dir : str or os.PathLike
        An existing folder for the converted sheets (``<name>.ctf``) and logs (``<name>.log``).
    grid : str or os.PathLike
        A grid file or a folder holding one, as for :func:`convert_cxf`.
    jobs : int, optional
        Worker processes on this machine; by default one per core; 1 converts in this process.
    client : dask.distributed.Client, optional
        Spread the sheets over the workers of this client instead (the ``dask`` extra); the
        paths must be reachable from the workers.
    progress : bool, default False
        Show a progress bar on the standard error.

    Returns
    -------
    list of CxfResult
        In the order of the sheet names; equal to converting the sheets one by one.

    Raises
    ------
    CxfError, GridError
        The first error of a sheet, raised after every other sheet has been converted.
    """
    sheets = sorted(
        p for p in Path(src_dir).iterdir() if p.is_file() and p.suffix.lower() == ".cxf"
    )
    outcomes = convert_sheets(sheets, dst_dir, grid, jobs=jobs, client=client, progress=progress)
    for o in outcomes:
        if isinstance(o, VortigaError):
            raise o
    return [o for o in outcomes if isinstance(o, CxfResult)]
