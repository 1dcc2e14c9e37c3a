"""Shift interpolation, forward and inverse transforms over small fixture grids.

The fixture grids store shifts that are bilinear functions of the node's row
and column, which bilinear interpolation reproduces exactly, so the expected
result at any point inside a grid is known in closed form.
"""

import os

import numpy as np
import pytest

import _vortiga as v
import vortiga_ptr as p
from support import ROOT
from support.ntv2_fixture import Grid, SubGrid, write

SEC = 1 / 3600.0

# AREA: 40..42 N, 6..10 E, 0.5 degree (1800") spacing: 5 rows, 9 columns.
# Node (row, col) lies at latitude 40 + row / 2, longitude 10 - col / 2.
AREA = dict(s_lat=144000, n_lat=151200, e_long=-36000, w_long=-21600, lat_inc=1800, long_inc=1800)
# FINE: a sub-grid 41..41.5 N, 7..8 E, 0.125 degree spacing.
FINE = dict(s_lat=147600, n_lat=149400, e_long=-28800, w_long=-25200, lat_inc=450, long_inc=450)
# ASKEW: a sub-grid 40.625..40.875 N, 8.625..9.375 E, its edges between AREA's nodes.
ASKEW = dict(s_lat=146250, n_lat=147150, e_long=-33750, w_long=-31050, lat_inc=450, long_inc=450)


def lat_shift(row, col, base=1.0):
    """Latitude shift of a node in seconds: a bilinear function."""
    return base + 0.5 * row + 0.25 * col + 0.0625 * row * col


def lon_shift(row, col, base=-2.0):
    """Longitude shift of a node in seconds, positive west."""
    return base + 0.125 * row - 0.375 * col - 0.03125 * row * col


def node_data(sub, lat_base=1.0, lon_base=-2.0, scale=1.0):
    return [
        (lat_shift(r, c, lat_base) * scale, lon_shift(r, c, lon_base) * scale, 0.0, 0.0)
        for r in range(sub.nrows)
        for c in range(sub.ncols)
    ]


def make_sub(name, parent, bounds, **shift):
    sub = SubGrid(name, parent, **bounds)
    sub.data = node_data(sub, **shift)
    return sub


def area_grid(with_fine=False):
    subs = [make_sub("AREA", "NONE", AREA)]
    if with_fine:
        subs.append(make_sub("FINE", "AREA", FINE, lat_base=5.0, lon_base=3.0))
    return Grid(subs)


def expected_forward(lon, lat, bounds=AREA, lat_base=1.0, lon_base=-2.0):
    """Closed-form forward image of a point inside `bounds` (file seconds)."""
    lon_max = -bounds["e_long"] * SEC
    lat_min = bounds["s_lat"] * SEC
    col = (lon_max - lon) / (bounds["long_inc"] * SEC)
    row = (lat - lat_min) / (bounds["lat_inc"] * SEC)
    return (lon - lon_shift(row, col, lon_base) * SEC, lat + lat_shift(row, col, lat_base) * SEC)


@pytest.fixture
def grid_file(tmp_path, load_grid):
    """Writes a fixture grid and loads it (load_grid deletes every handle afterwards)."""

    def make(
        grid=None, name="g.gsb", order="<", pads=True, read_data=True, extent=None, keep_orig=False
    ):
        path = write(tmp_path / name, grid or area_grid(), order=order, pads=pads)
        return load_grid(path, keep_orig, read_data, extent)

    return make


def transform(hdr, points, direction=v.GRI_CVT_FORWARD, factor=1.0, entry=None):
    """Transforms an (n, 2) array of (lon, lat) through the array entry."""
    a = np.array(points, dtype=float).reshape(-1, 2)
    fn = entry or (lambda h, f, n, c: v.gri_transform(h, f, n, c, direction))
    count = fn(hdr, factor, len(a), p.coords_from_array(a))
    return count, a


