"""The vortiga command through a subprocess: outputs, messages, exit statuses, progress bars."""

import fcntl
import json
import os
import pty
import shutil
import struct
import subprocess
import sys
import termios

import numpy as np
import pytest

import pyvortiga as pv
from support.package import DEMO_GRID, DEMO_GRIDS, SHEET

VORTIGA = shutil.which("vortiga", path=os.path.dirname(sys.executable))


def run(*args, stdin=None, cwd=None):
    return subprocess.run(
        [VORTIGA, *map(str, args)],
        input=stdin,
        capture_output=True,
        text=True,
        cwd=cwd,
        timeout=120,
    )


def run_on_terminal(*args, cwd=None):
    """Runs with the standard error on a pseudo-terminal; returns (status, stdout, stderr)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    proc = subprocess.Popen(
        [VORTIGA, *map(str, args)],
        stdout=subprocess.PIPE,
        stderr=slave,
        stdin=subprocess.DEVNULL,
        cwd=cwd,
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


def test_version_and_installed_script():
    assert VORTIGA, "the console script is not installed"
    r = run("--version")
    assert (r.returncode, r.stdout.strip()) == (0, f"vortiga {pv.__version__}")


@pytest.mark.parametrize(
    "words",
    [
        [],
        ["cxf"],
        ["cxf", "convert"],
        ["cxf", "export"],
        ["cxf", "preview"],
        ["grid"],
        ["grid", "info"],
        ["grid", "validate"],
        ["grid", "list"],
        ["grid", "dump"],
        ["grid", "convert"],
        ["grid", "coverage"],
        ["transform"],
        ["point"],
    ],
    ids=lambda w: " ".join(w) or "vortiga",
)
def test_help_on_every_subcommand(words):
    r = run(*words, "--help")
    assert r.returncode == 0 and r.stdout.startswith("usage: vortiga") and r.stderr == ""


@pytest.mark.parametrize(
    "args",
    [
        [],
        ["bogus"],
        ["grid"],
        ["cxf", "convert", "x.cxf"],
        ["transform"],
        ["point", "1"],
        ["point", "a", "b"],
        ["cxf", "convert", "x.cxf", "--grid", "g", "--jobs", "x"],
        ["grid", "convert", "a.gsb", "b.gsb", "--byte-order", "middle"],
    ],
)
def test_bad_usage_exits_2(args):
    r = run(*args)
    assert r.returncode == 2 and r.stdout == "" and "usage: vortiga" in r.stderr


def test_cxf_convert_with_summary_and_a_failed_sheet(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    r = run("cxf", "convert", SHEET, "--grid", DEMO_GRIDS, "-o", out)
    assert r.returncode == 0 and r.stderr == ""
    header, row = r.stdout.splitlines()
    assert header.split()[:4] == ["sheet", "pairs", "converted", "outside"]
    assert row.split()[1:7] == ["40", "40", "0", "0", "12", "33"]
    assert (out / "H501_0385A0.ctf").read_bytes() == pv.convert_cxf(
        SHEET, tmp_path / "ref.ctf", DEMO_GRIDS
    ).output.read_bytes()

    r = run("cxf", "convert", SHEET, tmp_path / "none.cxf", "--grid", DEMO_GRIDS, "-o", out)
    assert r.returncode == 1 and "none.cxf: the CXF sheet does not exist" in r.stderr
    assert "failed" in r.stdout.splitlines()[2] and " 40 " in r.stdout.splitlines()[1]
    r = run("cxf", "convert", SHEET, "--grid", tmp_path, "-o", out)
    assert r.returncode == 1 and "R40_F00" in r.stderr


def test_progress_bar_only_on_a_terminal(tmp_path):
    status, out, err = run_on_terminal(
        "cxf", "convert", SHEET, "--grid", DEMO_GRIDS, "-o", tmp_path
    )
    assert status == 0 and "1/1" in err and "sheet" in err and "40" in out
    assert (
        run_on_terminal("cxf", "convert", SHEET, "--grid", DEMO_GRIDS, "-o", tmp_path, "--quiet")[2]
        == ""
    )
    assert run("cxf", "convert", SHEET, "--grid", DEMO_GRIDS, "-o", tmp_path).stderr == ""
    points = tmp_path / "p.txt"
    points.write_text("12.5 42.0\n13 43\n")
    status, out, err = run_on_terminal("transform", "--grid", DEMO_GRID, points)
    assert status == 0 and "2pt" in err.replace(" ", "") and len(out.splitlines()) == 2


def test_grid_reports_and_conversion(tmp_path):
    with pv.Grid.open(DEMO_GRID) as g:
        listing, dump, cov = g.listing(), g.dump(), g.coverage()
    r = run("grid", "info", DEMO_GRID)
    assert r.returncode == 0 and "ROMA40 -> WGS84" in r.stdout and "APPROX" in r.stdout
    assert run("grid", "list", DEMO_GRID).stdout == listing
    assert run("grid", "dump", DEMO_GRID).stdout == dump
    assert json.loads(run("grid", "coverage", DEMO_GRID).stdout) == cov
    r = run("grid", "coverage", DEMO_GRID, "--geojson", tmp_path / "c.geojson")
    assert r.returncode == 0 and json.loads((tmp_path / "c.geojson").read_text()) == cov
    r = run("grid", "validate", DEMO_GRID)
    assert (r.returncode, r.stdout.strip()) == (0, f"{DEMO_GRID}: headers sound")
    r = run("grid", "convert", DEMO_GRID, tmp_path / "g.gsa")
    assert r.returncode == 0
    with pv.Grid.open(tmp_path / "g.gsa") as g:
        assert g.forward(12.5, 42.0) == pv.Grid.open(DEMO_GRID).forward(12.5, 42.0)
    r = run("grid", "info", tmp_path / "none.gsb")
    assert r.returncode == 1 and r.stdout == "" and "none.gsb: Cannot open file" in r.stderr


@pytest.mark.real_grids
def test_grid_validate_fails_on_a_grid_that_needs_repairs(grids_dir):
    path = grids_dir / "BC_27_05.GSB"
    r = run("grid", "validate", path)
    assert r.returncode == 1 and '"DATUM_F " should be "SYSTEM_F"' in r.stdout
    assert "File needs fixing (code 101)" in r.stderr


@pytest.mark.parametrize(
    "text, order, sep",
    [
        ("lon,lat,name\n12.5,42.0,a\n13.25,43.5,b\n", "lonlat", ","),
        ("# points\n42.0;12.5\n43.5;13.25\n", "latlon", ";"),
        ("12.5 42.0 a\n\n13.25\t43.5 b\n", "lonlat", " "),
    ],
    ids=["csv", "semicolon", "blanks"],
)
def test_transform_formats(text, order, sep):
    r = run("transform", "--grid", DEMO_GRID, "--order", order, "-", stdin=text)
    assert r.returncode == 0 and r.stderr == ""
    data = [x for x in r.stdout.splitlines() if x and x[0] in "0123456789"]
    values = np.array([[float(f) for f in x.split(sep)[:2]] for x in data])
    lon, lat = (values[:, 0], values[:, 1]) if order == "lonlat" else (values[:, 1], values[:, 0])
    with pv.Grid.open(DEMO_GRID) as g:
        elon, elat, _ = g.forward(np.array([12.5, 13.25]), np.array([42.0, 43.5]))
        back = run("transform", "--grid", DEMO_GRID, "--inverse", stdin=f"{elon[0]} {elat[0]}\n")
    assert np.array_equal(lon, elon) and np.array_equal(lat, elat)
    assert [float(x) for x in back.stdout.split()] == list(g_inv(elon[0], elat[0]))
    assert len(r.stdout.splitlines()) == len(text.splitlines())  # every line kept


def g_inv(lon, lat):
    with pv.Grid.open(DEMO_GRID) as g:
        return g.inverse(lon, lat)[:2]


@pytest.mark.parametrize(
    "text, status, message",
    [
        ("12.5 42.0\n30 10\n", 1, "1 of 2 points outside the grid"),
        ("12.5 42.0\n12,5 42,0\n", 1, "line 2: decimal comma in '12,5'"),
        ("12.5;42,0\n", 1, "line 1: decimal comma in '42,0'"),
        ("12.5 x\n", 1, "line 1: 'x' is not a number"),
        ("12.5\n", 1, "line 1: two coordinates expected"),
    ],
)
def test_transform_failures(text, status, message):
    r = run("transform", "--grid", DEMO_GRID, stdin=text)
    assert r.returncode == status and message in r.stderr
    if "outside" in message:
        assert r.stdout.splitlines()[1] == "nan nan"


def test_point_through_every_system():
    r = run("point", "-2541.3", "4312.55", "--grid", DEMO_GRIDS)
    assert r.returncode == 0 and r.stderr == ""
    lat, lon = pv.cassini_to_roma40(-2541.3, 4312.55)
    with pv.Grid.open(DEMO_GRID) as g:
        east, north, zone = pv.cassini_to_utm(-2541.3, 4312.55, g)
    lines = r.stdout.splitlines()
    assert f"lat {lat:.9f}  lon {lon:.9f}" in lines[1]
    assert f"east {pv.cassini_to_gauss_boaga(-2541.3, 4312.55)[0]:.3f}" in lines[2]
    assert f"UTM zone {zone}" in lines[4] and f"east {east:.3f}  north {north:.3f}" in lines[4]
    assert "give --grid" in run("point", "0", "0").stdout
