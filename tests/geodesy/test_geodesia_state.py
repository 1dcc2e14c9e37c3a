"""Geodesia: ellipsoid state, curvature quantities and the way back from XYZ."""

import math

import pytest

import _vortiga as v
from support.geodesy_helpers import BESSEL, FIELDS, HAYFORD, WGS84, get, use


def test_new_object_holds_hayford_and_monte_mario(g):
    expected = {
        "semiasse": 6378388.0,
        "ecc": 0.006722670062316669,
        "fi": 0.731707520764341,
        "_lambda": 0.21733421622250723,
        "quota": 0.0,
        "crid": 0.9996,
        "xcentrohay": -220.525,
        "ycentrohay": -66.206,
        "zcentrohay": 12.934,
    }
    assert {k: get(g, k) for k in expected} == expected
    # Derived fields belong to that point; projection results start at zero.
    fi = expected["fi"]
    W = math.sqrt(1 - HAYFORD[1] * math.sin(fi) ** 2)
    assert get(g, "GN") == pytest.approx(HAYFORD[0] / W, rel=1e-15)
    assert get(g, "xq") == get(g, "x") and get(g, "zq") == get(g, "z")
    assert [get(g, k) for k in FIELDS[16:22]] == [0.0] * 6


def test_setters_change_one_field_and_recompute_nothing(g):
    before = {k: get(g, k) for k in FIELDS}
    v.Geodesia_SetEllWgs84(g)
    assert (get(g, "semiasse"), get(g, "ecc")) == WGS84
    assert get(g, "GN") == before["GN"] and get(g, "x") == before["x"]
    v.Geodesia_SetAsse(g)
    v.Geodesia_SetEcc(g)
    assert {k: get(g, k) for k in FIELDS} == before
    v.Geodesia_SetAsse(g, 1.0)
    assert get(g, "semiasse") == 1.0 and get(g, "ecc") == HAYFORD[1]


@pytest.mark.parametrize("ellipsoid", [HAYFORD, WGS84, BESSEL])
def test_calcola_at_the_equator(g, ellipsoid):
    use(g, ellipsoid)
    v.Geodesia_calcola(g, 1, 0, 0, 0)
    a, e2 = ellipsoid
    got = {k: get(g, k) for k in ("W", "GN", "ro", "r", "x", "y", "z", "xq")}
    assert got == {
        "W": 1.0,
        "GN": a,
        "ro": a * (1 - e2),
        "r": a,
        "x": a,
        "y": 0.0,
        "z": 0.0,
        "xq": a,
    }


def test_calcola_defaults_and_units(g):
    v.Geodesia_calcola(g, 1, 0.3, 0.2, 50)
    v.Geodesia_calcola(g)
    assert (get(g, "fi"), get(g, "_lambda"), get(g, "quota")) == (
        0.731707520764341,
        0.21733421622250723,
        0.0,
    )
    v.Geodesia_calcola(g, 1)  # the same two numbers read as radians
    assert (get(g, "fi"), get(g, "_lambda")) == (41.552551, 12.27084)
    v.Geodesia_calcola(g, 0, 45.3)
    assert get(g, "fi") == v.dasar(45.3) and get(g, "_lambda") == v.dasar(12.27084)
    v.Geodesia_calcola(g, 2, 50, 10, 7)
    assert (get(g, "fi"), get(g, "_lambda"), get(g, "quota")) == (v.dagar(50), v.dagar(10), 7.0)


def test_calcola_geocentric_coordinates(g):
    lat, lon, h = 45.0, 10.0, 123.4
    v.Geodesia_calcola(g, 3, lat, lon, h)
    a, e2 = HAYFORD
    f, lam = math.radians(lat), math.radians(lon)
    N = a / math.sqrt(1 - e2 * math.sin(f) ** 2)
    xyz = (
        (N + h) * math.cos(f) * math.cos(lam),
        (N + h) * math.cos(f) * math.sin(lam),
        (N * (1 - e2) + h) * math.sin(f),
    )
    assert [get(g, k) for k in ("xq", "yq", "zq")] == pytest.approx(xyz, abs=1e-8)
    ro = a * (1 - e2) / (1 - e2 * math.sin(f) ** 2) ** 1.5
    assert get(g, "ro") == pytest.approx(ro, rel=1e-14)
    assert get(g, "RG") == pytest.approx(math.sqrt(ro * N), rel=1e-14)
    assert get(g, "r") == pytest.approx(N * math.cos(f), rel=1e-14)
    # The recomputing accessors give back what calcola stored.
    for field, method in [
        ("x", "xx"),
        ("y", "yy"),
        ("z", "zz"),
        ("xq", "xxq"),
        ("yq", "yyq"),
        ("zq", "zzq"),
    ]:
        assert getattr(v, f"Geodesia_{method}")(g) == get(g, field)


@pytest.mark.parametrize("ellipsoid", [HAYFORD, WGS84, BESSEL])
@pytest.mark.parametrize(
    "lat,lon,h",
    [
        (45.0, 10.0, 250.0),
        (36.6, 18.4, 3000.0),
        (-33.9, -70.6, 15.5),
        (89.9, 0.0, 10.0),
        (3.0, 179.0, 1.0),
        (0.0, -179.0, -1.0),
        (41.9, 12.5, -80.0),
    ],
)
def test_calcoladaXYZ_inverts_calcola(g, ellipsoid, lat, lon, h):
    use(g, ellipsoid)
    v.Geodesia_calcola(g, 3, lat, lon, h)
    X, Y, Z = (get(g, k) for k in ("xq", "yq", "zq"))
    v.Geodesia_calcoladaXYZ(g, X, Y, Z)
    assert get(g, "fi") == pytest.approx(math.radians(lat), abs=1e-13)
    assert get(g, "_lambda") == pytest.approx(math.radians(lon), abs=1e-13)
    assert get(g, "quota") == pytest.approx(h, abs=1e-7)  # negative below the ellipsoid
    if h:
        assert (get(g, "xq"), get(g, "yq"), get(g, "zq")) == pytest.approx((X, Y, Z), abs=1e-7)


