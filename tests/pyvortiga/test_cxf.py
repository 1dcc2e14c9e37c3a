"""convert_cxf and convert_folder: one native run per sheet, the flat batch's bytes, options,
counts, files written whole or not at all, cancellation, errors, many sheets in threads."""

import dataclasses
import io
import os
import shutil
import signal
import struct
import subprocess
import sys
import textwrap
import threading
import time
import warnings

import numpy as np
import pytest

import _vortiga as v
import pyvortiga as pv
from pyvortiga.sheet import read_sheet
from support import ntv2_fixture as nf
from support.package import DEMO_GRID, DEMO_GRIDS, SHEET


def flat_run(sheet, out, log, grid):
    """The flat batch with the same names, its standard output (the echo) returned."""
    saved = os.dup(1)
    echo = os.open(
        os.path.join(os.path.dirname(os.fspath(out)), ".flat_echo"),
        os.O_RDWR | os.O_CREAT | os.O_TRUNC,
    )
    os.dup2(echo, 1)
    obj = v.new_vortiga()
    try:
        assert v.vortiga_calcolaCXF(obj, str(sheet), str(out), str(log), str(grid), v.o_u_p)
    finally:
        sys.stdout.flush()
        os.dup2(saved, 1)
        os.close(saved)
        v.delete_vortiga(obj)
    os.lseek(echo, 0, os.SEEK_SET)
    text = os.read(echo, 1 << 24)
    os.close(echo)
    return text


def cxf(*records, eol="\r\n"):
    """A sheet of the given record lines, ended by EOF."""
    return (eol.join(line for r in records for line in r) + eol + "EOF" + eol).encode()


def swapped(*records):
    """The records with the two values of every pair exchanged (the layouts of the records
    below: pairs after the lines given by PAIR_AT)."""
    out = []
    for r in records:
        start = PAIR_AT.get(r[0], len(r))
        body = r[start:]
        pairs = [body[k + 1 - 2 * (k % 2)] for k in range(len(body))]
        out.append(r[:start] + pairs)
    return out


MAPPA = ["MAPPA", "T000_0001A0", "1000"]
TESTO = ["TESTO", "label", "2.5", "0", "-2541.300", "4312.550"]
FAR_TESTO = ["TESTO", "far", "2.5", "0", "-900000.0", "4312.550"]  # south of the grid
WEST_LINEA = ["LINEA", "2", "2", "0", "-250000.0", "100", "-250000.0"]  # zone 32
CUT_LINEA = ["LINEA", "2", "5", "-2505.000", "4345.000", "-2572.5"]  # ends early
# 12 degrees east lies about 37.4 km west of the cadastral origin's meridian.
ACROSS_12E = ["LINEA", "1", "3", "0", "-37600", "0", "-37300", "100", "-37200"]
PAIR_AT = {"TESTO": 4, "LINEA": 3}


def generated(n, seed=5):
    """A sheet of n LINEA vertices near the origin, in the forms the batch reads."""
    rng = np.random.default_rng(seed)
    vals = rng.uniform(-20000, 20000, (n, 2))
    forms = ["{:.3f}", "  {:.2f}", "{:.3f}m", "{:.1f}", "\t{:.4f} x"]
    lines = [forms[k % len(forms)].format(x) for k, x in enumerate(vals.ravel())]
    return MAPPA, ["LINEA", "3", str(n)] + lines


