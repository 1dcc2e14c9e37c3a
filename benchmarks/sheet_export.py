"""Coordinate pairs per second of export_sheets writing a folder of sheets into one GeoPackage,
beside the bare flat batch (vortiga_calcolaCXF, file in and out) converting the same sheets in
the same run.  The sheets hold what real ones do: parcels tiling the ground (their boundary
vertices shared with their neighbours, some with an island), lines along boundaries, texts,
symbols and fiducials.  Each figure is the median of several runs, the two alternated so that
both see the same load of the machine."""

import os
import pathlib
import random
import statistics
import sys
import tempfile
import time

import _vortiga as v

ROOT = pathlib.Path(__file__).resolve().parent.parent
GRIDS = ROOT / "data" / "grids"
SHEETS = 16
GRID_SIDE = 20  # parcels per side of a sheet: 400 parcels
EDGE_POINTS = 5  # vertices inside each side of a parcel, shared with its neighbour
PARCEL_SIDE = 50.0  # metres
ISLAND_EVERY = 10  # one parcel in ten has an island of 5 vertices
LINES, LINE_SIDES = 300, 2  # lines along parcel boundaries, two sides long
TEXTS, SYMBOLS, FIDUCIALS = 200, 100, 20
REPEATS = 5
TARGET = 0.3


def pair(e, n):
    return [f"{e:.3f}", f"{n:.3f}"]


def make_sheet(path, seed, grid_side=GRID_SIDE):
    """A sheet as real ones are: a kilometre of parcels tiling the ground, each boundary vertex
    shared by the parcels it separates, some islands, lines along boundaries, texts, symbols
    and fiducials; somewhere within 20 km of the origin, east first; grid_side parcels a side.
    Returns its pairs."""
    rnd = random.Random(seed)
    ce, cn = rnd.uniform(-20000, 20000), rnd.uniform(-20000, 20000)
    corner = {
        (i, j): (
            ce + i * PARCEL_SIDE + rnd.uniform(-5, 5),
            cn + j * PARCEL_SIDE + rnd.uniform(-5, 5),
        )
        for i in range(grid_side + 1)
        for j in range(grid_side + 1)
    }

    def side(a, b):
        """The vertices from corner a to corner b, without b (the same points both ways)."""
        (ea, na), (eb, nb) = corner[a], corner[b]
        t = [k / (EDGE_POINTS + 1) for k in range(EDGE_POINTS + 1)]
        return [(round(ea + (eb - ea) * x, 3), round(na + (nb - na) * x, 3)) for x in t]

    out, pairs = ["MAPPA", path.stem, "2000"], 0
    for k, (i, j) in enumerate((i, j) for i in range(grid_side) for j in range(grid_side)):
        ring = (
            side((i, j), (i + 1, j))
            + side((i + 1, j), (i + 1, j + 1))
            + side((i + 1, j + 1), (i, j + 1))
            + side((i, j + 1), (i, j))
        )
        ring.append(ring[0])
        e0, n0 = corner[(i, j)]
        e0, n0 = e0 + PARCEL_SIDE / 2, n0 + PARCEL_SIDE / 2
        island = [(e0 - 2, n0 - 2), (e0 - 2, n0 + 2), (e0 + 2, n0 + 2), (e0 + 2, n0 - 2)]
        islands = [island + island[:1]] if k % ISLAND_EVERY == 0 else []
        verts = ring + [p for isl in islands for p in isl]
        out += ["BORDO", f"{path.stem}.{k + 1}", "25", "0", *pair(e0, n0), *pair(e0 + 1, n0)]
        out += [str(len(islands)), str(len(verts))] + [str(len(x)) for x in islands]
        out += [x for p in verts for x in pair(*p)]
        pairs += 2 + len(verts)
    for _ in range(LINES):
        i, j = rnd.randrange(grid_side - LINE_SIDES), rnd.randrange(grid_side + 1)
        verts = [p for k in range(LINE_SIDES) for p in side((i + k, j), (i + k + 1, j))]
        verts.append(corner[(i + LINE_SIDES, j)])
        out += ["LINEA", "2", str(len(verts))] + [x for p in verts for x in pair(*p)]
        pairs += len(verts)
    span = grid_side * PARCEL_SIDE
    for k in range(TEXTS):
        out += ["TESTO", f"Via {k}", "18", "0.5", *pair(ce + rnd.uniform(0, span), cn + 5 * k)]
    for _ in range(SYMBOLS):
        out += ["SIMBOLO", "7", "0", *pair(ce + rnd.uniform(0, span), cn + rnd.uniform(0, span))]
    for k in range(FIDUCIALS):
        e0, n0 = ce + rnd.uniform(0, span), cn + rnd.uniform(0, span)
        out += ["FIDUCIALE", f"PF{k:02d}", "15", *pair(e0, n0), *pair(e0 + 5, n0 + 5)]
    pairs += TEXTS + SYMBOLS + 2 * FIDUCIALS
    out.append("EOF")
    path.write_bytes("".join(x + "\r\n" for x in out).encode())
    return pairs


def run_batch(sheets, folder):
    """The flat batch on each sheet (its pairs north first, as it reads them), its echo sent
    to /dev/null."""
    for old in folder.iterdir():  # a log left from before makes the batch say so
        old.unlink()
    sys.stdout.flush()
    saved = os.dup(1)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    try:
        for s in sheets:
            out, log = folder / (s.stem + ".ctf"), folder / (s.stem + ".log")
            assert v.vortiga_calcolaCXF(v.new_vortiga(), str(s), str(out), str(log), str(GRIDS), 4)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        os.close(devnull)


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def main():
    from pyvortiga.gis import export_sheets
    from pyvortiga.sheet import swap_pairs

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        (tmp / "en").mkdir()
        (tmp / "ne").mkdir()
        (tmp / "out").mkdir()
        sheets, flat, pairs = [], [], 0
        for k in range(SHEETS):
            s = tmp / "en" / f"H501_{k + 1:04d}00.cxf"
            pairs += make_sheet(s, k)
            sheets.append(s)
            f = tmp / "ne" / s.name
            f.write_bytes(swap_pairs(s.read_bytes()))
            flat.append(f)
        size_mb = sum(s.stat().st_size for s in sheets) / 1e6
        dst = tmp / "all.gpkg"
        times = {"export": [], "batch": []}
        for _ in range(REPEATS):
            # each export into a new file: an existing GeoPackage is only replaced when asked
            dst.unlink(missing_ok=True)
            times["export"].append(timed(lambda: export_sheets(sheets, dst, GRIDS)))
            times["batch"].append(timed(lambda: run_batch(flat, tmp / "out")))
        dst.unlink()
        result = export_sheets(sheets, dst, GRIDS)
    t_export, t_batch = statistics.median(times["export"]), statistics.median(times["batch"])
    export_rate, batch_rate = pairs / t_export, pairs / t_batch
    print(
        f"sheet export: {SHEETS} sheets, {pairs} pairs ({size_mb:.1f} MB), one GeoPackage, "
        f"median of {REPEATS} runs, {os.cpu_count()} processors"
    )
    print(f"  features written           {sum(result.layers.values()):12,d}")
    print(f"  export_sheets              {export_rate:12,.0f} pairs/s")
    print(f"  flat batch, same sheets    {batch_rate:12,.0f} pairs/s")
    ratio = export_rate / batch_rate
    print(f"  ratio export / batch       {ratio:12.2f}   (target >= {TARGET})")
    if ratio < TARGET:
        print("  below target")
    return 0


if __name__ == "__main__":
    sys.exit(main())