# Points inside AREA and their positions: nodes, cell interiors, the edges.
INSIDE = [
    (8.0, 41.0),  # a node: the node's own shifts
    (10.0, 40.0),  # south-east corner node
    (7.3, 40.8),
    (9.99, 41.7),
    (6.01, 40.01),
    (8.25, 41.25),
    (8.2, 42.0),  # north edge: along the top row only
    (6.0, 40.6),  # west edge: along the last column only
    (6.0, 42.0),  # north-west corner node
    (10.0, 41.3),  # east edge belongs to the grid
    (7.7, 40.0),  # south edge belongs to the grid
]


@pytest.mark.parametrize("read_data", [True, False])
@pytest.mark.parametrize("order,pads", [("<", True), (">", False)])
def test_forward_reproduces_the_known_shifts(grid_file, read_data, order, pads):
    hdr = grid_file(order=order, pads=pads, read_data=read_data)
    count, out = transform(hdr, INSIDE)
    assert count == len(INSIDE)
    want = np.array([expected_forward(lon, lat) for lon, lat in INSIDE])
    np.testing.assert_allclose(out, want, rtol=0, atol=1e-13)


def test_node_gets_its_own_shifts_exactly(grid_file):
    hdr = grid_file()
    _, out = transform(hdr, [(8.0, 41.0)])
    assert out[0, 0] == 8.0 - lon_shift(2, 4) / 3600
    assert out[0, 1] == 41.0 + lat_shift(2, 4) / 3600


def test_positive_west_longitude_shift_moves_the_point_west(grid_file):
    sub = SubGrid("ONE", "NONE", **AREA)
    sub.data = [(0.0, 1.0, 0.0, 0.0)] * (sub.nrows * sub.ncols)
    hdr = grid_file(Grid([sub]))
    _, out = transform(hdr, [(8.1, 41.1)])
    assert out[0].tolist() == [8.1 - 1 / 3600, 41.1]


def fade(point, edge_point, weight):
    """Margin points: the edge shift times the weight of the linear fade."""
    lon, lat = point
    elon, elat = expected_forward(*edge_point)
    return lon + (elon - edge_point[0]) * weight, lat + (elat - edge_point[1]) * weight


@pytest.mark.parametrize(
    "point,edge_point,weight",
    [
        ((8.2, 42.25), (8.2, 42.0), 0.5),  # half an increment north
        ((8.2, 42.4999), (8.2, 42.0), 0.0002),  # almost one increment north
        ((8.2, 39.75), (8.2, 40.0), 0.5),  # south
        ((10.25, 41.3), (10.0, 41.3), 0.5),  # east
        ((5.9, 41.3), (6.0, 41.3), 0.8),  # west
        ((10.25, 39.75), (10.0, 40.0), 0.25),  # beyond the south-east corner
        ((5.75, 42.125), (6.0, 42.0), 0.375),  # beyond the north-west corner
    ],
)
@pytest.mark.parametrize("read_data", [True, False])
def test_margin_fades_to_zero_one_increment_out(grid_file, point, edge_point, weight, read_data):
    hdr = grid_file(read_data=read_data)
    count, out = transform(hdr, [point])
    assert count == 1
    np.testing.assert_allclose(out[0], fade(point, edge_point, weight), rtol=0, atol=1e-13)


@pytest.mark.parametrize("direction", [v.GRI_CVT_FORWARD, v.GRI_CVT_INVERSE])
def test_points_outside_are_left_alone_and_not_counted(grid_file, direction):
    hdr = grid_file()
    pts = [(8.0, 42.5), (5.5, 41.0), (11.0, 41.0), (8.0, 30.0), (float("nan"), 41.0)]
    count, out = transform(hdr, pts + [(8.0, 41.0)], direction)
    assert count == 1
    np.testing.assert_array_equal(out[:-1], np.array(pts))