@pytest.mark.parametrize(
    "name, data, existing",
    [
        ("bundled", None, False),
        ("bundled_replacing", None, True),
        ("mixed", cxf(MAPPA, TESTO, FAR_TESTO, WEST_LINEA, ACROSS_12E), False),
        ("lf_and_threads", cxf(*generated(6000), TESTO, eol="\n"), True),
    ],
)
def test_ne_point_is_the_flat_batch_byte_for_byte(tmp_path, name, data, existing):
    flat, ours = tmp_path / "flat", tmp_path / "ours"
    for folder in (flat, ours):
        folder.mkdir()
        sheet = folder / "s.cxf"
        if data is None:
            shutil.copy(SHEET, sheet)
        else:
            sheet.write_bytes(data)
        if existing:
            (folder / "s.ctf").write_bytes(b"old")
    cwd = os.getcwd()
    try:
        os.chdir(flat)
        echo = flat_run("s.cxf", "s.ctf", "s.log", DEMO_GRIDS)
        os.chdir(ours)
        mine = io.BytesIO()
        r = pv.convert_cxf("s.cxf", "s.ctf", DEMO_GRIDS, axis_order="ne", zone="point", echo=mine)
    finally:
        os.chdir(cwd)
    for file in ("s.ctf", "s.log"):
        assert (ours / file).read_bytes() == (flat / file).read_bytes(), file
    assert echo.endswith(mine.getvalue()) and b"MAPPA" in mine.getvalue()
    assert sorted(os.listdir(ours)) == ["s.ctf", "s.cxf", "s.log"]
    walk = pv.cxf.walk_sheet(ours / "s.cxf")
    assert (r.pairs, r.records, r.records_cut_short) == (len(walk.north), walk.records, 0)
    assert r.converted + r.outside + r.not_converted == r.pairs
    assert sum(n for _, n in r.zone_pairs) == r.pairs - r.not_converted
    assert r.zone is None and r.axis_order == "ne"


def test_counts_of_a_run_against_the_sheet_s_records(tmp_path):
    sheet = tmp_path / "mixed.cxf"
    sheet.write_bytes(cxf(MAPPA, TESTO, FAR_TESTO, WEST_LINEA, ACROSS_12E))
    r = pv.convert_cxf(sheet, tmp_path, DEMO_GRID, axis_order="ne", zone="point")
    assert r.output == tmp_path / "mixed.ctf" and r.log == tmp_path / "mixed.log"
    # TESTO 1 + far TESTO 1 (outside the grid) + LINEA 2 + LINEA 3 across 12 E
    assert (r.pairs, r.outside, r.converted, r.not_converted) == (7, 1, 6, 0)
    assert (r.records, r.zones, r.zone_pairs) == (5, (32, 33), ((32, 3), (33, 4)))
    assert not r.ok and r.crosses_zones
    log = r.log.read_text(encoding="latin-1").splitlines()
    assert (
        log.count("coppia fuori dal grigliato alla riga 14: proiettata senza trasformazione") == 1
    )
    text = repr(r)
    assert "pairs=7" in text and "MAPPA" not in text
    with pv.Grid.open(DEMO_GRID) as g:  # a grid already open serves as it is
        again = pv.convert_cxf(sheet, tmp_path / "g.ctf", g, axis_order="ne", zone="point")
    assert again.output.read_bytes() == r.output.read_bytes()
    assert dataclasses.replace(again, output=r.output, log=r.log) == r


@pytest.mark.parametrize("zone", ["point", "sheet", 33])
def test_east_first_equals_north_first_with_every_pair_swapped(tmp_path, zone):
    records = [MAPPA, TESTO, WEST_LINEA, ACROSS_12E]
    (tmp_path / "ne").mkdir()
    (tmp_path / "en").mkdir()
    (tmp_path / "ne" / "s.cxf").write_bytes(cxf(*records))
    (tmp_path / "en" / "s.cxf").write_bytes(cxf(*swapped(*records)))
    ne = pv.convert_cxf(
        tmp_path / "ne" / "s.cxf", tmp_path / "ne", DEMO_GRIDS, axis_order="ne", zone=zone
    )
    en = pv.convert_cxf(tmp_path / "en" / "s.cxf", tmp_path / "en", DEMO_GRIDS, zone=zone)
    assert ne.output.read_bytes() == en.output.read_bytes()
    same = dataclasses.replace(en, sheet=ne.sheet, output=ne.output, log=ne.log, axis_order="ne")
    assert same == ne
    assert en.log.read_bytes().replace(b"/en/", b"/ne/") == ne.log.read_bytes()


def chain_utm(north, east, zone):
    """The chain through the package's arrays: Roma 40, the grid, UTM in one zone."""
    lon40, lat40 = pv.cassini_to_roma40(np.asarray(east, float), np.asarray(north, float))
    with pv.Grid.open(DEMO_GRID) as g:
        lon, lat, ok = g.forward(lon40, lat40)
    assert ok.all()
    e, n, _ = pv.utm(lon, lat, zone)
    return [f"{x:12.3f}" for pair in zip(e, n) for x in pair]


