"""The command-line transform tool: options, messages, exit statuses, output.

The driver's settings are process-wide and never reset, and its help and
option errors end the process, so every run goes into a child interpreter.
"""

import subprocess
import sys
import textwrap

import pytest

import _vortiga as v
import vortiga_ptr as p

SHORT_USAGE = (
    "Usage: {0} [-r] [-d] [-i|-f] [-c val] [-s str] [-p file]\n"
    "       {1} [-e wlon slat elon nlat]\n"
    "       {1} grifile [lat lon] ...\n"
)

LONG_HELP = """Usage: {0} [options] grifile [lat lon] ...
Options:
  -?, -help  Display help
  -r         Reversed data (lon lat) instead of (lat lon)
  -d         Read shift data on the fly (no load of data)
  -i         Inverse transformation
  -f         Forward transformation       (default)

  -c val     Conversion: degrees-per-unit (default is {1})
  -s str     Use str as output separator  (default is " ")
  -p file    Read points from file        (default is "-" or stdin)
  -e wlon slat elon nlat   Specify extent

If no coordinate pairs are specified on the command line, then
they are read one per line from the specified data file.
"""


def usage(name):
    return SHORT_USAGE.format(name, " " * len(name))


def child(body, stdin=""):
    """Runs `body` in a fresh interpreter where `run(*argv)` calls main_routine."""
    script = textwrap.dedent("""
        import sys
        import _vortiga as v
        import vortiga_ptr as p

        def run(*argv):
            return v.main_routine(len(argv), p.new_argv(list(argv)))
        """) + textwrap.dedent(body)
    return subprocess.run(
        [sys.executable, "-c", script], input=stdin, capture_output=True, text=True, timeout=60
    )


def main_in_child(*argv, stdin=""):
    return child("sys.exit(run(*%r))" % (argv,), stdin)


@pytest.mark.parametrize(
    "argv,message",
    [
        (["prog", "-c"], "prog: Option needs an argument -- -c\n"),
        (["prog", "-f", "-s"], "prog: Option needs an argument -- -s\n"),
        (["prog", "---p"], "prog: Option needs an argument -- -p\n"),
        (["prog", "-e", "1", "2", "3"], "prog: Option needs 4 arguments -- -e\n"),
        (["prog", "-x"], "prog: Invalid option -- -x\n"),
        (["prog", "--x", "g.gsb"], "prog: Invalid option -- --x\n"),
        (["prog", "-fi"], "prog: Invalid option -- -fi\n"),
        (["dir/sub/tool", "-x"], "tool: Invalid option -- -x\n"),
        (["C:\\bin\\tool.exe", "-x"], "tool.exe: Invalid option -- -x\n"),
    ],
)
def test_option_errors_end_the_process(argv, message):
    r = main_in_child(*argv)
    assert r.returncode == 1
    name = message.split(":")[0]
    assert r.stderr == message + usage(name)
    assert r.stdout == ""


@pytest.mark.parametrize(
    "argv,factor",
    [
        (["/usr/local/bin/ntv2", "-?"], "1"),
        (["ntv2", "--help"], "1"),
        (["ntv2", "-c", "0.0002777777777777778", "-help", "-x"], "0.00027777777777777778"),
    ],
)
def test_help_ends_the_process_with_status_0(argv, factor):
    r = main_in_child(*argv)
    assert r.returncode == 0
    assert r.stdout == LONG_HELP.format("ntv2", factor)
    assert r.stderr == ""


def test_missing_grid_file_returns_1():
    r = child("""
        print(run("prog", "-f"), flush=True)
        print(run("prog", "--"), flush=True)
        """)
    assert r.returncode == 0
    assert r.stdout == "1\n1\n"
    assert r.stderr == ("prog: Missing NTv2 filename\n" + usage("prog")) * 2


def test_argument_vector_shorter_than_count_ends_at_its_null():
    # argc larger than the vector: the arguments end at its terminating null.
    r = child("""
        print(v.main_routine(5, p.new_argv(["prog", "-f"])), flush=True)
        print(v.process_options(9, p.new_argv(["prog", "-f", "-i"])), flush=True)
        """)
    assert r.stdout == "1\n3\n"
    assert r.stderr == "prog: Missing NTv2 filename\n" + usage("prog")


