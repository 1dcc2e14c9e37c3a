"""Pictures of grids and sheets as Matplotlib figures (the ``plot`` extra: matplotlib)."""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any

import numpy as np

from ._typing import FloatArray, PathLike
from .gis import FRAME, place_sheets, require
from .grid import Grid
from .sheet import Parcel, Sheet, parcel_number, read_sheet, real_value

if TYPE_CHECKING:
    from matplotlib.figure import Figure

__all__ = ["grid_figure", "sheet_figure"]

# A sub-grid is named in the picture when it covers at least this share of the whole.
NAMED_SHARE = 0.01
# Nodes per side of the mesh on which the shift magnitude is drawn.
SHIFT_MESH = 240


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


# Colours and marks of the record kinds in the sheet picture.
PARCEL_FACE, PARCEL_EDGE = "#f3e6c4", "#7a4b12"
LINE_COLOUR, TEXT_COLOUR = "#1f4e8c", "#333333"
SYMBOL_COLOUR, FIDUCIAL_COLOUR, FRAME_COLOUR = "#2a7f2a", "#c0161b", "#888888"
# A text record repeating a parcel's number within this many metres of the parcel's label
# point is the same label: drawn once.
SAME_LABEL_M = 5.0
# The scale bar is about this share of the picture's width, rounded to 1, 2 or 5 times a
# power of ten.
SCALE_BAR_SHARE = 0.2


def _ring_area(ring: FloatArray) -> float:
    """Twice the signed area of a ring (positive when anticlockwise)."""
    x, y = ring[:, 0], ring[:, 1]
    return float(np.dot(x, np.roll(y, -1))) - float(np.dot(y, np.roll(x, -1)))


def _oriented(ring: FloatArray, anticlockwise: bool) -> FloatArray:
    """The ring turning the way asked, so that the non-zero fill rule leaves holes empty
    whatever way the sheet wrote them."""
    return ring if (_ring_area(ring) > 0) == anticlockwise else ring[::-1]


def _nice_length(span: float) -> float:
    """A round length (1, 2 or 5 times a power of ten) near a share of span."""
    target = max(span * SCALE_BAR_SHARE, 1e-9)
    power = 10.0 ** math.floor(math.log10(target))
    return float(max((m * power for m in (1, 2, 5) if m * power <= target), default=power))


