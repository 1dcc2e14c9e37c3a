"""The rules every file of a run follows, for every reader and writer of the package and the
command.

Inputs (sheets, grids, point files) are regular files, links followed: a pipe, a socket or a
device could keep a read waiting for ever and is refused before it is opened.

Outputs:

- are never the same file (device and inode, links followed) as an input of the run or as
  another of its outputs, and no two outputs of a run have names that differ only in case in
  one folder; all of it checked before anything is written;
- are written through links, to the file a link names;
- are made under a temporary name in their own folder, a hidden ``.NAME.XXXXXXXX.part`` folder
  holding the new file (so that the side files a writer makes stay inside it), and renamed over
  the final name once complete and on disk; on any error, interruption or cancellation the
  temporary folder is removed and a file already under the final name stays as it was;
- keep the permissions of the file they replace;
- are recorded once in place, so that an interrupted command can say what it completed.

An existing GeoPackage is never replaced wholesale nor stripped of the layers a run does not
write: writing into one is refused unless the caller asks to overwrite the layers written or to
append to them, and either works on a copy renamed over it when complete.
"""

from __future__ import annotations

import contextlib
import os
import secrets
import shutil
import stat
import threading
from collections.abc import Callable, Iterator, Sequence
from pathlib import Path
from typing import TypeVar, Union

from .exceptions import OutputError

__all__ = [
    "NOT_REGULAR",
    "atomic_output",
    "check_outputs",
    "gdal_name",
    "geopackage_start",
    "input_fault",
    "is_geopackage",
    "leave_work_behind",
    "record",
    "refuse_inputs",
    "resolved",
    "same_file",
    "wait_aside",
    "written_since",
]

AnyPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
T = TypeVar("T")

NOT_REGULAR = "not a regular file: a pipe, socket or device is never read"
# The end of a temporary folder's name.
PART = ".part"
# How often a thread waiting for work done aside looks at interrupts and cancellations, seconds.
POLL_SECONDS = 0.05
# What begins every SQLite database, and where a GeoPackage says it is one.
SQLITE_MAGIC = b"SQLite format 3\x00"
APPLICATION_ID_AT = 68
GEOPACKAGE_IDS = (b"GPKG", b"GP10", b"GP11")


# ------------------------------------------------------------------ inputs


def input_fault(path: AnyPath) -> str | None:
    """Why a path cannot be read as an input of a run, in words; None for a regular file."""
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        return "no such file"
    except OSError as e:
        return e.strerror or str(e)
    if stat.S_ISDIR(mode):
        return "a folder, not a file"
    if not stat.S_ISREG(mode):
        return NOT_REGULAR
    return None


# ------------------------------------------------------------------ outputs checked


def _identity(path: AnyPath) -> tuple[int, int] | None:
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return None
    return st.st_dev, st.st_ino


def same_file(a: AnyPath, b: AnyPath) -> bool:
    """Whether two paths name one existing file (device and inode, links followed)."""
    ida = _identity(a)
    return ida is not None and ida == _identity(b)


def resolved(path: AnyPath) -> Path:
    """The path a write lands on: links followed, as far as they lead."""
    return Path(os.path.realpath(os.fsdecode(path)))


def _name_key(path: AnyPath) -> tuple[str, str]:
    """Outputs with equal keys would take one name in one folder on a disk that ignores case."""
    real = resolved(path)
    return os.path.normcase(str(real.parent)), real.name.casefold()


def _kind(mode: int) -> str:
    if stat.S_ISDIR(mode):
        return "a folder"
    if stat.S_ISFIFO(mode):
        return "a pipe"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "a device"


def refuse_inputs(outputs: Sequence[AnyPath], inputs: Sequence[AnyPath]) -> None:
    """Refuse outputs that are inputs of the run (the same file, links followed).

    Raises
    ------
    OutputError
        Naming the output and the input.
    """
    for out in outputs:
        for src in inputs:
            if same_file(out, src):
                raise OutputError(
                    f"is an input of this run ({os.fsdecode(src)}); it is not replaced",
                    os.fsdecode(out),
                )


