"""Constants, error messages and record classes of the grid library as
Python sees them."""

import pytest

import _vortiga as v
from support.grid_constants import GRID_CONSTANTS


def test_constants_values_types_and_order():
    for name, value in GRID_CONSTANTS:
        got = getattr(v, name)
        assert (got, type(got)) == (value, type(value)), name
    names = [n for n, _ in GRID_CONSTANTS]
    installed = [k for k in vars(v) if k in set(names)]
    assert installed == names


@pytest.mark.parametrize(
    "code,buf,text",
    [
        (308, "", "Parent not found"),
        (308, None, "Parent not found"),
        (0, "leftover text", "No error"),
        (323, None, "Invalid line"),
        (999, None, "999"),
        (200, "", "200"),
        (300, None, "300"),
        (-1, None, "-1"),
        (102, "x" * 31, "102"),
    ],
)
def test_errmsg(code, buf, text):
    # the binding always passes a 32-byte buffer, so unknown codes come back as digits
    assert v.gri_errmsg(code, buf) == text


@pytest.mark.parametrize("buf", ["x" * 32, b"", 5])
def test_errmsg_buffer_argument(buf):
    with pytest.raises(
        TypeError, match=r"^in method 'gri_errmsg', argument 2 of type 'char \[32\]'$"
    ):
        v.gri_errmsg(1, buf)


@pytest.mark.parametrize(
    "path,kind",
    [
        ("A.GSB", 1),
        ("a.gsb", 1),
        ("dir/x.GsA", 2),
        ("grid", 0),
        ("grid.gsb2", 0),
        ("dir.gsb/grid", 0),
        ("", 0),
        (None, 0),
        (".gsb", 1),
        ("grid.", 0),
    ],
)
def test_filetype(path, kind):
    assert v.gri_filetype(path) == kind


FIELDS = {
    "gri_extent": [("wlon", 1.5), ("slat", -2.0), ("elon", 3.0), ("nlat", 4.0)],
    "gri_file_gs": [
        ("f_lat_shift", 0.5),
        ("f_lon_shift", -1.25),
        ("f_lat_accuracy", 0.25),
        ("f_lon_accuracy", 2.0),
    ],
    "gri_file_end": [("n_end", "END"), ("filler", "")],
    "gri_file_ov": [
        ("n_num_orec", "NUM_ORE"),
        ("i_num_orec", 11),
        ("p_num_orec", 0),
        ("s_gs_type", "SECONDS"),
        ("d_major_f", 6378388.0),
        ("d_minor_t", 1.0),
    ],
    "gri_file_sf": [
        ("s_sub_name", "ZONE1"),
        ("d_s_lat", 144000.0),
        ("d_lon_inc", 300.0),
        ("i_gs_count", -5),
        ("p_gs_count", 7),
    ],
    "gri_rec": [
        ("record_name", "ABCDEFGHIJK"),
        ("parent_name", "NONE    "),
        ("active", 1),
        ("num_subs", 3),
        ("rec_num", 2),
        ("num", 10309),
        ("nrows", 61),
        ("ncols", 169),
        ("lat_min", 40.0),
        ("lon_inc", 1 / 12),
        ("offset", 2**40),
        ("sskip", 48672),
        ("eskip", 192),
    ],
    "gri_hdr": [
        ("path", "x" * 1023),
        ("file_type", 1),
        ("num_recs", 2),
        ("keep_orig", 1),
        ("fixed", 224),
        ("hdr_conv", 1 / 3600),
        ("gs_type", "SECONDS "),
        ("lon_max", -360.0),
    ],
}


@pytest.mark.parametrize("cls", sorted(FIELDS))
def test_record_classes_round_trip(cls):
    obj = getattr(v, "new_" + cls)()
    try:
        for field, value in FIELDS[cls]:
            assert getattr(v, f"{cls}_{field}_get")(obj) in (0, 0.0, "")
            getattr(v, f"{cls}_{field}_set")(obj, value)
            assert getattr(v, f"{cls}_{field}_get")(obj) == value
    finally:
        getattr(v, "delete_" + cls)(obj)