def test_sub_grid_shifts_are_used_inside_it(grid_file):
    hdr = grid_file(area_grid(with_fine=True))
    fine = [(7.5, 41.25), (7.9, 41.05), (8.0, 41.0), (7.0, 41.2), (7.3, 41.5)]
    coarse = [(8.5, 41.25), (7.5, 41.75), (8.1, 41.0)]
    count, out = transform(hdr, fine + coarse)
    assert count == len(fine + coarse)
    want = [expected_forward(lon, lat, FINE, 5.0, 3.0) for lon, lat in fine]
    want += [expected_forward(lon, lat) for lon, lat in coarse]
    np.testing.assert_allclose(out, want, rtol=0, atol=1e-13)


@pytest.mark.parametrize("gs_type,unit", [("SECONDS", 1.0), ("MINUTES", 60.0), ("DEGREES", 3600.0)])
def test_shift_units(grid_file, gs_type, unit):
    bounds = {k: val / unit for k, val in AREA.items()}
    sub = SubGrid("AREA", "NONE", **bounds)
    sub.data = node_data(sub, scale=1 / unit)
    hdr = grid_file(Grid([sub], gs_type=gs_type))
    _, out = transform(hdr, INSIDE[:6])
    want = [expected_forward(lon, lat) for lon, lat in INSIDE[:6]]
    # the shifts of the minute and degree files are single-precision thirds
    np.testing.assert_allclose(out, want, rtol=0, atol=1e-10)


@pytest.mark.parametrize("factor,scale", [(SEC, 3600.0), (0.0, 1.0), (-2.0, 1.0), (2.0, 0.5)])
def test_degree_factor(grid_file, factor, scale):
    hdr = grid_file()
    pts = [(7.3, 40.8), (8.25, 41.25)]
    count, out = transform(hdr, np.array(pts) * scale, factor=factor)
    assert count == 2
    want = np.array([expected_forward(*pt) for pt in pts]) * scale
    np.testing.assert_allclose(out, want, rtol=1e-14, atol=0)


@pytest.mark.parametrize("read_data", [True, False])
def test_inverse_returns_the_forward_image_to_its_point(grid_file, read_data):
    hdr = grid_file(area_grid(with_fine=True), read_data=read_data)
    rng = np.random.default_rng(7)
    pts = np.column_stack([rng.uniform(6.0, 10.0, 500), rng.uniform(40.0, 42.0, 500)])
    n, fwd = transform(hdr, pts)
    assert n == 500
    n, back = transform(hdr, fwd, v.GRI_CVT_INVERSE)
    assert n == 500
    np.testing.assert_allclose(back, pts, rtol=0, atol=1e-12)
    # through the inverse entry itself, in arc-seconds
    n, back = transform(hdr, fwd * 3600, factor=SEC, entry=v.gri_inverse)
    np.testing.assert_allclose(back / 3600, pts, rtol=0, atol=1e-12)


@pytest.mark.parametrize("direction,count", [(v.GRI_CVT_FORWARD, 2), (v.GRI_CVT_INVERSE, 0)])
def test_zero_shift_point_is_its_own_inverse(grid_file, direction, count):
    # The inverse counts the points it writes back; a target that already
    # meets the tolerance keeps its value and is not counted.
    sub = SubGrid("ZERO", "NONE", **AREA)
    sub.data = [(0.0, 0.0, 0.0, 0.0)] * (sub.nrows * sub.ncols)
    hdr = grid_file(Grid([sub]))
    pts = [[8.123456789, 41.5], [6.0, 42.0]]
    got, out = transform(hdr, pts, direction)
    assert got == count
    assert out.tolist() == pts


# Targets on the demo grid whose estimates end up alternating between two
# values one unit in the last place apart, never meeting the tolerance.
ALTERNATING = [
    (10.083654010811934, 42.87208801217418),
    (14.446267081689733, 39.400875539557404),
    (18.74100107710989, 46.832695624662904),
    (8.129194638028979, 44.270448674518576),
]


