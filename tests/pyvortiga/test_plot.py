"""Pictures of grids and sheets: size and drawn elements, from Python and the command."""

import struct
import subprocess
import sys

import numpy as np
import pytest
from test_grid import sample_path

import pyvortiga as pv
from support.package import DEMO_GRID, DEMO_GRIDS, SHEET

pytest.importorskip("matplotlib")
from matplotlib.collections import QuadMesh  # noqa: E402
from matplotlib.patches import PathPatch, Rectangle  # noqa: E402

from pyvortiga.plot import grid_figure, sheet_figure  # noqa: E402


def png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", data[16:24])


def test_grid_picture_draws_every_sub_grid(tmp_path):
    with pv.Grid.open(sample_path(tmp_path)) as g:
        fig = grid_figure(g)
        shaded = grid_figure(g, shifts=True)
    ax = fig.axes[0]
    rects = [p for p in ax.patches if isinstance(p, Rectangle)]
    assert len(rects) == 4
    assert len({r.get_facecolor() for r in rects}) == 3  # three nesting levels, three shades
    assert sorted(t.get_text() for t in ax.texts) == ["AREA1", "AREA2"]  # the larger ones
    assert any(isinstance(c, QuadMesh) for c in shaded.axes[0].collections)
    assert len(shaded.axes) == 2  # the colour bar
    fig.savefig(tmp_path / "g.png")
    assert png_size(tmp_path / "g.png") == (800, 700)


def test_sheet_picture_draws_every_record(tmp_path):
    with pv.Grid.open(DEMO_GRID) as g:
        fig = sheet_figure(SHEET, g)
    plain = sheet_figure(SHEET)
    for f in (fig, plain):
        ax = f.axes[0]
        assert len([p for p in ax.patches if isinstance(p, PathPatch)]) == 3  # parcels
        assert len(ax.patches) == 4  # + raster frame
        assert len(ax.lines) == 3  # the line, the symbol, the fiducial
        shown = sorted(t.get_text() for t in ax.texts if t.get_visible())
        assert shown.count("101") == 1  # the parcel's number and its text record: drawn once
        assert {"102", "PF01/0385/H501", "N"} <= set(shown)
        boxes = [t.get_window_extent() for t in ax.texts if t.get_visible() and t.get_text() != "N"]
        assert not any(a.overlaps(b) for k, a in enumerate(boxes) for b in boxes[k + 1 :])
        labels = [t.get_text() for t in ax.get_legend().get_texts()]
        assert labels == ["parcels", "lines", "symbols", "fiducials", "raster frames"]
    assert "UTM zone 33, ETRF2000 (RDN2008)" in fig.axes[0].get_title()
    x0, x1 = fig.axes[0].get_xlim()
    assert 250_000 < x0 < x1 < 350_000  # UTM east, not Cassini-Soldner


@pytest.mark.parametrize("island_turns", ["clockwise", "anticlockwise"])
def test_islands_are_left_empty_whichever_way_they_turn(tmp_path, island_turns):
    hole = [(40, 40), (60, 40), (60, 60), (40, 60), (40, 40)]
    if island_turns == "clockwise":
        hole = hole[::-1]
    outer = [(0, 0), (100, 0), (100, 100), (0, 100), (0, 0)]
    values = [f"{v}" for e, n in outer + hole for v in (e, n)]
    lines = ["BORDO", "P.1", "60", "0", "10", "10", "10", "10", "1", "10", "5", *values, "EOF"]
    (tmp_path / "p.cxf").write_text("\r\n".join(lines) + "\r\n")
    fig = sheet_figure(tmp_path / "p.cxf")
    fig.canvas.draw()
    pixels = np.asarray(fig.canvas.buffer_rgba())
    ax = fig.axes[0]

    def colour(e, n):
        x, y = ax.transData.transform((e, n))
        return tuple(pixels[pixels.shape[0] - int(round(y)), int(round(x)), :3])

    assert colour(53, 47) == (255, 255, 255)  # the hole: the background
    assert colour(73, 27) == (0xF3, 0xE6, 0xC4)  # the parcel's face


def test_pictures_from_the_command(tmp_path):
    for args, name in (
        (["grid", "coverage", str(DEMO_GRID), "--shifts"], "grid.png"),
        (["cxf", "preview", str(SHEET), "--grid", str(DEMO_GRIDS)], "sheet.png"),
    ):
        out = tmp_path / name
        r = subprocess.run(
            [sys.executable, "-m", "pyvortiga.cli", *args, "-o", str(out)],
            capture_output=True,
            text=True,
        )
        assert r.returncode == 0 and r.stdout.strip() == f"written {out}"
        assert png_size(out) == ((800, 700) if name == "grid.png" else (800, 800))
