"""Geodesia: Gauss-Boaga and UTM, forward and inverse."""

import math

import pytest

import _vortiga as v
import vortiga_ptr as p
from support.geodesy_helpers import HAYFORD, WGS84, get

MONTE_MARIO = (41.552551, 12.27084)
GB_FIELDS = ("NordFO", "EstFO", "NordFE", "EstFE")


def negb(obj, lat, lon, *flag):
    v.Geodesia_NEgb(obj, lat, lon, *flag)
    return tuple(get(obj, k) for k in GB_FIELDS)


def neutm(obj, lat, lon, zone=0):
    z = p.new_intp()
    p.intp_assign(z, zone)
    v.Geodesia_NEutm(obj, lat, lon, z)
    result = get(obj, "NordUTM"), get(obj, "EstUTM"), p.intp_value(z)
    p.delete_intp(z)
    return result


def filagb(obj, nord, est):
    fi, la = p.new_doublep(), p.new_doublep()
    v.Geodesia_FiLagb(obj, nord, est, fi, la)
    result = p.doublep_value(fi), p.doublep_value(la)
    p.delete_doublep(fi)
    p.delete_doublep(la)
    return result


def test_west_zone_central_meridian(g):
    nord, est, nord_e, est_e = negb(g, 45.0, 9, False)
    assert est == 1500000.0
    v.Geodesia_calcola(g, 0, 45.0, 0, 0)
    assert nord == 0.9996 * v.Geodesia_lfi(g)
    # The east zone is computed too, six degrees west of its meridian.
    assert est_e < 2520000 - 400000 and nord_e > nord


def test_flag_counts_longitude_from_monte_mario(g):
    on_mm = negb(g, 44.3, 0)
    assert negb(g, 44.3, 0, True) == on_mm
    assert negb(g, 44.3, MONTE_MARIO[1], False) == pytest.approx(on_mm, abs=1e-8)
    east = negb(g, 44.3, 1.3)  # 1 deg 30' east of Monte Mario
    west = negb(g, 44.3, -1.3)  # and west of it
    assert east == pytest.approx(
        negb(g, 44.3, v.dasdas(v.dasasd(MONTE_MARIO[1]) + 1.5), False), abs=1e-6
    )
    assert west == pytest.approx(
        negb(g, 44.3, v.dasdas(v.dasasd(MONTE_MARIO[1]) - 1.5), False), abs=1e-6
    )
    # Without the flag the sign of the longitude is ignored.
    assert negb(g, 44.3, -11.3, False) == negb(g, 44.3, 11.3, False)


def test_negb_leaves_hayford_and_the_east_zone_point(g):
    v.Geodesia_SetEllWgs84(g)
    negb(g, 45.2, 10.3, False)
    assert (get(g, "semiasse"), get(g, "ecc")) == HAYFORD
    assert get(g, "fi") == v.dasar(45.2)
    assert get(g, "_lambda") == pytest.approx(v.dasar(10.3) - v.dasar(15), abs=1e-15)
    assert get(g, "quota") == 0.0


@pytest.mark.parametrize(
    "lon,zone,central",
    [
        (12.0, 32, 9),
        (12.0001, 33, 15),
        (6.0001, 32, 9),
        (18.0, 33, 15),
        (18.3, 34, 21),
        (24.0, 34, 21),
    ],
)
def test_utm_zone_by_packed_longitude(g, lon, zone, central):
    nord, est, z = neutm(g, 43.0, lon)
    assert z == zone
    assert (get(g, "semiasse"), get(g, "ecc")) == WGS84
    assert get(g, "_lambda") == pytest.approx(v.dasar(lon) - v.dasar(central), abs=1e-15)
    assert (est > 500000) == (v.dasasd(lon) > central)


@pytest.mark.parametrize("lon", [6.0, 5.0, 24.0001, 0.0])
def test_utm_outside_the_zones_keeps_the_zone(g, lon):
    nord, est, z = neutm(g, 43.0, lon, zone=-7)
    assert z == -7
    assert get(g, "_lambda") == pytest.approx(v.dasar(lon), abs=1e-15)  # from Greenwich


def test_utm_on_the_central_meridian(g):
    nord, est, z = neutm(g, 40.0, 15)
    assert (est, z) == (500000.0, 33)