def inverse_by_steps(hdr, tlon, tlat, steps=50, tolerance=2.0**-50):
    """The inverse iteration written out step by step through the forward entry."""
    lon, lat = tlon, tlat
    for _ in range(steps):
        count, image = transform(hdr, [(lon, lat)])
        if count == 0:
            break
        elon, elat = image[0, 0] - tlon, image[0, 1] - tlat
        if abs(elon) <= tolerance and abs(elat) <= tolerance:
            break
        lon, lat = lon - elon, lat - elat
    return lon, lat


@pytest.mark.parametrize("read_data", [True, False])
def test_inverse_equals_every_step_taken(load_grid, read_data):
    hdr = load_grid(
        ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb", read_data=read_data, keep_orig=0
    )
    rng = np.random.default_rng(5)
    pts = np.vstack(
        [ALTERNATING, np.column_stack([rng.uniform(5.9, 19.1, 200), rng.uniform(35.4, 47.6, 200)])]
    )
    want = np.array([inverse_by_steps(hdr, lon, lat) for lon, lat in pts])
    _, got = transform(hdr, pts, v.GRI_CVT_INVERSE)
    assert got.tobytes() == want.tobytes()
    # the alternating targets really alternate: the two last steps differ
    for k, (lon, lat) in enumerate(ALTERNATING):
        assert inverse_by_steps(hdr, lon, lat, steps=49) != tuple(want[k])


def askew_grid():
    """AREA with FINE and ASKEW (edges between AREA's nodes), shifts forty times larger."""
    return Grid(
        [
            make_sub("AREA", "NONE", AREA, scale=40.0),
            make_sub("FINE", "AREA", FINE, lat_base=5.0, lon_base=3.0, scale=40.0),
            make_sub("ASKEW", "AREA", ASKEW, lat_base=-4.0, lon_base=6.0, scale=40.0),
        ]
    )


def near_lines(lines, offsets):
    return sorted({x + d for x in lines for d in offsets})


@pytest.mark.parametrize("read_data", [True, False])
def test_inverse_near_cell_and_sub_grid_lines_equals_every_step_taken(grid_file, read_data):
    # Large shifts carry the iteration across node lines, the edges of the
    # sub-grids (one of them between the parent's nodes) and the margin;
    # every estimate must get the record, status and cell a search of its own
    # would give.
    hdr = grid_file(askew_grid(), read_data=read_data)
    offsets = [0.0, 1e-15, -1e-15, 1e-12, -1e-12, 1e-9, -1e-7, 0.004, -0.02]
    lons = near_lines([6.0, 7.0, 7.125, 7.5, 8.0, 8.625, 9.375, 10.0, 10.5], offsets)
    lats = near_lines([40.0, 40.625, 40.875, 41.0, 41.375, 41.5, 42.0, 42.5], offsets)
    rng = np.random.default_rng(11)
    pts = np.array([(lo, la) for lo in lons for la in lats])
    pts = pts[rng.permutation(len(pts))[:1500]]
    _, targets = transform(hdr, pts)
    targets = np.vstack([targets, pts[:50]])
    want = np.array([inverse_by_steps(hdr, lon, lat) for lon, lat in targets])
    count, got = transform(hdr, targets, v.GRI_CVT_INVERSE)
    assert got.tobytes() == want.tobytes()
    assert count == np.count_nonzero(np.any(got != targets, axis=1))


def one_at_a_time(hdr, points, direction):
    """Each point in a call of its own: a call of one point searches for it."""
    out = np.array(points, dtype=float)
    count = 0
    for k in range(len(out)):
        n, out[k : k + 1] = transform(hdr, out[k : k + 1], direction)
        count += n
    return count, out