@pytest.mark.parametrize("zone, written", [("sheet", 33), (33, 33), (32, 32)])
def test_one_zone_for_a_sheet_across_12_east(tmp_path, zone, written):
    sheet = tmp_path / "across.cxf"
    sheet.write_bytes(cxf(MAPPA, TESTO, ACROSS_12E))
    r = pv.convert_cxf(sheet, tmp_path, DEMO_GRIDS, axis_order="ne", zone=zone)
    assert (r.zone, r.zones, r.crosses_zones, r.ok) == (written, (32, 33), True, True)
    assert r.zone_pairs == ((32, 1), (33, 3))  # the sheet's zone is the zone of most pairs
    lines = r.output.read_text().splitlines()
    expected = chain_utm([-2541.3, 0, 0, 100], [4312.55, -37600, -37300, -37200], written)
    assert lines[7:9] + lines[12:18] == expected


def test_a_zone_too_far_leaves_pairs_unconverted_and_says_so(tmp_path):
    sheet = tmp_path / "east.cxf"
    # 260 km east of the origin lies near 15.6 degrees east, more than 6 from zone 32's meridian
    sheet.write_bytes(cxf(MAPPA, TESTO, ["LINEA", "2", "1", "0", "260000"]))
    r = pv.convert_cxf(sheet, tmp_path, DEMO_GRIDS, axis_order="ne", zone=32)
    assert (r.not_converted, r.converted, r.zone, r.ok) == (1, 1, 32, False)
    assert "coppia non proiettabile nel fuso 32 alla riga 13" in r.log.read_text()
    assert r.output.read_text().splitlines()[12:14] == ["       0.000"] * 2


@pytest.mark.parametrize(
    "value, plain",
    [
        ("-2541.300", True),
        ("   -2541.3  ", True),
        ("+2541.", True),
        ("-.5e3", True),
        ("\t2541", True),
        ("-25o1.300", False),  # a typo the batch reads as -25
        ("-2541,300", False),  # a decimal comma: -2541
        ("-2541.300m", False),
        ("", False),
        ("nan", False),
        ("1e", False),
        ("-", False),
    ],
)
def test_coordinate_values_that_are_not_numbers_are_told_and_fail(tmp_path, value, plain):
    sheet = tmp_path / "s.cxf"
    sheet.write_bytes(cxf(MAPPA, TESTO, ["LINEA", "2", "2", "0", "0", value, "4312.550"]))
    for zone in ("point", "sheet"):
        r = pv.convert_cxf(sheet, tmp_path, DEMO_GRIDS, axis_order="ne", zone=zone)
        expected = (0, None) if plain else (1, 15)  # the value's line, from 1
        assert (r.not_numbers, r.not_number_line) == expected
        assert r.ok is plain
    assert read_sheet(sheet).not_number_lines.tolist() == ([] if plain else [15])


def test_the_first_of_many_bad_values_is_told_whatever_thread_read_it(tmp_path):
    header, linea = generated(6000)
    values = ["%.3f" % float(x.split()[0].rstrip("m")) for x in linea[3:]]
    for k in (9001, 7, 4000):
        values[k] = "x" + values[k]
    sheet = tmp_path / "s.cxf"
    sheet.write_bytes(cxf(header, linea[:3] + values))
    r = pv.convert_cxf(sheet, tmp_path, DEMO_GRIDS, axis_order="ne", threads=2)
    assert (r.not_numbers, r.not_number_line) == (3, 7 + 7)  # values from line 7


def test_nothing_reaches_the_process_streams_and_other_threads_keep_theirs(capfd, tmp_path):
    sheet = tmp_path / "big.cxf"
    sheet.write_bytes(cxf(*generated(60000)))
    (tmp_path / "big.log").write_text("old log")  # the flat batch reports it on fd 2
    stop = threading.Event()
    written = []

    def chatter():
        while not stop.is_set() or len(written) < 50:
            line = f"line {len(written)}"
            print(line, file=sys.stderr, flush=True)
            written.append(line)
            time.sleep(0.001)

    t = threading.Thread(target=chatter)
    t.start()
    try:
        r = pv.convert_cxf(sheet, tmp_path, DEMO_GRIDS)
    finally:
        stop.set()
        t.join()
    out, err = capfd.readouterr()
    assert out == "" and err.splitlines() == written and r.pairs == 60000
    text = io.StringIO()
    pv.convert_cxf(SHEET, tmp_path / "s.ctf", DEMO_GRIDS, echo=text)
    assert text.getvalue() == SHEET.read_bytes().decode("latin-1").replace("\n", "\n\n")
    assert capfd.readouterr() == ("", "")


