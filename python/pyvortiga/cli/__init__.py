"""The ``vortiga`` command: CXF sheets, NTv2 grids, point transforms from the shell.

Results go to the standard output, messages to the standard error. Exit status: 0 success,
1 an item failed (a sheet, a grid, a point off the grid), 2 bad usage, 130 interrupted (SIGINT),
143 terminated (SIGTERM).

Each command group is a module of this package with a ``register(commands)`` function that
adds its subcommands; the options they share are declared once, in :mod:`.options`.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import signal
import sys
import threading
import warnings
from collections.abc import Iterator, Sequence
from pathlib import Path
from types import FrameType
from typing import TextIO

from .._files import leave_work_behind, written_since
from .._version import __version__
from ..exceptions import VortigaError
from . import cxf, grid, point, proj, transform
from .options import FAILED, INTERRUPTED, OK, PROG, TERMINATED, say

__all__ = ["main", "run"]

COMMAND_GROUPS = (cxf, grid, transform, point, proj)
# Libraries whose errors on writing a file are told in one line like any other failure.
GIS_LIBRARIES = ("pyogrio", "shapely", "matplotlib", "PIL")


def parser() -> argparse.ArgumentParser:
    """The command line of every subcommand."""
    p = argparse.ArgumentParser(
        prog=PROG, description="Cadastral CXF conversion, NTv2 grids and Italian geodesy."
    )
    p.add_argument("--version", action="version", version=f"{PROG} {__version__}")
    commands = p.add_subparsers(dest="command", required=True, metavar="COMMAND")
    for group in COMMAND_GROUPS:
        group.register(commands)
    return p


def run() -> None:
    """The ``vortiga`` program: the command, then the end of the process at once.

    Once the command's work is over, SIGINT and SIGTERM are ignored, so that a signal coming
    while the process ends cannot turn a completed run into a killed one; work a signal left
    running on other threads (a file being written into a temporary folder already removed)
    ends with the process rather than being waited for.
    """
    leave_work_behind()
    # GDAL's own messages on the standard error: its failures are told by the command, in one
    # line (a write left behind by an interrupt must not add its own).
    os.environ.setdefault("CPL_LOG", "OFF")
    status = _main(None, program=True)
    for stream in (sys.stdout, sys.stderr):
        with contextlib.suppress(Exception):
            stream.flush()
    os._exit(status)


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command with these arguments (default: the process's); return its exit status."""
    return _main(argv, program=False)


def _main(argv: Sequence[str] | None, *, program: bool) -> int:
    _names_as_given()
    try:
        args = parser().parse_args(argv)
    except SystemExit as e:  # --help and --version (0), bad usage (2)
        return e.code if isinstance(e.code, int) else OK
    mark = len(written_since(0))
    try:
        with warnings.catch_warnings(), _terminate_as_interrupt(program):
            warnings.showwarning = _show_warning
            status: int = args.run(args)
        sys.stdout.flush()
    except _Terminated:
        say("terminated" + _completed(written_since(mark)))
        return TERMINATED
    except KeyboardInterrupt:
        say("interrupted" + _completed(written_since(mark)))
        return INTERRUPTED
    except BrokenPipeError:
        _quiet_stdout()  # the reader left: nothing more to say to it
        return FAILED
    except (VortigaError, ValueError) as e:
        say(str(e))
        return FAILED
    except OSError as e:
        say(_os_error(e))
        return FAILED
    except MemoryError:
        say("not enough memory for this run")
        return FAILED
    except Exception as e:
        if type(e).__module__.split(".")[0] not in GIS_LIBRARIES:
            raise
        say(f"{type(e).__name__}: {e}")
        return FAILED
    return status


def _completed(files: list[Path]) -> str:
    """What an interrupted command had completed, told after the word "interrupted"."""
    if not files:
        return "; no file written"
    if len(files) == 1:
        return f"; 1 file written whole ({files[0]}), no other"
    return f"; {len(files)} files written whole (the last {files[-1]}), no other"


def _names_as_given() -> None:
    """File names printed go out as the system gave them, bytes that are not UTF-8 included
    (messages do so through :func:`say`)."""
    reconfigure = getattr(sys.stdout, "reconfigure", None)
    if reconfigure is not None and getattr(sys.stdout, "errors", None) == "strict":
        with contextlib.suppress(ValueError, OSError):
            reconfigure(errors="surrogateescape")


class _Terminated(KeyboardInterrupt):
    """SIGTERM, met as an interruption so that the runs in progress stop the same way."""


@contextlib.contextmanager
def _terminate_as_interrupt(program: bool) -> Iterator[None]:
    """While the command runs, SIGTERM raises _Terminated (only the main thread takes signals).

    Afterwards the previous handler is put back; in the program both signals are ignored from
    then on (the process is ending).
    """
    if threading.current_thread() is not threading.main_thread():
        yield
        return

    def stop(signum: int, frame: FrameType | None) -> None:
        raise _Terminated

    previous = signal.signal(signal.SIGTERM, stop)
    try:
        yield
    finally:
        if program:
            for sig in (signal.SIGINT, signal.SIGTERM):
                signal.signal(sig, signal.SIG_IGN)
        else:
            signal.signal(signal.SIGTERM, previous)


def _show_warning(
    message: Warning | str,
    category: type[Warning],
    filename: str,
    lineno: int,
    file: TextIO | None = None,
    line: str | None = None,
) -> None:
    """A warning as one message line, without the source line it was raised at."""
    say(f"warning: {message}")


def _os_error(e: OSError) -> str:
    name = e.filename if e.filename is not None else ""
    text = e.strerror or str(e)
    return f"{os.fsdecode(name)}: {text}" if name != "" else text


def _quiet_stdout() -> None:
    """Point the standard output at nothing, so that flushing it at exit raises nothing."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError):
        pass