@pytest.mark.parametrize("read_data", [True, False])
def test_a_long_call_gets_what_each_point_gets_alone(grid_file, read_data):
    # Long calls look points up in a map of the search; next to the edges of
    # the sub-grids (one of them between the parent's nodes), in the margin
    # and beyond it every point must get what a search of its own gives.
    hdr = grid_file(askew_grid(), read_data=read_data)
    offsets = [0.0, 5e-16, -5e-16, 1e-13, -1e-13, 3e-10, -3e-10, 1e-7, -1e-7, 0.003, -0.02]
    lons = near_lines([5.5, 6.0, 7.0, 7.125, 8.0, 8.625, 9.375, 10.0, 10.5], offsets)
    lats = near_lines([39.5, 40.0, 40.625, 40.875, 41.0, 41.5, 42.0, 42.5], offsets)
    rng = np.random.default_rng(3)
    pts = np.vstack(
        [
            [(lo, la) for lo in lons for la in lats],
            np.column_stack([rng.uniform(5.3, 10.7, 9000), rng.uniform(39.3, 42.7, 9000)]),
            [(np.nan, 41.0), (8.0, np.inf), (-np.inf, np.nan)],
        ]
    )
    pts = pts[rng.permutation(len(pts))]
    for direction in (v.GRI_CVT_FORWARD, v.GRI_CVT_INVERSE):
        count, got = transform(hdr, pts, direction)
        want_count, want = one_at_a_time(hdr, pts, direction)
        assert got.tobytes() == want.tobytes()
        assert count == want_count


@pytest.mark.parametrize(
    "call",
    [
        lambda h, c: v.gri_forward(h, 1.0, 0, c),
        lambda h, c: v.gri_forward(h, 1.0, -1, c),
        lambda h, c: v.gri_forward(None, 1.0, 1, c),
        lambda h, c: v.gri_forward(h, 1.0, 1, None),
        lambda h, c: v.gri_inverse(h, 1.0, 0, c),
        lambda h, c: v.gri_inverse(None, 1.0, 1, c),
        lambda h, c: v.gri_inverse(h, 1.0, 1, None),
        lambda h, c: v.gri_transform(None, 1.0, 1, c, 1),
    ],
)
def test_invalid_arguments_give_zero(grid_file, call):
    hdr = grid_file()
    a = np.array([[8.0, 41.0]])
    assert call(hdr, p.coords_from_array(a)) == 0
    assert a.tolist() == [[8.0, 41.0]]


def test_any_nonzero_direction_is_forward(grid_file):
    hdr = grid_file()
    _, fwd = transform(hdr, [(8.0, 41.0)])
    _, other = transform(hdr, [(8.0, 41.0)], direction=-7)
    assert other.tolist() == fwd.tolist()


# ------------------------------------------------------------ single values


def first(hdr):
    return v.gri_hdr_first_parent_get(hdr)


@pytest.mark.parametrize("order,pads", [("<", True), (">", True), ("<", False)])
def test_shift_from_file_reads_the_stored_value(grid_file, order, pads):
    hdr = grid_file(order=order, pads=pads, read_data=False)
    rec = v.gri_hdr_first_parent_get(hdr)
    for row, col in [(0, 0), (2, 4), (4, 8), (4, 0), (0, 8)]:
        assert v.gri_get_shift_from_file(hdr, rec, col, row, v.GRI_COORD_LAT) == lat_shift(row, col)
        assert v.gri_get_shift_from_file(hdr, rec, col, row, v.GRI_COORD_LON) == lon_shift(row, col)
        # any component other than the latitude reads the longitude shift
        assert v.gri_get_shift_from_file(hdr, rec, col, row, 7) == lon_shift(row, col)


@pytest.mark.parametrize(
    "col,row", [(-1, 0), (0, -1), (9, 0), (0, 5), (2**31 - 1, 2**31 - 1), (-(2**31), 0)]
)
def test_shift_from_file_outside_the_record_is_zero(grid_file, col, row):
    hdr = grid_file(read_data=False)
    assert v.gri_get_shift_from_file(hdr, first(hdr), col, row, v.GRI_COORD_LAT) == 0.0


