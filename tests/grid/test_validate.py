"""Header validation: the report, the repairs and the result code."""

import pytest

import _vortiga as v
import vortiga_ptr as p
from support.ntv2_fixture import Grid, SubGrid, write

FIX_LINES = {
    1: "  fix: name contains unprintable character",
    2: "  fix: name contains lowercase letter",
    4: "  fix: name contains non-alphameric character",
    8: "  fix: parent name blank",
    16: "  fix: subfile name blank",
    32: "  fix: end record not found",
    64: "  fix: end record name not all alphameric",
    128: "  fix: end record pad not all zeros",
}


def overview(h, field):
    return getattr(v, "gri_file_ov_%s_get" % field)(v.gri_hdr_overview_get(h))


def validate(h, tmp_path):
    out = tmp_path / "report.txt"
    fp = p.fopen_file(str(out), "w")
    result = v.gri_validate(h, fp)
    p.fclose_file(fp)
    return result, out.read_text()


def sub(name, parent, lat, lon, inc, **kw):
    """A sub-grid in degrees: lat and lon are (south, north) and (west, east),
    longitudes positive east as the library holds them."""
    (s, n), (w, e) = lat, lon
    li, lo = inc if isinstance(inc, tuple) else (inc, inc)
    return SubGrid(name, parent, s, n, -e, -w, li, lo, **kw)


def grid_file(tmp_path, *subs, **kw):
    return write(tmp_path / "g.gsb", Grid(list(subs), gs_type="DEGREES", **kw))


PARENT = sub("P", "NONE", (40, 45), (6, 20), 0.5)


def test_clean_file_reports_nothing(tmp_path, load_grid):
    h = load_grid(grid_file(tmp_path, PARENT, sub("S", "P", (41, 42), (8, 10), 0.25)))
    assert validate(h, tmp_path) == (0, "")


def test_keyword_repair_then_clean(tmp_path, load_grid):
    path = grid_file(tmp_path, PARENT, keywords={"num_orec": "num_orec"})
    h = load_grid(path)
    assert validate(h, tmp_path) == (
        v.GRI_ERR_FILE_NEEDS_FIXING,
        '%s:\n  overview record: "num_orec" should be "NUM_OREC"\n\n' % path,
    )
    assert overview(h, "n_num_orec") == "NUM_OREC"
    assert validate(h, tmp_path) == (0, "")

    h = load_grid(path)
    assert v.gri_validate(h, None) == v.GRI_ERR_FILE_NEEDS_FIXING
    assert overview(h, "n_num_orec") == "NUM_OREC"
    assert v.gri_validate(h, None) == 0


def test_unprintable_name(tmp_path, load_grid):
    path = grid_file(tmp_path, sub(b"AB\x00CD", "NONE", (40, 45), (6, 20), 0.5))
    h = load_grid(path)
    assert validate(h, tmp_path) == (
        v.GRI_ERR_FILE_NEEDS_FIXING,
        '%s:\n  subfile rec   0: "AB^@CD   " should be "AB      "\n%s\n\n' % (path, FIX_LINES[1]),
    )
    # the bits stay: the second run lists them again
    assert validate(h, tmp_path) == (
        v.GRI_ERR_FILE_NEEDS_FIXING,
        "%s:\n%s\n\n" % (path, FIX_LINES[1]),
    )


def test_record_faults_stop_the_checks(tmp_path, load_grid):
    bad = sub("P", "NONE", (40, 45), (6, 20), (-0.5, 0.5), gs_count=6, nodes=6)
    path = grid_file(
        tmp_path,
        bad,
        sub("Q", "NONE", (40, 45), (6, 20), 0.5),
        keywords={"version": "version"},
        end=b"END     " + b"\x01" * 8,
    )
    h = load_grid(path)
    result, text = validate(h, tmp_path)
    assert result == v.GRI_ERR_INVALID_DELTA
    assert text == (
        "%s:\n"
        '  overview record: "version " should be "VERSION "\n'
        "  record   0: LAT_INC <= 0\n"
        "    LAT_INC     = -0.5\n"
        "  record   0: NROWS * NCOLS != COUNT\n"
        "    nrows       = -9\n"
        "    ncols       = 29\n"
        "    num         = 6\n" % path
    )  # no overlap, no fix list, no closing line


def test_sub_grid_off_parent_grid_lines(tmp_path, load_grid):
    off = sub("S", "P", (41.25, 42.25), (8, 10), 0.25)
    inner = sub("SS", "S", (40.0, 40.5), (8, 8.5), 0.125)  # outside S: deeper levels unchecked
    path = grid_file(tmp_path, PARENT, off, inner)
    h = load_grid(path)
    assert validate(h, tmp_path) == (
        v.GRI_ERR_INVALID_LAT_MAX,
        (
            "%s:\n"
            "  record   1: parent   0: subfile LAT_MIN not on parent grid line\n"
            "    par LAT_MIN = 40.0\n"
            "    par LAT_INC = 0.5\n"
            "    num cells   = 3\n"
            "    sub LAT_MIN = 41.25\n"
            "    should be   = 41.5\n"
            "  record   1: parent   0: subfile LAT_MAX not on parent grid line\n"
            "    par LAT_MAX = 45.0\n"
            "    par LAT_INC = 0.5\n"
            "    num cells   = 6\n"
            "    sub LAT_MAX = 42.25\n"
            "    should be   = 42.0\n"
            "\n"
        )
        % path,
    )


