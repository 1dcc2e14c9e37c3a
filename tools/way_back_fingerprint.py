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

import argparse
import hashlib
import json
import pathlib
import sys

import numpy as np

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


def digest(*arrays):
    h = hashlib.sha256()
    for a in arrays:
        h.update(np.ascontiguousarray(np.asarray(a, dtype=np.float64)).tobytes())
    return h.hexdigest()


def run(out):
    rng = np.random.default_rng(SEED)
    east, north = plane_corpus(rng)
    snap_lon, snap_lat = whole_seconds(rng)
    with np.errstate(invalid="ignore"):
        r40 = pv.cassini_to_roma40(east, north)
        gb = {z: pv.cassini_to_gauss_boaga(east, north, z) for z in ("west", "east")}
    r40 = (np.concatenate([r40[0], snap_lon]), np.concatenate([r40[1], snap_lat]))
    out["roma40"] = digest(*pv.roma40_to_cassini(*r40))
    for z, (x, y) in gb.items():
        out[f"gauss_boaga {z}"] = digest(*pv.gauss_boaga_to_cassini(x, y, z))
    for in_memory in (True, False):
        grid = pv.Grid.open(DEMO_GRID, in_memory=in_memory)
        where = "memory" if in_memory else "demand"
        lon, lat, _ = grid.forward(*r40)
        for threads in (1, 2):
            pv.set_threads(threads)
            tag = f"{where} {threads}t"
            out[f"etrf2000 {tag}"] = digest(*pv.etrf2000_to_cassini(lon, lat, grid))
            for zone in (32, 33, 34):
                e, n, _ = pv.utm(lon, lat, zone=zone)
                out[f"utm{zone} {tag}"] = digest(*pv.utm_to_cassini(e, n, grid, zone=zone))
            e, n, _ = pv.cassini_to_utm(east[:30_000], north[:30_000], grid)
            out[f"utm told {tag}"] = digest(*pv.utm_to_cassini(e, n, grid))
        grid.close()
    pv.set_threads(None)
    for to in ("utm32", "utm33", "utm34", "etrf2000", "roma40", "gb-west", "gb-east"):
        text = pv.proj_pipeline("/grids/R40_F00.gsb", to)
        out[f"pipeline {to}"] = hashlib.sha256(text.encode()).hexdigest()
    for wkt in (False, True):
        out[f"crs wkt={wkt}"] = hashlib.sha256(pv.cadastral_crs(wkt=wkt).encode()).hexdigest()


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--compare")
    args = ap.parse_args(argv)
    out = {}
    run(out)
    pathlib.Path(args.output).write_text(json.dumps(out, indent=1, sort_keys=True) + "\n")
    print(f"{len(out)} keys written to {args.output}")
    if not args.compare:
        return 0
    before = json.loads(pathlib.Path(args.compare).read_text())
    keys = sorted(set(before) | set(out))
    differ = [k for k in keys if before.get(k) != out.get(k)]
    for k in differ:
        print("differs:", k)
    print(f"{len(differ)} of {len(keys)} keys differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
