"""The module's dictionary against the published tables: every entry with its
argument count, the constants with their values in installation order, the
order of the variables linked into cvar, the overload texts and the argument
messages."""

import pytest

import _vortiga as v
import vortiga_ptr as p
from support.grid_constants import GRID_CONSTANTS

# ---------------------------------------------------------------- constants

CADASTRAL_CONSTANTS = [
    ("awgs84", 6378137.0),
    ("bwgs84", 6356752.31414),
    ("e2wgs84", 0.00669438002301188),
    ("ahi", 6378388.0),
    ("bhi", 6356911.946),
    ("e2hi", 0.006722670062316669),
    ("i_u_s", 0),
    ("i_u_r", 1),
    ("i_u_c", 2),
    ("i_u_d", 3),
    ("dapianeapiane", 1),
    ("dapianeageogr", 2),
    ("dageograpiane", 4),
    ("dageograagegr", 8),
    ("daCSafila", 256),
    ("ddd_mm_ss", 16),
    ("ddd_dddd", 32),
    ("o_u_s", 0),
    ("o_u_r", 1),
    ("o_u_c", 2),
    ("o_u_d", 3),
    ("o_u_p", 4),
    ("FUSO_OVEST", 1),
    ("FUSO_EST", 2),
]
LINKED = [
    "pgm",
    "grifile",
    "datafile",
    "separator",
    "direction",
    "reversed",
    "read_on_fly",
    "s_extent",
    "extptr",
    "deg_factor",
    "nomefilegriglia",
]

# ---------------------------------------------------------------- entries

RECORD_FIELDS = {
    "gri_extent": "wlon slat elon nlat",
    "gri_file_ov": "n_num_orec i_num_orec p_num_orec n_num_srec i_num_srec p_num_srec "
    "n_num_file i_num_file p_num_file n_gs_type s_gs_type n_version s_version "
    "n_system_f s_system_f n_system_t s_system_t n_major_f d_major_f n_minor_f "
    "d_minor_f n_major_t d_major_t n_minor_t d_minor_t",
    "gri_file_sf": "n_sub_name s_sub_name n_parent s_parent n_created s_created n_updated "
    "s_updated n_s_lat d_s_lat n_n_lat d_n_lat n_e_lon d_e_lon n_w_lon d_w_lon "
    "n_lat_inc d_lat_inc n_lon_inc d_lon_inc n_gs_count i_gs_count p_gs_count",
    "gri_file_end": "n_end filler",
    "gri_file_gs": "f_lat_shift f_lon_shift f_lat_accuracy f_lon_accuracy",
    "gri_rec": "record_name parent_name parent sub next active num_subs rec_num num nrows ncols "
    "lat_min lat_max lat_inc lon_min lon_max lon_inc offset sskip nskip wskip eskip "
    "shifts accurs",
    "gri_hdr": "path file_type num_recs num_parents keep_orig pads_present swap_data fixed "
    "hdr_conv dat_conv gs_type lat_min lat_max lon_min lon_max recs first_parent fp "
    "mutex overview subfiles",
    "Geodesia": "quota ecc semiasse fi _lambda W RG GN ro r x y z xq yq zq NordFE EstFE NordFO "
    "EstFO NordUTM EstUTM crid xcentrohay ycentrohay zcentrohay",
    "_POINT": "estcs nordcs locs fics logb figb estgbFE nordgbFE estgbFO nordgbFO lo2000 fi2000 "
    "estUTM nordUTM fuso",
    "vortiga": "EstCS NordCS fiCS laCS Est_festGB Est_fovestGB Nord_festGB Nord_fovestGB fiGB "
    "laGB messaggio nomefilecxf nomefilelog nomefileout cartellageo file_gsb ses rad "
    "deg cent piane op",
}

