"""The way back to the cadastral plane against the forward chain it inverts."""

import numpy as np
import pytest

import pyvortiga as pv
from support import ROOT
from support.package import DEMO_GRID

RNG = np.random.default_rng(22)
# Points over a sheet round the cadastral origin, metres.
EAST = RNG.uniform(-60_000, 60_000, 3000)
NORTH = RNG.uniform(-50_000, 50_000, 3000)
# The origin, its meridian and its parallel, where the series meet their special cases.
LINE = np.array([0.0, 1e-9, 1.0, 1_000.0, 36_000.0, 59_999.0])
SPECIAL_EAST = np.concatenate([np.zeros_like(LINE), LINE, -LINE, np.zeros_like(LINE)])
SPECIAL_NORTH = np.concatenate([LINE, np.zeros_like(LINE), np.zeros_like(LINE), -LINE])

# Forward chain closes within this (the contract) for every point, and within FINE for all
# but those whose packed sexagesimal angles lie within 1e-6" of a whole second.
CONTRACT = 1e-4  # m
FINE = 1e-6  # m
M_PER_DEG = 111_195.0


# The forward chain as the package runs it.
def to_etrf2000(east, north, grid):
    return grid.forward(*pv.cassini_to_roma40(east, north))


def to_utm(east, north, grid, zone):
    lon, lat, ok = to_etrf2000(east, north, grid)
    e, n, _ = pv.utm(lon, lat, zone=zone)
    return e, n, ok


def ground(dlon, dlat, lat):
    return M_PER_DEG * np.hypot(dlon * np.cos(np.radians(lat)), dlat)


def assert_closes(miss):
    assert np.all(miss <= CONTRACT), np.max(miss)
    assert np.mean(miss <= FINE) >= 0.999, np.sort(miss)[-10:]


@pytest.fixture(params=[True, False], ids=["in-memory", "on-demand"])
def grid(request):
    with pv.Grid.open(DEMO_GRID, in_memory=request.param) as g:
        yield g


def utm33(east, north, grid):
    return to_utm(east, north, grid, 33)


@pytest.mark.parametrize("east, north", [(EAST, NORTH), (SPECIAL_EAST, SPECIAL_NORTH)])
def test_round_trips_without_grid(east, north):
    lon, lat = pv.cassini_to_roma40(east, north)
    be, bn = pv.roma40_to_cassini(lon, lat)
    assert_closes(np.hypot(be - east, bn - north))
    lon2, lat2 = pv.cassini_to_roma40(be, bn)
    assert_closes(ground(lon2 - lon, lat2 - lat, lat))
    for zone in ("west", "east"):
        ge, gn = pv.cassini_to_gauss_boaga(east, north, zone)
        be, bn = pv.gauss_boaga_to_cassini(ge, gn, zone)
        assert_closes(np.hypot(be - east, bn - north))
        ge2, gn2 = pv.cassini_to_gauss_boaga(be, bn, zone)
        assert_closes(np.hypot(ge2 - ge, gn2 - gn))


@pytest.mark.parametrize("east, north", [(EAST, NORTH), (SPECIAL_EAST, SPECIAL_NORTH)])
def test_round_trips_through_the_grid(grid, east, north):
    lon, lat, ok = to_etrf2000(east, north, grid)
    assert ok.all()
    be, bn, ok = pv.etrf2000_to_cassini(lon, lat, grid)
    assert ok.all()
    assert_closes(np.hypot(be - east, bn - north))
    lon2, lat2, _ = to_etrf2000(be, bn, grid)
    assert_closes(ground(lon2 - lon, lat2 - lat, lat))

    ue, un, _ = utm33(east, north, grid)
    be, bn, ok = pv.utm_to_cassini(ue, un, grid, zone=33)
    assert ok.all()
    assert_closes(np.hypot(be - east, bn - north))
    ue2, un2, _ = utm33(be, bn, grid)
    assert_closes(np.hypot(ue2 - ue, un2 - un))


def test_utm_in_the_points_own_zones_and_the_zone_told(grid):
    # The sheet reaches west of 12° E: the forward chain puts those points in zone 32.
    e, n, z = pv.cassini_to_utm(EAST, NORTH, grid)
    assert set(np.unique(z)) == {32, 33}
    told = pv.utm_to_cassini(e, n, grid)
    for zone in (32, 33):
        mine = z == zone
        given = pv.utm_to_cassini(e[mine], n[mine], grid, zone=zone)
        np.testing.assert_array_equal(given[0], told[0][mine])
        np.testing.assert_array_equal(given[1], told[1][mine])
    assert told[2].all()
    assert_closes(np.hypot(told[0] - EAST, told[1] - NORTH))


@pytest.mark.parametrize(
    "east, north",
    [
        (500_000.0, 100_000.0),  # the equator in every zone
        (286_000.0, 7_000_000.0),  # far north
    ],
)
def test_a_zone_that_cannot_be_told_is_asked_for(grid, east, north):
    with pytest.raises(ValueError, match="zone=32, 33 or 34"):
        pv.utm_to_cassini(east, north, grid)