def ctrl_c():
    """SIGINT to the main thread, as a terminal's Ctrl-C delivers it."""
    signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)


def leftovers(folder):
    return sorted(p.name for p in folder.iterdir())


@pytest.fixture(scope="module")
def big_sheet(tmp_path_factory):
    """A sheet of about 12 MB."""
    folder = tmp_path_factory.mktemp("big")
    path = folder / "big.cxf"
    path.write_bytes(cxf(*generated(600_000)))
    assert path.stat().st_size > 11_000_000
    return path


class StopWhileReading:
    """An echo that asks for the stop when the first lines are read, then holds the run a
    moment: the stop surely meets it in progress, however fast it would have ended."""

    def __init__(self, stop):
        self.stop, self.asked = stop, None

    def write(self, text):
        if self.asked is None:
            self.asked = time.monotonic()
            self.stop()
            time.sleep(0.2)
        return len(text)


@pytest.mark.parametrize("how", ["event", "callable", "interrupt"])
def test_a_cancelled_run_leaves_no_file_and_an_old_output_intact(tmp_path, big_sheet, how):
    (tmp_path / "big.ctf").write_bytes(b"old output")
    event = threading.Event()
    hook = {"event": event, "callable": event.is_set, "interrupt": None}[how]
    echo = StopWhileReading(ctrl_c if how == "interrupt" else event.set)
    expected = KeyboardInterrupt if how == "interrupt" else pv.CxfError
    with pytest.raises(expected) as e:
        pv.convert_cxf(big_sheet, tmp_path, DEMO_GRIDS, cancel=hook, echo=echo)
    assert time.monotonic() - echo.asked < 1.0, "the run did not stop promptly"
    if expected is pv.CxfError:
        assert "cancelled" in str(e.value)
    assert (
        leftovers(tmp_path) == ["big.ctf"] and (tmp_path / "big.ctf").read_bytes() == b"old output"
    )


def _fifo(path):
    os.mkfifo(path)
    return path


