"""CXF batch conversion: records, output and log files, grid choice, failures."""

import math
import os
import re
import shutil
import subprocess
import sys

import pytest

import _vortiga as v
import vortiga_ptr as p
from support import ROOT, SANITIZED, load_tool, string_copy_text
from support.package import flat_order_sheet

GRIDS = ROOT / "data" / "grids"
GRID_NAME = "R40_F00_approx_demo.gsb"
GRID = GRIDS / GRID_NAME


@pytest.fixture
def flat_sheet(tmp_path):
    """The bundled sheet (written east first, as the format has it) with its pairs north first."""
    return flat_order_sheet(tmp_path / "flat")


# Record layouts, as the batch walks them: text lines copied, pairs converted,
# count lines copied and read; records of an other keyword laid out as a keyword's.
LAYOUT = dict(p.cxf_record_layout())
KEYWORDS = list(LAYOUT)
NAMES = {kw: [kw] + [other for other, k in p.cxf_keyword_aliases() if k == kw] for kw in LAYOUT}


def test_published_layout_is_plain_tuples():
    """The form other code reads the layout in (the walk itself is checked by every sheet below)."""
    layout = p.cxf_record_layout()
    assert isinstance(layout, tuple) and all(
        type(x) is tuple for rec in layout for x in (rec, rec[1])
    )
    assert [kw for kw, _ in layout] == [
        "MAPPA",
        "BORDO",
        "TESTO",
        "SIMBOLO",
        "FIDUCIALE",
        "LINEA",
        "RIFERIMENTO_RASTER",
        "LIBRETTO",
    ]
    assert LAYOUT["BORDO"] == (
        ("copy", 3),
        ("pairs", 2),
        ("count", "a"),
        ("count", "b"),
        ("copy", "a"),
        ("pairs", "b"),
    )
    assert LAYOUT["LINEA"] == (("copy", 1), ("count", "n"), ("pairs", "n"))
    assert p.cxf_keyword_aliases() == (("QUADRO", "MAPPA"),)