@pytest.mark.parametrize("ellipsoid", [HAYFORD, WGS84])
@pytest.mark.parametrize(
    "lat", [-89.9, -75.0, -60.0, -58.0, -33.9, -1.0, 1.0, 33.9, 58.0, 60.0, 75.0, 89.9]
)
def test_calcoladaXYZ_round_trip_in_both_hemispheres(g, ellipsoid, lat):
    # The iteration starts on the side of the equator where Z lies.
    use(g, ellipsoid)
    for lon, h in [
        (12.0, -5000.0),
        (-100.0, 0.0),
        (150.0, 100.0),
        (12.0, 8848.0),
        (-30.0, 1.0e6),
        (45.0, 1.0e7),
    ]:
        v.Geodesia_calcola(g, 3, lat, lon, h)
        v.Geodesia_calcoladaXYZ(g, get(g, "xq"), get(g, "yq"), get(g, "zq"))
        assert get(g, "fi") == pytest.approx(math.radians(lat), abs=1e-13), (lon, h)
        assert get(g, "_lambda") == pytest.approx(math.radians(lon), abs=1e-13), (lon, h)
        assert get(g, "quota") == pytest.approx(h, abs=1e-7 * max(1.0, abs(h) / 1e4)), (lon, h)


@pytest.mark.parametrize(
    "lat,lon,h",
    [
        (0.0, 0.0, 1.0),
        (0.0, 90.0, 8000.0),
        (0.3, -60.0, 25000.0),
        (-0.01, 10.0, 500.0),
        (0.0, 0.0, -300.0),
    ],
)
def test_points_near_the_equator_invert(g, lat, lon, h):
    # Farther from the axis than a: the iteration starts on the equator.
    v.Geodesia_calcola(g, 3, lat, lon, h)
    v.Geodesia_calcoladaXYZ(g, get(g, "xq"), get(g, "yq"), get(g, "zq"))
    assert get(g, "fi") == pytest.approx(math.radians(lat), abs=1e-12)
    assert get(g, "_lambda") == pytest.approx(math.radians(lon), abs=1e-13)
    assert get(g, "quota") == pytest.approx(h, abs=1e-6)


def test_solvefi_from_any_start(g):
    v.Geodesia_calcola(g, 3, 44.0, 11.0, 500)
    X, Y, Z = (get(g, k) for k in ("xq", "yq", "zq"))
    for start in (0.0, 0.5, 1.2):
        assert v.Geodesia_solvefi(g, X, Y, Z, start) == pytest.approx(math.radians(44.0), abs=1e-14)


@pytest.mark.parametrize("ellipsoid", [HAYFORD, BESSEL])
@pytest.mark.parametrize("lat", [0.0, 0.3, 0.7317, 1.2, -0.5])
def test_auxiliary_latitudes(g, ellipsoid, lat):
    use(g, ellipsoid)
    a, e2 = ellipsoid
    v.Geodesia_calcola(g, 1, lat, 0.4, 9)
    assert v.Geodesia_lat_geoc(g) == pytest.approx(math.atan((1 - e2) * math.tan(lat)), abs=1e-15)
    beta = v.Geodesia_lat_ridotta(g, lat)
    assert beta == pytest.approx(math.atan(math.sqrt(1 - e2) * math.tan(lat)), abs=1e-15)
    assert (get(g, "fi"), get(g, "_lambda"), get(g, "quota")) == (lat, 0.0, 0.0)


def test_sec_cosec(g):
    assert v.Geodesia_sec(g, 0) == 1.0 and v.Geodesia_cosec(g, math.pi / 2) == 1.0
    assert v.Geodesia_sec(g, 1.0) == 1 / math.cos(1.0)
    assert v.Geodesia_cosec(g, 0) == math.inf


@pytest.mark.parametrize(
    "x,unit,expected",
    [
        (200, 2, math.pi),
        (180, 3, math.pi),
        (1.5, 7, 1.5),
        (1.5, 1, 1.5),
        (-1.5, -1, -1.5),
        (-41.552551, 0, -0.731707520764341),
        (41.552551, 0, 0.731707520764341),
        (0, 0, 0.0),
    ],
)
def test_ang_conv(g, x, unit, expected):
    assert v.Geodesia_ang_conv(g, x, unit) == expected


@pytest.mark.parametrize(
    "ellipsoid,lat,arc",
    [
        (HAYFORD, 90.0, 10002288.299),
        (HAYFORD, 0.0, 0.0),
    ],
)
def test_meridian_arc(g, ellipsoid, lat, arc):
    use(g, ellipsoid)
    v.Geodesia_calcola(g, 3, lat, 0, 0)
    assert v.Geodesia_lfi(g) == pytest.approx(arc, abs=5e-4)


@pytest.mark.parametrize("ellipsoid", [HAYFORD, WGS84, BESSEL])
@pytest.mark.parametrize("lat", [10.0, 36.5, 42.0, 47.5, 89.0])
def test_meridian_arc_against_geographiclib(g, ellipsoid, lat):
    geographiclib = pytest.importorskip("geographiclib.geodesic")
    a, e2 = ellipsoid
    geod = geographiclib.Geodesic(a, 1 - math.sqrt(1 - e2))
    use(g, ellipsoid)
    v.Geodesia_calcola(g, 3, lat, 0, 0)
    assert v.Geodesia_lfi(g) == pytest.approx(geod.Inverse(0, 0, lat, 0)["s12"], abs=1e-4)
