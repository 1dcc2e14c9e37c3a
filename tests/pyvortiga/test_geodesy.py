"""Array geodesy against the flat entries it stands for, one call per point, to the bit."""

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


def flat_utm(lat, lon):
    zone = p.new_intp()
    p.intp_assign(zone, 0)
    _, f = geodesia("NEutm", v.dasdas(lat), v.dasdas(lon), zone)
    z = p.intp_value(zone)
    p.delete_intp(zone)
    return f["EstUTM"], f["NordUTM"], z


def flat_filagb(north, east):
    la, fi = p.new_doublep(), p.new_doublep()
    geodesia("FiLagb", north, east, fi, la)
    out = math.degrees(p.doublep_value(fi)), math.degrees(p.doublep_value(la))
    p.delete_doublep(la)
    p.delete_doublep(fi)
    return out


def exact(got, expected):
    return np.array_equal(np.asarray(got, dtype=float), np.asarray(expected, dtype=float))


CASES = {
    "cassini_to_roma40": (
        lambda: pv.cassini_to_roma40(NORTH, EAST),
        lambda n, e: (point(n, e)["figb"], point(n, e)["logb"]),
        (NORTH, EAST),
    ),
    "cassini_to_gauss_boaga west": (
        lambda: pv.cassini_to_gauss_boaga(NORTH, EAST),
        lambda n, e: (point(n, e)["estgbFO"], point(n, e)["nordgbFO"]),
        (NORTH, EAST),
    ),
    "cassini_to_gauss_boaga east": (
        lambda: pv.cassini_to_gauss_boaga(NORTH, EAST, "east"),
        lambda n, e: (point(n, e)["estgbFE"], point(n, e)["nordgbFE"]),
        (NORTH, EAST),
    ),
    "gauss_boaga west": (
        lambda: pv.gauss_boaga(LAT, LON),
        lambda la, lo: (lambda f: (f["EstFO"], f["NordFO"]))(
            geodesia("NEgb", v.dasdas(la), v.dasdas(lo), False)[1]
        ),
        (LAT, LON),
    ),
    "gauss_boaga east": (
        lambda: pv.gauss_boaga(LAT, LON, "east"),
        lambda la, lo: (lambda f: (f["EstFE"], f["NordFE"]))(
            geodesia("NEgb", v.dasdas(la), v.dasdas(lo), False)[1]
        ),
        (LAT, LON),
    ),
    "utm": (lambda: pv.utm(LAT, LON), flat_utm, (LAT, LON)),
    "gauss_boaga_to_roma40": (
        lambda: pv.gauss_boaga_to_roma40(*pv.gauss_boaga(LAT, LON)[::-1]),
        flat_filagb,
        pv.gauss_boaga(LAT, LON)[::-1],
    ),
    "roma40_to_wgs84": (
        lambda: pv.roma40_to_wgs84(LAT, LON, HEIGHT),
        lambda la, lo, h: (lambda f: (math.degrees(f["fi"]), math.degrees(f["_lambda"])))(
            geodesia("convFiLa_da_h_a_wgs84", v.dasdas(la), v.dasdas(lo), h)[1]
        ),
        (LAT, LON, HEIGHT),
    ),
    "wgs84_to_roma40": (
        lambda: pv.wgs84_to_roma40(LAT, LON, HEIGHT),
        lambda la, lo, h: (
            lambda f: (math.degrees(f["fi"]), math.degrees(f["_lambda"]), f["quota"])
        )(geodesia("convFiLa_da_wgs84_a_h", v.dasdas(la), v.dasdas(lo), h)[1]),
        (LAT, LON, HEIGHT),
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
    for n, e in zip(NORTH, EAST):
        assert v.calcolaunpunto(hdr, n, e, *outs)
        expected.append((p.doublep_value(outs[1]), p.doublep_value(outs[0]), p.intp_value(outs[2])))
    v.gri_delete(hdr)
    with pv.Grid.open(DEMO_GRID) as g:
        east, north, zone = pv.cassini_to_utm(NORTH, EAST, g)
        scalar = pv.cassini_to_utm(float(NORTH[0]), float(EAST[0]), g)
    assert exact(east, [x[0] for x in expected]) and exact(north, [x[1] for x in expected])
    assert zone.dtype == np.int32 and list(zone) == [x[2] for x in expected]
    assert scalar == expected[0] and isinstance(scalar[2], int)


def test_broadcasting_and_bad_zone():
    east, north = pv.cassini_to_gauss_boaga(NORTH[:3, None], EAST[None, :4])
    assert east.shape == (3, 4)
    assert east[2, 1] == pv.cassini_to_gauss_boaga(NORTH[2], EAST[1])[0]
    with pytest.raises(ValueError, match="zone"):
        pv.gauss_boaga(42, 12, zone="north")