def check_outputs(outputs: Sequence[AnyPath], inputs: Sequence[AnyPath]) -> None:
    """Refuse, before anything is written, outputs that are inputs of the run, that are not
    regular files, or that would be the same file as another output.

    Raises
    ------
    OutputError
        Naming the output and what it clashes with.
    """
    refuse_inputs(outputs, inputs)
    for k, out in enumerate(outputs):
        name = os.fsdecode(out)
        try:
            mode: int | None = os.stat(out).st_mode
        except (OSError, ValueError):
            mode = None
        if mode is not None and not stat.S_ISREG(mode):
            raise OutputError(f"{_kind(mode)}, not a file: it is not replaced", name)
        for other in outputs[:k]:
            if same_file(out, other) or _name_key(out) == _name_key(other):
                raise OutputError(
                    f"{os.fsdecode(other)} and this output of the same run would be one file",
                    name,
                )


# ------------------------------------------------------------------ GeoPackages


def is_geopackage(path: AnyPath) -> bool:
    """Whether a file is a GeoPackage (an SQLite database that says it is one)."""
    try:
        with open(path, "rb") as f:
            head = f.read(APPLICATION_ID_AT + 4)
    except OSError:
        return False
    return head.startswith(SQLITE_MAGIC) and head[APPLICATION_ID_AT:] in GEOPACKAGE_IDS


def geopackage_start(dst: AnyPath, *, overwrite: bool, append: bool) -> bool:
    """Whether a GeoPackage output starts from the file already there, by the rule above.

    Raises
    ------
    ValueError
        Both overwrite and append.
    OutputError
        dst is a GeoPackage and neither is asked for; dst is another kind of file and
        overwrite is not asked for.
    """
    if overwrite and append:
        raise ValueError("overwrite and append exclude each other")
    name = os.fsdecode(dst)
    if not os.path.exists(dst):
        return False
    if is_geopackage(dst):
        if overwrite or append:
            return True
        raise OutputError(
            "a GeoPackage is already there and is not replaced: ask to overwrite the layers "
            "written (its other layers are kept) or to append to them",
            name,
        )
    if overwrite:
        return False
    what = "nothing to append to" if append else "ask to overwrite it"
    raise OutputError(f"a file that is not a GeoPackage is already there: {what}", name)


# ------------------------------------------------------------------ writing


_lock = threading.Lock()
_written: list[Path] = []


def record(path: AnyPath) -> None:
    """Note a file renamed into place by this process."""
    with _lock:
        _written.append(Path(os.fsdecode(path)))


def written_since(mark: int) -> list[Path]:
    """The files put in place since a mark: the number of those put in place before it, which
    is ``len(written_since(0))``."""
    with _lock:
        return _written[mark:]


def _part_folder(final: Path) -> Path:
    """A new hidden folder beside final, for this process alone."""
    while True:
        part = final.parent / f".{final.name}.{secrets.token_hex(4)}{PART}"
        try:
            os.mkdir(part, 0o700)
        except FileExistsError:
            continue
        except OSError as e:
            why = f"cannot be made in its folder: {e.strerror}"
            raise OSError(e.errno, why, os.fspath(final)) from None
        return part


def _inner_name(final: Path, suffix: str | None) -> str:
    """The new file's name in its temporary folder: the final one when every writer can take
    it as text, else a plain one; with the extension asked for."""
    try:
        os.fsencode(final.name).decode("utf-8")
        name = final.name
    except UnicodeDecodeError:
        name = "new" + (final.suffix if final.suffix.isascii() else "")
    return name if suffix is None else Path(name).stem + suffix


def _sync(path: Path) -> None:
    with open(path, "rb+") as f:
        os.fsync(f.fileno())


def _told_as(e: BaseException, tmp: Path, final: Path) -> BaseException:
    """An error of the new file told under the output's name rather than the temporary one."""
    if isinstance(e, OSError):
        if e.filename is None or os.fsdecode(e.filename).startswith(os.fspath(tmp.parent)):
            return OSError(e.errno, f"cannot be written: {e.strerror}", os.fspath(final))
        return e
    if isinstance(e, Exception) and os.fspath(tmp.parent) in str(e):
        text = str(e).replace(os.fspath(tmp), os.fspath(final))
        return OutputError(f"cannot be written: {text}", os.fspath(final))
    return e


