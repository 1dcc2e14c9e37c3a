"""Pictures of grids and sheets as Matplotlib figures (the ``plot`` extra: matplotlib)."""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any

import numpy as np

from ._typing import FloatArray, PathLike
from .gis import point_key, require, sheet_coordinates
from .grid import Grid
from .sheet import Fiducial, Line, Parcel, RasterRef, Sheet, Symbol, Text, read_sheet

if TYPE_CHECKING:
    from matplotlib.figure import Figure

__all__ = ["grid_figure", "sheet_figure"]

# A sub-grid is named in the picture when it covers at least this share of the whole.
NAMED_SHARE = 0.01
# Nodes per side of the mesh on which the shift magnitude is drawn.
SHIFT_MESH = 240
GON_TO_DEG = 0.9


def grid_figure(
    grid: Grid, *, shifts: bool = False, size: tuple[float, float] = (8, 7), dpi: int = 100
) -> Figure:
    """The sub-grids of an NTv2 grid as rectangles on a longitude/latitude frame.

    Parameters
    ----------
    grid : Grid
        An open grid.
    shifts : bool, default False
        Colour the frame by the magnitude of the grid's shift, arc-seconds.
    size : tuple of float, default (8, 7)
        Figure size, inches.
    dpi : int, default 100
        Dots per inch of the saved picture.

    Returns
    -------
    matplotlib.figure.Figure
        Deeper levels shaded darker; the larger sub-grids carry their names.
    """
    require("plot", "matplotlib")
    from matplotlib.figure import Figure
    from matplotlib.patches import Rectangle

    fig = Figure(figsize=size, dpi=dpi)
    ax = fig.add_subplot()
    w, s, e, n = grid.bounds
    subs = grid.subgrids
    if shifts:
        lon, lat = np.meshgrid(np.linspace(w, e, SHIFT_MESH), np.linspace(s, n, SHIFT_MESH))
        new_lon, new_lat, ok = grid.forward(lon, lat)
        dx = (np.asarray(new_lon) - lon) * np.cos(np.radians(lat))
        mag = np.hypot(dx, np.asarray(new_lat) - lat) * 3600
        mag = np.where(np.asarray(ok), mag, np.nan)
        mesh = ax.pcolormesh(lon, lat, mag, cmap="viridis", shading="auto")
        fig.colorbar(mesh, ax=ax, label="shift magnitude (arc-seconds)")
    levels = max((sg.level for sg in subs), default=0) + 1
    cmap = _colormap("Oranges")
    total = max((e - w) * (n - s), 1e-12)
    for sg in sorted(subs, key=lambda x: x.level):
        sw, ss, se, sn = sg.bounds
        shade = cmap(0.25 + 0.6 * sg.level / max(levels - 1, 1))
        ax.add_patch(
            Rectangle(
                (sw, ss),
                se - sw,
                sn - ss,
                facecolor=shade,
                alpha=0.15 if shifts else 0.6,
                edgecolor="black",
                linewidth=0.8,
            )
        )
        if (se - sw) * (sn - ss) >= NAMED_SHARE * total:  # named in its north-west corner
            ax.text(
                sw + (se - sw) * 0.02,
                sn - (sn - ss) * 0.02,
                sg.name,
                ha="left",
                va="top",
                fontsize=8,
                clip_on=True,
            )
    pad_x, pad_y = (e - w) * 0.03, (n - s) * 0.03
    ax.set_xlim(w - pad_x, e + pad_x)
    ax.set_ylim(s - pad_y, n + pad_y)
    ax.set_aspect(1 / max(math.cos(math.radians((s + n) / 2)), 0.01))
    ax.set_xlabel("longitude (degrees east)")
    ax.set_ylabel("latitude (degrees north)")
    ax.set_title(f"{_name(grid.path)}: {len(subs)} sub-grids, {levels} level(s)")
    ax.grid(True, linewidth=0.3)
    return fig


