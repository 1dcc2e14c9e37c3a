"""Geodesia: direct and inverse problems by series, Cassini-Soldner to Roma 40."""

import math

import pytest

import _vortiga as v
import vortiga_ptr as p
from support.geodesy_helpers import BESSEL, HAYFORD, get, use

PI = 3.141592653589793
ARCSEC = PI / 180 / 3600
CADASTRAL_ORIGIN = (41.92344416666666, 3.530869722222222)  # Monte Mario on Bessel, degrees


def call(entry, obj, *args, outputs, unit=()):
    """Runs an entry whose output references follow args; returns their values."""
    ptrs = [p.new_doublep() for _ in range(outputs)]
    getattr(v, entry)(obj, *args, *ptrs, *unit)
    values = [p.doublep_value(x) for x in ptrs]
    for x in ptrs:
        p.delete_doublep(x)
    return values


def point(obj):
    return get(obj, "fi"), get(obj, "_lambda"), get(obj, "quota")


def geodesic(ellipsoid):
    mod = pytest.importorskip("geographiclib.geodesic")
    a, e2 = ellipsoid
    return mod.Geodesic(a, 1 - math.sqrt(1 - e2))


# Direct problem


def test_zero_distance_and_meridian_lines(g):
    use(g, BESSEL, 42.3, 12.1)
    fi, la = get(g, "fi"), get(g, "_lambda")
    for az in (0.0, 1.0, 77.0, 200.0, 359.0):
        assert v.Geodesia_fis(g, 0, az, 3) == fi
        assert v.Geodesia_las(g, 0, az, 3) == la
    for az in (0.0, PI, 2 * PI):
        assert v.Geodesia_las(g, 25000, az, 1) == la
        assert v.Geodesia_las(g, -25000, az, 1) == la


def test_fis_along_the_meridian_has_only_two_terms(g):
    use(g, HAYFORD, 44.0, 11.0)
    fi, ro, W, e2 = get(g, "fi"), get(g, "ro"), get(g, "W"), HAYFORD[1]
    s = 30000.0
    expected = (
        fi + s / ro - (s * s * math.sin(fi) / (2 * ro)) * 3 * e2 * math.cos(fi) / (ro * W * W)
    )
    assert v.Geodesia_fis(g, s, 0, 1) == pytest.approx(expected, abs=1e-15)


@pytest.mark.parametrize("az", [0.3, 1.6, 3.0, 4.4, 6.0])
def test_negative_distance_means_the_opposite_azimuth(g, az):
    use(g, HAYFORD, 41.0, 13.0)
    s = 12000.0
    back = az + PI if az + PI <= 2 * PI else az + PI - 2 * PI
    assert v.Geodesia_fis(g, -s, az, 1) == v.Geodesia_fis(g, s, back, 1)
    assert v.Geodesia_las(g, -s, az, 1) == pytest.approx(v.Geodesia_las(g, s, back, 1), abs=1e-15)
    assert call("Geodesia_fi_la", g, -s, az, outputs=2, unit=(1,)) == call(
        "Geodesia_fi_la", g, s, back, outputs=2, unit=(1,)
    )


def test_fi_la_is_fis_and_las_without_moving(g):
    use(g, BESSEL, 40.0, 9.0)
    before = point(g)
    fi, la = call("Geodesia_fi_la", g, 5000, 33.0, outputs=2, unit=(3,))
    assert (fi, la) == (v.Geodesia_fis(g, 5000, 33.0, 3), v.Geodesia_las(g, 5000, 33.0, 3))
    assert point(g) == before
    # Default unit: packed sexagesimal.
    assert call("Geodesia_fi_la", g, 5000, 33.3, outputs=2) == call(
        "Geodesia_fi_la", g, 5000, 33.5, outputs=2, unit=(3,)
    )


@pytest.mark.parametrize("s", [3000.0, -3000.0])
@pytest.mark.parametrize("az", [0.0, 40.0, 125.0, 270.0])
def test_fi_la_step_agrees_and_restores_the_point(g, s, az):
    use(g, HAYFORD)
    v.Geodesia_calcola(g, 3, 43.0, 10.5, 250.0)
    fi0, la0, _ = point(g)
    plain = call("Geodesia_fi_la", g, s, az, outputs=2, unit=(3,))
    step = call("Geodesia_fi_la_step", g, s, az, outputs=2, unit=(3,))
    assert step[0] * 6.4e6 == pytest.approx(plain[0] * 6.4e6, abs=1e-4)
    assert step[1] * 4.7e6 == pytest.approx(plain[1] * 4.7e6, abs=1e-4)
    assert point(g) == (fi0, la0, 0.0)


