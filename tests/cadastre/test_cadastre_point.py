"""Cadastral point chain, the run object and the cadastral entries of the module."""

import math

import pytest

import _vortiga as v
import vortiga_ptr as p
from support import string_copy_text

ORIGIN_LAT = 41.92344416666666
ORIGIN_LON = 3.530869722222222
POINT_FIELDS = [
    "estcs",
    "nordcs",
    "locs",
    "fics",
    "logb",
    "figb",
    "estgbFE",
    "nordgbFE",
    "estgbFO",
    "nordgbFO",
    "lo2000",
    "fi2000",
    "estUTM",
    "nordUTM",
    "fuso",
]
CHAIN_FIELDS = POINT_FIELDS[2:10]
UTM_FIELDS = POINT_FIELDS[10:]


# Objects of the flat module a test makes, deleted after it as a program deletes what it makes:
# one left to the collector is reported on standard output in whichever test then runs.
_made = []


@pytest.fixture(autouse=True)
def _delete_made():
    yield
    while _made:
        delete, obj = _made.pop()
        delete(obj)


def new_point():
    _made.append((v.delete__POINT, v.new__POINT()))
    return _made[-1][1]


def new_run_object(*args):
    _made.append((v.delete_vortiga, v.new_vortiga(*args)))
    return _made[-1][1]


def get(rec, field):
    return getattr(v, f"_POINT_{field}_get")(rec)


def point(est, nord, **fields):
    rec = new_point()
    v._POINT_estcs_set(rec, est)
    v._POINT_nordcs_set(rec, nord)
    for name, value in fields.items():
        getattr(v, f"_POINT_{name}_set")(rec, value)
    return rec


def doubles(n, value=0.0):
    return [p.copy_doublep(value) for _ in range(n)]


def values(ptrs):
    return [p.doublep_value(x) for x in ptrs]


def test_new_point_is_zero_filled():
    rec = new_point()
    assert [get(rec, f) for f in POINT_FIELDS] == [0.0] * 14 + [0]
    assert isinstance(get(rec, "fuso"), int)


def test_origin_gives_the_origin_and_monte_mario_on_hayford():
    rec = point(0.0, 0.0)
    v.calcolo(rec)
    assert get(rec, "fics") == pytest.approx(ORIGIN_LAT, abs=1e-12)
    assert get(rec, "locs") == pytest.approx(ORIGIN_LON, abs=1e-12)
    # The line origin -> point is carried over to Monte Mario on Hayford.
    assert get(rec, "figb") == pytest.approx(v.dasasd(41.552551), abs=1e-12)
    assert get(rec, "logb") == pytest.approx(v.dasasd(12.27084), abs=1e-12)


def test_chain_leaves_utm_fields_and_utm_step_leaves_chain_fields():
    sentinel = dict(lo2000=12.3, fi2000=41.5, estUTM=1.5, nordUTM=2.5, fuso=7)
    rec = point(1234.5, -2345.25, **sentinel)
    v.calcolo(rec)
    assert [get(rec, f) for f in UTM_FIELDS] == [12.3, 41.5, 1.5, 2.5, 7]
    chain = [get(rec, f) for f in CHAIN_FIELDS]
    v.calcolo(rec, True)
    assert [get(rec, f) for f in CHAIN_FIELDS] == chain
    assert get(rec, "fuso") == 33
    assert 200000 < get(rec, "estUTM") < 400000


@pytest.mark.parametrize("lon,zone", [(12.3, 33), (12.0, 32), (12.0001, 33), (18.3, 34), (5.0, 0)])
def test_utm_zone_follows_the_packed_longitude(lon, zone):
    rec = point(0.0, 0.0, fi2000=42.0, lo2000=lon)
    v.calcolo(rec, True)
    assert get(rec, "fuso") == zone


def test_utm_step_matches_pyproj():
    pyproj = pytest.importorskip("pyproj")
    utm33 = pyproj.Transformer.from_crs(4326, 32633, always_xy=True)
    rec = point(0.0, 0.0, fi2000=v.dasdas(41.9), lo2000=v.dasdas(12.6))
    v.calcolo(rec, True)
    e, n = utm33.transform(12.6, 41.9)
    assert get(rec, "estUTM") == pytest.approx(e, abs=0.001)
    assert get(rec, "nordUTM") == pytest.approx(n, abs=0.001)