@contextlib.contextmanager
def atomic_output(
    dst: AnyPath, *, start_from_existing: bool = False, suffix: str | None = None
) -> Iterator[Path]:
    """A path for a new file that takes dst's place only once the block completes.

    The path lies in a hidden temporary folder in dst's folder (links followed to the file dst
    names); with start_from_existing it begins as a copy of dst, when there is one. On leaving
    the block the file is put on disk, given the permissions of the file it replaces and
    renamed over dst; on any error or interruption the temporary folder is removed and dst
    stays as it was. Errors of the new file name dst. suffix gives the new file the extension
    a writer chooses its form by.
    """
    final = resolved(dst)
    if not final.parent.is_dir():
        raise FileNotFoundError(
            2, f"the output folder {final.parent} does not exist", os.fsdecode(dst)
        )
    part = _part_folder(final)
    tmp = part / _inner_name(final, suffix)
    try:
        try:
            if start_from_existing and final.exists():
                shutil.copyfile(final, tmp)
            yield tmp
            _sync(tmp)
            if final.exists():
                os.chmod(tmp, stat.S_IMODE(os.stat(final).st_mode))
            os.replace(tmp, final)
        except BaseException as e:
            told = _told_as(e, tmp, final)
            if told is e:
                raise
            raise told from e
    finally:
        shutil.rmtree(part, ignore_errors=True)
    record(dst)


@contextlib.contextmanager
def gdal_name(path: Path) -> Iterator[str]:
    """A name GDAL can open for path (GDAL takes names as UTF-8 text): the path itself, or,
    for a path that is not valid UTF-8, one through a descriptor of its folder (or of the file
    itself when its own name is not valid UTF-8 either)."""
    try:
        text = os.fsencode(path).decode("utf-8")
    except UnicodeDecodeError:
        text = None
    if text is not None:
        yield text
        return
    try:
        os.fsencode(path.name).decode("utf-8")
        fd, tail = os.open(path.parent, os.O_RDONLY | os.O_DIRECTORY), "/" + path.name
    except UnicodeDecodeError:
        fd, tail = os.open(path, os.O_RDONLY), ""
    try:
        yield f"/proc/self/fd/{fd}{tail}"
    finally:
        os.close(fd)


# ------------------------------------------------------------------ waiting


# Whether work a stop leaves behind is left to end with the process (the command, which ends
# its process at once when it is done), or waited for (a program using the package, whose
# interpreter must not meet it still running in native code as it shuts down).
_leave_work_behind = False


def leave_work_behind() -> None:
    """From now on, work a stop interrupts is left to run on, unseen, while the process ends."""
    global _leave_work_behind
    _leave_work_behind = True


def wait_aside(
    work: Callable[[], T],
    check: Callable[[], None] | None = None,
    stop: Callable[[], None] | None = None,
) -> T:
    """work() done on a thread of its own while this thread waits, so that an interrupt, a
    signal handler's exception or check() (which raises to stop) is met at once.

    Work that can be told to stop gives stop(): it is called when the wait is interrupted, and
    the stopped work is waited for. Other work: in the command the wait then ends at once and
    the work runs on unseen; in a program it ends once the work is done. Either way give the
    work nothing that the caller renames into place or keeps. Off the main thread, with nothing
    to check, work() is simply called.
    """
    if check is None and threading.current_thread() is not threading.main_thread():
        return work()
    box: dict[str, object] = {}

    def run() -> None:
        try:
            box["value"] = work()
        except BaseException as e:  # handed to the waiting thread
            box["error"] = e

    worker = threading.Thread(target=run, name="pyvortiga-aside", daemon=True)
    worker.start()
    try:
        while worker.is_alive():
            worker.join(POLL_SECONDS)
            if check is not None:
                check()
    except BaseException:
        if stop is not None:
            stop()
        if stop is not None or not _leave_work_behind:
            worker.join()
        raise
    if "error" in box:
        error = box["error"]
        assert isinstance(error, BaseException)
        raise error
    return box["value"]  # type: ignore[return-value]