def test_series_on_a_sphere_are_of_sixth_order(g):
    # With e2 = 0 only the spherical parts of the latitude series remain; its
    # error must then shrink with the sixth power of the distance.
    a = 6371000.0
    sphere = geodesic((a, 0.0))
    use(g, (a, 0.0))
    worst = {}
    for s in (50000.0, 100000.0):
        for lat in (20.0, 42.0, 60.0):
            for az in range(5, 360, 20):
                v.Geodesia_calcola(g, 3, lat, 0, 0)
                ref = sphere.Direct(lat, 0, az, s)["lat2"]
                err = abs(v.Geodesia_fis(g, s, az, 3) - math.radians(ref)) * a
                worst[s] = max(worst.get(s, 0), err)
    assert worst[100000.0] < 2e-4
    assert worst[100000.0] / worst[50000.0] > 40


# Accuracy against exact geodesics: 60 km at latitude 42 and azimuth 30 on both
# ellipsoids (fis ~1 cm, las ~2 cm, fi_la_step under 1 mm, s_alfa distance a few
# mm); then a sweep of directions and latitudes at 20 km.
ACCURACY_60KM = [
    # ellipsoid, lat, az, fis, las, step, s_alfa distance, az1 ("), az2 (")
    (HAYFORD, 42.0, 30.0, 0.010, 0.020, 0.001, 0.004, 0.006, 0.015),
    (BESSEL, 42.0, 30.0, 0.010, 0.020, 0.001, 0.004, 0.006, 0.015),
    (HAYFORD, 42.0, 135.0, 0.016, 0.005, 0.001, 0.004, 0.010, 0.022),
    (BESSEL, 46.0, 300.0, 0.020, 0.015, 0.0015, 0.004, 0.012, 0.027),
]


def _errors(g, ellipsoid, lat, az, s):
    ref = geodesic(ellipsoid).Direct(lat, 12.0, az, s)
    use(g, ellipsoid, lat, 12.0)
    ro, r = get(g, "ro"), get(g, "r")
    fi2, la2 = math.radians(ref["lat2"]), math.radians(ref["lon2"])
    step = call("Geodesia_fi_la_step", g, s, az, outputs=2, unit=(3,))
    dist, az1, az2 = call(
        "Geodesia_s_alfa", g, lat, 12.0, ref["lat2"], ref["lon2"], outputs=3, unit=(3,)
    )

    def arcsec(a, b):
        return abs((math.degrees(a) - b + 180) % 360 - 180) * 3600

    return {
        "fis": abs(v.Geodesia_fis(g, s, az, 3) - fi2) * ro,
        "las": abs(v.Geodesia_las(g, s, az, 3) - la2) * r,
        "step": max(abs(step[0] - fi2) * ro, abs(step[1] - la2) * r),
        "s": abs(dist - s),
        "az1": arcsec(az1, az),
        "az2": arcsec(az2, ref["azi2"]),
    }


@pytest.mark.parametrize("ellipsoid,lat,az,fis,las,step,dist,az1,az2", ACCURACY_60KM)
def test_accuracy_at_60_km(g, ellipsoid, lat, az, fis, las, step, dist, az1, az2):
    err = _errors(g, ellipsoid, lat, az, 60000.0)
    limits = {"fis": fis, "las": las, "step": step, "s": dist, "az1": az1, "az2": az2}
    assert {k: err[k] for k in limits if err[k] > limits[k]} == {}
    assert err["step"] < err["fis"]


@pytest.mark.parametrize("ellipsoid", [HAYFORD, BESSEL])
@pytest.mark.parametrize("lat", [36.5, 42.0, 47.0])
def test_accuracy_sweep_at_20_km(g, ellipsoid, lat):
    worst = {}
    for az in range(0, 360, 15):
        for k, e in _errors(g, ellipsoid, lat, float(az), 20000.0).items():
            worst[k] = max(worst.get(k, 0), e)
    limits = {"fis": 0.001, "las": 0.001, "step": 0.0001, "s": 0.0001, "az1": 0.0006, "az2": 0.0015}
    assert {k: worst[k] for k in limits if worst[k] > limits[k]} == {}


# Inverse problem


def test_s_alfa_restores_the_point_and_defaults_to_radians(g):
    use(g, HAYFORD)
    v.Geodesia_calcola(g, 3, 45.5, 8.25, 300.0)
    before = point(g)
    a = call("Geodesia_s_alfa", g, 0.78, 0.2, 0.781, 0.2015, outputs=3)
    assert point(g) == (before[0], before[1], 0.0)
    assert a == call("Geodesia_s_alfa", g, 0.78, 0.2, 0.781, 0.2015, outputs=3, unit=(1,))


@pytest.mark.parametrize("ellipsoid", [HAYFORD, BESSEL])
@pytest.mark.parametrize(
    "lat1,lat2,az",
    [
        (42.0, 42.5, 0.0),  # north along one meridian
        (42.0, 41.5, PI),  # south along one meridian
        (-10.0, -10.2, PI),
        (0.0, 0.3, 0.0),
    ],
)
def test_s_alfa_on_one_meridian(g, ellipsoid, lat1, lat2, az):
    ref = geodesic(ellipsoid).Inverse(lat1, 12.0, lat2, 12.0)["s12"]
    use(g, ellipsoid)
    s, az1, az2 = call("Geodesia_s_alfa", g, lat1, 12.0, lat2, 12.0, outputs=3, unit=(3,))
    assert s == pytest.approx(ref, abs=0.002)
    assert (az1, az2) == (az, az)