def test_ten_argument_form_gives_packed_angles_and_the_same_plane_values():
    rec = point(-8000.0, 15000.0)
    v.calcolo(rec)
    est, nord = p.copy_doublep(-8000.0), p.copy_doublep(15000.0)
    out = doubles(8)
    v.calcolo(est, nord, *out)
    laCS, fiCS, estFE, nordFE, estFO, nordFO, laGB, fiGB = values(out)
    assert values([est, nord]) == [-8000.0, 15000.0]
    assert [estFE, nordFE, estFO, nordFO] == [get(rec, f) for f in CHAIN_FIELDS[4:]]
    assert v.dasasd(fiCS) == get(rec, "fics")
    assert v.dasasd(laCS) == get(rec, "locs")
    assert v.dasasd(fiGB) == get(rec, "figb")
    assert v.dasasd(laGB) == get(rec, "logb")


def test_gauss_boaga_of_both_zones_matches_pyproj():
    pyproj = pytest.importorskip("pyproj")
    rec = point(500.0, -700.0)
    v.calcolo(rec)
    lat, lon = get(rec, "figb"), get(rec, "logb")
    for zone, lon0, false_east in (("FO", 9, 1500000), ("FE", 15, 2520000)):
        tm = pyproj.Transformer.from_pipeline(
            f"+proj=tmerc +lon_0={lon0} +k=0.9996 +x_0={false_east} +ellps=intl"
        )
        e, n = tm.transform(lon, lat)
        assert get(rec, "estgb" + zone) == pytest.approx(e, abs=0.002)
        assert get(rec, "nordgb" + zone) == pytest.approx(n, abs=0.002)


def test_gauss_boaga_form_of_calcolaunpunto_has_no_python_entry():
    with pytest.raises(TypeError, match="calcolaunpunto expected 6 arguments, got 5"):
        v.calcolaunpunto(500.0, -700.0, v.FUSO_OVEST, p.new_doublep(), p.new_doublep())


def test_cs_latitude_and_longitude_of_a_plane_point():
    la, fi = doubles(2, 99.0)
    msg = p.new_string("old")
    assert v.DaPianeCSaFiLa(0, 0, la, fi, msg) is True
    assert v.dasasd(p.doublep_value(fi)) == pytest.approx(ORIGIN_LAT, abs=1e-12)
    assert v.dasasd(p.doublep_value(la)) == pytest.approx(ORIGIN_LON, abs=1e-12)
    assert p.string_value(msg) == ""


@pytest.mark.parametrize(
    "x,y,op,expected",
    [
        (5.0, 7.0, 1, dict(EstCS=5.0, NordCS=7.0, fiCS=0.0, laCS=0.0)),
        (5.0, 7.0, 2, dict(EstCS=5.0, NordCS=7.0, fiCS=0.0, laCS=0.0)),
        (5.0, 7.0, 4, dict(EstCS=0.0, NordCS=0.0, fiCS=5.0, laCS=7.0)),
        (5.0, 7.0, 8, dict(EstCS=0.0, NordCS=0.0, fiCS=5.0, laCS=7.0)),
        (5.0, 7.0, 16, dict(EstCS=0.0, NordCS=0.0, fiCS=0.0, laCS=0.0)),
    ],
)
def test_run_object_constructor_sets_what_the_operation_names(x, y, op, expected):
    obj = v.new_vortiga(x, y, op)
    assert {k: getattr(v, f"vortiga_{k}_get")(obj) for k in expected} == expected
    assert v.vortiga_op_get(obj) == op
    # Everything else keeps the values of the default constructor.
    assert v.vortiga_piane_get(obj) is True and v.vortiga_ses_get(obj) is False
    assert v.vortiga_Est_festGB_get(obj) == 0.0
    v.delete_vortiga(obj)


