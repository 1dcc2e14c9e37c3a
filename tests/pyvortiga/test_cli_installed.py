"""The installed vortiga command in a child process: pipes, terminals, a full disk."""

import fcntl
import os
import pty
import shutil
import signal
import struct
import subprocess
import sys
import termios

import pytest

import pyvortiga as pv
from support import wait_for_handler
from support.package import DEMO_GRID, DEMO_GRIDS, SHEET

VORTIGA = shutil.which("vortiga", path=os.path.dirname(sys.executable))


def run(*args, stdin=None, stdout=subprocess.PIPE):
    return subprocess.run(
        [VORTIGA, *map(str, args)], input=stdin, stdout=stdout, stderr=subprocess.PIPE, timeout=120
    )


def run_on_terminal(*args):
    """Runs with the standard error on a pseudo-terminal; returns (status, stdout, stderr)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    proc = subprocess.Popen(
        [VORTIGA, *map(str, args)], stdout=subprocess.PIPE, stderr=slave, stdin=subprocess.DEVNULL
    )
    os.close(slave)
    err = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        err += chunk
    out = proc.stdout.read().decode()
    proc.wait(timeout=60)
    os.close(master)
    return proc.returncode, out, err.decode(errors="replace")


def test_installed_script_and_module_entry():
    assert VORTIGA, "the console script is not installed"
    r = run("--version")
    assert (r.returncode, r.stdout.decode().strip()) == (0, f"vortiga {pv.__version__}")
    r = subprocess.run(
        [sys.executable, "-m", "pyvortiga.cli", "--version"], capture_output=True, text=True
    )
    assert r.stdout.strip() == f"vortiga {pv.__version__}"


def test_standard_input_is_read_exactly_as_a_file(tmp_path):
    data = b"\xef\xbb\xbfid;lon;lat\rP1;12.5;42.0\r\nP2;13.1;43.7\nP3;12.0;41.5\r"
    src = tmp_path / "points.csv"
    src.write_bytes(data)
    piped = run("transform", "--grid", DEMO_GRID, stdin=data)
    from_file = run("transform", src, "--grid", DEMO_GRID)
    assert piped.returncode == from_file.returncode == 0
    assert piped.stdout == from_file.stdout and piped.stdout.count(b";") == 8
    assert piped.stdout.startswith(b"\xef\xbb\xbfid;lon;lat\rP1;12.4")
    assert [piped.stdout.count(e) for e in (b"\r\n", b"\n", b"\r")] == [1, 2, 3]


def test_progress_bar_only_on_a_terminal(tmp_path):
    status, out, err = run_on_terminal(
        "cxf", "convert", SHEET, "--grid", DEMO_GRIDS, "-o", tmp_path
    )
    assert status == 0 and "1/1" in err and "sheet" in err and "40" in out
    quiet = run_on_terminal("cxf", "convert", SHEET, "--grid", DEMO_GRIDS, "-o", tmp_path, "-q")
    assert quiet[2] == ""
    assert run("cxf", "convert", SHEET, "--grid", DEMO_GRIDS, "-o", tmp_path).stderr == b""


def test_a_full_disk_ends_in_one_line_without_a_traceback():
    with open("/dev/full", "wb") as full:
        r = run("grid", "dump", "--data", DEMO_GRID, stdout=full)
    assert r.returncode == 1 and r.stderr == b"vortiga: No space left on device\n"


@pytest.mark.parametrize(
    "sig, status, said",
    [(signal.SIGINT, 130, b"interrupted"), (signal.SIGTERM, 143, b"terminated")],
)
def test_a_signal_ends_the_command_in_one_line(tmp_path, sig, status, said):
    out = tmp_path / "out.txt"
    proc = subprocess.Popen(
        [VORTIGA, "transform", "--grid", DEMO_GRID, "-o", out],
        stdin=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    proc.stdin.write(b"12.5 42.0\n")
    proc.stdin.flush()  # the command waits for the rest of its input
    wait_for_handler(proc.pid, signal.SIGTERM)
    proc.send_signal(sig)
    assert proc.wait(timeout=60) == status
    assert proc.stderr.read() == b"vortiga: " + said + b"; no file written\n"
    proc.stdin.close()
    assert list(tmp_path.iterdir()) == []