def sheet_figure(
    sheet: PathLike | Sheet,
    grid: Grid | None = None,
    *,
    size: tuple[float, float] = (8, 8),
    dpi: int = 100,
) -> Figure:
    """A CXF sheet drawn as it will look on the map.

    Parameters
    ----------
    sheet : str, os.PathLike or Sheet
        An input sheet (Cassini-Soldner).
    grid : Grid, optional
        Draw in UTM through the conversion's chain; without one, in the sheet's own plane
        coordinates.
    size : tuple of float, default (8, 8)
        Figure size, inches.
    dpi : int, default 100
        Dots per inch of the saved picture.

    Returns
    -------
    matplotlib.figure.Figure
        Parcels (islands as holes) with their codes, lines, texts (angles taken as gon),
        symbols, fiducials and raster frames.
    """
    require("plot", "matplotlib")
    from matplotlib.figure import Figure
    from matplotlib.patches import PathPatch, Polygon
    from matplotlib.path import Path as MplPath

    sh = sheet if isinstance(sheet, Sheet) else read_sheet(sheet)
    if grid is not None:
        co = sheet_coordinates(sh, grid)

        def xy(a: FloatArray) -> FloatArray:
            k = np.array([co.index[point_key(x, y)] for x, y in a.reshape(-1, 2)])
            return np.column_stack([co.east[k], co.north[k]])

        frame = f"UTM zone {co.zone} (WGS84 through the grid)"
    else:

        def xy(a: FloatArray) -> FloatArray:
            return a.reshape(-1, 2)

        frame = "Cassini-Soldner from the cadastral origin"

    fig = Figure(figsize=size, dpi=dpi)
    ax = fig.add_subplot()
    for r in sh.records:
        if isinstance(r, Parcel) and len(r.outer) >= 3:
            rings = [xy(r.outer)] + [xy(i) for i in r.islands if len(i) >= 3]
            verts = np.vstack(rings)
            codes = np.concatenate(
                [[MplPath.MOVETO] + [MplPath.LINETO] * (len(g) - 1) for g in rings]
            )
            ax.add_patch(
                PathPatch(
                    MplPath(verts, codes), facecolor="#f3e6c4", edgecolor="#7a4b12", linewidth=1.2
                )
            )
            if r.label.size:
                lx, ly = xy(r.label)[0]
                ax.text(
                    lx,
                    ly,
                    r.code.rsplit(".", 1)[-1],
                    ha="center",
                    va="center",
                    fontsize=9,
                    color="#7a4b12",
                )
        elif isinstance(r, Line) and len(r.vertices) >= 2:
            v = xy(r.vertices)
            ax.plot(v[:, 0], v[:, 1], color="#1f4e8c", linewidth=1.0)
        elif isinstance(r, Text) and r.position.size:
            x, y = xy(r.position)[0]
            ax.text(
                x,
                y,
                r.text,
                rotation=r.angle * GON_TO_DEG,
                fontsize=7 + r.height,
                ha="left",
                va="bottom",
                color="#333333",
                rotation_mode="anchor",
            )
        elif isinstance(r, Symbol) and r.position.size:
            x, y = xy(r.position)[0]
            ax.plot([x], [y], marker="x", color="#2a7f2a", markersize=7, linestyle="none")
        elif isinstance(r, Fiducial) and r.position.size:
            x, y = xy(r.position)[0]
            ax.plot([x], [y], marker="^", color="#c0161b", markersize=9, linestyle="none")
            ax.annotate(
                r.code,
                (x, y),
                xytext=(5, 5),
                textcoords="offset points",
                fontsize=7,
                color="#c0161b",
            )
        elif isinstance(r, RasterRef) and len(r.corners) >= 3:
            ax.add_patch(
                Polygon(
                    xy(r.corners),
                    closed=True,
                    fill=False,
                    linestyle="--",
                    edgecolor="#888888",
                    linewidth=0.8,
                )
            )
    ax.set_aspect("equal")
    ax.autoscale_view()
    ax.set_xlabel("east (m)")
    ax.set_ylabel("north (m)")
    ax.set_title(f"{sh.name}: {frame}", fontsize=10)
    ax.ticklabel_format(useOffset=False, style="plain")
    ax.grid(True, linewidth=0.3)
    return fig


def _colormap(name: str) -> Any:
    from matplotlib import colormaps

    return colormaps[name]


def _name(path: str) -> str:
    import os

    return os.path.basename(path)