@pytest.mark.parametrize("zone", [31, 35, 0, "33"])
def test_unknown_zones_are_refused(grid, zone):
    with pytest.raises(ValueError, match="zone must be"):
        pv.utm_to_cassini(286_000.0, 4_650_000.0, grid, zone=zone)
    with pytest.raises(ValueError, match="zone must be"):
        pv.gauss_boaga_to_cassini(1_787_000.0, 4_650_000.0, zone)  # type: ignore[arg-type]


def test_points_the_grid_does_not_cover_are_not_found():
    # A grid cut to 12.0-12.5° E: points 30 km and more east of the origin lie beyond it and
    # its margin; the forward chain would pass them on unshifted.
    with pv.Grid.open(DEMO_GRID, extent=(12.0, 41.5, 12.5, 42.5)) as cut:
        east = np.array([0.0, 10_000.0, 30_000.0, 59_000.0])
        north = np.zeros(4)
        lon, lat = pv.cassini_to_roma40(east, north)
        covered = cut.forward(lon, lat)[2]
        assert covered.tolist() == [True, True, False, False]
        shifted_lon, shifted_lat, _ = cut.forward(lon, lat)
        be, bn, ok = pv.etrf2000_to_cassini(shifted_lon, shifted_lat, cut)
        assert ok.tolist() == [True, True, False, False]
        assert np.isnan(be[2:]).all() and np.isnan(bn[2:]).all()
        ue, un, _ = pv.utm(shifted_lon, shifted_lat, zone=33)
        be, bn, ok = pv.utm_to_cassini(ue, un, cut, zone=33)
        assert ok.tolist() == [True, True, False, False]
        assert np.isnan(be[2:]).all() and np.isnan(bn[2:]).all()


def test_points_beyond_the_grid_and_not_numbers(grid):
    lon = np.array([25.0, np.nan, 12.5, 12.5])
    lat = np.array([41.9, 41.9, np.nan, 41.9])
    be, bn, ok = pv.etrf2000_to_cassini(lon, lat, grid)
    assert ok.tolist() == [False, False, False, True]
    assert np.isnan(be[:3]).all() and np.isnan(bn[:3]).all()
    # East of 19° E, off the bundled grid, in zone 34.
    e, n, _ = pv.utm(21.5, 41.9, zone=34)
    assert pv.utm_to_cassini(e, n, grid, zone=34)[2] is False
    assert np.isnan(pv.roma40_to_cassini(np.nan, 41.9)).all()


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda g: pv.roma40_to_cassini(12.5, 90.5), "lat"),
        (lambda g: pv.roma40_to_cassini(-180.01, 41.0), "lon"),
        (lambda g: pv.etrf2000_to_cassini([12.5, 181.0], 41.9, g), "lon"),
        (lambda g: pv.etrf2000_to_cassini(12.5, [-91.0], g), "lat"),
    ],
)
def test_angles_out_of_range_are_refused_by_name(grid, call, name):
    with pytest.raises(ValueError, match=f"^{name} must be within"):
        call(grid)


def test_shapes_scalars_and_inputs_left_alone(grid):
    lon, lat, _ = to_etrf2000(EAST[:12], NORTH[:12], grid)
    lon2, lat2 = lon.reshape(3, 4), lat.reshape(3, 4)
    before = lon2.copy(), lat2.copy()
    e, n, ok = pv.etrf2000_to_cassini(lon2, lat2, grid)
    assert e.shape == n.shape == ok.shape == (3, 4) and ok.dtype == bool
    np.testing.assert_array_equal(lon2, before[0])
    np.testing.assert_array_equal(lat2, before[1])
    one = pv.etrf2000_to_cassini(float(lon[5]), float(lat[5]), grid)
    assert type(one[0]) is float and type(one[2]) is bool
    assert (one[0], one[1]) == (e.flat[5], n.flat[5])
    # Broadcasting: one latitude against a row of longitudes.
    row = pv.roma40_to_cassini(np.array([12.3, 12.4, 12.5]), 41.9)
    assert row[0].shape == (3,)


def test_results_do_not_depend_on_threads_or_blocks(grid):
    east = np.tile(EAST, 7)[:20_000]
    north = np.tile(NORTH, 7)[:20_000]
    ue, un, _ = utm33(east, north, grid)
    threads = pv.get_threads()
    try:
        pv.set_threads(1)
        one = pv.utm_to_cassini(ue, un, grid, zone=33)
        pv.set_threads(4)
        four = pv.utm_to_cassini(ue, un, grid, zone=33)
    finally:
        pv.set_threads(threads)
    alone = pv.utm_to_cassini(ue[777], un[777], grid, zone=33)
    for a, b in zip(one, four):
        np.testing.assert_array_equal(a, b)
    assert (alone[0], alone[1]) == (one[0][777], one[1][777])


def test_the_readme_way_back_runs_as_written(monkeypatch):
    readme = (ROOT / "README.md").read_text()
    text = readme.split("## The way back\n", 1)[1].split("\n## ", 1)[0]
    code = text.split("```python\n", 1)[1].split("```", 1)[0]
    scope: dict[str, object] = {}
    monkeypatch.chdir(ROOT)
    exec(code, scope)
    assert scope["ok"] is True
    assert abs(scope["east"] - 4312.55) < 0.001 and abs(scope["north"] + 2541.30) < 0.001