@pytest.mark.parametrize(
    "child,lines,code",
    [
        (
            sub("S", "P", (41, 41.9), (8, 9.8), 0.3),
            [
                "  record   1 : parent   0: subfile LAT_INC not a multiple of parent LAT_INC",
                "    sub lat_inc = 0.3",
                "    par lat_inc = 0.5",
                "    num cells   = 2",
                "    should be   = 0.6",
                "  record   1: parent   0: subfile LAT_MAX not on parent grid line",
                "    par LAT_MAX = 45.0",
                "    par LAT_INC = 0.5",
                "    num cells   = 6",
                "    sub LAT_MAX = 41.9",
                "    should be   = 42.0",
                "  record   1: parent   0: subfile LON_INC not a multiple of parent LON_INC",
                "    sub lon_inc = 0.3",
                "    num cells   = 2",
                "    par lon_inc = 0.5",
                "    should be   = 0.6",
                "  record   1: parent   0: subfile LON_MAX not on parent grid line",
                "    par LON_MAX = 20.0",
                "    par LON_INC = 0.5",
                "    num cells   = 20",
                "    sub LON_MAX = 9.8",
                "    should be   = 10.0",
            ],
            v.GRI_ERR_INVALID_LON_MAX,
        ),
        (
            sub("S", "P", (39, 41), (5, 21), 0.25),
            [
                "  record   1: parent   0: subfile LAT_MIN < parent LAT_MIN",
                "    sub lat_min = 39.0",
                "    par lat_min = 40.0",
                "  record   1: parent   0: subfile LON_MIN < parent LON_MIN",
                "    par lon_min = 6.0",
                "    sub lon_min = 5.0",
                "  record   1: parent   0: subfile LON_MAX > parent LON_MAX",
                "    par lon_max = 20.0",
                "    sub lon_max = 21.0",
            ],
            v.GRI_ERR_INVALID_LON_MAX,
        ),
    ],
)
def test_sub_grid_checks(tmp_path, child, lines, code, load_grid):
    path = grid_file(tmp_path, PARENT, child)
    h = load_grid(path)
    assert validate(h, tmp_path) == (code, "\n".join([str(path) + ":"] + lines + ["", ""]))


def test_overlaps_and_the_last_code_wins(tmp_path, load_grid):
    touching = sub("Q", "NONE", (45, 50), (6, 20), 0.5)
    h = load_grid(grid_file(tmp_path, PARENT, touching))
    assert validate(h, tmp_path) == (0, "")

    path = grid_file(
        tmp_path,
        PARENT,
        sub("Q", "NONE", (44, 50), (19, 25), 0.5),
        sub("A", "P", (41, 42), (8, 10), 0.25),
        sub("B", "P", (41.5, 43), (9, 11), 0.25),
        sub("C", "Q", (46, 47), (20.1, 21), 0.1),
    )
    h = load_grid(path)
    result, text = validate(h, tmp_path)
    assert result == v.GRI_ERR_INVALID_LON_MIN
    assert text.splitlines()[:4] == [
        "%s:" % path,
        "  record 0: record   1: parent overlap",
        "  record 2: record   3: subfile overlap",
        "  record   4: parent   1: subfile LON_MIN not on parent grid line",
    ]


def test_without_kept_headers_only_records_are_checked(tmp_path, load_grid):
    path = grid_file(tmp_path, PARENT, keywords={"num_orec": "num_orec"})
    h = load_grid(path, keep_orig=0)
    assert validate(h, tmp_path) == (0, "")


def test_null_handle():
    assert v.gri_validate(None, None) == v.GRI_ERR_NULL_HDR


@pytest.mark.real_grids
def test_real_file_with_other_keywords(tmp_path, grids_dir, load_grid):
    path = grids_dir / "BC_27_05.GSB"
    h = load_grid(path)
    result, text = validate(h, tmp_path)
    assert result == v.GRI_ERR_FILE_NEEDS_FIXING
    fixed = v.gri_hdr_fixed_get(h)
    fixes = [FIX_LINES[b] for b in sorted(FIX_LINES) if fixed & b]
    assert fixes and fixed & v.GRI_FIX_END_REC_NAME_NOT_ALPHA
    assert text.split("\n") == (
        [
            "%s:" % path,
            '  overview record: "DATUM_F " should be "SYSTEM_F"',
            '  overview record: "DATUM_T " should be "SYSTEM_T"',
        ]
        + fixes
        + ["", ""]
    )
    assert (overview(h, "n_system_f"), overview(h, "n_system_t")) == ("SYSTEM_F", "SYSTEM_T")
    assert validate(h, tmp_path) == (
        v.GRI_ERR_FILE_NEEDS_FIXING,
        "\n".join(["%s:" % path] + fixes + ["", ""]),
    )


@pytest.mark.real_grids
def test_real_clean_file(tmp_path, grids_dir, load_grid):
    h = load_grid(grids_dir / "ntf_r93.gsb")
    assert validate(h, tmp_path) == (0, "")