@pytest.mark.parametrize(
    "argv,index",
    [
        (["prog"], 1),
        (["prog", "g.gsb", "1", "2"], 1),
        (["prog", "-f", "-i", "-r", "-d", "g.gsb"], 5),
        (["prog", "-s", "-x", "-c", "-2", "g.gsb"], 5),  # option values may begin with a dash
        (["prog", "-e", "1", "2", "3", "4", "-p", "pts.txt"], 8),
        (["prog", "-", "-x"], 2),  # dashes only: consumed, options end
        (["prog", "---", "g.gsb"], 2),
    ],
)
def test_process_options_returns_the_first_operand(argv, index):
    r = child("print(v.process_options(%d, p.new_argv(%r)))" % (len(argv), argv))
    assert r.stdout == "%d\n" % index
    assert r.returncode == 0


def test_program_name_is_kept_from_the_first_parsing():
    r = child("""
        v.process_options(1, p.new_argv(["/a/first"]))
        v.process_options(1, p.new_argv(["second"]))
        v.display_usage(0)
        """)
    assert r.stderr == usage("first")


@pytest.mark.parametrize(
    "text,out",
    [
        ("  a b \t\n", "a b"),
        ("", ""),
        (" \t\r\n ", ""),
        ("x", "x"),
        ("\vx y\f", "x y"),
    ],
)
def test_strip(text, out):
    assert v.strip(text) == out


def test_binding_settings_are_separate_copies():
    r = child("""
        import vortiga
        c = v.cvar
        print(c.pgm, repr(c.grifile), repr(c.datafile), repr(c.separator), c.direction,
              c.reversed, c.read_on_fly, c.extptr, c.deg_factor)
        e = c.s_extent
        print(e.wlon, e.slat, e.elon, e.nlat)
        # options parsed by the driver do not show in cvar
        argv = ["prog", "-i", "-r", "-d", "-s", ",", "-c", "2", "-e", "1", "2", "3", "4", "x.gsb"]
        assert v.process_options(len(argv), p.new_argv(argv)) == 13
        print(c.pgm, c.direction, c.reversed, c.read_on_fly, repr(c.separator), c.deg_factor,
              c.extptr, c.s_extent.wlon)
        print(str(c))
        """)
    lines = r.stdout.splitlines()
    assert lines[0] == "None None '-' ' ' 1 0 0 None 1.0"
    assert lines[1] == "0.0 0.0 0.0 0.0"
    assert lines[2] == "None 1 0 0 ' ' 1.0 None 0.0"
    names = lines[3].strip("()").split(", ")
    order = [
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
    ]
    linked = names[::-1]
    assert [n for n in linked if n in order] == order


@pytest.mark.parametrize(
    "name,value,exc,message",
    [
        ("deg_factor", "x", TypeError, "in variable 'deg_factor' of type 'double'"),
        ("direction", 1.5, TypeError, "in variable 'direction' of type 'GRI_BOOL'"),
        ("reversed", 2**31, OverflowError, "in variable 'reversed' of type 'GRI_BOOL'"),
        ("pgm", 3, TypeError, "in variable 'pgm' of type 'char const *'"),
        ("separator", b",", TypeError, "in variable 'separator' of type 'char const *'"),
        (
            "s_extent",
            None,
            ValueError,
            "invalid null reference in variable 's_extent' of type 'GRI_EXTENT'",
        ),
        ("s_extent", 1, TypeError, "in variable 's_extent' of type 'GRI_EXTENT'"),
        ("extptr", 1, TypeError, "in variable 'extptr' of type 'GRI_EXTENT *'"),
    ],
)
def test_cvar_assignment_errors(name, value, exc, message):
    with pytest.raises(exc) as info:
        setattr(v.cvar, name, value)
    assert str(info.value) == message


def test_cvar_assignment_round_trip():
    r = child("""
        import vortiga as V
        c = v.cvar
        c.pgm = "città"; c.separator = ";"; c.datafile = None
        e = V.gri_extent(); e.wlon, e.slat, e.elon, e.nlat = 1.0, 2.0, 3.0, 4.0
        c.s_extent = e
        c.extptr = e
        c.deg_factor = 3; c.direction = 0
        print(c.pgm, c.separator, c.datafile, c.s_extent.nlat, c.extptr.elon, c.deg_factor,
              c.direction)
        """)
    assert r.stdout == "città ; None 4.0 3.0 3.0 0\n"