@pytest.mark.parametrize(
    "setter,value,exc,msg",
    [
        (
            "gri_rec_record_name_set",
            "ABCDEFGHIJKL",
            TypeError,
            "in method 'gri_rec_record_name_set', argument 2 of type 'char [8+4]'",
        ),
        (
            "gri_file_ov_n_num_orec_set",
            "NUM_OREC",
            TypeError,
            "in method 'gri_file_ov_n_num_orec_set', argument 2 of type 'char [8]'",
        ),
        (
            "gri_hdr_path_set",
            "x" * 1024,
            TypeError,
            "in method 'gri_hdr_path_set', argument 2 of type 'char [1024]'",
        ),
        (
            "gri_file_gs_f_lat_shift_set",
            1e39,
            OverflowError,
            "in method 'gri_file_gs_f_lat_shift_set', argument 2 of type 'float'",
        ),
        (
            "gri_rec_num_set",
            2**31,
            OverflowError,
            "in method 'gri_rec_num_set', argument 2 of type 'int'",
        ),
        (
            "gri_rec_offset_set",
            2**63,
            OverflowError,
            "in method 'gri_rec_offset_set', argument 2 of type 'long'",
        ),
        (
            "gri_rec_parent_set",
            1,
            TypeError,
            "in method 'gri_rec_parent_set', argument 2 of type 'GRI_REC *'",
        ),
        (
            "gri_hdr_keep_orig_set",
            1.0,
            TypeError,
            "in method 'gri_hdr_keep_orig_set', argument 2 of type 'GRI_BOOL'",
        ),
        (
            "gri_hdr_overview_set",
            1,
            TypeError,
            "in method 'gri_hdr_overview_set', argument 2 of type 'GRI_FILE_OV *'",
        ),
        (
            "gri_hdr_subfiles_set",
            1,
            TypeError,
            "in method 'gri_hdr_subfiles_set', argument 2 of type 'GRI_FILE_SF *'",
        ),
        (
            "gri_hdr_fp_set",
            1,
            TypeError,
            "in method 'gri_hdr_fp_set', argument 2 of type 'ifstream *'",
        ),
    ],
)
def test_member_setter_errors(setter, value, exc, msg):
    cls = setter.split("_")[0] + "_" + setter.split("_")[1]
    if setter.startswith("gri_file"):
        cls = "_".join(setter.split("_")[:3])
    obj = getattr(v, "new_" + cls)()
    try:
        with pytest.raises(exc) as info:
            getattr(v, setter)(obj, value)
        assert str(info.value) == msg
    finally:
        getattr(v, "delete_" + cls)(obj)


def test_char8_fields_hold_seven_bytes_and_read_back_eight():
    ov = v.new_gri_file_ov()
    v.gri_file_ov_n_num_orec_set(ov, "NUM_ORE")
    assert v.gri_file_ov_n_num_orec_get(ov) == "NUM_ORE"
    v.gri_file_ov_s_gs_type_set(ov, "ABCDEFG")
    # no terminator inside an 8-byte field: the reader stops at 8 bytes
    v.gri_file_ov_n_gs_type_set(ov, "GS_TYPE")
    assert v.gri_file_ov_s_gs_type_get(ov) == "ABCDEFG"
    v.delete_gri_file_ov(ov)


def test_pointer_members():
    rec, child = v.new_gri_rec(), v.new_gri_rec()
    assert v.gri_rec_parent_get(rec) is None and v.gri_rec_sub_get(rec) is None
    assert v.gri_rec_next_get(rec) is None and v.gri_rec_shifts_get(rec) is None
    assert child.own()
    v.gri_rec_sub_set(rec, child)  # the record takes the child over
    got = v.gri_rec_sub_get(rec)
    assert int(got) == int(child) and not got.own()
    assert not child.own()
    v.gri_rec_sub_set(rec, None)
    assert v.gri_rec_sub_get(rec) is None
    v.delete_gri_rec(child)
    v.delete_gri_rec(rec)
    hdr = v.new_gri_hdr()
    assert v.gri_hdr_fp_get(hdr) is None and v.gri_hdr_mutex_get(hdr) is None
    assert v.gri_hdr_overview_get(hdr) is None and v.gri_hdr_recs_get(hdr) is None
    v.delete_gri_hdr(hdr)


@pytest.mark.parametrize(
    "cls,field",
    [
        ("gri_rec", "num"),
        ("gri_hdr", "recs"),
        ("gri_hdr", "path"),
        ("gri_extent", "wlon"),
        ("gri_file_ov", "d_major_f"),
        ("gri_file_sf", "s_parent"),
        ("gri_file_end", "n_end"),
        ("gri_file_gs", "f_lat_shift"),
    ],
)
def test_null_objects(cls, field):
    # a getter refuses None instead of reading through a null record ...
    with pytest.raises(ValueError) as info:
        getattr(v, f"{cls}_{field}_get")(None)
    assert str(info.value) == (
        f"invalid null reference in method '{cls}_{field}_get', argument 1 of type '{cls} *'"
    )
    # ... a setter stores nothing, delete accepts None
    value = {"path": "x", "s_parent": "x", "n_end": "x", "recs": None}.get(field, 1)
    assert getattr(v, f"{cls}_{field}_set")(None, value) is None
    assert getattr(v, f"delete_{cls}")(None) is None
