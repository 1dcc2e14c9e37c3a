"""ASCII NTv2 files: loading into the same handle as the binary form, and
every malformed file ending with an error code."""

import pytest

import _vortiga as v
import vortiga_ptr as p
from support.ntv2_fixture import Grid, SubGrid, sample_grid, write

OVERVIEW_KEYS = [
    "NUM_OREC",
    "NUM_SREC",
    "NUM_FILE",
    "GS_TYPE",
    "VERSION",
    "SYSTEM_F",
    "SYSTEM_T",
    "MAJOR_F",
    "MINOR_F",
    "MAJOR_T",
    "MINOR_T",
]
SUBFILE_KEYS = [
    "SUB_NAME",
    "PARENT",
    "CREATED",
    "UPDATED",
    "S_LAT",
    "N_LAT",
    "E_LONG",
    "W_LONG",
    "LAT_INC",
    "LONG_INC",
    "GS_COUNT",
]


def text(value):
    return value.decode("latin-1") if isinstance(value, bytes) else str(value)


def gsa_lines(grid, four=True, end="END"):
    """The ASCII form of a fixture grid, one list entry per line."""
    ov = [
        grid.num_orec,
        grid.num_srec,
        len(grid.subgrids) if grid.num_file is None else grid.num_file,
        grid.gs_type,
        grid.version,
        grid.system_f,
        grid.system_t,
        repr(grid.major_f),
        repr(grid.minor_f),
        repr(grid.major_t),
        repr(grid.minor_t),
    ]
    lines = ["%s %s" % (k, text(x)) for k, x in zip(OVERVIEW_KEYS, ov)]
    for i, sub in enumerate(grid.subgrids):
        recs = sub.records(i)
        count = len(recs) if sub.gs_count is None else sub.gs_count
        sf = [
            sub.name,
            sub.parent,
            sub.created,
            sub.updated,
            repr(sub.s_lat),
            repr(sub.n_lat),
            repr(sub.e_long),
            repr(sub.w_long),
            repr(sub.lat_inc),
            repr(sub.long_inc),
            count,
        ]
        lines += ["%s %s" % (k, text(x)) for k, x in zip(SUBFILE_KEYS, sf)]
        for r in recs:
            lines.append(" ".join(repr(x) for x in (r if four else r[:2])))
    if end is not None:
        lines.append(end)
    return lines


def write_gsa(path, lines):
    path.write_text("\n".join(lines) + "\n")
    return str(path)


class Obj:
    """Field access through the flat entries: Obj(h).num_recs reads
    gri_hdr_num_recs_get(h); links come back wrapped as well."""

    LINKS = {
        "first_parent": "gri_rec",
        "parent": "gri_rec",
        "sub": "gri_rec",
        "next": "gri_rec",
        "overview": "gri_file_ov",
    }

    def __init__(self, ptr, cls="gri_hdr"):
        self.ptr, self.cls = ptr, cls

    def __getattr__(self, name):
        value = getattr(v, "%s_%s_get" % (self.cls, name))(self.ptr)
        return Obj(value, self.LINKS[name]) if name in self.LINKS and value is not None else value


def dump(h, tmp_path, flags=v.GRI_DUMP_HDRS_BOTH | v.GRI_DUMP_DATA_ACC):
    out = tmp_path / "dump.txt"
    fp = p.fopen_file(str(out), "w")
    v.gri_dump(h, fp, flags)
    p.fclose_file(fp)
    # the first line names the file, which differs between the two forms
    return out.read_text().split("\n", 1)[1]


def tree(h):
    """Active records by index, walking the tree."""
    out, todo = {}, [Obj(h).first_parent]
    while todo:
        r = todo.pop()
        while r is not None:
            out[r.rec_num] = r
            todo.append(r.sub)
            r = r.next
    return out


@pytest.fixture
def grid():
    return sample_grid()


@pytest.mark.parametrize("keep", [0, 1])
def test_same_handle_as_binary_form(tmp_path, grid, keep, load_grid):
    hb, rc = load_grid.attempt(write(tmp_path / "g.gsb", grid), keep)
    assert rc == 0
    ha, rc = load_grid.attempt(write_gsa(tmp_path / "g.gsa", gsa_lines(grid)), keep)
    assert rc == 0
    a, b = Obj(ha), Obj(hb)
    assert a.file_type == v.GRI_FILE_TYPE_ASC
    assert a.keep_orig == keep
    assert (a.fixed, a.num_recs, a.num_parents) == (b.fixed, 4, 2)
    assert dump(ha, tmp_path) == dump(hb, tmp_path)
    assert a.first_parent.sub.sub.record_name == "SUB1AA  "


def test_comments_and_blank_lines_anywhere(tmp_path, grid, load_grid):
    lines = gsa_lines(grid)
    noisy = ["# made by hand", ""]
    for line in lines:
        noisy += [line + "   # note", "   ", "#", "\t"]
    plain, rc = load_grid.attempt(write_gsa(tmp_path / "plain.gsa", lines))
    assert rc == 0
    h, rc = load_grid.attempt(write_gsa(tmp_path / "noisy.gsa", noisy))
    assert rc == 0
    assert dump(h, tmp_path) == dump(plain, tmp_path)


