"""Fingerprint of the way back's results on a fixed, seeded corpus.

The package's way back (utm_to_cassini, etrf2000_to_cassini, roma40_to_cassini,
gauss_boaga_to_cassini) and its PROJ pipeline texts, run on the same inputs each time: points of
a sheet and beyond it, the origin's meridian and parallel, points on whole seconds of arc, off
the grid and not numbers; grid in memory and on demand, one thread and two. Each output's sha256
is recorded under a key naming what was run, so that a change of structure or speed can be
checked to leave every result identical to the last bit:

    python tools/way_back_fingerprint.py -o before.json
    ... change the code, make build ...
    python tools/way_back_fingerprint.py -o after.json --compare before.json
"""

import pathlib
import sys

import numpy as np
from fingerprints import arguments, digest, digest_arrays, write_and_compare

import pyvortiga as pv

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEMO_GRID = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"
SEED = 20261215


def plane_corpus(rng):
    """East, north: a sheet, twice its size, the special lines, and a few odd values."""
    east = [rng.uniform(-60_000, 60_000, 30_000), rng.uniform(-150_000, 150_000, 5_000)]
    north = [rng.uniform(-50_000, 50_000, 30_000), rng.uniform(-150_000, 150_000, 5_000)]
    line = np.concatenate([[0.0, 1e-12, 1e-3], np.linspace(-60_000, 60_000, 241)])
    east += [np.zeros_like(line), line]
    north += [line, np.zeros_like(line)]
    east.append(np.array([np.nan, 0.0, np.inf]))
    north.append(np.array([0.0, np.nan, 0.0]))
    return np.concatenate(east), np.concatenate(north)


def whole_seconds(rng):
    """Roma 40 points on and about whole seconds of arc, where the chain's angles snap."""
    lon = np.round(rng.uniform(11.8, 13.1, 2_000) * 3600) / 3600
    lat = np.round(rng.uniform(41.5, 42.4, 2_000) * 3600) / 3600
    wobble = rng.choice([0.0, 1e-10, -1e-10, 5e-11], size=(2, 2_000))
    return lon + wobble[0], lat + wobble[1]


def run(out):
    rng = np.random.default_rng(SEED)
    east, north = plane_corpus(rng)
    snap_lon, snap_lat = whole_seconds(rng)
    with np.errstate(invalid="ignore"):
        r40 = pv.cassini_to_roma40(east, north)
        gb = {z: pv.cassini_to_gauss_boaga(east, north, z) for z in ("west", "east")}
    r40 = (np.concatenate([r40[0], snap_lon]), np.concatenate([r40[1], snap_lat]))
    out["roma40"] = digest_arrays(*pv.roma40_to_cassini(*r40))
    for z, (x, y) in gb.items():
        out[f"gauss_boaga {z}"] = digest_arrays(*pv.gauss_boaga_to_cassini(x, y, z))
    for in_memory in (True, False):
        grid = pv.Grid.open(DEMO_GRID, in_memory=in_memory)
        where = "memory" if in_memory else "demand"
        lon, lat, _ = grid.forward(*r40)
        for threads in (1, 2):
            pv.set_threads(threads)
            tag = f"{where} {threads}t"
            out[f"etrf2000 {tag}"] = digest_arrays(*pv.etrf2000_to_cassini(lon, lat, grid))
            for zone in (32, 33, 34):
                e, n, _ = pv.utm(lon, lat, zone=zone)
                out[f"utm{zone} {tag}"] = digest_arrays(*pv.utm_to_cassini(e, n, grid, zone=zone))
            e, n, _ = pv.cassini_to_utm(east[:30_000], north[:30_000], grid)
            out[f"utm told {tag}"] = digest_arrays(*pv.utm_to_cassini(e, n, grid))
        grid.close()
    pv.set_threads(None)
    for to in ("utm32", "utm33", "utm34", "etrf2000", "roma40", "gb-west", "gb-east"):
        text = pv.proj_pipeline("/grids/R40_F00.gsb", to)
        out[f"pipeline {to}"] = digest(text.encode())
    for wkt in (False, True):
        out[f"crs wkt={wkt}"] = digest(pv.cadastral_crs(wkt=wkt).encode())


def main(argv=None):
    args = arguments(__doc__, argv)
    out = {}
    run(out)
    return write_and_compare(out, args)


if __name__ == "__main__":
    sys.exit(main())
