"""``vortiga cxf survey``: surveyed points laid onto the cadastral plane of the sheets."""

from __future__ import annotations

import argparse
import warnings
from pathlib import Path
from typing import Any

import numpy as np

from .._files import atomic_output, check_outputs, gdal_name, wait_aside
from .._typing import FloatArray
from ..exceptions import ColumnError, CommandError, PointFileError
from .options import (
    FAILED,
    OK,
    add_columns,
    add_from,
    add_geopackage_choice,
    add_grid,
    add_output,
    atomic_file,
    back_to_cassini,
    geopackage_output,
    grid_path,
    input_file,
    missing_grid,
    points_as_asked,
    read_point_file,
    say,
    tell_unreadable,
)
from .pointfile import PointText

GPKG = ".gpkg"
# The layer written, and the column telling whether each point was taken back.
LAYER = "survey_points"
FOUND = "found"


def register(cxf: argparse._SubParsersAction[argparse.ArgumentParser]) -> None:
    c = cxf.add_parser(
        "survey",
        help="surveyed points onto the cadastral plane",
        description="Lay surveyed points (UTM, ETRF2000, Roma 40 or Gauss-Boaga) onto the "
        "cadastral Cassini-Soldner plane of the sheets, by the inverse of the conversion's "
        "chain: a CSV or text file gets its two coordinate columns replaced by east and north "
        "(every other column, id included, kept); a GeoPackage gets a point layer in the "
        "cadastral plane with the points' columns and 'found', to overlay a sheet exported "
        "with --crs cadastral. Points that cannot be taken back (outside the grid) are nan, or "
        "an empty geometry, and the exit status is 1.",
    )
    c.add_argument("points", metavar="POINTS", help="CSV or text file, or GeoPackage (.gpkg)")
    add_from(c, "the system of the points", default=None)
    add_grid(
        c,
        required=False,
        purpose="from utm32-34 and etrf2000, the Roma 40 to ETRF2000 (RDN2008) grid",
    )
    add_output(c, "file to write: .csv or .txt (from a point file), or .gpkg", required=True)
    add_columns(c)
    c.add_argument("--layer", metavar="NAME", help="the GeoPackage layer read (default: first)")
    add_geopackage_choice(c, LAYER)
    c.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    if args.source is None:
        raise CommandError("give --from SYSTEM, the system of the surveyed points")
    fault = missing_grid(args)
    if fault is not None:
        raise CommandError(fault)
    src, out = input_file(Path(args.points)), Path(args.output)
    grid = None if args.grid is None else grid_path(args)
    check_outputs([out], [src] + ([] if grid is None else [grid]))
    if out.suffix.lower() == GPKG:
        start = geopackage_output(out, args)
    elif args.append or args.overwrite:
        raise CommandError(f"{out}: --append and --overwrite are for GeoPackage outputs")
    if src.suffix.lower() == GPKG:
        x, y, columns = _read_layer(src, args.layer)
        text = None
    else:
        text = _read_text(src, args)
        x, y = text.x, text.y
        columns = text.text_columns()
    east, north, ok = back_to_cassini(args.source, x, y, grid)
    east, north = np.atleast_1d(east), np.atleast_1d(north)
    ok = np.atleast_1d(np.asarray(ok, dtype=bool))
    if out.suffix.lower() == GPKG:
        _write_layer(out, east, north, ok, columns, start=start, append=args.append)
    elif text is None:
        raise CommandError(f"{out}: a GeoPackage's points are written to a GeoPackage (.gpkg)")
    else:
        with atomic_file(out) as f:
            f.write(text.render(east, north))
    print(f"{out} ({int(ok.sum())} of {ok.size} points in the cadastral plane)")
    if not ok.all():
        say(f"{src}: {int((~ok).sum())} points could not be taken back (outside the grid)")
        return FAILED
    return OK


def _read_text(src: Path, args: argparse.Namespace) -> PointText:
    try:
        return points_as_asked(read_point_file(src), args)
    except PointFileError as e:
        tell_unreadable(src, e)
        raise CommandError(f"{src}: nothing written") from None
    except ColumnError as e:
        raise CommandError(f"{src}: {e}") from None


def _read_layer(src: Path, layer: str | None) -> tuple[FloatArray, FloatArray, dict[str, Any]]:
    from ..gis import point_xy, require

    require("gis", "shapely", "pyogrio")
    import pyogrio.raw
    import shapely

    with gdal_name(src) as name, warnings.catch_warnings():
        # a name reached through a descriptor has no extension for GDAL to check
        warnings.filterwarnings("ignore", "File .* non conformant file extension")
        meta, _, wkb, values = pyogrio.raw.read(name, layer=layer)
    geoms = shapely.from_wkb(wkb)
    kinds = shapely.get_type_id(geoms)
    if not np.all((kinds == 0) | (kinds == -1)):  # points, or none
        raise CommandError(f"{src}: the layer holds geometries other than points")
    columns = dict(zip(meta["fields"].tolist(), values))
    x, y = point_xy(geoms)  # NaN where a point is empty or missing
    return x, y, columns


def _write_layer(
    out: Path,
    east: FloatArray,
    north: FloatArray,
    ok: np.ndarray,
    columns: dict[str, Any],
    *,
    start: bool,
    append: bool,
) -> None:
    from ..gis import GEOPACKAGE_VERSION, require
    from ..pipeline import cadastral_crs

    require("gis", "shapely", "pyogrio")
    import pyogrio.raw
    import shapely

    geoms = np.full(east.size, shapely.Point(), dtype=object)
    geoms[ok] = shapely.points(np.column_stack([east[ok], north[ok]]))
    fields = [*columns, FOUND]
    values = [*columns.values(), ok]
    wkb = np.array(shapely.to_wkb(geoms), dtype=object)
    with atomic_output(out, start_from_existing=start) as tmp:
        existing = tmp.exists()

        def work() -> None:
            with gdal_name(tmp) as target:
                present = existing and LAYER in pyogrio.list_layers(target)[:, 0]
                pyogrio.raw.write(
                    target,
                    wkb,
                    values,
                    fields,
                    layer=LAYER,
                    driver="GPKG",
                    geometry_type="Point",
                    crs=cadastral_crs(wkt=True),
                    append=append and present,
                    dataset_options={"VERSION": GEOPACKAGE_VERSION},
                    layer_options=None if append else {"OVERWRITE": "YES"},
                )

        wait_aside(work)
