"""Geodesia: datum change between Roma 40 (Hayford) and WGS84."""

import math

import pytest

import _vortiga as v
import vortiga_ptr as p
from support.geodesy_helpers import HAYFORD, WGS84, get

SHIFT = (-220.525, -66.206, 12.934)


def xyzq(obj):
    return get(obj, "xq"), get(obj, "yq"), get(obj, "zq")


def to_wgs84(obj, entry, a, b, h):
    ptrs = [p.new_doublep() for _ in range(3)]
    getattr(v, entry)(obj, a, b, h, *ptrs)
    values = tuple(p.doublep_value(x) for x in ptrs)
    for x in ptrs:
        p.delete_doublep(x)
    return values


def test_roma40_to_wgs84_is_the_shift_of_the_hayford_point(g):
    v.Geodesia_SetEllWgs84(g)
    v.Geodesia_calcola(g, 0, 45, 10, 100)  # on Hayford below, not on WGS84
    v.Geodesia_SetAsse(g)
    v.Geodesia_SetEcc(g)
    v.Geodesia_calcola(g, 0, 45, 10, 100)
    hayford = xyzq(g)
    v.Geodesia_convFiLa_da_h_a_wgs84(g, 45, 10, 100)
    assert xyzq(g) == tuple(c + d for c, d in zip(hayford, SHIFT))
    assert (get(g, "semiasse"), get(g, "ecc")) == WGS84
    assert get(g, "quota") == 100.0  # the WGS84 height is not computed
    assert get(g, "GN") == pytest.approx(HAYFORD[0] / get(g, "W"), rel=1e-15)  # still Hayford's


def test_default_height_is_zero(g):
    v.Geodesia_convFiLa_da_h_a_wgs84(g, 44.3, 11.2)
    no_h = xyzq(g), get(g, "fi")
    v.Geodesia_convFiLa_da_h_a_wgs84(g, 44.3, 11.2, 0.0)
    assert (xyzq(g), get(g, "fi")) == no_h
    v.Geodesia_convFiLa_da_wgs84_a_h(g, 44.3, 11.2)
    no_h = get(g, "fi"), get(g, "_lambda"), get(g, "quota")
    v.Geodesia_convFiLa_da_wgs84_a_h(g, 44.3, 11.2, 0.0)
    assert (get(g, "fi"), get(g, "_lambda"), get(g, "quota")) == no_h


def test_without_shift_only_the_ellipsoid_changes(g):
    for name in ("xcentrohay", "ycentrohay", "zcentrohay"):
        getattr(v, f"Geodesia_{name}_set")(g, 0.0)
    v.Geodesia_calcola(g, 0, 43.1, 12.2, 0)
    hayford = xyzq(g)
    v.Geodesia_convFiLa_da_h_a_wgs84(g, 43.1, 12.2)
    assert xyzq(g) == hayford
    assert get(g, "_lambda") == pytest.approx(v.dasar(12.2), abs=1e-15)
    # The same point read on WGS84 instead of Hayford.
    other = v.new_Geodesia()
    v.Geodesia_SetEllWgs84(other)
    v.Geodesia_calcoladaXYZ(other, *hayford)
    assert get(g, "fi") == pytest.approx(get(other, "fi"), abs=1e-15)
    v.delete_Geodesia(other)


@pytest.mark.parametrize(
    "lat,lon,h",
    [
        (45, 10, 100.0),
        (37.3, 15.05, 1500.0),
        (46.3, 7.3, 0.0),
        (45, 10, -200.0),
        (-60, 12, 100.0),
        (-33.5, 18.3, 40.0),
        (-89.5, 12, 0.0),
    ],
)
def test_round_trip_roma40_wgs84(g, lat, lon, h):
    v.Geodesia_convFiLa_da_h_a_wgs84(g, lat, lon, h)
    X, Y, Z = xyzq(g)
    v.Geodesia_calcoladaXYZ(g, X, Y, Z)
    h84 = get(g, "quota")
    if (lat, lon, h) == (45, 10, 100.0):
        assert h84 == pytest.approx(152.84, abs=0.005)
    v.Geodesia_convFiLa_da_wgs84_a_h(g, v.daras(get(g, "fi")), v.daras(get(g, "_lambda")), h84)
    assert get(g, "fi") == pytest.approx(v.dasar(lat), abs=2e-11)
    assert get(g, "_lambda") == pytest.approx(v.dasar(lon), abs=2e-11)
    assert get(g, "quota") == pytest.approx(h, abs=1e-6)
    assert (get(g, "semiasse"), get(g, "ecc")) == HAYFORD
    # Cartesian fields are those of the foot point on Hayford.
    assert (get(g, "x"), get(g, "xq")) == (v.Geodesia_xx(g), get(g, "x"))