def one_grid(**sub):
    return Grid([SubGrid("ONLY", "NONE", 0.0, 7200.0, 0.0, 3600.0, 3600.0, 3600.0, **sub)])


def edit(lines, index, new):
    lines = list(lines)
    if new is None:
        del lines[index]
    else:
        lines[index] = new
    return lines


BASE = gsa_lines(one_grid())  # 11 + 11 header lines, 6 nodes, END
FIRST_NODE = 22


@pytest.mark.parametrize(
    "lines,code",
    [
        ([], v.GRI_ERR_UNEXPECTED_EOF),
        (BASE[:5], v.GRI_ERR_UNEXPECTED_EOF),
        (BASE[:15], v.GRI_ERR_UNEXPECTED_EOF),
        (BASE[: FIRST_NODE + 3], v.GRI_ERR_UNEXPECTED_EOF),
        (edit(BASE, 0, "NUM_OREC 12"), v.GRI_ERR_INVALID_NUM_OREC),
        (edit(BASE, 0, "NUM_OREC"), v.GRI_ERR_INVALID_NUM_OREC),
        (edit(BASE, 1, "NUM_SREC 10"), v.GRI_ERR_INVALID_NUM_SREC),
        (edit(BASE, 2, "NUM_FILE 0"), v.GRI_ERR_INVALID_NUM_FILE),
        (edit(BASE, 2, "NUM_FILE -4"), v.GRI_ERR_INVALID_NUM_FILE),
        (edit(BASE, 3, "GS_TYPE RADIANS"), v.GRI_ERR_INVALID_GS_TYPE),
        (edit(BASE, 3, "GS_TYPE"), v.GRI_ERR_INVALID_GS_TYPE),
        (edit(BASE, FIRST_NODE, "0.5 0.25 0.1"), v.GRI_ERR_INVALID_LINE),
        (edit(BASE, FIRST_NODE, "0.5"), v.GRI_ERR_INVALID_LINE),
        (edit(BASE, FIRST_NODE + 2, "0.5 abc"), v.GRI_ERR_INVALID_LINE),
        (edit(BASE, FIRST_NODE + 2, "nan 1.0"), v.GRI_ERR_INVALID_LINE),
        (edit(BASE, FIRST_NODE + 2, "1e39 1.0"), v.GRI_ERR_INVALID_LINE),
        (edit(BASE, FIRST_NODE + 2, "0.5 " + "1" * 300), v.GRI_ERR_INVALID_LINE),
        (edit(BASE, 11 + 4, "S_LAT north"), v.GRI_ERR_INVALID_LINE),
        (edit(BASE, 0, "NUM_OREC eleven"), v.GRI_ERR_INVALID_LINE),
        (edit(BASE, 2, "NUM_FILE 99999999999"), v.GRI_ERR_INVALID_LINE),
        (edit(BASE, 21, "GS_COUNT 0"), v.GRI_ERR_INVALID_GS_COUNT),
        (edit(BASE, 21, "GS_COUNT -6"), v.GRI_ERR_INVALID_GS_COUNT),
        (edit(BASE, 21, "GS_COUNT 2000000000"), v.GRI_ERR_UNEXPECTED_EOF),
        (edit(BASE, 21, "GS_COUNT 7"), v.GRI_ERR_INVALID_LINE),  # swallows the END line
        (edit(BASE, 2, "NUM_FILE 2000000000"), v.GRI_ERR_UNEXPECTED_EOF),
        (edit(BASE, 2, "NUM_FILE 2"), v.GRI_ERR_UNEXPECTED_EOF),
        (edit(BASE, 12, "PARENT ONLY"), v.GRI_ERR_INVALID_PARENT_NAME),
        (edit(BASE, 12, "PARENT OTHER"), v.GRI_ERR_PARENT_NOT_FOUND),
    ],
)
def test_malformed_files_fail_with_their_code(tmp_path, lines, code, load_grid):
    path = write_gsa(tmp_path / "bad.gsa", lines)
    for keep, data in [(1, 1), (0, 0)]:
        h, rc = load_grid.attempt(path, keep, data)
        assert (h, rc) == (None, code)