def test_shift_from_file_without_handle_or_record_is_zero(grid_file):
    hdr = grid_file(read_data=False)
    assert v.gri_get_shift_from_file(None, first(hdr), 0, 0, 1) == 0.0
    assert v.gri_get_shift_from_file(hdr, None, 0, 0, 1) == 0.0


def test_closed_stream_gives_zero_shifts(grid_file):
    hdr = grid_file(read_data=False)
    stream = v.gri_hdr_fp_get(hdr)
    v.gri_hdr_fp_set(hdr, None)
    try:
        assert v.gri_get_shift_from_file(hdr, first(hdr), 4, 2, 1) == 0.0
        count, out = transform(hdr, [(8.0, 41.0)])
        assert count == 1 and out.tolist() == [[8.0, 41.0]]
    finally:
        v.gri_hdr_fp_set(hdr, stream)


def test_text_file_without_its_data_transforms_nothing(tmp_path, load_grid):
    # A text grid loaded without its data has no binary node layout to read
    # from: lookups give nothing and points are left alone, not counted.
    kept = load_grid(write(tmp_path / "g.gsb", area_grid(with_fine=True)), keep_orig=True)
    assert v.gri_write_file(kept, str(tmp_path / "g.gsa"), v.GRI_ENDIAN_INP_FILE) == 0
    text = load_grid(tmp_path / "g.gsa", read_data=False, keep_orig=0)
    with_data = load_grid(tmp_path / "g.gsa", keep_orig=0)
    assert v.gri_get_shift_from_file(text, first(text), 4, 2, 1) == 0.0
    pts = [(8.6, 40.7), (7.5, 41.25), (8.2, 42.25)]
    for direction in (v.GRI_CVT_FORWARD, v.GRI_CVT_INVERSE):
        count, out = transform(text, pts, direction)
        assert count == 0 and out.tolist() == [list(pt) for pt in pts]
    count, out = transform(with_data, pts)
    assert count == 3
    np.testing.assert_allclose(out[0], expected_forward(8.6, 40.7), rtol=0, atol=1e-13)


# ------------------------------------------- files that disagree with headers


def short_grid(nodes):
    sub = make_sub("AREA", "NONE", AREA)
    sub.data = sub.data[:nodes]
    return Grid([sub])


@pytest.mark.parametrize("read_data", [True, False])
def test_fewer_nodes_than_rows_times_columns(grid_file, read_data):
    # GS_COUNT 20 of 45 nodes: rows 0 and 1 and two nodes of row 2 exist.
    hdr = grid_file(short_grid(20), read_data=read_data)
    count, out = transform(hdr, [(9.3, 40.3), (6.2, 41.8), (6.0, 42.0), (5.8, 42.1)])
    assert count == 4
    np.testing.assert_allclose(out[0], expected_forward(9.3, 40.3), rtol=0, atol=1e-13)
    # nodes beyond the stored ones count as zero shift
    assert out[2].tolist() == [6.0, 42.0]
    assert out[3].tolist() == [5.8, 42.1]


