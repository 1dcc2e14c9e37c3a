"""Fingerprint of the package's forward geodesy and of the ``vortiga`` command's outputs.

The x-first geodesy functions (every one, both Gauss-Boaga zones, UTM in a zone and by point)
on a seeded corpus with the limits of the angles and values that are not numbers; and the
command, run in this process, on point files of every form it reads (delimiters, header, quotes,
decimal commas, line ends, a byte-order mark), on the grid reports and on one cadastral point.
Each output's sha256 is recorded under a key naming what was run, so that a change of structure
or speed can be checked to leave every result identical to the last bit:

    python tools/surface_fingerprint.py -o before.json
    ... change the code, make build ...
    python tools/surface_fingerprint.py -o after.json --compare before.json
"""

import contextlib
import io
import pathlib
import sys
import tempfile

import numpy as np
from fingerprints import arguments, digest, digest_arrays, write_and_compare

import pyvortiga as pv
from pyvortiga.cli import main

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEMO_GRID = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"
SEED = 20261215
POINTS = 20_000


def geodesy(rng, grid):
    """Every forward function of the package on the same points."""
    east, north = rng.uniform(-60_000, 60_000, POINTS), rng.uniform(-60_000, 60_000, POINTS)
    lon, lat = rng.uniform(5, 20, POINTS), rng.uniform(35, 48, POINTS)
    height = rng.uniform(-100, 4_000, POINTS)
    lon[:6] = [np.nan, 1.0, 180.0, -180.0, 12.0, 0.0]
    lat[:6] = [45.0, np.nan, 90.0, -90.0, 0.0, 0.0]
    ge, gn = pv.gauss_boaga(lon, lat)
    out = {
        "cassini_to_roma40": digest_arrays(*pv.cassini_to_roma40(east, north)),
        "cassini_to_utm": digest_arrays(*pv.cassini_to_utm(east, north, grid)),
        "gauss_boaga_to_roma40": digest_arrays(*pv.gauss_boaga_to_roma40(ge, gn)),
        "utm": digest_arrays(*pv.utm(lon, lat)),
        "utm zone 32": digest_arrays(*pv.utm(lon, lat, 32)),
        "roma40_to_wgs84": digest_arrays(*pv.roma40_to_wgs84(lon, lat, height)),
        "wgs84_to_roma40": digest_arrays(*pv.wgs84_to_roma40(lon, lat, height)),
    }
    for zone in ("west", "east"):
        out[f"cassini_to_gauss_boaga {zone}"] = digest_arrays(
            *pv.cassini_to_gauss_boaga(east, north, zone)
        )
        out[f"gauss_boaga {zone}"] = digest_arrays(*pv.gauss_boaga(lon, lat, zone))
    return out


def point_files(rng):
    """Point files of every form the command reads, by name: (bytes, options)."""
    lon, lat = rng.uniform(6, 19, 500).tolist(), rng.uniform(35.5, 47.5, 500).tolist()
    pairs = list(zip(lon, lat))
    return {
        "blanks": ("".join(f"{x!r} {y!r}\n" for x, y in pairs).encode(), []),
        "ids, semicolons, header, CR LF": (
            (
                "id;lon;lat;note\r\n"
                + "".join(f"P{k};{x};{y};n\r\n" for k, (x, y) in enumerate(pairs))
            ).encode(),
            [],
        ),
        "tabs, CR only": ("".join(f"{x}\t{y}\tA\r" for x, y in pairs).encode(), []),
        "quotes, BOM": (
            b"\xef\xbb\xbf"
            + "".join(f'"p, {k}",{x},"{y}"\n' for k, (x, y) in enumerate(pairs)).encode(),
            [],
        ),
        "decimal comma": (
            "".join(f"{x:.9f};{y:.9f}\n".replace(".", ",") for x, y in pairs).encode(),
            ["--decimal-comma"],
        ),
        "latitude first, off the grid": (
            "".join(f"{y!r} {x!r}\n" for x, y in pairs + [(30.0, 10.0)]).encode(),
            ["--order", "latlon"],
        ),
    }


def command(argv, stdin=b""):
    """The command's standard output and exit status, run in this process."""
    out = io.TextIOWrapper(io.BytesIO(), encoding="utf-8")
    saved = sys.stdin
    sys.stdin = io.TextIOWrapper(io.BytesIO(stdin))
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            status = main([str(a) for a in argv])
            out.flush()
    finally:
        sys.stdin = saved
    return digest(out.buffer.getvalue() + bytes([status]))


def commands(rng):
    out = {}
    for name, (data, opts) in point_files(rng).items():
        for way in ("forward", "inverse"):
            extra = ["--inverse"] if way == "inverse" else []
            out[f"transform {name} {way}"] = command(
                ["transform", "--grid", DEMO_GRID, *opts, *extra], data
            )
    for report in (["info"], ["list"], ["dump", "--data"], ["validate"], ["coverage"]):
        out[f"grid {' '.join(report)}"] = command(["grid", *report, DEMO_GRID])
    out["point"] = command(["point", "4312.55", "-2541.3", "--grid", DEMO_GRID.parent])
    with tempfile.TemporaryDirectory() as tmp:
        for form in ("gsa", "gsb"):
            dst = pathlib.Path(tmp) / f"g.{form}"
            command(["grid", "convert", DEMO_GRID, dst, "--byte-order", "big"])
            out[f"grid convert {form}"] = digest(dst.read_bytes())
    return out


def run():
    rng = np.random.default_rng(SEED)
    with pv.Grid.open(DEMO_GRID) as grid:
        keys = geodesy(rng, grid)
    keys.update(commands(rng))
    return keys


def cli(argv=None):
    args = arguments(__doc__, argv)
    return write_and_compare(run(), args)


if __name__ == "__main__":
    sys.exit(cli())
