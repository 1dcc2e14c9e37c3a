"""The cadastral chain as a PROJ pipeline, run by pyproj against the package."""

import numpy as np
import pyproj
import pytest

import _vortiga as v
import pyvortiga as pv
from pyvortiga import pipeline
from support.package import DEMO_GRID

RNG = np.random.default_rng(5)
EAST = RNG.uniform(-60_000, 60_000, 2000)
NORTH = RNG.uniform(-50_000, 50_000, 2000)
NEAR = np.hypot(EAST, NORTH) <= 20_000
# PROJ's exact geodesics against the package's series, measured over the sheet: the largest
# difference anywhere (the corners, 78 km out) and within 20 km of the origin.
SHEET_AGREEMENT = 0.045  # m
NEAR_AGREEMENT = 0.001  # m


def package_utm33(grid):
    lon, lat, _ = grid.forward(*pv.cassini_to_roma40(EAST, NORTH))
    e, n, _ = pv.utm(lon, lat, zone=33)
    return e, n


def assert_agree(d):
    assert d.max() <= SHEET_AGREEMENT
    assert d[NEAR].max() <= NEAR_AGREEMENT


def test_pipeline_agrees_with_the_package_both_ways():
    grid = pv.Grid.open(DEMO_GRID)
    t = pyproj.Transformer.from_pipeline(pv.proj_pipeline(grid, "utm33"))
    e, n = package_utm33(grid)
    pe, pn = t.transform(EAST, NORTH)
    assert_agree(np.hypot(pe - e, pn - n))
    be, bn, ok = pv.utm_to_cassini(e, n, grid, zone=33)
    assert ok.all()
    pbe, pbn = t.transform(e, n, direction="INVERSE")
    assert_agree(np.hypot(pbe - be, pbn - bn))


# At 3.4° from the west zones' meridian the package's projection series and PROJ's exact
# transverse Mercator differ by 1.4 mm more.
@pytest.mark.parametrize("to", ["roma40", "gb-west", "gb-east", "etrf2000", "utm32"])
def test_every_target_runs_and_agrees_at_a_point(to):
    t = pyproj.Transformer.from_pipeline(pv.proj_pipeline(DEMO_GRID, to))
    x, y = t.transform(4312.55, -2541.3)
    lon, lat = pv.cassini_to_roma40(4312.55, -2541.3)
    if to == "roma40":
        ours = (lon, lat)
    elif to.startswith("gb-"):
        ours = pv.cassini_to_gauss_boaga(4312.55, -2541.3, to[3:])
    else:
        lon, lat, _ = pv.Grid.open(DEMO_GRID).forward(lon, lat)
        ours = (lon, lat) if to == "etrf2000" else pv.utm(lon, lat, zone=int(to[3:]))[:2]
    scale = 111_195.0 if to in ("roma40", "etrf2000") else 1.0
    assert np.hypot(x - ours[0], y - ours[1]) * scale < NEAR_AGREEMENT + 0.0015


def test_the_pipeline_works_on_the_chain_s_own_ellipsoids():
    assert pipeline._HAYFORD == (v.ahi, v.e2hi)
    assert pipeline._WGS84 == (v.awgs84, v.e2wgs84)
    s = pv.proj_pipeline(DEMO_GRID)
    assert "+proj=affine" in s and s.count("+step") == 6
    assert f"+grids={DEMO_GRID.resolve()}" in s


@pytest.mark.parametrize(
    "grid, to, message",
    [
        (None, "utm33", "needs the grid"),
        (None, "etrf2000", "needs the grid"),
        (DEMO_GRID, "utm35", "to must be one of"),
        ("/a folder/grid.gsb", "utm33", "blanks or quotes"),
    ],
)
def test_pipeline_refusals(grid, to, message):
    with pytest.raises(ValueError, match=message):
        pv.proj_pipeline(grid, to)


@pytest.mark.parametrize("wkt", [False, True])
def test_cadastral_crs_reads_as_cassini_soldner_on_bessel(wkt):
    crs = pyproj.CRS.from_user_input(pv.cadastral_crs(wkt=wkt))
    assert crs.is_projected
    assert crs.ellipsoid.semi_major_metre == 6377397.155
    assert crs.ellipsoid.inverse_flattening == pytest.approx(299.1528128, abs=1e-6)
    params = {p.name: p.value for p in crs.coordinate_operation.params}
    assert params["Latitude of natural origin"] == 41.92344416666666
    assert params["Longitude of natural origin"] == pytest.approx(12.452333333333334)
    assert "Cassini" in crs.coordinate_operation.method_name