def sheet_figure(
    sheet: PathLike | Sheet,
    grid: Grid | None = None,
    *,
    axis_order: str = "en",
    size: tuple[float, float] = (8, 8),
    dpi: int = 100,
) -> Figure:
    """A CXF sheet drawn as it will look on the map.

    Parameters
    ----------
    sheet : str, os.PathLike or Sheet
        An input sheet (Cassini-Soldner).
    grid : Grid, optional
        Draw in UTM, ETRF2000 (RDN2008), through the conversion's chain; without one, in the
        sheet's own plane coordinates.
    axis_order : {"en", "ne"}, default "en"
        How a sheet given by its file is read (see :func:`pyvortiga.sheet.read_sheet`).
    size : tuple of float, default (8, 8)
        Figure size, inches.
    dpi : int, default 100
        Dots per inch of the saved picture.

    Returns
    -------
    matplotlib.figure.Figure
        Parcels with their islands left empty and their numbers, lines, texts (at their
        angle, radians anticlockwise), symbols, fiducials and raster frames; a legend of the
        record kinds, a scale bar and a north arrow. A label that would cover one already
        drawn is left out (parcel numbers first, then texts, then fiducials' numbers).
    """
    require("plot", "matplotlib")
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch, PathPatch, Polygon
    from matplotlib.path import Path as MplPath
    from mpl_toolkits.axes_grid1.anchored_artists import (  # type: ignore[import-untyped]
        AnchoredSizeBar,
    )

    sh = sheet if isinstance(sheet, Sheet) else read_sheet(sheet, axis_order=axis_order)
    if grid is not None:
        (place,), _, _ = place_sheets([sh], grid)
        east, north = place.east, place.north
        frame = f"UTM zone {place.zone}, {FRAME} through the grid"
    else:
        east, north = sh.east, sh.north
        frame = "Cassini-Soldner from the cadastral origin"

    def xy(first: int, n: int) -> FloatArray:
        return np.column_stack([east[first : first + n], north[first : first + n]])

    def at(index: int) -> tuple[float, float] | None:
        if index < 0 or not (np.isfinite(east[index]) and np.isfinite(north[index])):
            return None
        return float(east[index]), float(north[index])

    fig = Figure(figsize=size, dpi=dpi)
    FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    labels: list[Any] = []  # in the order they may claim room

    parcels = sh.table("BORDO")
    for k in range(len(parcels)):
        parcel = sh.records[int(parcels.rows[k])]
        assert isinstance(parcel, Parcel)
        rings = [parcel.outer, *parcel.islands]
        rings = [r for r in rings if len(r) >= 3 and np.isfinite(r).all()]
        if not rings or rings[0] is not parcel.outer:
            continue
        first = int(parcels.spans["vertices"][0][k])
        placed = [xy(first, len(parcel.outer))]
        offset = len(parcel.outer)
        for isl in parcel.islands:
            if len(isl) >= 3 and np.isfinite(isl).all():
                placed.append(xy(first + offset, len(isl)))
            offset += len(isl)
        placed = [_oriented(r, j == 0) for j, r in enumerate(placed)]
        codes = np.concatenate(
            [
                [MplPath.MOVETO] + [MplPath.LINETO] * (len(r) - 2) + [MplPath.CLOSEPOLY]
                for r in placed
            ]
        )
        ax.add_patch(
            PathPatch(
                MplPath(np.vstack(placed), codes),
                facecolor=PARCEL_FACE,
                edgecolor=PARCEL_EDGE,
                linewidth=1.2,
            )
        )
    texts = sh.table("TESTO")
    text_at = [at(int(i)) for i in texts.points["position"]]
    text_words = [t.strip() for t in texts.texts["text"]]
    for k in range(len(parcels)):
        p = at(int(parcels.points["label"][k]))
        number = parcel_number(parcels.texts["code"][k].strip(), sh.name)
        if p is None:
            continue
        repeated = any(
            w == number and q is not None and math.dist(p, q) <= SAME_LABEL_M
            for w, q in zip(text_words, text_at)
        )
        if not repeated:
            labels.append(
                ax.text(*p, number, ha="center", va="center", fontsize=9, color=PARCEL_EDGE)
            )
    for word, p, angle in zip(text_words, text_at, texts.texts["angle"]):
        if p is not None:
            a = real_value(angle)
            labels.append(
                ax.text(
                    *p,
                    word,
                    rotation=math.degrees(a) % 360 if a is not None else 0.0,
                    fontsize=8,
                    ha="left",
                    va="bottom",
                    color=TEXT_COLOUR,
                    rotation_mode="anchor",
                )
            )
    lines = sh.table("LINEA")
    for first, n in zip(*lines.spans["vertices"]):
        v = xy(int(first), int(n))
        if n >= 2:
            ax.plot(v[:, 0], v[:, 1], color=LINE_COLOUR, linewidth=1.0)
    symbols = [at(int(i)) for i in sh.table("SIMBOLO").points["position"]]
    symbols = [p for p in symbols if p is not None]
    if symbols:
        ax.plot(*zip(*symbols), marker="x", color=SYMBOL_COLOUR, markersize=7, linestyle="none")
    fiducials = sh.table("FIDUCIALE")
    for index, number in zip(fiducials.points["position"], fiducials.texts["number"]):
        p = at(int(index))
        if p is not None:
            ax.plot(*p, marker="^", color=FIDUCIAL_COLOUR, markersize=9, linestyle="none")
            labels.append(
                ax.annotate(
                    number.strip(),
                    p,
                    xytext=(5, 5),
                    textcoords="offset points",
                    fontsize=7,
                    color=FIDUCIAL_COLOUR,
                )
            )
    for first, n in zip(*sh.table("RIFERIMENTO_RASTER").spans["corners"]):
        c = xy(int(first), int(n))
        if n >= 3 and np.isfinite(c).all():
            ax.add_patch(
                Polygon(
                    c,
                    closed=True,
                    fill=False,
                    linestyle="--",
                    edgecolor=FRAME_COLOUR,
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
    ax.legend(
        handles=[
            Patch(facecolor=PARCEL_FACE, edgecolor=PARCEL_EDGE, label="parcels"),
            Line2D([], [], color=LINE_COLOUR, label="lines"),
            Line2D([], [], marker="x", color=SYMBOL_COLOUR, linestyle="none", label="symbols"),
            Line2D([], [], marker="^", color=FIDUCIAL_COLOUR, linestyle="none", label="fiducials"),
            Patch(fill=False, edgecolor=FRAME_COLOUR, linestyle="--", label="raster frames"),
        ],
        loc="lower left",
        fontsize=7,
        framealpha=0.8,
    )
    x0, x1 = ax.get_xlim()
    length = _nice_length(x1 - x0)
    ax.add_artist(
        AnchoredSizeBar(
            ax.transData,
            length,
            f"{length:g} m",
            loc="lower right",
            pad=0.5,
            frameon=False,
            size_vertical=(x1 - x0) / 400,
        )
    )
    ax.annotate(
        "N",
        xy=(0.95, 0.97),
        xytext=(0.95, 0.86),
        xycoords="axes fraction",
        ha="center",
        va="center",
        fontsize=11,
        fontweight="bold",
        arrowprops={"arrowstyle": "-|>", "color": "black"},
    )
    _clear_overlaps(fig, labels)
    return fig


def _clear_overlaps(fig: Figure, labels: list[Any]) -> None:
    """Hide each label that would cover one kept before it, and each one outside the axes (a
    label point far from everything drawn: its glyphs would be rendered millions of pixels
    away, which FreeType refuses)."""
    renderer = fig.canvas.get_renderer()  # type: ignore[attr-defined]
    kept: list[Any] = []
    for label in labels:
        box = label.get_window_extent(renderer)
        inside = box.overlaps(label.axes.get_window_extent(renderer))
        if not inside or any(box.overlaps(other) for other in kept):
            label.set_visible(False)
        else:
            kept.append(box)


def _colormap(name: str) -> Any:
    from matplotlib import colormaps

    return colormaps[name]


def _name(path: str) -> str:
    import os

    return os.path.basename(path)