def test_binary_noise_never_crashes(tmp_path, load_grid):
    import random

    rng = random.Random(7)
    good = "\n".join(BASE).encode()
    for _trial in range(40):
        data = bytearray(good)
        for _ in range(rng.randint(1, 12)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        (tmp_path / "n.gsa").write_bytes(bytes(data))
        h, rc = load_grid.attempt(tmp_path / "n.gsa")
        assert (h is None) == (rc != 0)
        if h is not None:
            load_grid.release(h)
    (tmp_path / "b.gsa").write_bytes(bytes(rng.randrange(256) for _ in range(5000)))
    assert load_grid.attempt(tmp_path / "b.gsa")[1] != 0


def node(h, k, acc=False):
    r = Obj(h).first_parent
    arr = r.accurs if acc else r.shifts
    return p.shift_get(arr, k, v.GRI_COORD_LAT), p.shift_get(arr, k, v.GRI_COORD_LON)


def test_node_values_and_accuracies(tmp_path, load_grid):
    data = [(0.5, -1.25, 0.125, 0.0625)] + [(k, -k, 2 * k, 3 * k) for k in range(1, 6)]
    lines = gsa_lines(one_grid(data=data))
    lines[FIRST_NODE + 1] = "1 -1 2 3 99"  # a fifth number joins the fourth token
    h, rc = load_grid.attempt(write_gsa(tmp_path / "g.gsa", lines))
    assert rc == 0
    assert node(h, 0) == (0.5, -1.25) and node(h, 0, acc=True) == (0.125, 0.0625)
    assert node(h, 1, acc=True) == (2.0, 3.0)
    assert node(h, 5) == (5.0, -5.0) and node(h, 5, acc=True) == (10.0, 15.0)

    two = gsa_lines(one_grid(data=data), four=False)
    h, rc = load_grid.attempt(write_gsa(tmp_path / "two.gsa", two))
    assert rc == 0
    assert node(h, 3) == (3.0, -3.0)
    assert all(node(h, k, acc=True) == (0.0, 0.0) for k in range(6))


@pytest.mark.parametrize(
    "end,bit",
    [("END", 0), ("end", 0), ("  End  # done", 0), (None, 32), ("END extra", 32), ("FINE", 32)],
)
def test_end_line(tmp_path, end, bit, load_grid):
    h, rc = load_grid.attempt(write_gsa(tmp_path / "g.gsa", gsa_lines(one_grid(), end=end)))
    assert rc == 0
    assert Obj(h).fixed == bit


def test_header_texts(tmp_path, load_grid):
    lines = gsa_lines(one_grid())
    lines[3] = "GS_TYPE seconds"
    lines[4] = "VERSION"
    lines[5] = "SYSTEM_F 'ETRS 89'"
    lines[6] = 'SYSTEM_T "NAD83 CSRS98"'
    lines[7] = "MAJOR_F"
    lines[11] = "sub_name  Zone 1"
    h, rc = load_grid.attempt(write_gsa(tmp_path / "g.gsa", lines))
    assert rc == 0
    ov = Obj(h).overview
    assert Obj(h).fixed == v.GRI_FIX_NAME_LOWERCASE
    assert Obj(h).gs_type == "SECONDS "
    assert ov.s_gs_type == "seconds "
    assert ov.s_version == " " * 8
    assert ov.s_system_f == "ETRS 89 "
    assert ov.s_system_t == "NAD83 CS"
    assert ov.d_major_f == 0.0
    assert ov.n_gs_type == "GS_TYPE "
    assert Obj(h).first_parent.record_name == "Zone 1  "


def test_without_data_lines_are_still_checked(tmp_path, load_grid):
    lines = gsa_lines(sample_grid())
    h, rc = load_grid.attempt(write_gsa(tmp_path / "g.gsa", lines), keep_orig=1, read_data=0)
    assert rc == 0
    assert all(r.shifts is None and r.accurs is None for r in tree(h).values())
    bad = edit(lines, len(lines) - 2, "1 2 3")
    assert load_grid.attempt(write_gsa(tmp_path / "b.gsa", bad), keep_orig=1, read_data=0) == (
        None,
        v.GRI_ERR_INVALID_LINE,
    )


def test_extent_is_not_applied(tmp_path, grid, load_grid):
    path = write_gsa(tmp_path / "g.gsa", gsa_lines(grid))
    e = v.new_gri_extent()
    for field, value in zip(["wlon", "slat", "elon", "nlat"], [8.0, 41.0, 9.0, 42.0]):
        getattr(v, "gri_extent_%s_set" % field)(e, value)
    whole, _ = load_grid.attempt(path)
    cut, rc = load_grid.attempt(path, extent=e)
    assert rc == 0
    assert dump(cut, tmp_path) == dump(whole, tmp_path)
    v.delete_gri_extent(e)


def test_transform_from_text_file(tmp_path, grid, load_grid):
    """Shifts from an ASCII file equal those of the binary file; loaded
    without its data, a text file offers no shifts and leaves points alone."""
    import numpy as np

    hb, _ = load_grid.attempt(write(tmp_path / "g.gsb", grid))
    path = write_gsa(tmp_path / "g.gsa", gsa_lines(grid))
    ha, _ = load_grid.attempt(path)
    hn, rc = load_grid.attempt(path, keep_orig=0, read_data=0)
    assert rc == 0
    start = np.array([[8.7, 41.2], [12.3, 43.9], [-7.5, 32.1]])
    results = []
    for h in (hb, ha, hn):
        pts = start.copy()
        results.append((v.gri_forward(h, 1.0, 3, p.coords_from_array(pts)), pts))
    assert results[0][0] == results[1][0] == 3
    assert (results[0][1] == results[1][1]).all() and (results[0][1] != start).all()
    assert results[2][0] == 0 and (results[2][1] == start).all()