def test_s_alfa_same_point_and_equator(g):
    assert call("Geodesia_s_alfa", g, 0.7, 0.2, 0.7, 0.2, outputs=3) == [0.0, 0.0, 0.0]
    # Along the equator the first estimate is exactly zero: the second is the distance.
    s, az1, az2 = call("Geodesia_s_alfa", g, 0.0, 0.1, 0.0, 0.1 + 1e-3, outputs=3)
    assert s == pytest.approx(HAYFORD[0] * 1e-3, rel=1e-12)
    assert az1 == pytest.approx(PI / 2, abs=1e-15)
    s, az1, az2 = call("Geodesia_s_alfa", g, 0.0, 0.1, 0.0, 0.1 - 1e-3, outputs=3)
    assert s == pytest.approx(HAYFORD[0] * 1e-3, rel=1e-12)
    assert az1 == pytest.approx(3 * PI / 2, abs=1e-15)


@pytest.mark.parametrize("dlon", [1e-13, -1e-13, 1e-9, -1e-9])
def test_s_alfa_next_to_a_meridian(g, dlon):
    # Southward lines whose azimuth is a hair from pi: the distance stays whole.
    s, az1, _ = call("Geodesia_s_alfa", g, 0.73, 0.2, 0.72, 0.2 + dlon, outputs=3)
    s0, _, _ = call("Geodesia_s_alfa", g, 0.73, 0.2, 0.72, 0.2, outputs=3)
    assert s == pytest.approx(s0, abs=1e-6)
    assert abs(az1 - PI) < 1e-6


# Cassini-Soldner to Roma 40


def vortiga(g, x, y, origin=CADASTRAL_ORIGIN, unit=(3,)):
    return call("Geodesia_Vortiga", g, *origin, x, y, outputs=10, unit=unit)


@pytest.mark.parametrize(
    "x,y", [(1000.0, 0.0), (-1000.0, 0.0), (0.0, 850.0), (12000.0, -3000.0), (-25000.0, 18000.0)]
)
def test_vortiga_results(g, x, y):
    s, az, azP, sH, azH, azHP, fiP, laP, fiH, laH = res = vortiga(g, x, y)
    assert all(math.isfinite(r) for r in res)
    assert s == pytest.approx(math.hypot(x, y), rel=1e-4)
    assert sH == pytest.approx(s, abs=1e-3)
    assert 0 <= az < 2 * PI and 0 <= azH < 2 * PI
    # The Hayford line is the Bessel one turned by -4.08 seconds of arc.
    turn = (azH - az + PI) % (2 * PI) - PI
    assert turn / ARCSEC == pytest.approx(-4.08, abs=0.02)
    # P lies x metres along the meridian of the origin and y metres across it.
    o_fi, o_la = math.radians(CADASTRAL_ORIGIN[0]), math.radians(CADASTRAL_ORIGIN[1])
    assert (fiP - o_fi) * 6.37e6 == pytest.approx(x, rel=0.01, abs=1)
    assert (laP - o_la) * 6.37e6 * math.cos(o_fi) == pytest.approx(y, rel=0.01, abs=1)
    # Afterwards: Hayford, Monte Mario.
    assert (get(g, "semiasse"), get(g, "ecc")) == HAYFORD
    assert point(g) == (v.dasar(41.552551), v.dasar(12.27084), 0.0)


def test_vortiga_along_the_meridian(g):
    s, az, azP, sH, azH, azHP, fiP, laP, fiH, laH = vortiga(g, 1000.0, 0.0)
    assert (az, azP) == (0.0, 0.0)
    assert s == pytest.approx(1000.0, abs=1e-6)
    assert laP == math.radians(CADASTRAL_ORIGIN[1])
    south = vortiga(g, -1000.0, 0.0)
    assert south[1:3] == [PI, PI] and south[0] == pytest.approx(1000.0, abs=1e-6)


def test_vortiga_origin_is_monte_mario(g):
    s, az, azP, sH, azH, azHP, fiP, laP, fiH, laH = vortiga(g, 0.0, 0.0)
    assert (fiP, laP) == (math.radians(CADASTRAL_ORIGIN[0]), math.radians(CADASTRAL_ORIGIN[1]))
    assert (fiH, laH) == (v.dasar(41.552551), v.dasar(12.27084))
    assert (s, az, azP, sH, azH, azHP) == (0.0, 0.0, 0.0, 0.0, 0.0, 0.0)


def test_vortiga_units(g):
    packed = (v.dasdas(CADASTRAL_ORIGIN[0]), v.dasdas(CADASTRAL_ORIGIN[1]))
    by_degrees = vortiga(g, 4321.0, -987.0)
    assert vortiga(g, 4321.0, -987.0, origin=packed, unit=()) == pytest.approx(
        by_degrees, abs=1e-12
    )