# Argument counts: "O" one argument (Python's own check), "N" none, an int a
# fixed count, (lo, hi) a range of an overloaded entry.
FUNCTIONS = {
    "SWIG_PyInstanceMethod_New": "O",
    # angles
    "dasag": "O",
    "dagas": "O",
    "dasar": "O",
    "dagar": "O",
    "daras": "O",
    "darag": "O",
    "dasdas": "O",
    "dasasd": "O",
    "adjang400": "O",
    "angdir": 8,
    # grid library and driver
    "gri_errmsg": 2,
    "gri_filetype": "O",
    "gri_load_file": 5,
    "gri_delete": "O",
    "gri_write_file": 3,
    "gri_validate": 2,
    "gri_dump": 3,
    "gri_list": 4,
    "gri_find_rec": 4,
    "gri_forward": 4,
    "gri_inverse": 4,
    "gri_transform": 5,
    "gri_create": 3,
    "gri_get_shift_from_file": 5,
    "display_usage": "O",
    "process_options": 2,
    "strip": "O",
    "process_lat_lon": 3,
    "process_args": 4,
    "process_file": 2,
    "main_routine": 2,
    # geodesy
    "Geodesia_ang_conv": 3,
    "Geodesia_fis": (0, 4),
    "Geodesia_las": (0, 4),
    "Geodesia_fi_la": (0, 6),
    "Geodesia_fi_la_step": (0, 6),
    "Geodesia_s_alfa": (0, 9),
    "Geodesia_Vortiga": (0, 16),
    "Geodesia_SetAsse": (0, 2),
    "Geodesia_SetEcc": (0, 2),
    "Geodesia_SetEllWgs84": "O",
    "Geodesia_convFiLa_da_wgs84_a_h": (0, 4),
    "Geodesia_convFiLa_da_h_a_wgs84": (0, 4),
    "Geodesia_calcoladaXYZ": 4,
    "Geodesia_calcola": (0, 5),
    "Geodesia_solvefi": 5,
    "Geodesia_xx": "O",
    "Geodesia_yy": "O",
    "Geodesia_zz": "O",
    "Geodesia_xxq": "O",
    "Geodesia_yyq": "O",
    "Geodesia_zzq": "O",
    "Geodesia_lfi": "O",
    "Geodesia_NEgb": (0, 4),
    "Geodesia_NEutm": 4,
    "Geodesia_FiLagb": 5,
    "Geodesia_DaCSaWgs84": 7,
    "Geodesia_DaGBaWgs84": 7,
    "Geodesia_sec": 2,
    "Geodesia_cosec": 2,
    "Geodesia_lat_ridotta": 2,
    "Geodesia_lat_geoc": "O",
    # cadastral layer
    "new_vortiga": (0, 3),
    "vortiga_calcolaCXF": 6,
    "vortiga_calcolaCXFC": 6,
    "calcolo": (0, 10),
    "calcolaunpunto": 6,
    "DaPianeCSaFiLa": 5,
    "la_fiCS_la_fiGB": 5,
    "la_fiCS_est_nordCS": 5,
    "la_fiGB_est_nordGB": 5,
    "est_nordCS_la_fiCS": 4,
    "est_nordGB_la_fiGB": 4,
    "removfirstblanck": "O",
}
for _cls, _fields in RECORD_FIELDS.items():
    FUNCTIONS.setdefault("new_" + _cls, "N")
    FUNCTIONS.update({"delete_" + _cls: "O", _cls + "_swigregister": "O", _cls + "_swiginit": 2})
    for _f in _fields.split():
        FUNCTIONS.update({"%s_%s_get" % (_cls, _f): "O", "%s_%s_set" % (_cls, _f): 2})


def prototypes(entry, *lines):
    return (
        "Wrong number or type of arguments for overloaded function '%s'.\n"
        "  Possible C/C++ prototypes are:\n" % entry + "".join("    %s\n" % s for s in lines)
    )


def two_forms(method, args):
    return prototypes(
        "Geodesia_" + method,
        "Geodesia::%s(%s,int)" % (method, args),
        "Geodesia::%s(%s)" % (method, args),
    )


