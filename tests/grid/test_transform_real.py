"""Transforms through the published NTv2 files, checked against PROJ's hgridshift."""

import numpy as np
import pytest

import _vortiga as v
import vortiga_ptr as p
from support.grid_access import GridLoader

pyproj = pytest.importorskip("pyproj")
pytestmark = pytest.mark.real_grids

POINTS_PER_FILE = 100_000
ON_DEMAND_POINTS = 10_000
TOLERANCE = 1e-9  # degrees


def tree_records(hdr):
    """Every record reachable from the top-level chain, parents before children."""
    out, stack = [], []
    r = v.gri_hdr_first_parent_get(hdr)
    while r is not None:
        stack.append(r)
        r = v.gri_rec_next_get(r)
    while stack:
        r = stack.pop(0)
        out.append(r)
        c = v.gri_rec_sub_get(r)
        while c is not None:
            stack.append(c)
            c = v.gri_rec_next_get(c)
    return out


def bounds(rec):
    return (
        v.gri_rec_lon_min_get(rec),
        v.gri_rec_lon_max_get(rec),
        v.gri_rec_lat_min_get(rec),
        v.gri_rec_lat_max_get(rec),
    )


def sample_points(hdr, total, seed):
    """Random points strictly inside every record, in equal shares."""
    recs = tree_records(hdr)
    rng = np.random.default_rng(seed)
    share = max(total // len(recs), 1)
    parts = []
    for rec in recs:
        w, e, s, n = bounds(rec)
        # keep off the edges, where the two libraries' edge rules may differ
        dx, dy = (e - w) * 1e-6, (n - s) * 1e-6
        parts.append(
            np.column_stack(
                [rng.uniform(w + dx, e - dx, share), rng.uniform(s + dy, n - dy, share)]
            )
        )
    return np.ascontiguousarray(np.vstack(parts))


def run(entry, hdr, pts):
    a = pts.copy()
    n = entry(hdr, 1.0, len(a), p.coords_from_array(a))
    return n, a


@pytest.fixture(scope="module")
def real_grid(real_grid_file):
    with GridLoader() as load_grid:
        yield real_grid_file, load_grid(real_grid_file, keep_orig=0)


def test_forward_and_inverse_agree_with_proj(real_grid):
    path, hdr = real_grid
    pts = sample_points(hdr, POINTS_PER_FILE, seed=len(path.name))
    n, fwd = run(v.gri_forward, hdr, pts)
    assert n == len(pts)

    proj = pyproj.Transformer.from_pipeline("+proj=hgridshift +grids=%s" % path.resolve())
    lon, lat = proj.transform(pts[:, 0], pts[:, 1])
    assert np.all(np.isfinite(lon)) and np.all(np.isfinite(lat))
    assert np.max(np.abs(fwd[:, 0] - lon)) <= TOLERANCE
    assert np.max(np.abs(fwd[:, 1] - lat)) <= TOLERANCE

    n, back = run(v.gri_inverse, hdr, fwd)
    # points where the grid has no shift map onto themselves and are not counted
    assert n == np.count_nonzero(np.any(fwd != pts, axis=1))
    assert np.max(np.abs(back - pts)) <= TOLERANCE


def test_reading_on_demand_gives_the_same_results(real_grid, load_grid):
    path, hdr = real_grid
    pts = sample_points(hdr, ON_DEMAND_POINTS, seed=1)
    lazy = load_grid(path, read_data=False, keep_orig=0)
    for entry in (v.gri_forward, v.gri_inverse):
        n_mem, mem = run(entry, hdr, pts)
        n_file, from_file = run(entry, lazy, pts)
        assert n_mem == n_file
        np.testing.assert_array_equal(mem, from_file)
    # every point is counted forward; the inverse skips those without a shift
    assert run(v.gri_forward, lazy, pts)[0] == len(pts)
    assert run(v.gri_inverse, lazy, pts)[0] == np.count_nonzero(np.any(mem != pts, axis=1))


def test_inverse_does_not_count_a_point_of_zero_shift(grids_dir, load_grid):
    # A node of AT_GIS_GRID whose shifts are both zero: the forward image is
    # the point itself, and the inverse writes nothing back.
    hdr = load_grid(grids_dir / "AT_GIS_GRID.gsb", keep_orig=0)
    pt = np.array([[11.875, 48.1]])
    n, fwd = run(v.gri_forward, hdr, pt)
    assert (n, fwd.tolist()) == (1, pt.tolist())
    n, back = run(v.gri_inverse, hdr, pt)
    assert (n, back.tolist()) == (0, pt.tolist())
    # a neighbour with a shift is written back and counted
    n, back = run(v.gri_inverse, hdr, np.array([[12.5, 47.5]]))
    assert n == 1 and back.tolist() != [[12.5, 47.5]]


def edge_points(hdr, per_line, seed):
    """Points on, just beside and one increment beyond every record's limits."""
    rng = np.random.default_rng(seed)
    offsets = np.array([0.0, 1e-15, -1e-15, 1e-12, -1e-12, 1e-9, -1e-9, 1e-6, -1e-6])
    parts = []
    for rec in tree_records(hdr):
        w, e, s, n = bounds(rec)
        dlon, dlat = v.gri_rec_lon_inc_get(rec), v.gri_rec_lat_inc_get(rec)
        for lon in (w, e, w - dlon, e + dlon):
            x = lon + rng.choice(offsets, per_line)
            parts.append(np.column_stack([x, rng.uniform(s - dlat, n + dlat, per_line)]))
        for lat in (s, n, s - dlat, n + dlat):
            y = lat + rng.choice(offsets, per_line)
            parts.append(np.column_stack([rng.uniform(w - dlon, e + dlon, per_line), y]))
    return np.vstack(parts)


@pytest.mark.parametrize("read_data", [True, False])
def test_results_do_not_depend_on_how_the_points_are_grouped(real_grid, load_grid, read_data):
    # A long call looks points up in a map of the search, short calls search
    # each point: both must give the same bits, at the records' edges too.
    path, hdr = real_grid
    if not read_data:
        hdr = load_grid(path, read_data=False, keep_orig=0)
    pts = np.vstack([edge_points(hdr, 300, seed=2), sample_points(hdr, 18_000, seed=4)])
    _, images = run(v.gri_forward, hdr, pts)
    for entry, points in ((v.gri_forward, pts), (v.gri_inverse, images)):
        count, whole = run(entry, hdr, points)
        parts = [run(entry, hdr, points[k : k + 1000]) for k in range(0, len(points), 1000)]
        assert count == sum(n for n, _ in parts)
        assert whole.tobytes() == np.vstack([a for _, a in parts]).tobytes()