def test_driver_entries_check_their_arguments():
    with pytest.raises(
        TypeError,
        match=r"^in method 'process_options', argument 2 of type "
        r"'char const \*\*'$",
    ):
        v.process_options(1, ["prog"])
    with pytest.raises(
        TypeError,
        match=r"^in method 'process_lat_lon', argument 2 of type "
        r"'double &'$",
    ):
        v.process_lat_lon(None, 41.0, 12.0)
    with pytest.raises(
        ValueError,
        match=r"^invalid null reference in method 'process_lat_lon', "
        r"argument 3 of type 'double &'$",
    ):
        v.process_lat_lon(None, p.new_doublep(), None)
    with pytest.raises(
        TypeError,
        match=r"^in method 'main_routine', argument 2 of type "
        r"'char const \*\*'$",
    ):
        v.main_routine(1, "prog")


def test_process_lat_lon_without_grid_leaves_the_pair():
    lat, lon = p.copy_doublep(41.5), p.copy_doublep(12.25)
    v.process_lat_lon(None, lat, lon)
    assert (p.doublep_value(lat), p.doublep_value(lon)) == (41.5, 12.25)


# ------------------------------------------------------------ runs on a grid

from test_transform import area_grid, expected_forward  # noqa: E402

from support.ntv2_fixture import write  # noqa: E402


@pytest.fixture(scope="module")
def grid_path(tmp_path_factory):
    return write(tmp_path_factory.mktemp("grid") / "area.gsb", area_grid())


def pairs(stdout, sep=" "):
    return [tuple(float(x) for x in line.split(sep)) for line in stdout.splitlines()]


def close(got, want, tol=1e-12):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert g == pytest.approx(w, abs=tol)


def test_pairs_given_as_arguments(grid_path):
    r = main_in_child("ntv2", str(grid_path), "41.0", "8.0", "40.8", "7.3", "41.9")
    assert r.returncode == 0 and r.stderr == ""
    want = [expected_forward(8.0, 41.0)[::-1], expected_forward(7.3, 40.8)[::-1]]
    close(pairs(r.stdout), want)
    # enough digits to carry the result: sixteen significant ones
    lat = float(r.stdout.split()[0])
    assert abs(lat - expected_forward(8.0, 41.0)[1]) < 1e-13


def test_options_shape_input_and_output(grid_path):
    # -r: longitude first on input and on output; -s: the separator
    r = main_in_child("ntv2", "-r", "-s", ";", str(grid_path), "8.0", "41.0")
    assert r.returncode == 0
    close(pairs(r.stdout, ";"), [expected_forward(8.0, 41.0)])
    # -c: coordinates in arc-seconds
    r = main_in_child(
        "ntv2", "-c", repr(1 / 3600), str(grid_path), str(41.0 * 3600), str(8.0 * 3600)
    )
    close(pairs(r.stdout), [tuple(c * 3600 for c in expected_forward(8.0, 41.0)[::-1])], tol=1e-8)


@pytest.mark.parametrize(
    "extra", [[], ["-d"], ["-e", "7", "40.5", "9", "41.5"], ["-d", "-e", "7", "40.5", "9", "41.5"]]
)
def test_inverse_on_demand_and_extent(grid_path, extra):
    lon, lat = expected_forward(8.2, 41.1)
    r = main_in_child("ntv2", "-i", *extra, str(grid_path), repr(lat), repr(lon))
    assert r.returncode == 0
    close(pairs(r.stdout), [(41.1, 8.2)])


def test_points_outside_the_grid_are_printed_unchanged(grid_path):
    r = main_in_child("ntv2", str(grid_path), "50", "8", "41", "8")
    assert r.returncode == 0
    got = pairs(r.stdout)
    assert got[0] == (50.0, 8.0)
    close(got[1:], [expected_forward(8.0, 41.0)[::-1]])


DATA = """# a comment line
41.0 8.0

   \t
40.8 7.3 trailing text is ignored
12.5
  # indented comment
abc def
41.5\t9.25
"""


def test_data_file(grid_path, tmp_path):
    data = tmp_path / "points.txt"
    data.write_text(DATA)
    r = main_in_child("ntv2", "-p", str(data), str(grid_path))
    assert r.returncode == 0 and r.stderr == ""
    lines = r.stdout.splitlines()
    assert lines[2] == "invalid: 12.5"
    assert lines[3] == "invalid: abc def"
    want = [
        expected_forward(8.0, 41.0)[::-1],
        expected_forward(7.3, 40.8)[::-1],
        expected_forward(9.25, 41.5)[::-1],
    ]
    close(pairs("\n".join(lines[:2] + lines[4:])), want)