D10 = ",".join(["double &"] * 10)
OVERLOADS = [
    ("Geodesia_fis", (), two_forms("fis", "double,double")),
    ("Geodesia_las", (), two_forms("las", "double,double")),
    ("Geodesia_fi_la", (), two_forms("fi_la", "double,double,double &,double &")),
    ("Geodesia_fi_la_step", (), two_forms("fi_la_step", "double,double,double &,double &")),
    (
        "Geodesia_s_alfa",
        (),
        two_forms("s_alfa", "double,double,double,double,double &,double &,double &"),
    ),
    ("Geodesia_Vortiga", (), two_forms("Vortiga", "double,double,double,double," + D10)),
    (
        "Geodesia_SetAsse",
        (),
        prototypes("Geodesia_SetAsse", "Geodesia::SetAsse(double)", "Geodesia::SetAsse()"),
    ),
    (
        "Geodesia_SetEcc",
        (),
        prototypes("Geodesia_SetEcc", "Geodesia::SetEcc(double)", "Geodesia::SetEcc()"),
    ),
    (
        "Geodesia_convFiLa_da_wgs84_a_h",
        (),
        prototypes(
            "Geodesia_convFiLa_da_wgs84_a_h",
            "Geodesia::convFiLa_da_wgs84_a_h(double,double,double)",
            "Geodesia::convFiLa_da_wgs84_a_h(double,double)",
        ),
    ),
    (
        "Geodesia_convFiLa_da_h_a_wgs84",
        (),
        prototypes(
            "Geodesia_convFiLa_da_h_a_wgs84",
            "Geodesia::convFiLa_da_h_a_wgs84(double,double,double)",
            "Geodesia::convFiLa_da_h_a_wgs84(double,double)",
        ),
    ),
    (
        "Geodesia_calcola",
        (),
        prototypes(
            "Geodesia_calcola",
            "Geodesia::calcola(int,double,double,double)",
            "Geodesia::calcola(int,double,double)",
            "Geodesia::calcola(int,double)",
            "Geodesia::calcola(int)",
            "Geodesia::calcola()",
        ),
    ),
    (
        "Geodesia_NEgb",
        (),
        prototypes(
            "Geodesia_NEgb", "Geodesia::NEgb(double,double,bool)", "Geodesia::NEgb(double,double)"
        ),
    ),
    (
        "new_vortiga",
        ("x",),
        prototypes("new_vortiga", "vortiga::vortiga()", "vortiga::vortiga(double,double,int)"),
    ),
    (
        "calcolo",
        (),
        prototypes("calcolo", "calcolo(%s)" % D10, "calcolo(_POINT &,bool)", "calcolo(_POINT &)"),
    ),
]


OVERLOAD_TEXT = {name: text for name, _, text in OVERLOADS}


def test_constants_in_installation_order():
    installed = [k for k, x in vars(v).items() if not k.startswith("__") and not callable(x)]
    expected = [n for n, _ in GRID_CONSTANTS] + ["cvar"] + [n for n, _ in CADASTRAL_CONSTANTS]
    assert installed == expected
    for name, value in GRID_CONSTANTS + CADASTRAL_CONSTANTS:
        assert getattr(v, name) == value and type(getattr(v, name)) is type(value), name


def test_cvar_links_in_order():
    assert repr(v.cvar) == "<Swig global variables>"
    assert str(v.cvar) == "(" + ", ".join(reversed(LINKED)) + ")"
    for name in LINKED:
        getattr(v.cvar, name)
    with pytest.raises(AttributeError) as info:
        v.cvar.nomefile  # noqa: B018 - reading the attribute is what must raise
    assert str(info.value) == "Unknown C global variable 'nomefile'"


def test_every_entry_is_present_and_nothing_else():
    missing = sorted(name for name in FUNCTIONS if not callable(getattr(v, name, None)))
    assert missing == []
    extra = sorted(k for k, x in vars(v).items() if callable(x) and k not in FUNCTIONS)
    assert extra == []


def count_error(name, given):
    try:
        getattr(v, name)(*([None] * given))
    except TypeError as e:
        return str(e)
    return "no error"


def count_errors(name, count):
    """(got, expected) message pairs of calls with a wrong number of arguments."""
    if count == "O":  # Python's own check, which may qualify the name with the module
        got = count_error(name, 2)
        return [
            (got.replace("_vortiga.", "", 1), "%s() takes exactly one argument (2 given)" % name)
        ]
    if count == "N":
        got = count_error(name, 1)
        return [(got.replace("_vortiga.", "", 1), "%s() takes no arguments (1 given)" % name)]
    if isinstance(count, tuple):
        # the count error stays pending and the dispatcher adds its prototypes
        return [
            (
                count_error(name, count[1] + 1),
                "%s expected at most %d arguments, got %d\nAdditional information:\n%s"
                % (name, count[1], count[1] + 1, OVERLOAD_TEXT[name]),
            )
        ]
    # the proxy initialisers share the runtime's own entry name
    shown = "swiginit" if name.endswith("_swiginit") else name
    return [
        (count_error(name, n), "%s expected %d arguments, got %d" % (shown, count, n))
        for n in (count + 1, count - 1)
    ]


def test_argument_counts():
    wrong = [
        (name, got, want)
        for name, count in sorted(FUNCTIONS.items())
        for got, want in count_errors(name, count)
        if got != want
    ]
    assert wrong == []