def test_file_cut_short_after_loading(tmp_path, load_grid):
    # The loader refuses a file shorter than its headers say; a file cut
    # while a handle reads it on demand must still give no reads past its end.
    path = write(tmp_path / "cut.gsb", area_grid())
    hdr = load_grid(path, read_data=False, keep_orig=0)
    # headers, the first 30 nodes and the latitude shift of node 30 (row 3, col 3)
    os.truncate(path, 176 + 176 + 30 * 16 + 4)
    assert v.gri_get_shift_from_file(hdr, first(hdr), 0, 0, 1) == lat_shift(0, 0)
    assert v.gri_get_shift_from_file(hdr, first(hdr), 8, 4, 1) == 0.0
    count, out = transform(hdr, [(6.1, 41.9), (9.9, 40.1)])
    assert count == 2
    assert out[0].tolist() == [6.1, 41.9]
    np.testing.assert_allclose(out[1], expected_forward(9.9, 40.1), rtol=0, atol=1e-13)
    assert v.gri_get_shift_from_file(hdr, first(hdr), 3, 3, 1) == lat_shift(3, 3)
    assert v.gri_get_shift_from_file(hdr, first(hdr), 3, 3, 0) == 0.0
    # a failed read does not spoil the reads after it
    assert v.gri_get_shift_from_file(hdr, first(hdr), 3, 1, 0) == lon_shift(1, 3)
    # cells whose north row is cut off, wholly or but for one latitude shift
    pts = [(7.3, 41.3), (8.25, 41.25)]
    count, out = transform(hdr, pts)
    assert count == 2
    for got, pt in zip(out, pts):
        np.testing.assert_allclose(
            got, forward_from_nodes(*pt, cut_node_values(30)), rtol=0, atol=1e-13
        )


def cut_node_values(whole):
    """Node shifts (lat, lon seconds) of AREA cut after `whole` nodes and the
    latitude shift of the next one; the missing values count as zero."""

    def value(row, col):
        k = row * 9 + col
        return (
            lat_shift(row, col) if k <= whole else 0.0,
            lon_shift(row, col) if k < whole else 0.0,
        )

    return value


def forward_from_nodes(lon, lat, value):
    """Forward image of a point inside AREA by bilinear interpolation of the
    node values `value(row, col)`."""
    col, row = (10 - lon) / 0.5, (lat - 40) / 0.5
    ci, ri = int(col), int(row)
    x, y = col - ci, row - ri

    def interpolated(k):
        a, b, c, d = (value(ri + dr, ci + dc)[k] for dr, dc in ((0, 0), (0, 1), (1, 0), (1, 1)))
        return a + (b - a) * x + (c - a) * y + (d - b - c + a) * x * y

    return lon - interpolated(1) * SEC, lat + interpolated(0) * SEC


# ------------------------------------------------------ extents and on demand


@pytest.mark.parametrize("direction", [v.GRI_CVT_FORWARD, v.GRI_CVT_INVERSE])
def test_on_demand_points_alternating_between_records(grid_file, direction):
    # Cell (1, 1) of FINE and cell (1, 1) of AREA, in turn, then edges and
    # corners of one cell after its inside: node values read for one point
    # are never taken for another record or for nodes not yet read.
    pts = [(7.8125, 41.1875), (9.25, 40.75)] * 3 + [
        (8.2, 42.0),
        (8.1, 41.9),
        (6.0, 40.6),
        (6.2, 40.7),
        (6.0, 42.0),
        (6.2, 41.8),
    ]
    want = transform(grid_file(area_grid(with_fine=True)), pts, direction)
    got = transform(
        grid_file(area_grid(with_fine=True), name="lazy.gsb", read_data=False), pts, direction
    )
    assert got[0] == want[0] == len(pts)
    assert got[1].tolist() == want[1].tolist()


@pytest.mark.parametrize("read_data", [True, False])
@pytest.mark.parametrize(
    "extent,fine_wskip",
    [
        ((7.1, 40.6, 9.2, 41.4), 0),  # cuts all four sides of AREA
        ((7.6, 40.9, 9.2, 41.45), 4 * 16),  # and FINE's west end, in whole AREA cells
    ],
)
def test_extent_gives_the_same_values_inside_it(tmp_path, read_data, extent, fine_wskip, load_grid):
    path = write(tmp_path / "g.gsb", area_grid(with_fine=True))
    full = load_grid(path, keep_orig=0)
    e = v.new_gri_extent()
    v.gri_extent_wlon_set(e, extent[0])
    v.gri_extent_slat_set(e, extent[1])
    v.gri_extent_elon_set(e, extent[2])
    v.gri_extent_nlat_set(e, extent[3])
    cut = load_grid(path, read_data=read_data, extent=e, keep_orig=0)
    try:
        area = first(cut)
        assert (
            min(v.gri_rec_eskip_get(area), v.gri_rec_sskip_get(area), v.gri_rec_wskip_get(area)) > 0
        )
        assert v.gri_rec_wskip_get(v.gri_rec_sub_get(area)) == fine_wskip
        rng = np.random.default_rng(3)
        pts = np.column_stack(
            [rng.uniform(extent[0], extent[2], 300), rng.uniform(extent[1], extent[3], 300)]
        )
        n1, a = transform(full, pts)
        n2, b = transform(cut, pts)
        assert n1 == n2 == 300
        np.testing.assert_allclose(a, b, rtol=0, atol=1e-13)
    finally:
        v.delete_gri_extent(e)


