"""Python entries of Geodesia: fields, dispatch of optional arguments, messages."""

import subprocess
import sys

import pytest

import _vortiga as v
import vortiga_ptr as p
from support.geodesy_helpers import FIELDS

HEAD = (
    "Wrong number or type of arguments for overloaded function '{}'.\n"
    "  Possible C/C++ prototypes are:\n"
)
D4 = "double,double,double &,double &"
PROTOTYPES = {
    "Geodesia_fis": ["fis(double,double,int)", "fis(double,double)"],
    "Geodesia_las": ["las(double,double,int)", "las(double,double)"],
    "Geodesia_fi_la": [f"fi_la({D4},int)", f"fi_la({D4})"],
    "Geodesia_fi_la_step": [f"fi_la_step({D4},int)", f"fi_la_step({D4})"],
    "Geodesia_s_alfa": [
        "s_alfa(double,double,double,double,double &,double &,double &,int)",
        "s_alfa(double,double,double,double,double &,double &,double &)",
    ],
    "Geodesia_Vortiga": [
        "Vortiga(double,double,double,double" + ",double &" * 10 + ",int)",
        "Vortiga(double,double,double,double" + ",double &" * 10 + ")",
    ],
    "Geodesia_SetAsse": ["SetAsse(double)", "SetAsse()"],
    "Geodesia_SetEcc": ["SetEcc(double)", "SetEcc()"],
    "Geodesia_convFiLa_da_wgs84_a_h": [
        "convFiLa_da_wgs84_a_h(double,double,double)",
        "convFiLa_da_wgs84_a_h(double,double)",
    ],
    "Geodesia_convFiLa_da_h_a_wgs84": [
        "convFiLa_da_h_a_wgs84(double,double,double)",
        "convFiLa_da_h_a_wgs84(double,double)",
    ],
    "Geodesia_calcola": [
        "calcola(int,double,double,double)",
        "calcola(int,double,double)",
        "calcola(int,double)",
        "calcola(int)",
        "calcola()",
    ],
    "Geodesia_NEgb": ["NEgb(double,double,bool)", "NEgb(double,double)"],
}


def overload_text(entry):
    return HEAD.format(entry) + "".join(f"    Geodesia::{proto}\n" for proto in PROTOTYPES[entry])


def dp(n):
    return [p.new_doublep() for _ in range(n)]


def test_fields_read_and_write(g):
    for i, name in enumerate(FIELDS):
        getattr(v, f"Geodesia_{name}_set")(g, 1000.5 + i)
    assert [getattr(v, f"Geodesia_{name}_get")(g) for name in FIELDS] == [
        1000.5 + i for i in range(len(FIELDS))
    ]
    v.Geodesia_quota_set(g, 7)  # an int is taken as a double
    assert v.Geodesia_quota_get(g) == 7.0 and type(v.Geodesia_quota_get(g)) is float


# A bad argument for each overloaded entry: no overload matches.
BAD_CALLS = {
    "Geodesia_fis": lambda g: v.Geodesia_fis(g, 1.0, 2.0, 3.0),
    "Geodesia_las": lambda g: v.Geodesia_las(g, 1.0),
    "Geodesia_fi_la": lambda g: v.Geodesia_fi_la(g, 1.0, 2.0, 3.0, 4.0),
    "Geodesia_fi_la_step": lambda g: v.Geodesia_fi_la_step(g, 1.0, 2.0, *dp(2), 0.0),
    "Geodesia_s_alfa": lambda g: v.Geodesia_s_alfa(g, 1, 2, 3, 4, None, None, None),
    "Geodesia_Vortiga": lambda g: v.Geodesia_Vortiga(g, 1, 2, 3, 4, *dp(9), 5.0),
    "Geodesia_SetAsse": lambda g: v.Geodesia_SetAsse(g, "6378388"),
    "Geodesia_SetEcc": lambda g: v.Geodesia_SetEcc(),
    "Geodesia_convFiLa_da_wgs84_a_h": lambda g: v.Geodesia_convFiLa_da_wgs84_a_h(g, 45.0),
    "Geodesia_convFiLa_da_h_a_wgs84": lambda g: v.Geodesia_convFiLa_da_h_a_wgs84(g, 45.0, None),
    "Geodesia_calcola": lambda g: v.Geodesia_calcola(g, 0.0),
    "Geodesia_NEgb": lambda g: v.Geodesia_NEgb(g, 45.0, 10.0, 1),
}


@pytest.mark.parametrize("entry", sorted(PROTOTYPES))
def test_overload_texts(g, entry):
    with pytest.raises(TypeError) as info:
        BAD_CALLS[entry](g)
    assert str(info.value) == overload_text(entry)


def test_too_many_arguments_extend_the_count_message(g):
    with pytest.raises(TypeError) as info:
        v.Geodesia_calcola(g, 0, 1.0, 2.0, 3.0, 4.0)
    assert str(info.value) == (
        "Geodesia_calcola expected at most 5 arguments, got 6\n"
        "Additional information:\n" + overload_text("Geodesia_calcola")
    )


def test_optional_arguments_take_their_defaults(g):
    assert v.Geodesia_fis(g, 5000, 30.3) == v.Geodesia_fis(g, 5000, 30.3, 0)
    assert v.Geodesia_las(g, 5000, 30.3) == v.Geodesia_las(g, 5000, 30.3, 0)
    v.Geodesia_NEgb(g, 44.0, 1.0)
    implicit = v.Geodesia_NordFO_get(g), v.Geodesia_EstFE_get(g)
    v.Geodesia_NEgb(g, 44.0, 1.0, True)
    assert (v.Geodesia_NordFO_get(g), v.Geodesia_EstFE_get(g)) == implicit
    v.Geodesia_SetAsse(g, 1.0)
    v.Geodesia_SetEcc(g, 0.5)
    v.Geodesia_SetAsse(g)
    v.Geodesia_SetEcc(g)
    assert (v.Geodesia_semiasse_get(g), v.Geodesia_ecc_get(g)) == (6378388.0, 0.006722670062316669)
    v.Geodesia_calcola(g, 0, 41.552551)
    assert v.Geodesia__lambda_get(g) == v.dasar(12.27084) and v.Geodesia_quota_get(g) == 0.0


