"""vortiga transform on point files as people keep them: every byte but the coordinates kept."""

import numpy as np
import pytest

import pyvortiga as pv
from support.package import DEMO_GRID

# Points of the tables and their shifted values, as the command writes them.
A, B = (12.5, 42.0), (13.1, 43.7)
with pv.Grid.open(DEMO_GRID) as _g:
    SHIFTED = {p: tuple(repr(v) for v in _g.forward(*p)[:2]) for p in (A, B)}
    BACK = {p: tuple(repr(v) for v in _g.inverse(*p)[:2]) for p in (A, B)}


def fill(template, table=SHIFTED, comma=False):
    """The template with {ax} {ay} {bx} {by} replaced by the shifted values of A and B."""
    (ax, ay), (bx, by) = table[A], table[B]
    values = dict(ax=ax, ay=ay, bx=bx, by=by)
    if comma:
        values = {k: v.replace(".", ",") for k, v in values.items()}
    return template.format(**values).encode()


# (input, options, expected output with {..} the shifted values)
CASES = {
    "two columns": ("12.5 42.0\n13.1 43.7\n", [], "{ax} {ay}\n{bx} {by}\n"),
    "ids first": ("P1 12.5 42.0\nP2 13.1 43.7\n", [], "P1 {ax} {ay}\nP2 {bx} {by}\n"),
    "header and notes": (
        "id;lon;lat;note\nP1;12.5;42.0;ok\nP2;13.1;43.7;bad\n",
        [],
        "id;lon;lat;note\nP1;{ax};{ay};ok\nP2;{bx};{by};bad\n",
    ),
    "comma and blank": ("12.5, 42.0\n13.1, 43.7\n", [], "{ax}, {ay}\n{bx}, {by}\n"),
    "tabs": (
        "P1\t12.5\t42.0\tA\nP2\t13.1\t43.7\tB\n",
        [],
        "P1\t{ax}\t{ay}\tA\nP2\t{bx}\t{by}\tB\n",
    ),
    "CR LF": ("lon,lat\r\n12.5,42.0\r\n13.1,43.7\r\n", [], "lon,lat\r\n{ax},{ay}\r\n{bx},{by}\r\n"),
    "CR only": ("12.5 42.0\r13.1 43.7\r", [], "{ax} {ay}\r{bx} {by}\r"),
    "mixed line ends, last unended": (
        "12.5 42.0\r\n13.1 43.7",
        [],
        "{ax} {ay}\r\n{bx} {by}",
    ),
    "byte-order mark": ("\ufeffx;y\n12.5;42.0\n", [], "\ufeffx;y\n{ax};{ay}\n"),
    "quotes with delimiters inside": (
        'name,lon,lat,note\n"Rossi, M.",12.5,42.0,"a, ""b"""\n"P2","13.1","43.7",\n',
        [],
        'name,lon,lat,note\n"Rossi, M.",{ax},{ay},"a, ""b"""\n"P2","{bx}","{by}",\n',
    ),
    "aligned columns": (
        "  P1     12.5   42.0   kept  as is\n",
        [],
        "  P1     {ax}   {ay}   kept  as is\n",
    ),
    "comments and blank lines": (
        "# survey 2024\n\n12.5 42.0\n  \n# end\n",
        [],
        "# survey 2024\n\n{ax} {ay}\n  \n# end\n",
    ),
    "Italian spreadsheet": (
        "id;lon;lat\r\nP1;12,5;42,0\r\nP2;13,1;43,7\r\n",
        ["--decimal-comma"],
        "id;lon;lat\r\nP1;{ax};{ay}\r\nP2;{bx};{by}\r\n",
    ),
    "columns by name": (
        "lat,h,LON\n42.0,120.5,12.5\n",
        ["--x-col", "lon", "--y-col", "lat"],
        "lat,h,LON\n{ay},120.5,{ax}\n",
    ),
    "columns by number": ("42.0 7 12.5\n", ["--x-col", "3", "--y-col", "1"], "{ay} 7 {ax}\n"),
    "latitude first": ("42.0 12.5\n", ["--order", "latlon"], "{ay} {ax}\n"),
    "accented note, not UTF-8": (
        "12.5;42.0;citt\xe0\n",
        [],
        "{ax};{ay};citt\xe0\n",
    ),
}


def encoded(text, case):
    return text.encode("latin-1") if "not UTF-8" in case else text.encode()