def test_datum_change_against_pyproj(g):
    pyproj = pytest.importorskip("pyproj")
    t = pyproj.Transformer.from_pipeline(
        "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
        "+step +proj=cart +ellps=intl +step +proj=helmert +x=-220.525 +y=-66.206 +z=12.934 "
        "+step +inv +proj=cart +ellps=WGS84 +step +proj=unitconvert +xy_in=rad +xy_out=deg"
    )
    for lat, lon, h in ((45.0, 10.0, 100.0), (38.1, 16.5, 800.0), (41.0, 9.2, -30.0)):
        v.Geodesia_convFiLa_da_h_a_wgs84(g, v.dasdas(lat), v.dasdas(lon), h)
        ref_lon, ref_lat, _ = t.transform(lon, lat, h)
        assert math.degrees(get(g, "fi")) == pytest.approx(ref_lat, abs=1e-9)
        assert math.degrees(get(g, "_lambda")) == pytest.approx(ref_lon, abs=1e-9)


def test_cassini_soldner_on_the_meridian_of_monte_mario(g):
    origin = to_wgs84(g, "Geodesia_DaCSaWgs84", 0.0, 0.0, 50.0)
    v.Geodesia_convFiLa_da_h_a_wgs84(g, 41.552551, 12.27084, 50.0)
    assert origin == pytest.approx(xyzq(g), abs=1e-6)
    for x in (5000.0, -5000.0):
        along = to_wgs84(g, "Geodesia_DaCSaWgs84", x, 0.0, 0.0)
        v.Geodesia_SetAsse(g)
        v.Geodesia_SetEcc(g)
        v.Geodesia_calcola(g, 0, 41.552551, 12.27084, 0)
        lat = v.Geodesia_fis(g, abs(x), 0 if x > 0 else math.pi, 1)
        v.Geodesia_convFiLa_da_h_a_wgs84(g, v.daras(lat), 12.27084, 0.0)
        assert along == pytest.approx(xyzq(g), abs=1e-5)


def test_cassini_soldner_agrees_with_the_direct_problem(g):
    x, y = 8000.0, -6000.0
    xyz = to_wgs84(g, "Geodesia_DaCSaWgs84", x, y, 10.0)
    # Foot point x along the meridian, then y at right angles.
    v.Geodesia_calcola(g, 0, 41.552551, 12.27084, 0)
    fi1 = v.Geodesia_fis(g, x, 0, 1)
    v.Geodesia_calcola(g, 1, fi1, get(g, "_lambda"), 0)
    fi2, la2 = v.Geodesia_fis(g, y, math.pi / 2, 1), v.Geodesia_las(g, y, math.pi / 2, 1)
    v.Geodesia_convFiLa_da_h_a_wgs84(g, v.daras(fi2), v.daras(la2), 10.0)
    assert xyz == pytest.approx(xyzq(g), abs=0.002)


@pytest.mark.parametrize(
    "lat,lon,zone",
    [
        (45.0, 10.0, "FO"),
        (43.5, 11.5, "FO"),
        (43.5, 13.9, "FE"),
        (38.2, 16.1, "FE"),
        (46.3, 12.3, "FE"),
    ],
)
def test_gauss_boaga_to_wgs84(g, lat, lon, zone):
    v.Geodesia_NEgb(g, lat, lon, False)
    nord, est = get(g, "Nord" + zone), get(g, "Est" + zone)
    v.Geodesia_convFiLa_da_h_a_wgs84(g, lat, lon, 100.0)
    expected = xyzq(g)
    assert to_wgs84(g, "Geodesia_DaGBaWgs84", nord, est, 100.0) == pytest.approx(
        expected, abs=0.003
    )


@pytest.mark.parametrize(
    "entry,args",
    [
        ("Geodesia_DaCSaWgs84", (3000.0, 2000.0, 5.0)),
        ("Geodesia_DaGBaWgs84", (4650000.0, 1600000.0, 5.0)),
    ],
)
def test_plane_to_wgs84_puts_the_object_back(g, entry, args):
    v.Geodesia_SetEllWgs84(g)
    v.Geodesia_calcola(g, 3, 39.5, 16.25, 77.0)
    before = get(g, "fi"), get(g, "_lambda")
    to_wgs84(g, entry, *args)
    assert (get(g, "semiasse"), get(g, "ecc")) == WGS84
    assert (get(g, "fi"), get(g, "_lambda")) == pytest.approx(before, abs=1e-15)
    assert get(g, "quota") == 0.0


@pytest.mark.parametrize(
    "entry,args",
    [
        ("Geodesia_DaCSaWgs84", (3000.0, 2000.0, 5.0)),
        ("Geodesia_DaGBaWgs84", (4650000.0, 1600000.0, 5.0)),
    ],
)
def test_none_pointers_are_skipped(g, entry, args):
    full = to_wgs84(g, entry, *args)
    for keep in range(3):
        ptrs = [None, None, None]
        ptrs[keep] = p.new_doublep()
        getattr(v, entry)(g, *args, *ptrs)
        assert p.doublep_value(ptrs[keep]) == full[keep]
        p.delete_doublep(ptrs[keep])
    assert getattr(v, entry)(g, *args, None, None, None) is None