def test_cs_operation_stores_packed_latitude_and_longitude():
    obj = new_run_object(0.0, 0.0, v.daCSafila | v.ddd_mm_ss)
    assert v.dasasd(v.vortiga_fiCS_get(obj)) == pytest.approx(ORIGIN_LAT, abs=1e-12)
    assert v.dasasd(v.vortiga_laCS_get(obj)) == pytest.approx(ORIGIN_LON, abs=1e-12)
    assert v.vortiga_EstCS_get(obj) == 0.0


def test_default_run_object():
    obj = new_run_object()
    assert v.vortiga_piane_get(obj) is True
    assert v.vortiga_op_get(obj) == 0
    for flag in ("ses", "rad", "deg", "cent"):
        assert getattr(v, f"vortiga_{flag}_get")(obj) is False
    for name in (
        "messaggio",
        "nomefilecxf",
        "nomefilelog",
        "nomefileout",
        "cartellageo",
        "file_gsb",
    ):
        s = getattr(v, f"vortiga_{name}_get")(obj)
        assert repr(s).startswith("<Swig Object of type 'string *'")
        assert string_copy_text(s) == ""


def test_string_members_copy_in_and_out():
    obj = new_run_object()
    v.vortiga_messaggio_set(obj, p.new_string("ciao"))
    copy = v.vortiga_messaggio_get(obj)
    v.vortiga_messaggio_set(obj, p.new_string("altro"))
    assert string_copy_text(copy) == "ciao"
    assert string_copy_text(v.vortiga_messaggio_get(obj)) == "altro"


@pytest.mark.parametrize("args", [(1.0, 2.0, 3), (1.0, 2.0, 4), (3.0, 4.0, 5)])
def test_reserved_functions_return_zero_and_write_nothing(args):
    x, y, unit = args
    for name in ("la_fiCS_la_fiGB", "la_fiCS_est_nordCS", "la_fiGB_est_nordGB"):
        out = doubles(2, 11.0)
        assert getattr(v, name)(x, y, unit, *out) == 0
        assert values(out) == [11.0, 11.0]
    for name in ("est_nordCS_la_fiCS", "est_nordGB_la_fiGB"):
        out = doubles(2, 11.0)
        assert getattr(v, name)(x, y, *out) == 0
        assert values(out) == [11.0, 11.0]


CALCOLO_TEXT = (
    "Wrong number or type of arguments for overloaded function 'calcolo'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    calcolo(double &,double &,double &,double &,double &,double &,double &,double &,"
    "double &,double &)\n"
    "    calcolo(_POINT &,bool)\n"
    "    calcolo(_POINT &)\n"
)
NEW_VORTIGA_TEXT = (
    "Wrong number or type of arguments for overloaded function 'new_vortiga'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    vortiga::vortiga()\n"
    "    vortiga::vortiga(double,double,int)\n"
)


@pytest.mark.parametrize(
    "call,exc,text",
    [
        (lambda: v.calcolo(new_point(), 1), TypeError, CALCOLO_TEXT),
        (lambda: v.calcolo(1.0, 2.0), TypeError, CALCOLO_TEXT),
        (lambda: v.calcolo(None), TypeError, CALCOLO_TEXT),
        (lambda: v.calcolo(), TypeError, CALCOLO_TEXT),
        (lambda: v.new_vortiga(1.0, 2.0, 3.0), TypeError, NEW_VORTIGA_TEXT),
        (lambda: v.new_vortiga(1.0), TypeError, NEW_VORTIGA_TEXT),
        (
            lambda: v.vortiga_messaggio_set(new_run_object(), "x"),
            TypeError,
            "in method 'vortiga_messaggio_set', argument 2 of type 'string'",
        ),
        (
            lambda: v.vortiga_messaggio_set(new_run_object(), None),
            ValueError,
            "invalid null reference in method 'vortiga_messaggio_set', argument 2 of type 'string'",
        ),
        (
            lambda: v.DaPianeCSaFiLa(0, 0, p.new_doublep(), p.new_doublep(), None),
            ValueError,
            "invalid null reference in method 'DaPianeCSaFiLa', argument 5 of type 'string &'",
        ),
        (
            lambda: v.calcolaunpunto(1, 0.0, 0.0, None, None, None),
            TypeError,
            "in method 'calcolaunpunto', argument 1 of type 'GRI_HDR *'",
        ),
        (
            lambda: v.vortiga_calcolaCXF(new_run_object(), b"a", "", "", "", 0),
            TypeError,
            "in method 'vortiga_calcolaCXF', argument 2 of type 'char *'",
        ),
        (
            lambda: v.vortiga_calcolaCXF(new_run_object(), "a", "", "", "", 1.0),
            TypeError,
            "in method 'vortiga_calcolaCXF', argument 6 of type 'int'",
        ),
        (
            lambda: v.vortiga_piane_set(new_run_object(), 1),
            TypeError,
            "in method 'vortiga_piane_set', argument 2 of type 'bool'",
        ),
        (
            lambda: v.vortiga_op_get(None),
            ValueError,
            "invalid null reference in method 'vortiga_op_get', argument 1 of type 'vortiga *'",
        ),
        (
            lambda: v._POINT_fuso_get(None),
            ValueError,
            "invalid null reference in method '_POINT_fuso_get', argument 1 of type '_POINT *'",
        ),
    ],
)
def test_entry_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == text