@pytest.mark.parametrize("name,args,text", OVERLOADS, ids=[o[0] for o in OVERLOADS])
def test_overload_texts(name, args, text):
    with pytest.raises(TypeError) as info:
        getattr(v, name)(*args)
    assert str(info.value) == text


def test_argument_messages():
    d = p.new_doublep()
    obj = v.new_vortiga()
    cases = [
        (
            lambda: v.gri_load_file("a.gsb", 1.0, 1, None, None),
            TypeError,
            "in method 'gri_load_file', argument 2 of type 'GRI_BOOL'",
        ),
        (
            lambda: v.gri_dump(None, "out", 0),
            TypeError,
            "in method 'gri_dump', argument 2 of type 'FILE *'",
        ),
        (
            lambda: v.gri_validate(None, 1),
            TypeError,
            "in method 'gri_validate', argument 2 of type 'FILE *'",
        ),
        (
            lambda: v.gri_write_file(None, "a.gsb", 0.0),
            TypeError,
            "in method 'gri_write_file', argument 3 of type 'int'",
        ),
        (
            lambda: v.gri_list(None, None, 0, 1.0),
            TypeError,
            "in method 'gri_list', argument 4 of type 'GRI_BOOL'",
        ),
        (
            lambda: v.gri_forward(None, 1.0, 1, "x"),
            TypeError,
            "in method 'gri_forward', argument 4 of type 'double [][2]'",
        ),
        (
            lambda: v.process_options(1, "x"),
            TypeError,
            "in method 'process_options', argument 2 of type 'char const **'",
        ),
        (
            lambda: v.gri_errmsg(308, "x" * 32),
            TypeError,
            "in method 'gri_errmsg', argument 2 of type 'char [32]'",
        ),
        (
            lambda: v.gri_rec_record_name_set(None, "x" * 12),
            TypeError,
            "in method 'gri_rec_record_name_set', argument 2 of type 'char [8+4]'",
        ),
        (
            lambda: v.Geodesia_fi_get(1),
            TypeError,
            "in method 'Geodesia_fi_get', argument 1 of type 'Geodesia *'",
        ),
        (
            lambda: v.vortiga_calcolaCXF(obj, 1, "b", "c", "d", 0),
            TypeError,
            "in method 'vortiga_calcolaCXF', argument 2 of type 'char *'",
        ),
        (
            lambda: v.vortiga_calcolaCXF(obj, "a", "b", "c", "d", 1.0),
            TypeError,
            "in method 'vortiga_calcolaCXF', argument 6 of type 'int'",
        ),
        (
            lambda: v.calcolaunpunto("x", 0.0, 0.0, d, d, None),
            TypeError,
            "in method 'calcolaunpunto', argument 1 of type 'GRI_HDR *'",
        ),
        (
            lambda: v.DaPianeCSaFiLa(0.0, 0.0, d, d, None),
            ValueError,
            "invalid null reference in method 'DaPianeCSaFiLa', argument 5 of type 'string &'",
        ),
    ]
    try:
        for call, exc, text in cases:
            with pytest.raises(exc) as info:
                call()
            assert type(info.value) is exc and str(info.value) == text
    finally:
        v.delete_vortiga(obj)
        p.delete_doublep(d)


@pytest.mark.parametrize(
    "name,value,exc,text",
    [
        ("direction", 1.5, TypeError, "in variable 'direction' of type 'GRI_BOOL'"),
        ("pgm", 3, TypeError, "in variable 'pgm' of type 'char const *'"),
        ("deg_factor", "x", TypeError, "in variable 'deg_factor' of type 'double'"),
        (
            "s_extent",
            None,
            ValueError,
            "invalid null reference in variable 's_extent' of type 'GRI_EXTENT'",
        ),
        ("extptr", 1, TypeError, "in variable 'extptr' of type 'GRI_EXTENT *'"),
        ("nomefilegriglia", "x", TypeError, "in variable 'nomefilegriglia' of type 'string'"),
        (
            "nomefilegriglia",
            None,
            ValueError,
            "invalid null reference in variable 'nomefilegriglia' of type 'string'",
        ),
    ],
)
def test_variable_messages(name, value, exc, text):
    with pytest.raises(exc) as info:
        setattr(v.cvar, name, value)
    assert type(info.value) is exc and str(info.value) == text
