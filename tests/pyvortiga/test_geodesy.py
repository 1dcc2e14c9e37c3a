"""Array geodesy: x first everywhere, and the flat entries it stands for, per point, to the bit."""

import math

import numpy as np
import pytest

import _vortiga as v
import pyvortiga as pv
import vortiga_ptr as p
from support.package import DEMO_GRID, flat_load

RNG = np.random.default_rng(7)
# Cassini-Soldner points round the cadastral origin, metres.
NORTH = RNG.uniform(-30_000, 30_000, 200)
EAST = RNG.uniform(-30_000, 30_000, 200)
# Geographic points over Italy, degrees.
LAT = RNG.uniform(36.5, 47.0, 200)
LON = RNG.uniform(6.5, 18.5, 200)
HEIGHT = RNG.uniform(-50, 3000, 200)


def point(north, east):
    rec = v.new__POINT()
    v._POINT_nordcs_set(rec, north)
    v._POINT_estcs_set(rec, east)
    v.calcolo(rec)
    out = {
        f: getattr(v, f"_POINT_{f}_get")(rec)
        for f in ("figb", "logb", "estgbFO", "nordgbFO", "estgbFE", "nordgbFE")
    }
    v.delete__POINT(rec)
    return out


def geodesia(method, *args):
    """A new Geodesia after one method call, as a dict of the fields read back."""
    g = v.new_Geodesia()
    out = getattr(v, f"Geodesia_{method}")(g, *args)
    fields = {
        f: getattr(v, f"Geodesia_{f}_get")(g)
        for f in (
            "fi",
            "_lambda",
            "quota",
            "EstFO",
            "NordFO",
            "EstFE",
            "NordFE",
            "EstUTM",
            "NordUTM",
        )
    }
    v.delete_Geodesia(g)
    return out, fields


def flat_utm(lon, lat):
    zone = p.new_intp()
    p.intp_assign(zone, 0)
    _, f = geodesia("NEutm", v.dasdas(lat), v.dasdas(lon), zone)
    z = p.intp_value(zone)
    p.delete_intp(zone)
    return f["EstUTM"], f["NordUTM"], z


def flat_filagb(east, north):
    la, fi = p.new_doublep(), p.new_doublep()
    geodesia("FiLagb", north, east, fi, la)
    out = math.degrees(p.doublep_value(la)), math.degrees(p.doublep_value(fi))
    p.delete_doublep(la)
    p.delete_doublep(fi)
    return out


def exact(got, expected):
    return np.array_equal(np.asarray(got, dtype=float), np.asarray(expected, dtype=float))


CASES = {
    "cassini_to_roma40": (
        lambda: pv.cassini_to_roma40(EAST, NORTH),
        lambda e, n: (point(n, e)["logb"], point(n, e)["figb"]),
        (EAST, NORTH),
    ),
    "cassini_to_gauss_boaga west": (
        lambda: pv.cassini_to_gauss_boaga(EAST, NORTH),
        lambda e, n: (point(n, e)["estgbFO"], point(n, e)["nordgbFO"]),
        (EAST, NORTH),
    ),
    "cassini_to_gauss_boaga east": (
        lambda: pv.cassini_to_gauss_boaga(EAST, NORTH, "east"),
        lambda e, n: (point(n, e)["estgbFE"], point(n, e)["nordgbFE"]),
        (EAST, NORTH),
    ),
    "gauss_boaga west": (
        lambda: pv.gauss_boaga(LON, LAT),
        lambda lo, la: (lambda f: (f["EstFO"], f["NordFO"]))(
            geodesia("NEgb", v.dasdas(la), v.dasdas(lo), False)[1]
        ),
        (LON, LAT),
    ),
    "gauss_boaga east": (
        lambda: pv.gauss_boaga(LON, LAT, "east"),
        lambda lo, la: (lambda f: (f["EstFE"], f["NordFE"]))(
            geodesia("NEgb", v.dasdas(la), v.dasdas(lo), False)[1]
        ),
        (LON, LAT),
    ),
    "utm": (lambda: pv.utm(LON, LAT), flat_utm, (LON, LAT)),
    "gauss_boaga_to_roma40": (
        lambda: pv.gauss_boaga_to_roma40(*pv.gauss_boaga(LON, LAT)),
        flat_filagb,
        pv.gauss_boaga(LON, LAT),
    ),
    "roma40_to_wgs84": (
        lambda: pv.roma40_to_wgs84(LON, LAT, HEIGHT),
        lambda lo, la, h: (lambda f: (math.degrees(f["_lambda"]), math.degrees(f["fi"])))(
            geodesia("convFiLa_da_h_a_wgs84", v.dasdas(la), v.dasdas(lo), h)[1]
        ),
        (LON, LAT, HEIGHT),
    ),
    "wgs84_to_roma40": (
        lambda: pv.wgs84_to_roma40(LON, LAT, HEIGHT),
        lambda lo, la, h: (
            lambda f: (math.degrees(f["_lambda"]), math.degrees(f["fi"]), f["quota"])
        )(geodesia("convFiLa_da_wgs84_a_h", v.dasdas(la), v.dasdas(lo), h)[1]),
        (LON, LAT, HEIGHT),
    ),
}


@pytest.mark.parametrize("name", CASES)
def test_array_functions_equal_the_entries_per_point(name):
    ours, flat, inputs = CASES[name]
    got = ours()
    expected = list(zip(*[flat(*args) for args in zip(*inputs)]))
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert exact(g, e), name


