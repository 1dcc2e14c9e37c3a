import numpy as np
import pytest

import vortiga_ptr as p


def test_double_and_int_round_trip():
    d = p.copy_doublep(1.25)
    assert p.doublep_value(d) == 1.25
    p.doublep_assign(d, -3e300)
    assert p.doublep_value(d) == -3e300
    p.delete_doublep(d)
    i = p.copy_intp(-7)
    p.intp_assign(i, 2147483647)
    assert p.intp_value(i) == 2147483647
    p.delete_intp(i)


@pytest.mark.parametrize("text", ["", "abc", "città è più", "x" * 5000])
def test_string_round_trip(text):
    s = p.new_string(text)
    assert repr(s).startswith("<Swig Object of type 'string *'")
    assert p.string_value(s) == text
    p.string_assign(s, "altro")
    assert p.string_value(s) == "altro"
    p.delete_string(s)


def test_file_stream_write_and_read_back(tmp_path):
    path = tmp_path / "report.txt"
    fp = p.fopen_file(str(path), "w")
    assert repr(fp).startswith("<Swig Object of type 'FILE *'")
    assert p.fclose_file(fp) == 0
    assert path.read_text() == ""
    assert p.fopen_file(str(tmp_path / "missing" / "x"), "r") is None


def test_argv():
    argv = p.new_argv(["prog", "-f", "grid.gsb", "città"])
    assert [p.argv_item(argv, i) for i in range(5)] == ["prog", "-f", "grid.gsb", "città", None]
    p.delete_argv(argv)
    with pytest.raises(TypeError):
        p.new_argv(["a", 1])
    with pytest.raises(TypeError):
        p.new_argv("abc")


def test_coords_view_shares_memory():
    a = np.zeros((4, 2))
    c = p.coords_from_array(a)
    assert repr(c).startswith("<Swig Object of type 'double (*)[2]'")
    p.coord_set(c, 3, 1, 7.5)
    assert a[3, 1] == 7.5
    a[2, 0] = -1.0
    assert p.coord_get(c, 2, 0) == -1.0


def test_coords_view_refuses_indexes_outside_its_rows():
    a = np.zeros((4, 2))
    c = p.coords_from_array(a[:2])
    for i in (2, 3, -1):
        with pytest.raises(IndexError, match=f"coord_get: index {i} is outside the 2 rows"):
            p.coord_get(c, i, 0)
        with pytest.raises(IndexError, match=f"coord_set: index {i} is outside the 2 rows"):
            p.coord_set(c, i, 0, 5.0)
    assert not a.any()


@pytest.mark.parametrize(
    "bad",
    [
        np.zeros((4, 3)),
        np.zeros(8),
        np.zeros((4, 2), dtype=np.float32),
        np.zeros((2, 4)).T,
        np.zeros((4, 2))[::2],
    ],
)
def test_coords_refuses_other_layouts(bad):
    with pytest.raises((ValueError, BufferError, TypeError)):
        p.coords_from_array(bad)


def test_coords_refuses_read_only_array():
    a = np.zeros((3, 2))
    a.flags.writeable = False
    with pytest.raises((ValueError, BufferError)):
        p.coords_from_array(a)