@pytest.mark.parametrize(
    "case, error, text, line, record",
    [
        (
            "cut short",
            pv.CxfError,
            "record LINEA at line 10 cut short by the end of the sheet (line 15)",
            10,
            "LINEA",
        ),
        ("empty sheet", pv.CxfError, "not a CXF sheet (no MAPPA or QUADRO record)", None, None),
        ("text file", pv.CxfError, "not a CXF sheet", None, None),
        ("sheet is a fifo", pv.CxfError, "not a regular file", None, None),
        ("sheet is a folder", pv.CxfError, "a folder, not a CXF sheet", None, None),
        ("missing sheet", pv.CxfError, "the CXF sheet does not exist", None, None),
        ("missing grid", pv.GridError, "no such file or folder", None, None),
        ("grid is a fifo", pv.GridError, "a pipe, socket or device is never read", None, None),
        ("no grid in folder", pv.GridError, "no grid in this folder", None, None),
        ("grid does not load", pv.GridError, "R40_F00_bad.gsb", None, None),
        ("grid with a header fault", pv.GridError, "[code 306]", None, None),
        ("missing output folder", pv.CxfError, "output folder does not exist", None, None),
        ("missing folder by name", pv.CxfError, "output folder does not exist", None, None),
        ("missing log folder", pv.CxfError, "log's folder does not exist", None, None),
        ("output is the sheet", pv.CxfError, "would replace the CXF sheet", None, None),
        ("log is the grid", pv.CxfError, "would replace the grid", None, None),
        ("output is the log", pv.CxfError, "the output and the log are the same file", None, None),
    ],
)
def test_errors_say_what_is_wrong_and_write_nothing(
    tmp_path, sheet_copy, case, error, text, line, record
):
    out = tmp_path / "o"
    out.mkdir()
    (out / "s.ctf").write_bytes(b"old")
    args = {"src": sheet_copy, "dst": out / "s.ctf", "grid": DEMO_GRIDS}
    bad = tmp_path / "bad.cxf"
    if case == "cut short":
        bad.write_bytes(cxf(MAPPA, TESTO)[: -len(b"EOF\r\n")] + "\r\n".join(CUT_LINEA).encode())
        args["src"] = bad
    elif case == "empty sheet":
        bad.write_bytes(b"")
        args["src"] = bad
    elif case == "text file":
        bad.write_text("Dear surveyor,\nhere are the files.\n")
        args["src"] = bad
    elif case == "sheet is a fifo":
        args["src"] = _fifo(tmp_path / "pipe.cxf")
    elif case == "sheet is a folder":
        args["src"] = tmp_path
    elif case == "missing sheet":
        args["src"] = tmp_path / "none.cxf"
    elif case == "missing grid":
        args["grid"] = tmp_path / "grids"
    elif case == "grid is a fifo":
        args["grid"] = _fifo(tmp_path / "R40_F00.gsb")
    elif case == "no grid in folder":
        (tmp_path / "a.gsb").write_bytes(b"")
        _fifo(tmp_path / "R40_F00_pipe.gsb")  # never chosen, never opened
        args["grid"] = tmp_path
    elif case == "grid with a header fault":
        grid = nf.sample_grid()
        grid.subgrids[1].raw.update(lat_inc=struct.pack("<d", 0.0))
        args["grid"] = nf.write(tmp_path / "R40_F00_fault.gsb", grid)
    elif case == "grid does not load":
        (tmp_path / "g").mkdir()
        (tmp_path / "g" / "R40_F00_bad.gsb").write_bytes(b"\0" * 100)
        args["grid"] = tmp_path / "g"
    elif case == "missing output folder":
        args["dst"] = str(tmp_path / "missing") + os.sep
    elif case == "missing folder by name":
        args["dst"] = tmp_path / "missing"
    elif case == "missing log folder":
        args["log"] = tmp_path / "none" / "o.log"
    elif case == "output is the sheet":
        args["dst"] = sheet_copy
    elif case == "log is the grid":
        args["log"] = DEMO_GRID
    else:
        args["log"] = out / "s.ctf"
    before = {p: p.read_bytes() for p in (sheet_copy, DEMO_GRID)}
    with pytest.raises(error) as e:
        pv.convert_cxf(**args)
    assert text in str(e.value)
    if error is pv.CxfError:
        assert (e.value.line, e.value.record) == (line, record)
        assert str(e.value).startswith(e.value.path + ": ")
    assert leftovers(out) == ["s.ctf"] and (out / "s.ctf").read_bytes() == b"old"
    assert not (tmp_path / "missing").exists()
    assert {p: p.read_bytes() for p in before} == before


def test_a_grid_of_other_systems_is_warned_about(tmp_path, sheet_copy):
    grid = tmp_path / "R40_F00_other.gsb"
    data = DEMO_GRID.read_bytes()
    assert data.count(b"ROMA40  ") == 1
    grid.write_bytes(data.replace(b"ROMA40  ", b"NAD27   "))
    with pytest.warns(pv.GridWarning, match="'NAD27' to 'WGS84'"):
        pv.convert_cxf(sheet_copy, tmp_path / "a.ctf", grid)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        pv.convert_cxf(sheet_copy, tmp_path / "b.ctf", DEMO_GRIDS)


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the address sanitizer reserves the address space and stops on exhausted memory itself",
)
def test_memory_exhausted_is_a_memory_error(tmp_path):
    script = textwrap.dedent(
        """
        import resource, sys
        import pyvortiga as pv
        sheet, grids = sys.argv[1:3]
        with open("/proc/self/status") as f:
            size = next(int(x.split()[1]) for x in f if x.startswith("VmSize")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + (200 << 20), resource.RLIM_INFINITY))
        try:
            pv.convert_cxf(sheet, sheet + ".ctf", grids, threads=1)
        except MemoryError:
            print("MemoryError")
        """
    )
    sheet = tmp_path / "huge.cxf"
    with open(sheet, "wb") as f:
        f.write(b"MAPPA\r\nx\r\ny\r\n")
        f.truncate(400 << 20)  # a sparse file: 400 MB of NULs read into memory
    r = subprocess.run(
        [sys.executable, "-c", script, str(sheet), str(DEMO_GRIDS)], capture_output=True, text=True
    )
    assert r.returncode == 0 and r.stdout.strip() == "MemoryError", r.stderr
    assert leftovers(tmp_path) == ["huge.cxf"]


# ------------------------------------------------------------------ many sheets


def _comparable(results):
    return [dataclasses.replace(r, output=r.output.name, log=r.log.name) for r in results]


