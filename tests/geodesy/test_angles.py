import math

import pytest

import _vortiga as v
import vortiga_ptr as p
from support.floats import near

PI = 3.141592653589793

# (function, argument, exact expected value)
EXACT = [
    ("dasag", 41.552551, 46.581947530864205),
    ("dasar", 41.552551, 0.731707520764341),
    ("dasag", 12.27084, 13.835925925925926),
    ("dasag", 9, 10.0),
    ("dasag", 15, 16.666666666666668),
    ("dasag", -0.303, -0.5648148148148148),
    ("dasdas", 12.5, 12.3),
    ("dagas", 50, 45.0),
    ("adjang400", -10, 390.0),
    ("adjang400", 400, 0.0),
    ("adjang400", -850, 350.0),
    ("adjang400", 1000, 200.0),
    ("adjang400", 123.25, 123.25),
    ("dagar", 200, PI),
    ("darag", PI, 200.0),
]


@pytest.mark.parametrize("name,x,expected", EXACT)
def test_exact_values(name, x, expected):
    assert getattr(v, name)(x) == expected


@pytest.mark.parametrize(
    "packed,degrees",
    [
        (12.29, 12 + 29 / 60),  # whole minutes, binary value 12.28999...
        (0.29, 29 / 60),
        (12.286, 12 + 29 / 60),  # 28 minutes 60 seconds, as dasdas writes it
        (12.2708, 12 + 27 / 60 + 8 / 3600),
        (12.75, 13.25),  # minute field over 59 is simply added
        (-0.303, -(30 / 60 + 30 / 3600)),
        (0.0, 0.0),
    ],
)
def test_whole_minutes_and_seconds_read_exactly(packed, degrees):
    assert v.dasasd(packed) == pytest.approx(degrees, abs=4e-15)


def test_dasdas_keeps_unnormalised_seconds():
    x = v.dasdas(12 + 29 / 60)
    assert x == pytest.approx(12.286, abs=1e-12)
    assert v.dasasd(x) == pytest.approx(12 + 29 / 60, abs=1e-14)


@pytest.mark.parametrize("packed", [41.552551, 12.27084, 0.0001, 359.595999, -7.3012345])
def test_round_trips(packed):
    assert v.dagas(v.dasag(packed)) == pytest.approx(packed, abs=1e-12)
    assert v.daras(v.dasar(packed)) == pytest.approx(packed, abs=1e-12)
    assert v.dasdas(v.dasasd(packed)) == pytest.approx(packed, abs=1e-12)


def test_adjang400_special_values():
    assert math.isinf(v.adjang400(math.inf))
    assert math.isinf(v.adjang400(-math.inf))
    assert math.isnan(v.adjang400(math.nan))
    assert 0 <= v.adjang400(1e300) < 400
    assert v.adjang400(-1e-20) < 400


def angdir(x1, y1, x2, y2):
    out = [p.new_doublep() for _ in range(4)]
    try:
        v.angdir(x1, y1, x2, y2, *out)
        return tuple(p.doublep_value(o) for o in out)
    finally:
        for o in out:
            p.delete_doublep(o)


@pytest.mark.parametrize(
    "pt,d,az",
    [
        ((0, 0, 0, 0), 0.0, 0.0),
        ((0, 0, 1, 0), 1.0, PI / 2),
        ((0, 0, 0, -1), 1.0, PI),
        ((0, 0, -1, 0), 1.0, 3 * PI / 2),
        ((0, 0, 0, 2), 2.0, 0.0),
        ((10, 20, 13, 24), 5.0, math.atan2(3, 4)),
    ],
)
def test_angdir(pt, d, az):
    rd, raz, rc, rs = angdir(*pt)
    assert rd == pytest.approx(d) and raz == pytest.approx(az, abs=1e-15)
    if d:
        dx, dy = pt[2] - pt[0], pt[3] - pt[1]
        assert rc == pytest.approx(dy / d**2, abs=1e-15)
        assert rs == pytest.approx(dx / d**2, abs=1e-15)
    else:
        assert rc == rs == 0.0


def test_angdir_nan_input_gives_zero_direction():
    rd, raz, rc, rs = angdir(0, 0, math.nan, 1)
    assert math.isnan(rd) and (raz, rc, rs) == (0.0, 0.0, 0.0)


def plain_read_packed(a):
    """Decimal degrees of packed a >= 0, the formula written out operation by operation."""
    D = float(math.floor(a))
    r = a * 100 - D * 100
    M = float(math.floor(r + 1e-9))
    S = (r - M) * 100
    whole = float(round(S))  # ties to even, as nearbyint
    if abs(S - whole) < 1e-6:
        S = whole
    return (D + M / 60) + S / 3600


def plain_write_packed(a):
    """Packed sexagesimal of the decimal degrees a >= 0, written out the same way."""
    D = float(math.floor(a))
    T = (a - D) * 3600
    M = float(math.floor(T / 60))
    S = T - 60 * M
    return (D + M / 100) + S / 10000


# Whole minutes and seconds (where the floors and the snap to whole seconds
# decide) and a few ulps either side, in both the decimal and the packed form.
BOUNDARIES = sorted(
    {
        y
        for d in (0, 1, 12, 41, 359)
        for m in range(0, 61, 7)
        for s in (0, 1, 29, 59, 59.5)
        for x in (d + m / 60 + s / 3600, d + m / 100 + s / 10000, d + (m + 1) / 60)
        for y in near(x)
        if y >= 0
    }
    | {0.0, 5e-324, 1e-300, 0.9999999999999999, 4503599627370495.5, 2.0**52, 1e15 + 0.25}
)


def same(a, b):
    return a == b and math.copysign(1, a) == math.copysign(1, b)


def signed(a, value):
    return -value if a < 0 else value


def test_packed_conversions_equal_the_plain_formulas_to_the_bit():
    for x in BOUNDARIES:
        for a in (x, -x):
            read, write = plain_read_packed(x), plain_write_packed(x)
            assert same(v.dasasd(a), signed(a, read)), a
            assert same(v.dasag(a), signed(a, read / 0.9)), a
            assert same(v.dasdas(a), signed(a, write)), a
            assert same(v.dagas(a), signed(a, plain_write_packed(0.9 * x))), a
    for special in (math.inf, -math.inf, math.nan):
        assert math.isnan(v.dasasd(special)) and math.isnan(v.dasdas(special))