@pytest.mark.parametrize(
    "call,exc,msg",
    [
        (lambda g: v.Geodesia_FiLagb(g), TypeError, "Geodesia_FiLagb expected 5 arguments, got 1"),
        (
            lambda g: v.Geodesia_FiLagb(g, 1, 2, 3.0, 4.0),
            TypeError,
            "in method 'Geodesia_FiLagb', argument 4 of type 'double &'",
        ),
        (
            lambda g: v.Geodesia_FiLagb(g, 1, 2, p.new_doublep(), None),
            ValueError,
            "invalid null reference in method 'Geodesia_FiLagb', argument 5 of type 'double &'",
        ),
        (
            lambda g: v.Geodesia_NEutm(g, 45, 12, 3),
            TypeError,
            "in method 'Geodesia_NEutm', argument 4 of type 'int &'",
        ),
        (
            lambda g: v.Geodesia_NEutm(g, 45, 12, p.new_doublep()),
            TypeError,
            "in method 'Geodesia_NEutm', argument 4 of type 'int &'",
        ),
        (
            lambda g: v.Geodesia_NEutm(g, 45, 12, None),
            ValueError,
            "invalid null reference in method 'Geodesia_NEutm', argument 4 of type 'int &'",
        ),
        (
            lambda g: v.Geodesia_ang_conv(g, 1.0, 1.0),
            TypeError,
            "in method 'Geodesia_ang_conv', argument 3 of type 'int'",
        ),
        (
            lambda g: v.Geodesia_ang_conv(g, 1.0, 2**31),
            OverflowError,
            "in method 'Geodesia_ang_conv', argument 3 of type 'int'",
        ),
        (
            lambda g: v.Geodesia_DaCSaWgs84(g, 1, 2, 3, 4.0, None, None),
            TypeError,
            "in method 'Geodesia_DaCSaWgs84', argument 5 of type 'double *'",
        ),
        (
            lambda g: v.Geodesia_fi_get(1),
            TypeError,
            "in method 'Geodesia_fi_get', argument 1 of type 'Geodesia *'",
        ),
        (
            lambda g: v.Geodesia_fi_get(p.new_doublep()),
            TypeError,
            "in method 'Geodesia_fi_get', argument 1 of type 'Geodesia *'",
        ),
        (
            lambda g: v.Geodesia_fi_set(g, "1"),
            TypeError,
            "in method 'Geodesia_fi_set', argument 2 of type 'double'",
        ),
        (
            lambda g: v.Geodesia_solvefi(g, 1, 2, 3),
            TypeError,
            "Geodesia_solvefi expected 5 arguments, got 4",
        ),
    ],
)
def test_argument_errors(g, call, exc, msg):
    with pytest.raises(exc) as info:
        call(g)
    assert type(info.value) is exc and str(info.value) == msg


def test_single_argument_entries():
    with pytest.raises(TypeError):
        v.Geodesia_lfi()
    with pytest.raises(TypeError):
        v.new_Geodesia(1)


@pytest.mark.parametrize(
    "call,entry",
    [
        (lambda: v.Geodesia_lfi(None), "Geodesia_lfi"),
        (lambda: v.Geodesia_fi_get(None), "Geodesia_fi_get"),
        (lambda: v.Geodesia_fis(None, 1.0, 2.0), "Geodesia_fis"),
        (lambda: v.Geodesia_calcola(None), "Geodesia_calcola"),
        (lambda: v.Geodesia_solvefi(None, 1, 2, 3, 4), "Geodesia_solvefi"),
    ],
)
def test_none_is_refused_as_the_object(call, entry):
    with pytest.raises(ValueError) as info:
        call()
    assert (
        str(info.value)
        == f"invalid null reference in method '{entry}', argument 1 of type 'Geodesia *'"
    )


def test_none_object_for_setter_and_destructor_does_nothing():
    assert v.Geodesia_fi_set(None, 1.0) is None
    assert v.delete_Geodesia(None) is None


def test_results_and_outputs(g):
    zone = p.new_intp()
    p.intp_assign(zone, 0)
    assert v.Geodesia_NEutm(g, 45.0, 12.3, zone) is None and p.intp_value(zone) == 33
    fi, la = dp(2)
    assert v.Geodesia_FiLagb(g, 4980000.0, 1500000.0, fi, la) is None
    assert isinstance(p.doublep_value(fi), float)
    assert isinstance(v.Geodesia_lat_geoc(g), float)
    assert repr(g).startswith("<Swig Object of type 'Geodesia *' at 0x")


def test_proxy_class():
    # In a child interpreter: loading the proxy module registers every class
    # and changes what pointer members return for the rest of the session.
    code = (
        "import vortiga, _vortiga as v\n"
        "obj = vortiga.Geodesia()\n"
        "obj.calcola(3, 45.0, 10.0, 5.0)\n"
        "obj.crid = 1.0\n"
        "print(obj.quota, round(obj.fi, 15), v.Geodesia_crid_get(obj))\n"
        "del obj\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["5.0", "0.785398163397448", "1.0"]
    assert "leak" not in out.stdout + out.stderr