def test_data_from_standard_input_reversed(grid_path):
    r = main_in_child("ntv2", "-r", str(grid_path), stdin="8.0 41.0\n12.5\n")
    assert r.returncode == 0
    lines = r.stdout.splitlines()
    close(pairs(lines[0]), [expected_forward(8.0, 41.0)])
    assert lines[1] == "invalid: 12.5"


def test_long_data_line_is_read_in_pieces(grid_path, tmp_path):
    data = tmp_path / "long.txt"
    data.write_text("41.0 8.0" + " " * 119 + "40.8 7.3\n")  # 127 characters, then the rest
    r = main_in_child("ntv2", "-p", str(data), str(grid_path))
    close(pairs(r.stdout), [expected_forward(8.0, 41.0)[::-1], expected_forward(7.3, 40.8)[::-1]])


@pytest.mark.parametrize(
    "argv,message",
    [
        (["ntv2", "missing.gsb"], "ntv2: missing.gsb: Cannot open file\n"),
        (["ntv2", "--", "-x"], "ntv2: -x: Unknown file type\n"),
        (["ntv2", "grid.txt", "1", "2"], "ntv2: grid.txt: Unknown file type\n"),
    ],
)
def test_grid_that_does_not_load(argv, message, tmp_path):
    r = subprocess.run(
        [
            sys.executable,
            "-c",
            "import sys, _vortiga as v, vortiga_ptr as p; "
            "a = sys.argv[1:]; sys.exit(v.main_routine(len(a), p.new_argv(a)))",
        ]
        + argv,
        capture_output=True,
        text=True,
        cwd=tmp_path,
        timeout=60,
    )
    assert r.returncode == 1
    assert r.stderr == message and r.stdout == ""


def test_data_file_that_cannot_be_opened(grid_path, tmp_path):
    missing = str(tmp_path / "none.txt")
    r = main_in_child("ntv2", "-p", missing, str(grid_path))
    assert r.returncode == 1
    assert r.stderr == "ntv2: Cannot open data file %s\n" % missing


def test_settings_and_name_carry_over_to_the_next_run(grid_path):
    lon, lat = expected_forward(8.2, 41.1)
    r = child(
        """
        print(run("first/ntv2", "-i", "-s", ",", %r, %r, %r), flush=True)
        print(run("second", %r, %r, %r), flush=True)
        v.cvar.direction = 1          # the binding's copy: the driver does not see it
        print(run("third", %r, %r, %r), flush=True)
        print(run("fourth"), flush=True)
        """
        % ((str(grid_path), repr(lat), repr(lon)) * 3)
    )
    lines = r.stdout.splitlines()
    assert lines[1:6:2] == ["0", "0", "0"] and lines[6] == "1"
    for line in lines[0:6:2]:
        close(pairs(line, ","), [(41.1, 8.2)])
    assert r.stderr == "ntv2: Missing NTv2 filename\n" + usage("ntv2")


def test_process_lat_lon_through_a_grid(grid_path, load_grid):
    hdr = load_grid(grid_path, keep_orig=0)
    try:
        lat, lon = p.copy_doublep(41.0), p.copy_doublep(8.0)
        v.cvar.direction = 0  # not the driver's setting
        v.process_lat_lon(hdr, lat, lon)
        assert (p.doublep_value(lon), p.doublep_value(lat)) == expected_forward(8.0, 41.0)
        p.doublep_assign(lat, 45.0)
        p.doublep_assign(lon, 8.0)
        v.process_lat_lon(hdr, lat, lon)  # outside: unchanged
        assert (p.doublep_value(lat), p.doublep_value(lon)) == (45.0, 8.0)
    finally:
        v.cvar.direction = 1


@pytest.mark.real_grids
def test_real_grid_agrees_with_proj(grids_dir, tmp_path):
    pyproj = pytest.importorskip("pyproj")
    grid = grids_dir / "ntf_r93.gsb"
    data = tmp_path / "pts.txt"
    pts = [(47.0, 2.0), (43.61, 3.87), (48.85, 2.35)]
    data.write_text("".join("%r %r\n" % pt for pt in pts))
    r = main_in_child("ntv2", "-p", str(data), str(grid))
    assert r.returncode == 0
    proj = pyproj.Transformer.from_pipeline("+proj=hgridshift +grids=%s" % grid)
    want = [proj.transform(lon, lat)[::-1] for lat, lon in pts]
    close(pairs(r.stdout), want, tol=1e-9)
    r = main_in_child("ntv2", "-d", str(grid), "47.0", "2.0")
    close(pairs(r.stdout), want[:1], tol=1e-9)