def number(text):
    m = re.match(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?", text)
    return float(m.group(0)) if m else 0.0


def expected_items(lines):
    """What the output should hold: ("text", line) and ("pair", north, east), in order."""
    items, i = [], 0

    def keyword_at(kw):
        return i < len(lines) and any(name in lines[i] for name in NAMES[kw])

    while i < len(lines):
        for kw in KEYWORDS:
            if not keyword_at(kw):
                continue
            items.append(("text", lines[i]))
            counts = {}
            for step, n in LAYOUT[kw]:
                if step == "count":
                    if i + 1 >= len(lines):
                        return items
                    i += 1
                    items.append(("text", lines[i]))
                    counts[n] = int(number(lines[i]))  # atoi
                    continue
                for _ in range(max(counts.get(n, n), 0)):
                    if step == "copy":
                        if i + 1 >= len(lines):
                            return items
                        i += 1
                        items.append(("text", lines[i]))
                    else:
                        if i + 2 >= len(lines):
                            return items
                        items.append(("pair", number(lines[i + 1]), number(lines[i + 2])))
                        i += 2
        i += 1
    return items


# Independent reference: geodesics by geographiclib, grid shift and UTM by PROJ.
class Reference:
    def __init__(self, grid=GRID):
        import pyproj
        from geographiclib.geodesic import Geodesic

        self.bessel = Geodesic(6377397.155, 1 - math.sqrt(1 - 0.00667437223))
        self.hayford = Geodesic(6378388.0, 1 - math.sqrt(1 - 0.006722670062316669))
        self.shift = pyproj.Transformer.from_pipeline(f"+proj=hgridshift +grids={grid}")
        self.utm = {
            z: pyproj.Transformer.from_crs(4326, 32600 + z, always_xy=True) for z in (32, 33)
        }

    def roma40(self, north, east):
        b = self.bessel
        foot = b.Direct(41.92344416666666, 3.530869722222222, 0.0, north)
        pt = b.Direct(foot["lat2"], foot["lon2"], 90.0, east)
        line = b.Inverse(41.92344416666666, 3.530869722222222, pt["lat2"], pt["lon2"])
        mm_lat, mm_lon = 41 + 55 / 60 + 25.51 / 3600, 12 + 27 / 60 + 8.4 / 3600
        h = self.hayford.Direct(mm_lat, mm_lon, line["azi1"] - 4.08 / 3600, line["s12"])
        return h["lat2"], h["lon2"]

    def utm_of(self, lat, lon):
        return self.utm[33 if lon > 12 else 32].transform(lon, lat)

    def __call__(self, north, east, shift=True):
        lat, lon = self.roma40(north, east)
        if shift:
            lon, lat = self.shift.transform(lon, lat)
        return self.utm_of(lat, lon)


@pytest.fixture(scope="module")
def reference():
    pytest.importorskip("pyproj")
    pytest.importorskip("geographiclib")
    return Reference()


@pytest.fixture
def grid_path():
    """nomefilegriglia is process-wide: every test starts and ends with it empty."""
    v.cvar.nomefilegriglia = p.new_string("")
    yield
    v.cvar.nomefilegriglia = p.new_string("")


# Run objects a test makes, deleted after it as a program deletes what it makes: one left to
# the collector is reported on standard output in whichever test then runs.
_run_objects = []


@pytest.fixture(autouse=True)
def _delete_run_objects():
    yield
    while _run_objects:
        v.delete_vortiga(_run_objects.pop())


def new_run_object():
    obj = v.new_vortiga()
    _run_objects.append(obj)
    return obj


def run(tmp_path, cxf, geo=GRIDS, out=None, log=None, fmt=4, obj=None):
    obj = obj or new_run_object()
    out = str(tmp_path / "result.ctf") if out is None else out
    log = str(tmp_path / "run.log") if log is None else log
    ok = v.vortiga_calcolaCXF(obj, str(cxf), out, log, str(geo), fmt)
    return ok, obj


def crlf_lines(path):
    raw = path.read_bytes()
    assert raw == b"" or raw.endswith(b"\r\n")
    parts = raw.split(b"\r\n")[:-1]
    assert all(b"\n" not in x and b"\r" not in x for x in parts)
    return [x.decode() for x in parts]


def sheet(tmp_path, text, name="sheet.cxf", eol="\r\n"):
    path = tmp_path / name
    path.write_bytes(("".join(line + eol for line in text.split("\n"))).encode())
    return path


def check_output(out_lines, in_lines, reference, tolerance=0.005, shift=True):
    """Output record by record against the input; returns the worst pair difference (m)."""
    items = expected_items(in_lines)
    assert out_lines[-1] == "EOF"
    body, k, worst = out_lines[:-1], 0, 0.0
    for item in items:
        if item[0] == "text":
            assert body[k] == item[1]
            k += 1
            continue
        east_text, north_text = body[k], body[k + 1]
        k += 2
        for t in (east_text, north_text):
            assert re.fullmatch(r" *-?\d+\.\d{3}", t) and (len(t) == 12 or not t.startswith(" "))
        if reference is not None:
            e, n = reference(item[1], item[2], shift)
            worst = max(worst, abs(float(east_text) - e), abs(float(north_text) - n))
    assert k == len(body)
    assert worst <= tolerance
    return worst


def test_bundled_sheet(tmp_path, reference, grid_path, capfd, flat_sheet):
    ok, obj = run(tmp_path, flat_sheet)
    stdout = capfd.readouterr().out
    assert ok is True
    out = crlf_lines(tmp_path / "result.ctf")
    in_lines = crlf_lines(flat_sheet)
    worst = check_output(out, in_lines, reference)
    print(f"worst difference against geographiclib + PROJ: {worst * 1000:.2f} mm")
    assert len(out) == len(in_lines)  # every line belongs to a record; EOF written anew
    assert crlf_lines(tmp_path / "run.log") == [
        f"Cartella con i gligliati Cartaluce {GRIDS}",
        f"file CXF {flat_sheet}",
        f" File con le coordinate trasformate{tmp_path / 'result.ctf'}",
        "formato output ses = 0 deg= 0 piane= 1",
    ]
    assert string_copy_text(v.vortiga_file_gsb_get(obj)) == GRID_NAME
    assert p.string_value(v.cvar.nomefilegriglia) == f"{GRIDS}/{GRID_NAME}"
    head = f"file log {tmp_path / 'run.log'}\r\n.\r\n..\r\n{GRID_NAME}\r\n"
    assert stdout == head + "".join(line + "\r\n\n" for line in in_lines)


def test_second_run_replaces_output_and_log_and_keeps_format_flags(
    tmp_path, reference, grid_path, capfd, flat_sheet
):
    obj = new_run_object()
    assert run(tmp_path, flat_sheet, fmt=v.o_u_s, obj=obj)[0]
    first = (tmp_path / "result.ctf").read_bytes()
    capfd.readouterr()
    assert run(tmp_path, flat_sheet, fmt=v.o_u_d, obj=obj)[0]
    assert (tmp_path / "result.ctf").read_bytes() == first
    log = crlf_lines(tmp_path / "run.log")
    assert log[0] == f"rimosso il file dei risultati precedente{tmp_path / 'result.ctf'}"
    assert log[-1] == "formato output ses = 1 deg= 1 piane= 1"
    assert re.fullmatch(r"stat: .*\n", capfd.readouterr().err)


@pytest.mark.parametrize(
    "fmt,flag",
    [(0, "ses"), (1, "rad"), (2, "cent"), (3, "deg"), (4, "piane"), (-1, "piane"), (99, "piane")],
)
def test_format_code_sets_one_flag(tmp_path, fmt, flag, grid_path):
    obj = new_run_object()
    v.vortiga_piane_set(obj, False)
    run(tmp_path, tmp_path / "missing.cxf", obj=obj, fmt=fmt)
    flags = {f: getattr(v, f"vortiga_{f}_get")(obj) for f in ("ses", "rad", "cent", "deg", "piane")}
    assert flags == {f: f == flag for f in flags}


def test_empty_log_name_writes_default_log(tmp_path, monkeypatch, grid_path):
    monkeypatch.chdir(tmp_path)
    ok, obj = run(tmp_path, tmp_path / "missing.cxf", log="")
    assert ok is True
    assert crlf_lines(tmp_path / "default.log")[-1] == "stop"
    assert string_copy_text(v.vortiga_nomefilelog_get(obj)) == "default.log"


@pytest.mark.parametrize(
    "name,line",
    [
        ("missing.cxf", "il file cxf {} non esiste"),
        ("missing_folder/", "la cartella con i cxf {} non esiste"),
    ],
)
def test_missing_cxf_stops_with_true(tmp_path, name, line, grid_path):
    cxf = f"{tmp_path}/{name}"
    ok, _ = run(tmp_path, cxf)
    assert ok is True
    assert crlf_lines(tmp_path / "run.log") == [line.format(cxf), "stop"]
    assert not (tmp_path / "result.ctf").exists()


def test_missing_output_folder_stops_but_a_new_ctf_file_is_made(tmp_path, grid_path):
    src = sheet(tmp_path, "EOF")
    out = str(tmp_path / "no_such_folder")
    assert run(tmp_path, src, out=out)[0] is True
    assert crlf_lines(tmp_path / "run.log") == [
        f"la cartella per i risultati {out} non esiste",
        "stop",
    ]
    assert run(tmp_path, src, out=str(tmp_path / "new.ctf"))[0] is True
    assert (tmp_path / "new.ctf").read_bytes() == b"EOF\r\n"


def test_missing_grid_location_returns_false(tmp_path, grid_path):
    geo = str(tmp_path / "no_grids")
    ok, _ = run(tmp_path, sheet(tmp_path, "EOF"), geo=geo)
    assert ok is False
    assert crlf_lines(tmp_path / "run.log") == [
        f"la cartella con i grigliati {geo} non esiste",
        "stop",
    ]


def test_log_that_cannot_be_opened_returns_false(tmp_path, capfd, grid_path):
    log = str(tmp_path / "no_dir" / "x.log")
    ok, _ = run(tmp_path, sheet(tmp_path, "EOF"), log=log)
    assert ok is False
    cap = capfd.readouterr()
    assert cap.out == f"fallita apertura file{log}File {log} not found.\n"
    assert cap.err.startswith("Problem getting information: ")


def test_two_runs_both_write_their_logs(tmp_path, grid_path):
    obj = new_run_object()
    run(tmp_path, tmp_path / "missing.cxf", log=str(tmp_path / "a.log"), obj=obj)
    run(tmp_path, sheet(tmp_path, "EOF"), log=str(tmp_path / "b.log"), obj=obj)
    assert crlf_lines(tmp_path / "a.log")[-1] == "stop"
    assert crlf_lines(tmp_path / "b.log")[-1] == "formato output ses = 0 deg= 0 piane= 1"
    assert (tmp_path / "result.ctf").read_bytes() == b"EOF\r\n"


def test_null_paths_give_false_and_touch_nothing(tmp_path, grid_path):
    obj = new_run_object()
    log = str(tmp_path / "run.log")
    for args in [
        (None, "o.ctf", log, str(GRIDS)),
        ("a.cxf", None, log, str(GRIDS)),
        ("a.cxf", "o.ctf", None, str(GRIDS)),
        ("a.cxf", "o.ctf", log, None),
    ]:
        assert v.vortiga_calcolaCXF(obj, *args, 0) is False
    assert not (tmp_path / "run.log").exists()
    assert v.vortiga_ses_get(obj) is False


def test_grid_choice_in_a_folder(tmp_path, reference, grid_path, capfd):
    grids = tmp_path / "grids"
    grids.mkdir()
    shutil.copy(GRID, grids / "a.gsb")
    # Qualifying names that are not files are passed over, but still shown.
    (grids / "b_R40_F00.gsb").mkdir()
    (grids / "c_R40_F00.gsb").symlink_to(grids / "b_R40_F00.gsb")
    os.mkfifo(grids / "d_R40_F00.gsb")
    (grids / "e_R40_F00.gsb").symlink_to(grids / "missing")
    shutil.copy(GRID, grids / "x_R40_F00_y.gsb")
    shutil.copy(GRID, grids / "z_R40_F00_z.gsb")
    src = sheet(tmp_path, "TESTO\nt\n1\n0\n-2000\n3000\nEOF")
    ok, obj = run(tmp_path, src, geo=grids)
    assert string_copy_text(v.vortiga_file_gsb_get(obj)) == "x_R40_F00_y.gsb"
    assert p.string_value(v.cvar.nomefilegriglia) == f"{grids}/x_R40_F00_y.gsb"
    shown = "".join(
        f"{name}\r\n"
        for name in (
            ".",
            "..",
            "a.gsb",
            "b_R40_F00.gsb",
            "c_R40_F00.gsb",
            "d_R40_F00.gsb",
            "e_R40_F00.gsb",
            "x_R40_F00_y.gsb",
        )
    )
    assert capfd.readouterr().out.startswith(f"file log {tmp_path / 'run.log'}\r\n{shown}TESTO")

    # No qualifying file: the grid chosen before stays in force.
    other = tmp_path / "other"
    other.mkdir()
    (other / "R40_F00.txt").write_bytes(GRID.read_bytes())
    (other / "R40_F00.gsb").mkdir()
    ok, obj = run(tmp_path, src, geo=other)
    assert ok is True and string_copy_text(v.vortiga_file_gsb_get(obj)) == ""
    assert p.string_value(v.cvar.nomefilegriglia) == f"{grids}/x_R40_F00_y.gsb"
    check_output(crlf_lines(tmp_path / "result.ctf"), crlf_lines(src), reference)


def test_grid_given_as_a_file(tmp_path, reference, grid_path):
    src = sheet(tmp_path, "SIMBOLO\n4\n0\n1500\n-2500\nEOF")
    ok, obj = run(tmp_path, src, geo=GRID)
    assert crlf_lines(tmp_path / "run.log")[0] == f"File con i gligliati Cartaluce {GRID}"
    assert string_copy_text(v.vortiga_file_gsb_get(obj)) == str(GRID)
    check_output(crlf_lines(tmp_path / "result.ctf"), crlf_lines(src), reference)


EDGE_SHEET = """MAPPA
H501_000100
1000
LINEA
7
0
intruso
BORDO
99
60
0
  -2541.3m
4312.55 est
abc
4309.1
1
5
3
-2510.2
4280.4
-2512.85
4338.72
-2566.41
4341.03
-2569.02
4282.17
-2510.2
4280.4
POLILINEARE
2
1
-100
200
FIDUCIALE
PF01/0100/H501
15
1.5e3
-2e3
0
0
RIFERIMENTO_RASTER
r.tif
1
2
3
4
5
6
7
8
LIBRETTO
L
1
2
10
20
30
40
EOF"""


def test_every_record_of_a_sheet(tmp_path, reference, grid_path):
    src = sheet(tmp_path, EDGE_SHEET)
    assert run(tmp_path, src)[0] is True
    out = crlf_lines(tmp_path / "result.ctf")
    check_output(out, crlf_lines(src), reference)
    # LINEA with 0 vertices: keyword, code and count copied; the next line is no record.
    assert out[3:6] == ["LINEA", "7", "0"] and "intruso" not in out
    assert out[6:10] == ["BORDO", "99", "60", "0"]


def test_lf_and_crlf_input_give_the_same_output(tmp_path, grid_path):
    run(tmp_path, sheet(tmp_path, EDGE_SHEET, "a.cxf", "\r\n"), out=str(tmp_path / "a.ctf"))
    run(tmp_path, sheet(tmp_path, EDGE_SHEET, "b.cxf", "\n"), out=str(tmp_path / "b.ctf"))
    assert (tmp_path / "a.ctf").read_bytes() == (tmp_path / "b.ctf").read_bytes()


def test_sheet_of_only_eof(tmp_path, grid_path):
    assert run(tmp_path, sheet(tmp_path, "EOF"))[0] is True
    assert (tmp_path / "result.ctf").read_bytes() == b"EOF\r\n"


def test_long_text_line_stays_one_line(tmp_path, reference, grid_path):
    text = "Via " + "lunghissima " * 20
    src = sheet(tmp_path, f"TESTO\n{text}\n2.5\n0\n-2000\n3000\nEOF")
    run(tmp_path, src)
    out = crlf_lines(tmp_path / "result.ctf")
    assert out[1] == text and len(out) == 7
    check_output(out, crlf_lines(src), reference)


@pytest.mark.parametrize(
    "text,kept",
    [
        ("LINEA\n2\n5\n-100\n200\n-300", 3 + 2),
        ("BORDO\nb\n1\n0\n-100", 4),
        ("LIBRETTO\nx\n1\n2147483647\n-1\n2\n3", 4 + 2),
    ],
)
def test_record_cut_short_stops_at_the_end(tmp_path, text, kept, grid_path):
    src = sheet(tmp_path, text)
    assert run(tmp_path, src)[0] is True
    out = crlf_lines(tmp_path / "result.ctf")
    assert len(out) == kept + 1 and out[-1] == "EOF"
    keyword = text.split("\n")[0]
    n = len(text.split("\n"))
    assert (
        crlf_lines(tmp_path / "run.log")[-1]
        == f"record {keyword} incompleto alla riga {n}: fine del file"
    )


def test_pairs_without_any_grid_are_zero_and_logged(tmp_path, grid_path):
    empty = tmp_path / "grids"
    empty.mkdir()
    src = sheet(tmp_path, "SIMBOLO\n4\n0\n1500\n-2500\nTESTO\nt\n1\n0\n-2000\n3000\nEOF")
    assert run(tmp_path, src, geo=empty)[0] is True
    out = crlf_lines(tmp_path / "result.ctf")
    assert out == [
        "SIMBOLO",
        "4",
        "0",
        "       0.000",
        "       0.000",
        "TESTO",
        "t",
        "1",
        "0",
        "       0.000",
        "       0.000",
        "EOF",
    ]
    assert crlf_lines(tmp_path / "run.log")[4:] == [
        "nessun grigliato disponibile",
        "coppia non convertita alla riga 4: nessun grigliato disponibile",
        "coppia non convertita alla riga 10: nessun grigliato disponibile",
    ]


def test_pairs_outside_the_grid_are_projected_unshifted_and_logged(tmp_path, reference, grid_path):
    gen = load_tool("make_demo_grid")
    gen.SOUTH, gen.NORTH = 44 * 3600, 45 * 3600
    north_grid = tmp_path / "R40_F00_north.gsb"
    north_grid.write_bytes(gen.build())
    src = sheet(tmp_path, "SIMBOLO\n4\n0\n1500\n-2500\nEOF")
    assert run(tmp_path, src, geo=north_grid)[0] is True
    check_output(crlf_lines(tmp_path / "result.ctf"), crlf_lines(src), reference, shift=False)
    assert crlf_lines(tmp_path / "run.log")[-1] == (
        "coppia fuori dal grigliato alla riga 4: proiettata senza trasformazione"
    )


def test_output_name_that_is_a_folder(tmp_path, capfd, grid_path):
    out = tmp_path / "results"
    out.mkdir()
    (out / "keep.txt").write_text("x")
    ok, obj = run(tmp_path, sheet(tmp_path, "EOF"), out=str(out))
    assert capfd.readouterr().out.endswith(f"fallita apertura file{out}")
    assert ok is True
    assert crlf_lines(tmp_path / "run.log")[0] == f"svuotata cartella {out}"
    assert (out / "keep.txt").exists()


def test_cxf_name_that_is_a_folder(tmp_path, grid_path):
    folder = tmp_path / "sheets"
    folder.mkdir()
    assert run(tmp_path, folder)[0] is True
    assert crlf_lines(tmp_path / "run.log")[1] == f"cartella con file CXF {folder}"
    assert (tmp_path / "result.ctf").read_bytes() == b"EOF\r\n"


def outputs():
    n, e, z = p.copy_doublep(-1.0), p.copy_doublep(-2.0), p.copy_intp(-3)
    return n, e, z, lambda: (p.doublep_value(n), p.doublep_value(e), p.intp_value(z))


# Value lines are read as C's atof reads them in the "C" locale.
ATOF_VALUES = [
    ("0x10", 16.0),
    ("0X1P4", 16.0),
    ("  0x1.8p3m", 12.0),
    ("-0x.8", -0.5),
    ("0x", 0.0),
    ("\t12.5e1 m", 125.0),
    ("1e-400", 0.0),
    ("+-3", 0.0),
    ("-", 0.0),
    ("1e400", math.inf),
    ("-1e400", -math.inf),
    ("inf", math.inf),
    ("  -Infinity", -math.inf),
    ("infinite", math.inf),
    ("nan", math.nan),
    ("NAN(12)", math.nan),
    ("  -2541.30m", -2541.3),
    ("+.25", 0.25),
    ("1.e2", 100.0),
    ("-0", -0.0),
    ("1e-310", 1e-310),
    ("\v\f 7", 7.0),
    (".", 0.0),
    ("-.e1", 0.0),
    ("123456789012345678901234567890", 1.2345678901234568e29),
    ("0." + "0" * 150 + "1e155", 1e4),
]


def test_value_lines_are_read_as_atof_reads_them(tmp_path, grid_path, load_grid):
    body = "\n".join(f"{text}\n1000.5" for text, _ in ATOF_VALUES)
    run(tmp_path, sheet(tmp_path, f"LINEA\n1\n{len(ATOF_VALUES)}\n{body}\nEOF"))
    out = crlf_lines(tmp_path / "result.ctf")[3:-1]
    hdr = load_grid(GRID, keep_orig=0)
    n, e, z, read = outputs()
    for k, (text, value) in enumerate(ATOF_VALUES):
        assert v.calcolaunpunto(hdr, value, 1000.5, n, e, z) is True
        nu, eu, _ = read()
        # the sign of a NaN is not part of the result
        got = [line.replace("-nan", " nan") for line in out[2 * k : 2 * k + 2]]
        assert got == [f"{eu:12.3f}", f"{nu:12.3f}"], text
    # Values that are not numbers are logged as pairs the grid did not shift.
    log = crlf_lines(tmp_path / "run.log")
    for k, (_, value) in enumerate(ATOF_VALUES):
        notice = (
            f"coppia fuori dal grigliato alla riga {4 + 2 * k}: proiettata senza trasformazione"
        )
        assert notice in log or math.isfinite(value), value


LOCALE_CHILD = """
import locale, sys, _vortiga as v
locale.setlocale(locale.LC_ALL, sys.argv[1])
assert locale.localeconv()["decimal_point"] == ","
print(v.vortiga_calcolaCXF(v.new_vortiga(), *sys.argv[2:6], 4))
"""


def test_numbers_are_read_and_written_with_a_dot_in_any_locale(tmp_path, grid_path, comma_locale):
    env, name = comma_locale
    src = sheet(
        tmp_path, "LINEA\n1\n4\n  -2541.3m\n4312.55\n0x1.8p3\n1.5e3\n-2,5\n.25\n12\n-7\nEOF"
    )
    run(tmp_path, src)
    child = subprocess.run(
        [
            sys.executable,
            "-c",
            LOCALE_CHILD,
            name,
            str(src),
            str(tmp_path / "it.ctf"),
            str(tmp_path / "it.log"),
            str(GRIDS),
        ],
        env=env,
        capture_output=True,
        text=True,
    )
    assert child.stdout.splitlines()[-1] == "True", child.stderr
    assert (tmp_path / "it.ctf").read_bytes() == (tmp_path / "result.ctf").read_bytes()


def test_calcolaunpunto_without_handle_or_grid_path_is_false(grid_path):
    n, e, z, read = outputs()
    assert v.calcolaunpunto(None, -2000.0, 3000.0, n, e, z) is False
    assert read() == (-1.0, -2.0, -3)


def test_calcolaunpunto_with_a_handle_or_the_grid_path(reference, grid_path, load_grid):
    hdr = load_grid(GRID, keep_orig=0)
    n, e, z, read = outputs()
    assert v.calcolaunpunto(hdr, -2000.0, 3000.0, n, e, z) is True
    with_handle = read()
    east, north = reference(-2000.0, 3000.0)
    assert with_handle[0] == pytest.approx(north, abs=0.005)
    assert with_handle[1] == pytest.approx(east, abs=0.005)
    assert with_handle[2] == 33
    v.cvar.nomefilegriglia = p.new_string(str(GRID))
    assert v.calcolaunpunto(None, -2000.0, 3000.0, n, e, z) is True
    assert read() == with_handle


def rss_kib():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


@pytest.mark.skipif(SANITIZED, reason="resident memory includes the sanitizer's quarantine")
def test_calcolaunpunto_releases_the_grid_it_loads(grid_path):
    v.cvar.nomefilegriglia = p.new_string(str(GRID))
    n, e, z, _ = outputs()
    for _ in range(50):
        v.calcolaunpunto(None, -2000.0, 3000.0, n, e, z)
    before = rss_kib()
    for _ in range(400):
        v.calcolaunpunto(None, -2000.0, 3000.0, n, e, z)
    # Each load holds about 46 KiB of shifts: 400 kept loads would add some 18 MiB.
    assert rss_kib() - before < 4096


def test_points_all_around_the_origin_match_the_reference(tmp_path, reference, grid_path):
    ring = [
        (r * math.cos(k * 0.7), r * math.sin(k * 0.7))
        for k, r in enumerate(x for x in range(0, 30001, 250))
    ]
    values = "\n".join(f"{n:.3f}\n{e:.3f}" for n, e in ring)
    src = sheet(tmp_path, f"LINEA\n1\n{len(ring)}\n{values}\nEOF")
    assert run(tmp_path, src)[0] is True
    worst = check_output(crlf_lines(tmp_path / "result.ctf"), crlf_lines(src), reference)
    print(f"worst difference within 30 km: {worst * 1000:.2f} mm")


def chain_by_steps(hdr, north, east):
    """UTM of a CS point by the steps of the point chain: calcolo, grid, calcolo(p, True)."""
    rec = v.new__POINT()
    v._POINT_nordcs_set(rec, north)
    v._POINT_estcs_set(rec, east)
    v.calcolo(rec)
    lat, lon = p.copy_doublep(v._POINT_figb_get(rec)), p.copy_doublep(v._POINT_logb_get(rec))
    v.process_lat_lon(hdr, lat, lon)
    v._POINT_fi2000_set(rec, v.dasdas(p.doublep_value(lat)))
    v._POINT_lo2000_set(rec, v.dasdas(p.doublep_value(lon)))
    p.delete_doublep(lat)
    p.delete_doublep(lon)
    v.calcolo(rec, True)
    utm = v._POINT_nordUTM_get(rec), v._POINT_estUTM_get(rec), v._POINT_fuso_get(rec)
    v.delete__POINT(rec)
    return utm


def test_conversion_equals_the_point_chain_to_the_last_bit(tmp_path, grid_path, load_grid):
    hdr = load_grid(GRID, keep_orig=0)
    points = [(-29000 + 977.7 * k, 28000 - 1234.9 * k) for k in range(50)] + [
        (0, 0),
        (0, 5000),
        (-7000, 0),
    ]
    # Across the UTM zone boundary at 12 degrees, about 37 km west of the
    # origin; off the grid; far away, where the series mean nothing but must
    # still give the same numbers.
    points += [(n, e) for n in (-61234.5, 0.25, 88888.8) for e in (-37100.0, -36900.0, 51000.0)]
    points += [(-0.0, -0.0), (0.0, -1e-9), (3.0e6, -2.0e6), (-4.0e5, 9.0e5)]
    n, e, z, read = outputs()
    for north, east in points:
        assert v.calcolaunpunto(hdr, north, east, n, e, z) is True
        assert read() == chain_by_steps(hdr, north, east)
    # The batch writes the same numbers.
    values = "\n".join(f"{a!r}\n{b!r}" for a, b in points)
    src = sheet(tmp_path, f"LINEA\n1\n{len(points)}\n{values}\nEOF")
    run(tmp_path, src)
    out = crlf_lines(tmp_path / "result.ctf")[3:-1]
    expected = []
    for north, east in points:
        nu, eu, _ = chain_by_steps(hdr, north, east)
        expected += [f"{eu:12.3f}", f"{nu:12.3f}"]
    assert out == expected


def test_the_cxf_input_is_never_removed(tmp_path, capfd, grid_path):
    src = sheet(tmp_path, "SIMBOLO\n4\n0\n1500\n-2500\nEOF")
    before = src.read_bytes()
    ok, obj = run(tmp_path, src, out=str(src))
    assert ok is True and src.read_bytes() == before
    assert crlf_lines(tmp_path / "run.log") == [
        f"il file dei risultati coincide con il file cxf {src}",
        "stop",
    ]
    ok, obj2 = run(tmp_path, src, log=str(src))
    assert ok is False and src.read_bytes() == before
    assert capfd.readouterr().out == f"fallita apertura file{src}"


def test_a_folder_named_as_the_log_is_not_removed(tmp_path, capfd, grid_path):
    folder = tmp_path / "logdir"
    folder.mkdir()
    ok, obj = run(tmp_path, sheet(tmp_path, "EOF"), log=str(folder))
    assert ok is False and folder.is_dir()
    assert capfd.readouterr().out == f"fallita apertura file{folder}"


def snapshot(folder):
    return {q: q.read_bytes() for q in sorted(folder.rglob("*")) if q.is_file()}


# Run files named as another file of the run, or linked to it: (output, log,
# grid location) relative to the test folder, where "g" holds the grid
# R40_F00.gsb and "link.gsb" is a hard link to it.
@pytest.mark.parametrize(
    "out,log,geo,clash",
    [
        ("g/R40_F00.gsb", "run.log", "g", "il grigliato"),
        ("g/R40_F00.gsb", "run.log", "g/R40_F00.gsb", "il grigliato"),
        ("link.gsb", "run.log", "g", "il grigliato"),
        ("g/R40_F00.gsb", "run.log", "empty", "il grigliato"),  # the grid of the earlier run
        ("run.log", "run.log", "g", "il file di log"),
    ],
)
def test_output_that_would_destroy_the_grid_or_the_log_is_refused(
    tmp_path, grid_path, out, log, geo, clash
):
    (tmp_path / "g").mkdir()
    (tmp_path / "empty").mkdir()
    shutil.copy(GRID, tmp_path / "g" / "R40_F00.gsb")
    os.link(tmp_path / "g" / "R40_F00.gsb", tmp_path / "link.gsb")
    src = sheet(tmp_path, "SIMBOLO\n4\n0\n1500\n-2500\nEOF")
    run(
        tmp_path,
        src,
        geo=tmp_path / "g",
        out=str(tmp_path / "first.ctf"),
        log=str(tmp_path / "first.log"),
    )
    before = snapshot(tmp_path)
    ok, obj = run(
        tmp_path, src, geo=tmp_path / geo, out=str(tmp_path / out), log=str(tmp_path / log)
    )
    assert ok is True
    assert crlf_lines(tmp_path / log) == [
        f"il file dei risultati coincide con {clash} {tmp_path / out}",
        "stop",
    ]
    before.pop(tmp_path / log, None)
    after = snapshot(tmp_path)
    del after[tmp_path / log]
    assert after == before


@pytest.mark.parametrize(
    "log,geo", [("g/R40_F00.gsb", "g"), ("link.gsb", "g/R40_F00.gsb"), ("g/R40_F00.gsb", "empty")]
)
def test_log_that_would_overwrite_the_grid_is_refused(tmp_path, capfd, grid_path, log, geo):
    (tmp_path / "g").mkdir()
    (tmp_path / "empty").mkdir()
    shutil.copy(GRID, tmp_path / "g" / "R40_F00.gsb")
    os.link(tmp_path / "g" / "R40_F00.gsb", tmp_path / "link.gsb")
    src = sheet(tmp_path, "SIMBOLO\n4\n0\n1500\n-2500\nEOF")
    run(
        tmp_path,
        src,
        geo=tmp_path / "g",
        out=str(tmp_path / "first.ctf"),
        log=str(tmp_path / "first.log"),
    )
    capfd.readouterr()
    before = snapshot(tmp_path)
    ok, obj = run(tmp_path, src, geo=tmp_path / geo, log=str(tmp_path / log))
    assert ok is False
    assert snapshot(tmp_path) == before
    assert capfd.readouterr() == (
        f"il file di log coincide con il grigliato {tmp_path / log}\r\n",
        "",
    )


def big_sheet(tmp_path):
    """70 000 pairs (several buffers of results), with values that are not numbers on both sides
    of a buffer's end (65 536 is a multiple of the buffer), and a record cut short by the end of
    the file."""
    values = []
    for k in range(70000):
        north = f"{-20000 + 0.5 * k:.3f}" if k % 9973 not in (0, 1) else "nan"
        values += [north, f"{15000 - 0.4 * k:.3f}"]
    values[2 * 65535] = values[2 * 65536 + 1] = "nan"
    text = "\n".join(
        ["MAPPA", "m", "1", "LINEA", "1", "70000"] + values + ["TESTO", "t", "1", "0", "5"]
    )
    return sheet(tmp_path, text)


def test_threads_give_the_same_files_as_one(tmp_path, grid_path, monkeypatch, capfd):
    src = big_sheet(tmp_path)
    results = {}
    for threads in ("1", "2", "3", "", "none"):
        monkeypatch.setenv("VORTIGA_THREADS", threads)
        out, log = tmp_path / f"out{threads}.ctf", tmp_path / f"run{threads}.log"
        assert run(tmp_path, src, out=str(out), log=str(log))[0] is True
        stdout = capfd.readouterr().out
        # the names of the run's files are the only difference allowed
        log_text = log.read_bytes().replace(bytes(out), b"OUT")
        results[threads] = (out.read_bytes(), log_text, stdout.replace(str(log), "LOG"))
    assert all(r == results["1"] for r in results.values())
    log = crlf_lines(tmp_path / "run1.log")
    assert log[-1] == "record TESTO incompleto alla riga 140011: fine del file"
    assert sum(line.startswith("coppia fuori dal grigliato") for line in log) == 18