def _pyproj_cases():
    cases = []
    for lat in (36.6, 39.0, 42.0, 44.5, 47.0):
        for dl in (-3.0, -1.75, -0.4, 0.0, 0.9, 2.2, 3.0):
            cases.append((lat, dl))
    return cases


@pytest.fixture(scope="module")
def transformers():
    pyproj = pytest.importorskip("pyproj")
    T = pyproj.Transformer.from_crs
    return {
        # Monte Mario geographic to Gauss-Boaga: no datum change, Hayford both sides.
        "FO": T("EPSG:4265", "EPSG:3003", always_xy=True),
        "FE": T("EPSG:4265", "EPSG:3004", always_xy=True),
        32: T("EPSG:4326", "EPSG:32632", always_xy=True),
        33: T("EPSG:4326", "EPSG:32633", always_xy=True),
    }


@pytest.mark.parametrize("lat,dl", _pyproj_cases())
def test_gauss_boaga_against_pyproj(g, transformers, lat, dl):
    for zone, central in (("FO", 9), ("FE", 15)):
        lon = central + dl
        negb(g, v.dasdas(lat), v.dasdas(lon), False)
        est, nord = transformers[zone].transform(lon, lat)
        assert get(g, "Est" + zone) == pytest.approx(est, abs=0.003)
        assert get(g, "Nord" + zone) == pytest.approx(nord, abs=0.003)


@pytest.mark.parametrize("lat,dl", _pyproj_cases())
def test_utm_against_pyproj(g, transformers, lat, dl):
    for zone, central in ((32, 9), (33, 15)):
        lon = central + dl
        if lon == central - 3:  # 6 and 12 belong to the zone to the west
            continue
        nord, est, z = neutm(g, v.dasdas(lat), v.dasdas(lon))
        assert z == zone
        e_ref, n_ref = transformers[zone].transform(lon, lat)
        assert (est, nord) == pytest.approx((e_ref, n_ref), abs=0.003)


@pytest.mark.parametrize("lat,dl", _pyproj_cases())
def test_filagb_inverts_negb(g, lat, dl):
    for zone, central in (("FO", 9), ("FE", 15)):
        lon = central + dl
        negb(g, v.dasdas(lat), v.dasdas(lon), False)
        fi, la = filagb(g, get(g, "Nord" + zone), get(g, "Est" + zone))
        assert fi * 6.4e6 == pytest.approx(math.radians(lat) * 6.4e6, abs=0.003)
        assert la * 6.4e6 * math.cos(fi) == pytest.approx(
            math.radians(lon) * 6.4e6 * math.cos(fi), abs=0.003
        )


def test_filagb_zone_boundary(g):
    nord = 4650000.0
    west = filagb(g, nord, 2009999.99)
    east = filagb(g, nord, 2010000.0)
    # West zone: about 509 km east of 9 degrees; east zone: 510 km west of 15.
    assert math.degrees(west[1]) > 15 and math.degrees(east[1]) < 9
    # A west-zone pair pushed past the boundary is read as east zone.
    negb(g, 42.0, 15.3, False)
    assert get(g, "EstFO") > 2010000
    fi, la = filagb(g, get(g, "NordFO"), get(g, "EstFO"))
    assert abs(math.degrees(la) - (15 + 18 / 60)) > 1


def test_filagb_puts_the_object_back(g):
    v.Geodesia_SetEllWgs84(g)
    v.Geodesia_calcola(g, 3, 40.25, -3.5, 812.0)
    before = get(g, "fi"), get(g, "_lambda")
    filagb(g, 4650000.0, 1600000.0)
    assert (get(g, "semiasse"), get(g, "ecc")) == WGS84
    assert (get(g, "fi"), get(g, "_lambda")) == pytest.approx(before, abs=1e-15)
    assert get(g, "quota") == 0.0


def test_crid_scales_both_projections(g):
    base = negb(g, 43.0, 10.0, False)
    v.Geodesia_crid_set(g, 1.0)
    scaled = negb(g, 43.0, 10.0, False)
    assert scaled[0] == pytest.approx(base[0] / 0.9996, rel=1e-15)
    assert scaled[1] - 1500000 == pytest.approx((base[1] - 1500000) / 0.9996, rel=1e-13)