ANGLES = {
    "sexagesimal_to_degrees": "dasasd",
    "degrees_to_sexagesimal": "dasdas",
    "sexagesimal_to_gon": "dasag",
    "gon_to_sexagesimal": "dagas",
    "sexagesimal_to_radians": "dasar",
    "gon_to_radians": "dagar",
    "radians_to_sexagesimal": "daras",
    "radians_to_gon": "darag",
    "normalize_gon": "adjang400",
}


@pytest.mark.parametrize("name", ANGLES)
def test_angle_conversions_equal_the_entries(name):
    x = np.concatenate([RNG.uniform(-400, 400, 300), [0.0, 12.2708, 41.552551, -0.0, 399.9999]])
    got = getattr(pv, name)(x)
    assert exact(got, [getattr(v, ANGLES[name])(float(t)) for t in x])
    assert getattr(pv, name)(12.2708) == getattr(v, ANGLES[name])(12.2708)


def test_cassini_to_utm_equals_calcolaunpunto_with_the_same_grid():
    hdr = flat_load(DEMO_GRID)
    outs = [p.new_doublep(), p.new_doublep(), p.new_intp()]
    expected = []
    for e, n in zip(EAST, NORTH):
        assert v.calcolaunpunto(hdr, n, e, *outs)
        expected.append((p.doublep_value(outs[1]), p.doublep_value(outs[0]), p.intp_value(outs[2])))
    v.gri_delete(hdr)
    with pv.Grid.open(DEMO_GRID) as g:
        east, north, zone = pv.cassini_to_utm(EAST, NORTH, g)
        scalar = pv.cassini_to_utm(float(EAST[0]), float(NORTH[0]), g)
    assert exact(east, [x[0] for x in expected]) and exact(north, [x[1] for x in expected])
    assert zone.dtype == np.int32 and list(zone) == [x[2] for x in expected]
    assert scalar == expected[0] and isinstance(scalar[2], int)


def test_broadcasting_and_bad_zone():
    east, north = pv.cassini_to_gauss_boaga(EAST[:3, None], NORTH[None, :4])
    assert east.shape == (3, 4)
    assert east[2, 1] == pv.cassini_to_gauss_boaga(EAST[2], NORTH[1])[0]
    with pytest.raises(ValueError, match="zone"):
        pv.gauss_boaga(12, 42, zone="north")


def cassini_to_utm_demo(east, north):
    with pv.Grid.open(DEMO_GRID) as g:
        return pv.cassini_to_utm(east=east, north=north, grid=g)


# A point near Rome in every system: (function, x-first keyword arguments, the first two
# outputs as (low, high) ranges). Swapped arguments or outputs land far outside the ranges.
ROME = [
    (pv.cassini_to_roma40, dict(east=4312.55, north=-2541.3), (12.5, 12.51), (41.9, 41.91)),
    (pv.cassini_to_gauss_boaga, dict(east=4312.55, north=-2541.3), (1.79e6, 1.8e6), (4.6e6, 4.7e6)),
    (pv.gauss_boaga, dict(lon=12.5, lat=41.9), (1.79e6, 1.8e6), (4.6e6, 4.7e6)),
    (pv.gauss_boaga_to_roma40, dict(east=1790701.2, north=4644792.2), (12.5, 12.51), (41.9, 41.91)),
    (pv.utm, dict(lon=12.5, lat=41.9), (2.9e5, 3e5), (4.6e6, 4.7e6)),
    (pv.roma40_to_wgs84, dict(lon=12.5, lat=41.9, height=0.0), (12.49, 12.51), (41.89, 41.91)),
    (pv.wgs84_to_roma40, dict(lon=12.5, lat=41.9, height=0.0), (12.49, 12.51), (41.89, 41.91)),
    (cassini_to_utm_demo, dict(east=4312.55, north=-2541.3), (2.9e5, 3e5), (4.6e6, 4.7e6)),
]


@pytest.mark.parametrize(
    "fn, kwargs, x_range, y_range", ROME, ids=lambda x: getattr(x, "__name__", "")
)
def test_every_function_is_x_first_with_named_arguments(fn, kwargs, x_range, y_range):
    by_name = fn(**kwargs)
    by_position = fn(*kwargs.values())
    assert by_name == by_position
    assert x_range[0] < by_name[0] < x_range[1] and y_range[0] < by_name[1] < y_range[1]


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: pv.utm(12.5, 91.0), "lat"),
        (lambda: pv.utm(lon=181.0, lat=42.0), "lon"),
        (lambda: pv.utm(np.array([12.0, 13.0]), np.array([42.0, -90.5])), "lat"),
        (lambda: pv.gauss_boaga(-180.5, 42.0), "lon"),
        (lambda: pv.roma40_to_wgs84(12.5, 95.0), "lat"),
        (lambda: pv.wgs84_to_roma40(200.0, 42.0, 10.0), "lon"),
        (lambda: pv.utm(42.0, 125.0), "lat"),  # a latitude-first call, caught
    ],
)
def test_angles_out_of_range_are_refused_naming_the_argument(call, name):
    with pytest.raises(ValueError, match=rf"^{name} must be within"):
        call()


def test_nan_and_the_limits_themselves_pass():
    east, north, zone = pv.utm([np.nan, 12.5, 180.0], [42.0, np.nan, 90.0])
    assert np.isnan(east[:2]).all() and np.isnan(north[:2]).all()
    assert zone[0] == 0
    lon, lat = pv.roma40_to_wgs84(-180.0, -90.0)
    assert math.isfinite(lon) and math.isfinite(lat)
