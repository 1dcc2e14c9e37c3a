"""CXF cadastral sheets converted to UTM on ETRF2000 (RDN2008), one at a time or many at once.

Each conversion is one run of the compiled core (``_core.CxfRun``): the grid loaded once, the
sheet read and walked once, every pair converted once, the converted sheet and its log written
under temporary names beside their final ones and renamed when complete.
"""

from __future__ import annotations

import dataclasses
import io
import os
import secrets
import stat
import sys
import threading
import warnings
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass
from pathlib import Path
from types import TracebackType
from typing import IO, Any, Literal, Union

import numpy as np

from . import _core, _files, _ops
from ._typing import AxisOrder, FloatArray, LineArray, PathLike, check_axis_order
from .exceptions import CxfError, GridWarning, VortigaError
from .geodesy import UTM_ZONES
from .grid import _FIRST_FAULT, Grid, find_grid, is_roma40_shift
from .grid import _error as _grid_error

__all__ = [
    "CxfResult",
    "convert_cxf",
    "convert_folder",
    "convert_sheets",
    "find_grid",
    "sheet_pairs",
    "sheets_in_folder",
]

SHEET_SUFFIX = ".cxf"
OUTPUT_SUFFIX = ".ctf"
LOG_SUFFIX = ".log"

ZoneChoice = Union[Literal["sheet", "point"], int]
# A cancellation hook: an event, or a callable that says whether to stop.
Cancel = Union[threading.Event, Callable[[], bool], None]
# Where the echo of the lines read goes: True for the standard output, a text or binary stream.
Echo = Union[bool, IO[str], IO[bytes], None]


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
        Pairs that could not be converted (too far from the zone asked for), written as 0.000.
    records : int
        Records in the sheet.
    records_cut_short : int
        Records the end of the sheet cut short (a run that meets one fails, so 0 here).
    zones : tuple of int
        The UTM zones the converted pairs lie in by their own longitude, ascending; two when the
        sheet crosses 12° E (or 18° E).
    zone : int or None
        The zone every pair was written in; None when each pair went to its own zone
        (``zone="point"``, or a sheet with no pair in a UTM zone).
    axis_order : {"en", "ne"}
        How the pairs were read: "en" first value east (the exchange format's order), "ne"
        first value north (the flat batch's).
    zone_pairs : tuple of (int, int)
        Each zone met with the number of pairs in it, ascending.
    not_numbers : int
        Coordinate lines that are not one number and nothing else (a typo such as ``43o9.100``,
        a word, an empty line): read as the batch reads them, as far as they are a number
        (43), or 0, so their points are likely wrong.
    not_number_line : int or None
        The first such line, from 1; None when there is none.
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
    zone: int | None
    axis_order: str
    zone_pairs: tuple[tuple[int, int], ...] = ()
    not_numbers: int = 0
    not_number_line: int | None = None

    @property
    def ok(self) -> bool:
        """Whether every pair was read as numbers, shifted and projected, and no record was
        cut short."""
        return (
            self.outside == 0
            and self.not_converted == 0
            and self.records_cut_short == 0
            and self.not_numbers == 0
        )

    @property
    def crosses_zones(self) -> bool:
        """Whether the sheet's pairs lie in more than one UTM zone."""
        return len(self.zones) > 1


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
    if not isinstance(source, bytes):
        _sheet_path(source)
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


def _check_options(axis_order: str, zone: ZoneChoice) -> ZoneChoice:
    """The options checked before anything is touched; the zone as the core takes it."""
    check_axis_order(axis_order)
    if zone in ("sheet", "point"):
        return zone
    if isinstance(zone, (int, np.integer)) and not isinstance(zone, bool) and zone in UTM_ZONES:
        return int(zone)
    raise ValueError(f"zone must be 'sheet', 'point' or one of {UTM_ZONES}, not {zone!r}")


def _threads(threads: int | None) -> int:
    n = _ops.get_threads() if threads is None else threads
    if isinstance(n, bool) or not isinstance(n, (int, np.integer)) or n < 1:
        raise ValueError(f"threads must be a whole number from 1 up, not {threads!r}")
    return int(n)


def _sheet_path(src: PathLike) -> Path:
    """The sheet, a regular file (a pipe or device would block the run)."""
    path = Path(os.fsdecode(src))
    try:
        mode = path.stat().st_mode
    except FileNotFoundError:
        raise CxfError("the CXF sheet does not exist", os.fsdecode(src)) from None
    except OSError as e:
        raise CxfError(f"the CXF sheet cannot be read: {e.strerror}", os.fsdecode(src)) from None
    if stat.S_ISDIR(mode):
        raise CxfError("a folder, not a CXF sheet (convert_folder converts folders)", str(path))
    if not stat.S_ISREG(mode):
        raise CxfError(_files.NOT_REGULAR, str(path))
    return path


def _same_file(a: Path, b: Path) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def _output_paths(
    sheet: Path, dst: PathLike, log: PathLike | None, grid: Path
) -> tuple[Path, Path]:
    """The converted sheet and the log, checked before anything is written."""
    text = os.fsdecode(dst)
    target = Path(text)
    if target.is_dir():
        out = target / (sheet.stem + OUTPUT_SUFFIX)
    elif text.endswith(("/", os.sep)) or (not target.exists() and not target.suffix):
        # A name without an extension is taken for a folder, never made into a file.
        raise CxfError("the output folder does not exist", text)
    else:
        out = target
    if not out.parent.is_dir():
        raise CxfError("the output folder does not exist", str(out.parent))
    log_path = out.with_suffix(LOG_SUFFIX) if log is None else Path(os.fsdecode(log))
    if not log_path.parent.is_dir():
        raise CxfError("the log's folder does not exist", str(log_path))
    for path, what in ((out, "output"), (log_path, "log")):
        if path.is_dir():
            raise CxfError(f"the {what} cannot be written: it is a folder", str(path))
        if path.exists() and not path.is_file():
            raise CxfError(f"the {what} cannot be written: it is not a regular file", str(path))
        for other, name in ((sheet, "the CXF sheet"), (grid, "the grid")):
            if _same_file(path, other):
                raise CxfError(f"the {what} would replace {name}", str(path))
    if out.absolute() == log_path.absolute() or _same_file(out, log_path):
        raise CxfError("the output and the log are the same file", str(out))
    return out, log_path


# ------------------------------------------------------------------ files of a run


def _temporary(final: Path) -> Path:
    """A new empty file beside final, hidden, with the permissions a new file gets."""
    while True:
        path = final.parent / f".{final.name}.{secrets.token_hex(4)}.part"
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        except FileExistsError:
            continue
        except OSError as e:
            raise CxfError(f"cannot be written: {e.strerror}", str(final)) from None
        os.close(fd)
        return path


class _Outputs:
    """The files of a run under temporary names in their final folders: renamed over the final
    names by commit, removed on any other way out."""

    def __init__(self, finals: Sequence[Path]) -> None:
        self.finals = [_files.resolved(f) for f in finals]  # written through links
        self.temps: list[Path] = []
        self._done = False

    def __enter__(self) -> _Outputs:
        try:
            for final in self.finals:
                self.temps.append(_temporary(final))
        except BaseException:
            self._remove()
            raise
        return self

    def commit(self) -> None:
        for temp, final in zip(self.temps, self.finals):
            try:
                os.replace(temp, final)
            except OSError as e:
                raise CxfError(f"cannot be written: {e.strerror}", str(final)) from None
            _files.record(final)
        self._done = True

    def _remove(self) -> None:
        for temp in self.temps:
            try:
                os.unlink(temp)
            except FileNotFoundError:
                pass

    def __exit__(
        self,
        kind: type[BaseException] | None,
        value: BaseException | None,
        tb: TracebackType | None,
    ) -> None:
        if not self._done:
            self._remove()


# ------------------------------------------------------------------ the run


def _cancel_requested(cancel: Cancel) -> bool:
    if cancel is None:
        return False
    if isinstance(cancel, threading.Event):
        return cancel.is_set()
    return bool(cancel())


def _echo_writer(echo: Echo) -> Callable[[bytes], object] | None:
    """What the core calls with each block of the echo (bytes as read)."""
    if echo is None or echo is False:
        return None
    stream: Any = sys.stdout if echo is True else echo
    binary = isinstance(stream, (io.RawIOBase, io.BufferedIOBase)) or "b" in getattr(
        stream, "mode", ""
    )
    if binary:
        return lambda block: stream.write(block)
    return lambda block: stream.write(block.decode("latin-1"))


def _wait_for(run: _core.CxfRun, cancel: Cancel, **request: Any) -> dict[str, Any]:
    """The native run on a thread of its own, the interpreter lock released there, while this
    thread waits: an interrupt or a signal handler's exception here, or the cancellation hook,
    stops the run; the run is over when this returns or raises."""

    def check() -> None:
        if _cancel_requested(cancel):
            run.cancel()

    result: dict[str, Any] = _files.wait_aside(lambda: run.convert(**request), check, run.cancel)
    return result


def _failure(r: dict[str, Any], name: str, grid: Path, out: Path, log: Path) -> VortigaError | None:
    """The error of a run that did not complete, in the user's words."""
    if r["grid_code"]:
        return _grid_error(r["grid_code"], str(grid))
    if r["sheet_not_regular"]:
        return CxfError(_files.NOT_REGULAR, name)
    if r["sheet_error"]:
        return CxfError(f"the CXF sheet cannot be read: {os.strerror(r['sheet_error'])}", name)
    if r["cancelled"]:
        return CxfError("the conversion was cancelled; nothing was written", name)
    if r["write_error"]:
        path = out if r["failed_file"] == "output" else log
        return CxfError(f"cannot be written: {os.strerror(r['write_error'])}", str(path))
    if not r["headers"]:
        return CxfError("not a CXF sheet (no MAPPA or QUADRO record)", name)
    if r["records_cut_short"]:
        start, end, record = r["cut_start"] + 1, r["cut_end"] + 1, r["cut_record"]
        return CxfError(
            f"record {record} at line {start} cut short by the end of the sheet (line {end})",
            name,
            line=start,
            record=record,
        )
    return None


def _warn_about_grid(r: dict[str, Any], grid: Path) -> None:
    if not is_roma40_shift(r["system_from"], r["system_to"]):
        warnings.warn(
            GridWarning(
                f"{grid}: the grid shifts from {r['system_from']!r} to {r['system_to']!r}, "
                "not from Roma 40 to ETRF2000 (RDN2008): the converted coordinates are likely wrong"
            ),
            stacklevel=3,
        )


@dataclass(frozen=True)
class _GridSource:
    """The grid of a run: the location as the caller named it (written in the log), the file,
    and a loaded handle to share, or None for the run to load the file itself."""

    name: str
    is_folder: bool
    file: Path
    handle: _core.Handle | None = None


def _grid_source(grid: PathLike | Grid) -> _GridSource:
    if isinstance(grid, Grid):
        return _GridSource(grid.path, False, Path(grid.path), grid._live())
    return _GridSource(os.fsdecode(grid), Path(os.fsdecode(grid)).is_dir(), find_grid(grid))


def _loaded(source: _GridSource) -> _GridSource:
    """The source with a handle of its own, loaded as a run loads it (for several runs)."""
    if source.handle is not None:
        return source
    path = os.fspath(source.file)
    handle, code = _core.load(path, True, None)
    if handle is None:
        raise _grid_error(code, path)
    check, _, _ = _core.validate(handle)  # as a run checks the grid it loads
    if check >= _FIRST_FAULT:
        handle.close()
        raise _grid_error(check, path)
    return dataclasses.replace(source, handle=handle)


def convert_cxf(
    src: PathLike,
    dst: PathLike,
    grid: PathLike | Grid,
    *,
    log: PathLike | None = None,
    axis_order: AxisOrder = "en",
    zone: ZoneChoice = "sheet",
    echo: Echo = None,
    cancel: Cancel = None,
    threads: int | None = None,
) -> CxfResult:
    """Convert a CXF sheet from cadastral Cassini-Soldner to UTM on ETRF2000 (RDN2008).

    Every record is kept and every coordinate pair replaced by its UTM east and north in metres
    with three decimals, east line first. The output and the log are written under temporary
    names in their folders and renamed when complete: on any failure, an interruption or a
    cancellation nothing is left under their names (a file already there stays as it was).

    Parameters
    ----------
    src : str or os.PathLike
        The CXF sheet, in Cassini-Soldner metres of the cadastral system.
    dst : str or os.PathLike
        The converted sheet, or an existing folder to write ``<sheet name>.ctf`` into. A name
        without an extension (or ending in a separator) is taken for a folder.
    grid : str, os.PathLike or Grid
        A Roma 40 to ETRF2000 grid file, or a folder holding one (see :func:`find_grid`), or
        a grid already open (used as it is, its path written in the log).
    log : str or os.PathLike, optional
        The log; by default the output's name with the extension ".log".
    axis_order : {"en", "ne"}, default "en"
        "en": the first value of a pair is east, the second north, as the exchange format
        writes them; "ne": the first is north, as the module's flat batch reads them.
    zone : {"sheet", "point"} or int, default "sheet"
        "sheet": every pair in the UTM zone of most of the sheet's pairs (pairs of the other
        zone projected in it by the same formulas); 32, 33 or 34: every pair in that zone;
        "point": each pair in its own zone, as the flat batch does.
    echo : bool or file object, optional
        Where to write the lines read, each followed by a line end: True for the standard
        output, or a text or binary stream. Nothing by default.
    cancel : threading.Event or callable, optional
        Looked at while the run goes on: once it is set (or returns True) the run stops and
        :class:`CxfError` is raised.
    threads : int, optional
        Threads converting the pairs; by default :func:`pyvortiga.get_threads`.

    Returns
    -------
    CxfResult
        With axis_order="ne" and zone="point" the output and the log are byte for byte those
        of the flat batch (``vortiga.calcolaCXF``) given the same names.

    Raises
    ------
    CxfError
        The sheet is missing, not a regular file, cut short or not a CXF sheet; the output
        folder does not exist; an output would replace an input; a file cannot be written; the
        run was cancelled.
    GridError
        The grid file or folder is missing, a folder holds no grid, or the grid cannot be
        loaded.
    ValueError
        An unknown axis order or zone.

    Warns
    -----
    GridWarning
        The grid's header does not name a Roma 40 to ETRF2000 (RDN2008) shift.
    """
    return _convert(
        src, dst, _grid_source(grid), log, axis_order, zone, echo, cancel, _threads(threads)
    )


def _convert(
    src: PathLike,
    dst: PathLike,
    grid: _GridSource,
    log: PathLike | None,
    axis_order: AxisOrder,
    zone: ZoneChoice,
    echo: Echo,
    cancel: Cancel,
    threads: int,
) -> CxfResult:
    zone = _check_options(axis_order, zone)
    name = os.fsdecode(src)
    sheet = _sheet_path(src)
    out, log_path = _output_paths(sheet, dst, log, grid.file)
    if _cancel_requested(cancel):
        raise CxfError("the conversion was cancelled; nothing was written", name)
    replaced = out.exists()
    with _Outputs([out, log_path]) as files:
        r = _wait_for(
            _core.CxfRun(),
            cancel,
            sheet=sheet,
            output=files.temps[0],
            log=files.temps[1],
            grid=grid.file if grid.handle is None else grid.handle,
            sheet_name=name,
            output_name=os.fspath(out),
            grid_name=grid.name,
            grid_is_folder=grid.is_folder,
            replaced_output=replaced,
            order=axis_order,
            zone=zone,
            threads=threads,
            echo=_echo_writer(echo),
        )
        failure = _failure(r, name, grid.file, out, log_path)
        if failure is not None:
            raise failure
        files.commit()
    if echo not in (None, False):
        stream: Any = sys.stdout if echo is True else echo
        stream.flush()
    _warn_about_grid(r, grid.file)
    zone_pairs = tuple(sorted((int(z), int(n)) for z, n in r["zone_pairs"].items()))
    return CxfResult(
        sheet=sheet,
        output=out,
        log=log_path,
        grid=grid.file,
        pairs=r["pairs"],
        converted=r["converted"],
        outside=r["outside"],
        not_converted=r["not_converted"],
        records=r["records"],
        records_cut_short=r["records_cut_short"],
        zones=tuple(z for z, _ in zone_pairs),
        zone=r["zone"] or None,
        axis_order=axis_order,
        zone_pairs=zone_pairs,
        not_numbers=r["not_numbers"],
        not_number_line=r["first_not_number"] + 1 if r["not_numbers"] else None,
    )


# ------------------------------------------------------------------ many sheets

Outcome = Union[CxfResult, VortigaError]


def _convert_one(
    src: str,
    dst: str,
    grid: str | _GridSource,
    axis_order: AxisOrder = "en",
    zone: ZoneChoice = "sheet",
    cancel: Cancel = None,
    threads: int | None = None,
) -> Outcome:
    try:
        source = grid if isinstance(grid, _GridSource) else _grid_source(grid)
        return _convert(src, dst, source, None, axis_order, zone, None, cancel, _threads(threads))
    except VortigaError as e:
        return e


def _refuse_shared_names(srcs: Sequence[str], folder: Path) -> None:
    """Sheets whose outputs would share a name (same stem, or names equal when case is
    ignored) are refused before anything is written."""
    seen: dict[str, str] = {}
    for s in srcs:
        key = Path(s).stem.casefold()
        if key in seen:
            out = folder / (Path(s).stem + OUTPUT_SUFFIX)
            raise CxfError(
                f"the sheets {seen[key]} and {s} would both be written to {out.name} "
                "(and its log); convert them into different folders",
                str(folder),
            )
        seen[key] = s


def _either(a: Cancel, b: Cancel) -> Callable[[], bool]:
    return lambda: _cancel_requested(a) or _cancel_requested(b)


def _elsewhere(
    srcs: list[str],
    dst: str,
    grid: str,
    workers: int,
    client: Any,
    bar: Any,
    axis_order: AxisOrder,
    zone: ZoneChoice,
) -> list[Outcome | None]:
    """The sheets converted by other processes: a Dask client's workers, or spawned ones."""
    from concurrent.futures import ProcessPoolExecutor, as_completed
    from multiprocessing import get_context

    outcomes: list[Outcome | None] = [None] * len(srcs)
    if client is not None:
        from distributed import as_completed as dask_completed

        futures = [
            client.submit(_convert_one, s, dst, grid, axis_order, zone, pure=False) for s in srcs
        ]
        index = {f.key: k for k, f in enumerate(futures)}
        done: Iterator[Any] = dask_completed(futures)  # type: ignore[no-untyped-call]
        for f in done:
            outcomes[index[f.key]] = f.result()
            bar.update()
        return outcomes
    with ProcessPoolExecutor(workers, mp_context=get_context("spawn")) as pool:
        pending = {
            pool.submit(_convert_one, s, dst, grid, axis_order, zone): k for k, s in enumerate(srcs)
        }
        for f in as_completed(pending):
            outcomes[pending[f]] = f.result()
            bar.update()
    return outcomes


def _here(
    srcs: list[str],
    dst: str,
    grid: _GridSource,
    workers: int,
    bar: Any,
    axis_order: AxisOrder,
    zone: ZoneChoice,
    cancel: Cancel,
) -> list[Outcome | None]:
    """The sheets converted by threads of this process, sharing one loaded grid; an interrupt
    stops the runs in progress and starts no other."""
    from concurrent.futures import Future, ThreadPoolExecutor, as_completed

    outcomes: list[Outcome | None] = [None] * len(srcs)
    if workers == 1:
        for k, s in enumerate(srcs):
            outcomes[k] = _convert_one(s, dst, grid, axis_order, zone, cancel)
            bar.update()
        return outcomes
    stop = threading.Event()
    per_run = max(1, _ops.get_threads() // workers)
    pool = ThreadPoolExecutor(workers, thread_name_prefix="pyvortiga-cxf")
    try:
        running: dict[Future[Outcome], int] = {
            pool.submit(
                _convert_one, s, dst, grid, axis_order, zone, _either(stop, cancel), per_run
            ): k
            for k, s in enumerate(srcs)
        }
        for f in as_completed(running):
            outcomes[running[f]] = f.result()
            bar.update()
    except BaseException:
        stop.set()
        raise
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
    return outcomes


def convert_sheets(
    sheets: Iterable[PathLike],
    dst_dir: PathLike,
    grid: PathLike | Grid,
    *,
    jobs: int | None = None,
    executor: Literal["thread", "process"] = "thread",
    client: Any = None,
    progress: bool = False,
    axis_order: AxisOrder = "en",
    zone: ZoneChoice = "sheet",
    cancel: Cancel = None,
) -> list[Outcome]:
    """Convert sheets into a folder, each to ``<name>.ctf`` and ``<name>.log``.

    Returns, in the order of the sheets, each sheet's result or the error that stopped it.
    See :func:`convert_folder` for the parameters.
    """
    from tqdm import tqdm

    srcs = [os.fsdecode(s) for s in sheets]
    folder = Path(os.fsdecode(dst_dir))
    if not folder.is_dir():
        raise CxfError("the output folder does not exist", os.fsdecode(dst_dir))
    if executor not in ("thread", "process"):
        raise ValueError(f"executor must be 'thread' or 'process', not {executor!r}")
    _check_options(axis_order, zone)
    _refuse_shared_names(srcs, folder)
    source = _grid_source(grid)
    # No run may write over the sheet of another (a link in the folder to it, say).
    planned = [folder / (Path(s).stem + x) for s in srcs for x in (OUTPUT_SUFFIX, LOG_SUFFIX)]
    _files.refuse_inputs(planned, [*srcs, source.file])
    dst = os.fspath(folder)
    workers = max(1, min(jobs or os.cpu_count() or 1, len(srcs)))
    bar = tqdm(total=len(srcs), unit="sheet", file=sys.stderr, disable=not progress)
    try:
        if client is not None or (executor == "process" and workers > 1):
            outcomes = _elsewhere(srcs, dst, source.name, workers, client, bar, axis_order, zone)
        else:
            shared = _loaded(source)
            try:
                outcomes = _here(srcs, dst, shared, workers, bar, axis_order, zone, cancel)
            finally:
                if shared.handle is not None and source.handle is None:
                    shared.handle.close()
    finally:
        bar.close()
    return [o for o in outcomes if o is not None]


def sheets_in_folder(folder: PathLike) -> list[Path]:
    """The CXF sheets a folder stands for: its files ending in .cxf (any case), in name order."""
    return sorted(
        p
        for p in Path(os.fsdecode(folder)).iterdir()
        if p.is_file() and p.suffix.lower() == SHEET_SUFFIX
    )


def convert_folder(
    src_dir: PathLike,
    dst_dir: PathLike,
    grid: PathLike | Grid,
    *,
    jobs: int | None = None,
    executor: Literal["thread", "process"] = "thread",
    client: Any = None,
    progress: bool = False,
    axis_order: AxisOrder = "en",
    zone: ZoneChoice = "sheet",
    cancel: Cancel = None,
) -> list[CxfResult]:
    """Convert every CXF sheet of a folder (files ending in .cxf, any case) in parallel.

    Parameters
    ----------
    src_dir : str or os.PathLike
        The folder of sheets.
    dst_dir : str or os.PathLike
        An existing folder for the converted sheets (``<name>.ctf``) and logs (``<name>.log``).
        Sheets whose outputs would share a name (``a.cxf`` and ``a.CXF``) are refused before
        anything is written.
    grid : str, os.PathLike or Grid
        As for :func:`convert_cxf`; the runs of this process share one load of it.
    jobs : int, optional
        Sheets converted at once; by default one per core; 1 converts one after the other.
    executor : {"thread", "process"}, default "thread"
        Threads of this process (works from any script, no ``__main__`` guard needed), or
        spawned processes (the calling script then needs an ``if __name__ == "__main__":``
        guard).
    client : dask.distributed.Client, optional
        Spread the sheets over the workers of this client instead (the ``dask`` extra); the
        paths must be reachable from the workers.
    progress : bool, default False
        Show a progress bar on the standard error.
    axis_order, zone
        As for :func:`convert_cxf`.
    cancel : threading.Event or callable, optional
        As for :func:`convert_cxf` (threads only): the runs in progress stop, and no other
        starts.

    Returns
    -------
    list of CxfResult
        In the order of the sheet names; equal to converting the sheets one by one.

    Raises
    ------
    CxfError, GridError
        The first error of a sheet, raised after every other sheet has been converted.
    OutputError
        An output would replace the sheet of another run (through a link in dst_dir, say);
        nothing is written.
    """
    sheets = sheets_in_folder(src_dir)
    outcomes = convert_sheets(
        sheets,
        dst_dir,
        grid,
        jobs=jobs,
        executor=executor,
        client=client,
        progress=progress,
        axis_order=axis_order,
        zone=zone,
        cancel=cancel,
    )
    for o in outcomes:
        if isinstance(o, VortigaError):
            raise o
    return [o for o in outcomes if isinstance(o, CxfResult)]