# An array made by coords_from_array holds its row count: a larger count is
# refused before anything is written.
@pytest.mark.parametrize(
    "entry,args",
    [
        ("gri_forward", ()),
        ("gri_inverse", ()),
        ("gri_transform", (1,)),
        ("gri_transform", (0,)),
    ],
)
def test_count_beyond_the_rows_of_the_array_is_refused(grid_file, entry, args):
    hdr = grid_file()
    a = np.array([[8.0, 41.0], [7.0, 40.5], [9.0, 41.5], [6.5, 41.0], [8.5, 40.5]])
    fn = getattr(v, entry)
    for rows, n in [(2, 5), (2, 3), (0, 1), (4, 2**31 - 1)]:
        before = a.copy()
        with pytest.raises(ValueError) as info:
            fn(hdr, 1.0, n, p.coords_from_array(a[:rows]), *args)
        assert (
            str(info.value) == f"{entry}: count {n} exceeds the {rows} rows of the coordinate array"
        )
        assert a.tobytes() == before.tobytes()
    # up to the rows, and counts of 0 or less, keep their meaning
    view = p.coords_from_array(a[:2])
    assert [fn(hdr, 1.0, n, view, *args) for n in (0, -3)] == [0, 0]
    assert a.tobytes() == before.tobytes()
    assert fn(hdr, 1.0, 2, view, *args) == 2
    assert a[2:].tobytes() == before[2:].tobytes() and a[:2].tobytes() != before[:2].tobytes()


@pytest.mark.parametrize(
    "call,exc,message",
    [
        (
            lambda: v.gri_forward(None, 1.0, 1, [[8.0, 41.0]]),
            TypeError,
            "in method 'gri_forward', argument 4 of type 'double [][2]'",
        ),
        (
            lambda: v.gri_inverse(None, 1.0, 1, p.new_doublep()),
            TypeError,
            "in method 'gri_inverse', argument 4 of type 'double [][2]'",
        ),
        (
            lambda: v.gri_transform(None, 1.0, 1, None, 1.0),
            TypeError,
            "in method 'gri_transform', argument 5 of type 'int'",
        ),
        (
            lambda: v.gri_forward(None, "1", 1, None),
            TypeError,
            "in method 'gri_forward', argument 2 of type 'double'",
        ),
        (
            lambda: v.gri_inverse(None, 1.0, 2**31, None),
            OverflowError,
            "in method 'gri_inverse', argument 3 of type 'int'",
        ),
        (
            lambda: v.gri_get_shift_from_file(None, None, 1.5, 0, 0),
            TypeError,
            "in method 'gri_get_shift_from_file', argument 3 of type 'int'",
        ),
        (
            lambda: v.gri_find_rec(None, 1.0, 2.0, p.new_doublep()),
            TypeError,
            "in method 'gri_find_rec', argument 4 of type 'int *'",
        ),
        (
            lambda: v.gri_transform(None, 1.0, 1),
            TypeError,
            "gri_transform expected 5 arguments, got 3",
        ),
    ],
)
def test_entry_argument_messages(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc and str(info.value) == message