def test_setters_and_destructors_accept_none():
    assert v.vortiga_op_set(None, 3) is None
    assert v._POINT_fuso_set(None, 3) is None
    assert v.delete_vortiga(None) is None
    assert v.delete__POINT(None) is None


def test_grid_path_variable_is_a_view_linked_last():
    assert str(v.cvar).startswith("(nomefilegriglia")
    view = v.cvar.nomefilegriglia
    assert repr(view).startswith("<Swig Object of type 'string *'")
    saved = p.string_value(view)
    try:
        v.cvar.nomefilegriglia = p.new_string("/some/grid.gsb")
        assert p.string_value(view) == "/some/grid.gsb"
        obj = new_run_object()
        copy = v.vortiga_file_gsb_get(obj)
        v.cvar.nomefilegriglia = copy
        string_copy_text(copy)
        assert p.string_value(v.cvar.nomefilegriglia) == ""
        with pytest.raises(TypeError) as info:
            v.cvar.nomefilegriglia = "x"
        assert str(info.value) == "in variable 'nomefilegriglia' of type 'string'"
        with pytest.raises(ValueError) as info:
            v.cvar.nomefilegriglia = None
        assert (
            str(info.value)
            == "invalid null reference in variable 'nomefilegriglia' of type 'string'"
        )
    finally:
        v.cvar.nomefilegriglia = p.new_string(saved)


def test_constants():
    floats = dict(
        awgs84=6378137.0,
        bwgs84=6356752.31414,
        e2wgs84=0.00669438002301188,
        ahi=6378388.0,
        bhi=6356911.946,
        e2hi=0.006722670062316669,
    )
    ints = dict(
        i_u_s=0,
        i_u_r=1,
        i_u_c=2,
        i_u_d=3,
        dapianeapiane=1,
        dapianeageogr=2,
        dageograpiane=4,
        dageograagegr=8,
        daCSafila=256,
        ddd_mm_ss=16,
        ddd_dddd=32,
        o_u_s=0,
        o_u_r=1,
        o_u_c=2,
        o_u_d=3,
        o_u_p=4,
        FUSO_OVEST=1,
        FUSO_EST=2,
    )
    for name, value in floats.items():
        assert type(getattr(v, name)) is float and getattr(v, name) == value
    for name, value in ints.items():
        assert type(getattr(v, name)) is int and getattr(v, name) == value
    # Ellipsoid consistency: b = a * sqrt(1 - e2) to the published millimetre.
    assert v.ahi * math.sqrt(1 - v.e2hi) == pytest.approx(v.bhi, abs=1e-3)
    assert v.awgs84 * math.sqrt(1 - v.e2wgs84) == pytest.approx(v.bwgs84, abs=1e-3)


def test_removfirstblanck_removes_every_blank():
    assert string_copy_text(v.removfirstblanck(p.new_string("  a b  c "))) == "abc"
    assert string_copy_text(v.removfirstblanck(p.new_string(""))) == ""