@pytest.mark.parametrize("case", CASES)
def test_real_looking_inputs(vortiga, tmp_path, case):
    text, opts, expected = CASES[case]
    src = tmp_path / "points.txt"
    src.write_bytes(encoded(text, case))
    r = vortiga("transform", src, "--grid", DEMO_GRID, *opts)
    want = fill(expected, comma="--decimal-comma" in opts)
    if "not UTF-8" in case:
        want = want.decode().encode("latin-1")
    assert (r.status, r.err) == (0, "") and r.out == want
    assert vortiga("transform", "--grid", DEMO_GRID, *opts, stdin=src.read_bytes()).out == want
    r = vortiga("transform", src, "--grid", DEMO_GRID, *opts, "-o", tmp_path / "out.txt")
    assert r.status == 0 and r.out == b"" and (tmp_path / "out.txt").read_bytes() == want


def test_inverse_takes_the_shift_back(vortiga):
    text = fill("{ax} {ay}\n{bx} {by}\n")
    r = vortiga("transform", "--grid", DEMO_GRID, "--inverse", stdin=text)
    with pv.Grid.open(DEMO_GRID) as g:
        lon, lat, _ = g.inverse(*np.loadtxt(text.decode().splitlines(), unpack=True))
    assert r.out == "".join(f"{float(x)!r} {float(y)!r}\n" for x, y in zip(lon, lat)).encode()


def test_points_off_the_grid_are_nan_counted_and_exit_1(vortiga):
    r = vortiga("transform", "--grid", DEMO_GRID, stdin=b"P1;12.5;42.0\nP2;30;10\nP3;-70;-40\n")
    assert r.status == 1 and r.out.splitlines()[1:] == [b"P2;nan;nan", b"P3;nan;nan"]
    assert r.err == "vortiga: standard input: 2 of 3 points outside the grid (written as nan)\n"


@pytest.mark.parametrize(
    "text, opts, said",
    [
        ("12.5 42.0\n13.1 x\n", [], ["line 2: 'x' is not a number"]),
        ("12.5;42.0\n12,5;42,0\n", [], ["line 2: decimal comma in '12,5'; give --decimal-comma"]),
        ("12.5 42.0\n14\n12.5 4_2\n", [], ["line 2: column 2 missing", "line 3: '4_2' is not"]),
        ('a,b\n"12.5,42.0\n', [], ["line 2: "]),
        ("12,5;42\n12,5;1.000,5\n", ["--decimal-comma"], ["line 2: '1.000,5' has both"]),
    ],
)
def test_a_bad_line_stops_the_run_before_anything_is_written(vortiga, tmp_path, text, opts, said):
    out = tmp_path / "out.txt"
    out.write_bytes(b"previous results")
    r = vortiga("transform", "--grid", DEMO_GRID, *opts, "-o", out, stdin=text.encode())
    assert r.status == 1 and r.out == b"" and out.read_bytes() == b"previous results"
    lines = r.err.splitlines()
    for k, words in enumerate(said):
        assert lines[k].startswith(f"vortiga: standard input: {words}")
    assert lines[-1].endswith("cannot be read") and len(lines) == len(said) + 1
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.txt"]


def test_the_same_rule_at_any_line_number(vortiga):
    lines = [b"12.5 42.0\n"] * 120_000
    for bad_at in (2, 60_001, 120_001):
        lines.insert(bad_at - 1, b"12.5 oops\n")
    r = vortiga("transform", "--grid", DEMO_GRID, "-q", stdin=b"".join(lines))
    assert r.status == 1 and r.out == b""
    assert [x.split(": ")[2] for x in r.err.splitlines()] == [
        "line 2",
        "line 60001",
        "line 120001",
        "nothing written",
    ]


def test_column_choices_the_file_lacks(vortiga):
    for opts, said in (
        (["--x-col", "lon", "--y-col", "lat"], "no column named 'lon'; the header has x, y"),
        (["--x-col", "5", "--y-col", "1"], "column 5 asked for; the lines have 2"),
        (["--x-col", "1"], "give both --x-col and --y-col"),
    ):
        r = vortiga("transform", "--grid", DEMO_GRID, *opts, stdin=b"x y\n12.5 42.0\n")
        assert r.status == 1 and r.out == b"" and said in r.err


def test_a_point_number_taken_for_a_coordinate_is_pointed_out(vortiga):
    r = vortiga("transform", "--grid", DEMO_GRID, stdin=b"1 12.5 42.0\n")
    assert "columns 1 and 2 read as longitude and latitude" in r.err
    assert (
        "columns" not in vortiga("transform", "--grid", DEMO_GRID, "-q", stdin=b"1 12.5 42.0\n").err
    )
    r = vortiga("transform", "--grid", DEMO_GRID, stdin=b"12.5 42.0 120.0\n")
    assert r.err == "" and r.status == 0