@pytest.fixture
def sheets(tmp_path):
    folder = tmp_path / "sheets"
    folder.mkdir()
    shutil.copy(SHEET, folder / "A.cxf")
    (folder / "B.CXF").write_bytes(cxf(MAPPA, TESTO, FAR_TESTO, WEST_LINEA))
    (folder / "C.cxf").write_bytes(cxf(*generated(3000)))
    (folder / "notes.txt").write_text("not a sheet")
    return folder


def _serial(sheets, tmp_path):
    dst = tmp_path / "serial"
    dst.mkdir()
    results = [pv.convert_cxf(s, dst, DEMO_GRIDS) for s in sorted(sheets.glob("*.[cC][xX][fF]"))]
    return results, {p.name: p.read_bytes() for p in dst.iterdir()}


@pytest.mark.parametrize("executor", ["thread", "process"])
def test_convert_folder_equals_one_by_one(tmp_path, sheets, executor):
    expected, files = _serial(sheets, tmp_path)
    dst = tmp_path / executor
    dst.mkdir()
    results = pv.convert_folder(sheets, dst, DEMO_GRIDS, jobs=2, executor=executor)
    assert [r.sheet.name for r in results] == ["A.cxf", "B.CXF", "C.cxf"]
    assert _comparable(results) == _comparable(expected)
    got = {p.name: p.read_bytes() for p in dst.iterdir()}
    assert got.keys() == files.keys()
    for name in got:  # the logs name their own folder
        assert got[name].replace(b"/" + executor.encode(), b"/serial") == files[name], name
    with pytest.raises(pv.CxfError, match="output folder"):
        pv.convert_folder(sheets, tmp_path / "none", DEMO_GRIDS)


def test_convert_folder_from_a_plain_script(tmp_path, sheets):
    dst = tmp_path / "out"
    dst.mkdir()
    script = (
        "import pyvortiga as pv\n"
        f"rs = pv.convert_folder({str(sheets)!r}, {str(dst)!r}, {str(DEMO_GRIDS)!r}, jobs=2)\n"
        "print(sum(r.pairs for r in rs), len(rs))\n"
    )
    r = subprocess.run(
        [sys.executable, "-"], input=script, capture_output=True, text=True, cwd=tmp_path
    )
    assert (r.returncode, r.stdout.split()) == (0, ["3044", "3"]), r.stderr


def test_convert_folder_on_a_dask_cluster_equals_one_by_one(tmp_path, sheets):
    distributed = pytest.importorskip("distributed")
    expected, _ = _serial(sheets, tmp_path)
    dst = tmp_path / "dask"
    dst.mkdir()
    with (
        distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
        ) as cluster,
        distributed.Client(cluster) as client,
    ):
        results = pv.convert_folder(sheets, dst, DEMO_GRIDS, client=client)
    assert _comparable(results) == _comparable(expected)


def test_sheets_sharing_an_output_name_are_refused_before_anything_is_written(tmp_path, sheets):
    other = tmp_path / "other"
    other.mkdir()
    shutil.copy(SHEET, other / "a.CXF")
    dst = tmp_path / "out"
    dst.mkdir()
    with pytest.raises(pv.CxfError, match="A.cxf and .*a.CXF would both be written to a.ctf"):
        pv.convert_sheets([sheets / "A.cxf", sheets / "B.CXF", other / "a.CXF"], dst, DEMO_GRIDS)
    assert leftovers(dst) == []


def test_an_interrupt_stops_every_sheet_and_leaves_only_whole_files(tmp_path, big_sheet):
    src = tmp_path / "src"
    src.mkdir()
    sheets = "abcdefgh"  # near a second of work: the interrupt at 0.3 s meets it running
    for name in sheets:
        os.link(big_sheet, src / f"{name}.cxf")
    dst = tmp_path / "out"
    dst.mkdir()
    timer = threading.Timer(0.3, ctrl_c)
    timer.start()
    start = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        pv.convert_folder(src, dst, DEMO_GRIDS, jobs=2)
    stopped = time.monotonic() - start
    timer.join()
    assert stopped < 0.3 + 1.0, "the runs did not stop promptly"
    left = leftovers(dst)
    assert all(not name.startswith(".") for name in left), left  # no temporary file
    for name in left:  # a sheet converted before the interrupt is complete, with its log
        assert (dst / name).with_suffix(".log").exists() and (dst / name).with_suffix(
            ".ctf"
        ).exists()
    assert len(left) < 2 * len(sheets)
    cancelled = pv.convert_sheets([src / "a.cxf"], dst, DEMO_GRIDS, cancel=lambda: True)
    assert isinstance(cancelled[0], pv.CxfError) and "cancelled" in str(cancelled[0])


