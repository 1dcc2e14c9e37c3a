import math

import pytest

import _vortiga as v
import vortiga_ptr as p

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
