"""Points per second of the NTv2 forward and inverse transforms.

Transforms the same random points inside a grid through gri_forward and
gri_inverse on a NumPy array (seen in place through coords_from_array), with
the shift values in memory and read on demand from the file, and through
PROJ's hgridshift on the same grid, vectorised, in the same run.  Prints the
rates and their ratio to PROJ's.

    python benchmarks/ntv2_transform.py [grid.gsb ...] [--points N]
"""

import argparse
import os
import pathlib
import sys
import time

# NumPy's BLAS threads would spin on the two cores that both libraries share.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import pyproj  # noqa: E402

import _vortiga as v  # noqa: E402
import vortiga_ptr as p  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_GRIDS = [
    ROOT.parent / "shared" / "grids" / name
    for name in ("ntf_r93.gsb", "rdtrans2018.gsb", "SK83-98.GSB")
]
REPEATS = 5
ON_DEMAND_SHARE = 10  # on-demand runs use one tenth of the points: they are slow


def load(path, read_data):
    rc = p.new_intp()
    hdr = v.gri_load_file(str(path), False, read_data, None, rc)
    code = p.intp_value(rc)
    p.delete_intp(rc)
    if hdr is None:
        sys.exit("%s: load failed with code %d" % (path, code))
    return hdr


def top_records(hdr):
    r, out = v.gri_hdr_first_parent_get(hdr), []
    while r is not None:
        out.append(r)
        r = v.gri_rec_next_get(r)
    return out


def sample_points(hdr, n, seed=1):
    """Random points strictly inside the top-level records, in equal shares."""
    rng = np.random.default_rng(seed)
    recs = top_records(hdr)
    parts = []
    for k, rec in enumerate(recs):
        w, e = v.gri_rec_lon_min_get(rec), v.gri_rec_lon_max_get(rec)
        s, nn = v.gri_rec_lat_min_get(rec), v.gri_rec_lat_max_get(rec)
        m = n // len(recs) + (1 if k < n % len(recs) else 0)
        dx, dy = (e - w) * 1e-6, (nn - s) * 1e-6
        parts.append(
            np.column_stack([rng.uniform(w + dx, e - dx, m), rng.uniform(s + dy, nn - dy, m)])
        )
    return np.ascontiguousarray(np.vstack(parts))


def best_rate(fn, n):
    """Points per second of the best of REPEATS runs of fn()."""
    best = float("inf")
    for _ in range(REPEATS):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return n / best


def gri_rate(entry, hdr, pts):
    work = pts.copy()
    coords = p.coords_from_array(work)
    n = len(work)

    def once():
        work[:] = pts
        done = entry(hdr, 1.0, n, coords)
        assert done == n, "%d of %d points transformed" % (done, n)

    return best_rate(once, n)


def proj_rate(path, pts, direction):
    proj = pyproj.Transformer.from_pipeline("+proj=hgridshift +grids=%s" % path.resolve())
    lon, lat = np.ascontiguousarray(pts[:, 0]), np.ascontiguousarray(pts[:, 1])
    return best_rate(lambda: proj.transform(lon, lat, direction=direction), len(pts))


def bench(path, n):
    mem = load(path, True)
    lazy = load(path, False)
    try:
        pts = sample_points(mem, n)
        fwd = pts.copy()
        v.gri_forward(mem, 1.0, len(fwd), p.coords_from_array(fwd))
        few, few_fwd = pts[: n // ON_DEMAND_SHARE], fwd[: n // ON_DEMAND_SHARE]
        proj_f = proj_rate(path, pts, "FORWARD")
        proj_i = proj_rate(path, fwd, "INVERSE")
        rows = [
            ("forward, in memory", gri_rate(v.gri_forward, mem, pts), proj_f),
            ("inverse, in memory", gri_rate(v.gri_inverse, mem, fwd), proj_i),
            ("forward, on demand", gri_rate(v.gri_forward, lazy, few), proj_f),
            ("inverse, on demand", gri_rate(v.gri_inverse, lazy, few_fwd), proj_i),
        ]
    finally:
        v.gri_delete(mem)
        v.gri_delete(lazy)
    print("%s (%d points; on demand %d)" % (path.name, n, n // ON_DEMAND_SHARE))
    print("  %-20s %14s %14s %8s" % ("", "points/s", "PROJ points/s", "ratio"))
    for name, rate, ref in rows:
        print("  %-20s %14.0f %14.0f %8.2f" % (name, rate, ref, rate / ref))
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("grids", nargs="*", type=pathlib.Path)
    ap.add_argument("--points", type=int, default=200_000)
    args = ap.parse_args()
    grids = args.grids or [g for g in DEFAULT_GRIDS if g.exists()]
    if not grids:
        sys.exit("no grid files: pass some on the command line")
    print(
        "PROJ %s through pyproj %s, hgridshift vectorised; best of %d runs"
        % (pyproj.proj_version_str, pyproj.__version__, REPEATS)
    )
    for path in grids:
        bench(path, args.points)


if __name__ == "__main__":
    main()