def test_a_failing_sheet_does_not_stop_the_others(tmp_path, sheets):
    dst = tmp_path / "out"
    dst.mkdir()
    outcomes = pv.convert_sheets(
        [sheets / "A.cxf", sheets / "none.cxf", sheets / "C.cxf"], dst, DEMO_GRIDS
    )
    assert isinstance(outcomes[1], pv.CxfError)
    assert [o.sheet.name for o in (outcomes[0], outcomes[2])] == ["A.cxf", "C.cxf"]


# ------------------------------------------------------------------ the walk


def rebuilt_output(sheet, grid):
    """The converted sheet rebuilt from the package's walk of the records and its chain."""
    walk = pv.cxf.walk_sheet(sheet, detail=True)
    east, north, _ = pv.cassini_to_utm(walk.east, walk.north, grid)
    out = []
    for _, _, keyword_text, _, steps in walk.detail:
        out.append(keyword_text)
        for kind, lines, texts, first in steps:
            out += texts
            if kind == "pairs":
                for k in range(first, first + len(lines)):
                    out += [f"{east[k]:12.3f}", f"{north[k]:12.3f}"]
    return ("\r\n".join(out + ["EOF"]) + "\r\n").encode("latin-1")


def test_the_walk_finds_the_batch_s_records_and_values(tmp_path):
    """Value lines and keywords in every form the batch accepts, rebuilt to its bytes."""
    sheet = tmp_path / "odd.cxf"
    sheet.write_bytes(
        cxf(
            ["QUADRO MAPPA", "a", "b"],
            [
                "XBORDOX",
                "c",
                "60",
                "0",
                "  +12.5m",
                "-0",
                "abc",
                "1e3",
                " 2",
                "3abc",
                "isle 1",
                "isle 2",
                " 7 ",
                "+-3",
                "1_000",
                "\t-2541.300",
                ".5",
                "5.",
            ],
            ["LINEA", "1", "-2"],
            ["TESTO LINEA", "t", "1", "0", "0X1P4", "-1e-320"],
            ["SIMBOLO", "s", "0", "-2541.3\r", "4312.55"],
            ["RIFERIMENTO_RASTER", "r.tif"] + ["-2500", "4300"] * 4,
            ["LIBRETTO", "x", "y", "1", "-2600", "4400"],
            ["FIDUCIALE", "f", "15", "-2620.318", "4405.772", "-2615", "4410"],
        )
    )
    with pv.Grid.open(DEMO_GRID) as g:
        expected = rebuilt_output(sheet, g)
    r = pv.convert_cxf(sheet, tmp_path / "odd.ctf", DEMO_GRIDS, axis_order="ne", zone="point")
    assert r.output.read_bytes() == expected
    assert (r.records, r.records_cut_short, r.pairs) == (8, 0, 2 + 3 + 1 + 1 + 4 + 1 + 2)
    from_bytes, from_file = (pv.cxf.walk_sheet(s, detail=True) for s in (sheet.read_bytes(), sheet))
    assert from_bytes.detail == from_file.detail
    assert from_bytes.east.tobytes() == from_file.east.tobytes()


@pytest.mark.parametrize(
    "island_line, outer, islands",
    [
        ("2", 3, [2]),
        (" 2.9abc", 3, [2]),
        ("0", 5, []),
        ("-1", 5, []),
        ("nan", 5, []),
        ("x", 5, []),
        ("7", 0, [5]),
        ("inf", 0, [5]),
        ("1e400", 0, [5]),
    ],
)
def test_island_lines_of_the_typed_reader(tmp_path, island_line, outer, islands):
    sheet = tmp_path / "b.cxf"
    sheet.write_bytes(
        cxf(
            ["BORDO", "p", "60", "0", "1", "2", "3", "4", "1", "5", island_line]
            + ["-2500", "4300"] * 5
        )
    )
    (parcel,) = read_sheet(sheet).records
    assert len(parcel.outer) == outer and [len(i) for i in parcel.islands] == islands
