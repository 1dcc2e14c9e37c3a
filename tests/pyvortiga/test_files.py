"""The user's files: outputs never destroy inputs or each other, every write is whole or absent,
special files never keep a run waiting, interruptions leave nothing half-written, grid handles
are taken alone by writing and validation."""

import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import pyvortiga as pv
from pyvortiga import _core
from support import ntv2_fixture as nf
from support import wait_for_handler
from support.package import DEMO_GRID, DEMO_GRIDS, SHEET

pyogrio = pytest.importorskip("pyogrio")
from pyvortiga.gis import export_sheet, export_sheets  # noqa: E402

VORTIGA = shutil.which("vortiga", path=os.path.dirname(sys.executable))


def checksums(folder):
    """Every entry under folder: a file's sha256 (links followed), a link's target, a kind."""
    out = {}
    for path in sorted(folder.rglob("*")):
        key = str(path.relative_to(folder))
        if path.is_symlink():
            out[key] = "-> " + os.readlink(path)
        elif path.is_file():
            out[key] = hashlib.sha256(path.read_bytes()).hexdigest()
        else:
            out[key] = stat.filemode(path.lstat().st_mode)
    return out


def geopackage(path, note="keep me"):
    """A GeoPackage holding one layer of the user's."""
    pyogrio.raw.write(
        path, None, [np.array([note], dtype=object)], ["note"], layer="mine", driver="GPKG"
    )
    return path


@pytest.fixture
def work(tmp_path):
    """A folder of a user's files: sheets (two named alike in two folders, two differing only
    in case), a grid, a point file, a GeoPackage of theirs, links, an empty folder, a pipe."""
    (tmp_path / "x").mkdir()
    (tmp_path / "y").mkdir()
    (tmp_path / "out").mkdir()
    for name in ("s.cxf", "x/s.cxf", "y/s.cxf", "a.cxf", "a.CXF"):
        shutil.copy(SHEET, tmp_path / name)
    shutil.copy(DEMO_GRID, tmp_path / "g.gsb")
    (tmp_path / "pts.txt").write_text("292969.839 4641853.915\n")
    geopackage(tmp_path / "project.gpkg")
    (tmp_path / "to_grid.geojson").symlink_to("g.gsb")
    (tmp_path / "to_sheet.png").symlink_to("s.cxf")
    os.link(tmp_path / "s.cxf", tmp_path / "hard.geojson")
    (tmp_path / "folder.geojson").mkdir()
    os.mkfifo(tmp_path / "pipe.geojson")
    return tmp_path


REFUSED_COMMANDS = {
    "coverage over its grid": "grid coverage g.gsb --geojson g.gsb",
    "coverage through a link to its grid": "grid coverage g.gsb --geojson to_grid.geojson",
    "grid convert onto itself": "grid convert g.gsb to_grid.geojson --format gsa",
    "export over its grid": "cxf export s.cxf --grid g.gsb -o g.gsb",
    "export over its sheet": "cxf export s.cxf --grid g.gsb -o s.cxf --format geojson",
    "export through a link to the grid": "cxf export s.cxf --grid g.gsb -o to_grid.geojson",
    "export onto a hard link of the sheet": "cxf export s.cxf --grid g.gsb -o hard.geojson",
    "export onto a pipe": "cxf export s.cxf --grid g.gsb -o pipe.geojson",
    "export into a GeoPackage there": "cxf export s.cxf --grid g.gsb -o project.gpkg",
    "export of sheets of one name": "cxf export x/s.cxf y/s.cxf --grid g.gsb -o out",
    "export of names equal but for case": "cxf export a.cxf a.CXF --grid g.gsb -o out",
    "convert of sheets of one name": "cxf convert x/s.cxf y/s.cxf --grid g.gsb -o out",
    "convert of names equal but for case": "cxf convert a.cxf a.CXF --grid g.gsb -o out",
    "fiducials over the sheet": "cxf fiducials s.cxf --grid g.gsb -o s.cxf",
    "preview through a link to the sheet": "cxf preview s.cxf -o to_sheet.png",
    "transform over its points": "transform pts.txt --grid g.gsb -o pts.txt",
    "survey over its points": "cxf survey pts.txt --from utm33 --grid g.gsb -o pts.txt",
    "survey into a GeoPackage there": (
        "cxf survey pts.txt --from utm33 --grid g.gsb -o project.gpkg"
    ),
}


@pytest.mark.parametrize("argv", REFUSED_COMMANDS.values(), ids=REFUSED_COMMANDS)
def test_the_command_refuses_outputs_that_would_destroy_files(vortiga, work, monkeypatch, argv):
    monkeypatch.chdir(work)
    before = checksums(work)
    r = vortiga(*argv.split())
    assert r.status == 1 and r.err.count("\n") == 1 and "Traceback" not in r.err, r.err
    assert checksums(work) == before


def _link_into_output(work):
    (work / "out" / "s.ctf").symlink_to(work / "a.cxf")  # another input of the run


REFUSED_CALLS = {
    "export over its sheet": (
        None,
        lambda w: export_sheet(w / "s.cxf", w / "s.cxf", w / "g.gsb", format="geojson"),
    ),
    "export through a link to the grid": (
        None,
        lambda w: export_sheet(w / "s.cxf", w / "to_grid.geojson", w / "g.gsb"),
    ),
    "export over one of its sheets": (
        None,
        lambda w: export_sheets(
            [w / "s.cxf", w / "hard.geojson"], w / "hard.geojson", w / "g.gsb", format="geojson"
        ),
    ),
    "export over the grid it was given open": (
        None,
        lambda w: export_sheet(w / "s.cxf", w / "g.gsb", pv.Grid.open(w / "g.gsb"), format="dxf"),
    ),
    "export onto a folder": (
        None,
        lambda w: export_sheet(w / "s.cxf", w / "folder.geojson", w / "g.gsb"),
    ),
    "export into a GeoPackage there": (
        None,
        lambda w: export_sheet(w / "s.cxf", w / "project.gpkg", w / "g.gsb"),
    ),
    "grid written over its file": (
        None,
        lambda w: pv.Grid.open(w / "g.gsb").write(w / "to_grid.geojson", format="gsb"),
    ),
    "runs writing over another's sheet": (
        _link_into_output,
        lambda w: pv.convert_sheets([w / "s.cxf", w / "a.cxf"], w / "out", w / "g.gsb"),
    ),
}


@pytest.mark.parametrize("setup, call", REFUSED_CALLS.values(), ids=REFUSED_CALLS)
def test_the_package_refuses_outputs_that_would_destroy_files(work, setup, call):
    if setup is not None:
        setup(work)
    before = checksums(work)
    with pytest.raises(pv.OutputError):
        call(work)
    assert checksums(work) == before


def test_outputs_are_written_through_links_keeping_permissions(vortiga, work):
    target = work / "x" / "kept.geojson"
    target.write_text("old")
    os.chmod(target, 0o640)
    (work / "link.geojson").symlink_to(target)
    r = vortiga("grid", "coverage", work / "g.gsb", "--geojson", work / "link.geojson")
    assert r.status == 0
    assert (work / "link.geojson").is_symlink() and target.read_text().startswith("{")
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert not [p for p in work.rglob(".*")]


def test_an_existing_geopackage_is_overwritten_or_appended_to_only_when_asked(vortiga, work):
    project = work / "project.gpkg"
    args = ("cxf", "export", work / "s.cxf", "--grid", work / "g.gsb")
    assert vortiga(*args, "-o", project, "--overwrite").status == 0
    assert vortiga(*args, "-o", project, "--overwrite").status == 0
    assert vortiga(*args, "-o", project, "--append").status == 0
    assert pyogrio.read_info(project, layer="parcels")["features"] == 6
    assert pyogrio.raw.read(project, layer="mine")[3][0].tolist() == ["keep me"]
    r = vortiga(*args, "-o", project, "--overwrite", "--append")
    assert r.status == 2
    not_one = work / "notes.gpkg"
    not_one.write_text("my notes")
    r = vortiga(*args, "-o", not_one, "--append")
    assert r.status == 1 and "is already there: nothing to append to" in r.err
    r = vortiga(*args, "-o", not_one)
    assert r.status == 1 and not_one.read_text() == "my notes"
    assert vortiga(*args, "-o", not_one, "--overwrite").status == 0
    assert "parcels" in pyogrio.list_layers(not_one)[:, 0]
    r = vortiga(*args, "-o", work / "new.geojson", "--append")
    assert r.status == 1 and "are for GeoPackage outputs" in r.err


# ------------------------------------------------------------------ special files

# Each case runs in one child with a timeout: a run that waits on a pipe would keep it for ever.
SPECIAL_FILES = textwrap.dedent(
    """
    import os, socket, sys
    import pyvortiga as pv
    from pyvortiga.cli import main
    from pyvortiga.cxf import walk_sheet
    from pyvortiga.gis import export_sheet
    from pyvortiga.sheet import read_sheet

    sheet, grid = sys.argv[1:3]
    os.mkfifo("pipe.cxf"); os.mkfifo("pipe.gsb"); os.mkfifo("pipe.txt"); os.mkfifo("pipe.gpkg")
    socket.socket(socket.AF_UNIX).bind("sock.cxf")
    os.mkdir("grids")
    os.mkfifo("grids/R40_F00_a.gsb")  # chosen first by name, passed over
    os.symlink(grid, "grids/R40_F00_b.gsb")
    calls = {
        "read_sheet pipe": lambda: read_sheet("pipe.cxf"),
        "read_sheet socket": lambda: read_sheet("sock.cxf"),
        "read_sheet device": lambda: read_sheet("/dev/zero"),
        "walk_sheet pipe": lambda: walk_sheet("pipe.cxf"),
        "export_sheet pipe": lambda: export_sheet("pipe.cxf", "o.gpkg", grid),
        "Grid.open pipe": lambda: pv.Grid.open("pipe.gsb"),
        "convert_cxf grid pipe": lambda: pv.convert_cxf(sheet, "s.ctf", "pipe.gsb"),
        "convert_cxf sheet pipe": lambda: pv.convert_cxf("pipe.cxf", "s.ctf", grid),
    }
    for name, call in calls.items():
        try:
            call()
            print(name, "accepted", flush=True)
        except pv.VortigaError as e:
            print(name, "refused", type(e).__name__, flush=True)
    print("convert_cxf grid folder", pv.convert_cxf(sheet, "s.ctf", "grids").grid.name)
    commands = [
        ["cxf", "export", "pipe.cxf", "--grid", grid, "-o", "o.gpkg"],
        ["cxf", "convert", "pipe.cxf", "--grid", grid],
        ["cxf", "fiducials", "pipe.cxf", "--grid", grid],
        ["cxf", "preview", "pipe.cxf", "-o", "p.png"],
        ["cxf", "convert", sheet, "--grid", "pipe.gsb"],
        ["transform", "pipe.txt", "--grid", grid],
        ["cxf", "survey", "pipe.txt", "--from", "roma40", "-o", "x.csv"],
        ["cxf", "survey", "pipe.gpkg", "--from", "roma40", "-o", "x.gpkg"],
        ["grid", "info", "pipe.gsb"],
        ["grid", "convert", "pipe.gsb", "x.gsa"],
        ["cxf", "export", "sock.cxf", "--grid", grid, "-o", "o.gpkg"],
    ]
    for argv in commands:
        print(" ".join(argv[:3]), "status", main(argv), flush=True)
    """
)


def test_special_files_are_refused_where_chosen_and_never_waited_on(tmp_path):
    r = subprocess.run(
        [sys.executable, "-c", SPECIAL_FILES, str(SHEET), str(DEMO_GRID)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=120,
    )
    lines = r.stdout.splitlines()
    assert r.returncode == 0, r.stdout + r.stderr
    assert [x for x in lines if " accepted" in x] == []
    assert sum(" refused " in x for x in lines) == 8
    assert "convert_cxf grid folder R40_F00_b.gsb" in lines
    statuses = [x for x in lines if " status " in x]
    assert len(statuses) == 11 and all(x.endswith("status 1") for x in statuses), statuses
    said = r.stderr.splitlines()
    assert "Traceback" not in r.stderr and len(said) >= 11
    assert all(("pipe" in x or "sock" in x) for x in said if "regular file" in x)
    assert sorted(p.name for p in tmp_path.iterdir() if not p.name.startswith("pipe")) == [
        "grids",
        "s.ctf",
        "s.log",
        "sock.cxf",
    ]


# ------------------------------------------------------------------ interruptions


def big_grid(path):
    """A grid of 180 000 nodes: written as text it takes the better part of a second."""
    sub = nf.SubGrid("BIG", "NONE", 144000, 144000 + 1800 * 299, -72000, 1800 * 527, 1800, 1800)
    return nf.write(path, nf.Grid([sub], system_f="ROMA40", system_t="WGS84"))


def big_sheets(folder, count, pairs):
    """Sheets of LINEA vertices near the origin, each about 22 bytes a pair."""
    rng = np.random.default_rng(7)
    paths = []
    for k in range(count):
        values = rng.uniform(-20000, 20000, 2 * pairs)
        lines = ["MAPPA", f"T000_000{k}A0", "1000", "LINEA", "3", str(pairs)]
        text = "\r\n".join(lines + [f"{v:.3f}" for v in values] + ["EOF", ""])
        paths.append(folder / f"T000_000{k}A0.cxf")
        paths[-1].write_bytes(text.encode())
    return paths


def parcel_sheet(path, side):
    """A sheet of side x side square parcels of 10 m."""
    rows = []
    for k in range(side * side):
        e, n = 10.0 * (k % side), 10.0 * (k // side)
        ring = [(e, n), (e + 10, n), (e + 10, n + 10), (e, n + 10), (e, n)]
        label = [f"{e + 5:.3f}", f"{n + 5:.3f}"]
        rows += ["BORDO", f"T.{k}", "60", "0", *label, *label, "0", "5"]
        rows += [f"{v:.3f}" for p in ring for v in p]
    text = "\r\n".join(["MAPPA", "T000_0009A0", "1000", *rows, "EOF", ""])
    path.write_bytes(text.encode())
    return path


@pytest.fixture(scope="module")
def long_runs(tmp_path_factory):
    """Inputs of long runs, each output as an uninterrupted run writes it, and the old output
    each run replaces."""
    root = tmp_path_factory.mktemp("long")
    sheets = big_sheets(root, 3, 250_000)
    parcels = parcel_sheet(root / "T000_0009A0.cxf", 200)
    grid = big_grid(root / "R40_F00_big.gsb")
    old = {"convert": b"old output\r\n", "grid": b"old grid\n"}
    geopackage(root / "old.gpkg")
    runs = {
        "convert": (
            ["cxf", "convert", *sheets, "--grid", DEMO_GRIDS, "--jobs", "2", "-o"],
            [s.stem + x for s in sheets for x in (".ctf", ".log")],
        ),
        "export": (
            ["cxf", "export", parcels, "--grid", DEMO_GRIDS, "--overwrite", "-o", "all.gpkg"],
            ["all.gpkg"],
        ),
        "grid": (["grid", "convert", grid, "g.gsa"], ["g.gsa"]),
    }
    whole = {}
    for name, (argv, outputs) in runs.items():
        folder = root / f"whole-{name}"
        folder.mkdir()
        _prepare(folder, name, root, old)
        r = subprocess.run(
            [VORTIGA, *map(str, argv), *([] if name != "convert" else [folder])],
            cwd=folder,
            capture_output=True,
            timeout=300,
        )
        assert r.returncode == 0, r.stderr
        whole[name] = {o: _content(folder / o) for o in outputs}
    return root, runs, whole, old


def _prepare(folder, name, root, old):
    """The outputs already there before a run."""
    if name == "convert":
        for stem in ("T000_0000A0", "T000_0001A0", "T000_0002A0"):
            (folder / f"{stem}.ctf").write_bytes(old["convert"])
    elif name == "export":
        shutil.copy(root / "old.gpkg", folder / "all.gpkg")
    else:
        (folder / "g.gsa").write_bytes(old["grid"])


def _content(path):
    """What a file holds: a GeoPackage's layers read back, or the bytes of another (the names
    of its folder in a log made the same in every folder)."""
    if not path.exists():
        return None
    if path.suffix == ".gpkg":
        return {
            layer: pyogrio.read_info(path, layer=layer)["features"]
            for layer, _ in pyogrio.list_layers(path)
        }
    return path.read_bytes().replace(os.fsencode(path.parent), b"FOLDER")


@pytest.mark.parametrize(
    "name, sig, after",
    [
        ("convert", signal.SIGINT, 0.2),
        ("convert", signal.SIGTERM, 0.6),
        ("export", signal.SIGTERM, 0.3),
        ("export", signal.SIGINT, 1.0),
        ("grid", signal.SIGINT, 0.3),
        ("grid", signal.SIGTERM, 0.6),
    ],
)
def test_an_interrupted_run_leaves_old_outputs_or_whole_new_ones(
    tmp_path, long_runs, name, sig, after
):
    root, runs, whole, old = long_runs
    argv, outputs = runs[name]
    _prepare(tmp_path, name, root, old)
    before = {o: _content(tmp_path / o) for o in outputs}
    proc = subprocess.Popen(
        [VORTIGA, *map(str, argv), *([] if name != "convert" else [tmp_path])],
        cwd=tmp_path,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
    )
    wait_for_handler(proc.pid, signal.SIGTERM)
    time.sleep(after)
    sent = time.monotonic()
    proc.send_signal(sig)
    status = proc.wait(timeout=60)
    took = time.monotonic() - sent
    said = proc.stderr.read().decode()
    expected = {signal.SIGINT: 130, signal.SIGTERM: 143}[sig]
    assert status in (0, expected), said
    if status:
        assert took < 2.0, f"stopped {took:.2f} s after the signal"
        word = "interrupted" if sig == signal.SIGINT else "terminated"
        assert said.startswith(f"vortiga: {word}; ") and said.count("\n") == 1, said
    for o in outputs:
        assert _content(tmp_path / o) in (before[o], whole[name][o]), o
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".")] == []


# ------------------------------------------------------------------ hostile sheets and memory


def test_a_sheet_with_points_that_are_no_numbers_among_good_sheets(vortiga, tmp_path):
    text = SHEET.read_bytes().decode("latin-1").splitlines()
    label = text.index("BORDO") + 4
    text[label] = "nan"  # the first parcel's label point
    text[label + 10] = "900000.000"  # a vertex of it 900 km away: out of every zone
    text[text.index("TESTO") + 2] = "nan"  # a text's height
    text[3:3] = ["LINEA", "1", "2", "nan", "0", "1", "1"]  # a line before the good one
    bad = tmp_path / "bad.cxf"
    bad.write_bytes(("\r\n".join(text) + "\r\n").encode("latin-1"))
    shutil.copy(SHEET, tmp_path / "good.cxf")
    for out in (tmp_path / "all.gpkg", tmp_path / "all.geojson"):
        sheets = (tmp_path / "good.cxf", bad, SHEET)
        # --allow-outside: the point 900 km away is outside the grid as well
        r = vortiga("cxf", "export", *sheets, "--grid", DEMO_GRIDS, "-o", out, "--allow-outside")
        # written all the same, and the values that are not numbers fail the run
        assert r.status == 1 and "Traceback" not in r.err
        assert "bad.cxf: 2 coordinate values not a number, the first at line 7" in r.err
        assert "records written with an empty or invalid geometry" in r.err
        lines = [x for x in r.err.splitlines() if x.startswith("vortiga:   ")]
        assert all(" line " in x for x in lines)
    assert pyogrio.read_info(tmp_path / "all.gpkg", layer="parcels")["features"] == 9
    meta, _, _, values = pyogrio.raw.read(tmp_path / "all.geojson")
    columns = dict(zip(meta["fields"], values))
    texts = columns["layer"] == "texts"
    assert np.isnan(columns["height"][texts].astype(float)).sum() == 1  # written as null
    assert (columns["layer"] == "parcels").sum() == 9  # three of each of the three sheets
    assert (columns["layer"] == "lines").sum() == 4


HOSTILE_SHEETS = {
    # what the hostile run met, each once a crash of some entry
    "a count beyond any integer": ("LINEA", 2, "99999999999999999999"),
    "a code beyond 64 bits": ("SIMBOLO", 1, "99999999999999999999"),
    "a point off the globe": ("TESTO", 4, "1e12"),
    "a parcel cut after its label": ("BORDO", 6, None),
}


@pytest.mark.parametrize("keyword, at, value", HOSTILE_SHEETS.values(), ids=HOSTILE_SHEETS)
def test_hostile_sheets_through_every_entry(tmp_path, keyword, at, value):
    from pyvortiga.plot import sheet_figure
    from pyvortiga.sheet import read_sheet

    text = SHEET.read_bytes().decode("latin-1").splitlines()
    k = text.index(keyword) + at
    text = text[:k] if value is None else text[:k] + [value] + text[k + 1 :]
    sheet = tmp_path / "H501_0385A0.cxf"
    sheet.write_bytes(("\r\n".join(text) + "\r\n").encode("latin-1"))
    assert len(read_sheet(sheet).records) >= 1
    for suffix in (".gpkg", ".geojson", ".dxf"):
        export_sheet(sheet, tmp_path / f"s{suffix}", DEMO_GRIDS)
    export_sheet(sheet, tmp_path / "plane.gpkg", None, crs="cadastral")
    sheet_figure(sheet).savefig(tmp_path / "s.png")
    sheet_figure(sheet, pv.Grid.open(DEMO_GRID)).savefig(tmp_path / "u.png")


@pytest.mark.parametrize("suffix", [".gpkg", ".geojson", ".dxf"])
def test_a_file_that_is_no_sheet_is_refused_by_the_export(tmp_path, suffix):
    notes = tmp_path / "notes.cxf"
    notes.write_bytes(b"MA")  # a sheet cut at its first line: no record at all
    with pytest.raises(pv.CxfError, match="not a CXF sheet"):
        export_sheet(notes, tmp_path / f"out{suffix}", DEMO_GRIDS)
    r = export_sheets([notes, SHEET], tmp_path / f"out{suffix}", DEMO_GRIDS)
    assert [(s, str(e)) for s, e in r.failed] == [
        (str(notes), f"{notes}: not a CXF sheet (no MAPPA or QUADRO record)")
    ]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["notes.cxf", f"out{suffix}"]


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the address sanitizer reserves the address space and stops on exhausted memory itself",
)
def test_exhausted_memory_is_an_error_never_an_abort(tmp_path):
    script = textwrap.dedent(
        """
        import resource, sys
        import pyvortiga as pv
        from pyvortiga.cli import main
        from pyvortiga.cxf import walk_sheet
        from pyvortiga.sheet import read_sheet
        import pyvortiga.gis
        sheet, grids = sys.argv[1:3]
        with open("/proc/self/status") as f:
            size = next(int(x.split()[1]) for x in f if x.startswith("VmSize")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + (300 << 20), resource.RLIM_INFINITY))
        for name, call in (("read_sheet", read_sheet), ("walk_sheet", walk_sheet)):
            try:
                call(sheet)
            except MemoryError:
                print(name, "MemoryError", flush=True)
        print("export", main(["cxf", "export", sheet, "--grid", grids, "-o", "o.gpkg"]))
        """
    )
    sheet = tmp_path / "huge.cxf"
    with open(sheet, "wb") as f:
        f.write(b"MAPPA\r\nx\r\ny\r\n")
        f.truncate(600 << 20)  # a sparse file: 600 MB of NULs
    r = subprocess.run(
        [sys.executable, "-c", script, str(sheet), str(DEMO_GRIDS)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n")[:3] == [
        "read_sheet MemoryError",
        "walk_sheet MemoryError",
        "export 1",
    ]
    assert "Traceback" not in r.stderr and "memory" in r.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["huge.cxf"]


# ------------------------------------------------------------------ names as the system gives them


def test_names_that_are_not_utf8_through_the_command(tmp_path):
    folder = os.fsencode(tmp_path) + b"/d\xe9"
    os.mkdir(folder)
    sheet = folder + b"/f\xe9uille.cxf"
    shutil.copy(SHEET, sheet)
    env = {**os.environ, "PYTHONIOENCODING": "utf-8:strict"}  # as under a UTF-8 locale
    runs = [
        ["cxf", "convert", sheet, b"--grid", os.fsencode(DEMO_GRIDS), b"-o", folder],
        ["cxf", "export", sheet, b"--grid", os.fsencode(DEMO_GRIDS), b"-o", folder + b"/\xff.gpkg"],
        ["cxf", "export", sheet, b"--grid", os.fsencode(DEMO_GRIDS), b"-o", folder + b"/\xff.gpkg"],
        [
            "cxf",
            "survey",
            folder + b"/\xff.gpkg",
            b"--layer",
            b"fiducials",
            b"--from",
            b"utm33",
            b"--grid",
            os.fsencode(DEMO_GRIDS),
            b"-o",
            folder + b"/\xe9.gpkg",
        ],
        ["grid", "convert", os.fsencode(DEMO_GRID), folder + b"/g\xe9.gsa"],
        ["cxf", "convert", folder + b"/n\xe9.cxf", b"--grid", os.fsencode(DEMO_GRIDS)],
    ]
    said = []
    for argv in runs:
        r = subprocess.run([VORTIGA, *argv], capture_output=True, env=env, timeout=120)
        said.append((r.returncode, r.stderr))
    assert [s for s, _ in said] == [0, 0, 1, 0, 0, 1]
    assert b"Traceback" not in b"".join(e for _, e in said)
    assert said[2][1].startswith(b"vortiga: " + folder + b"/\xff.gpkg: a GeoPackage is already")
    assert said[5][1].startswith(b"vortiga: " + folder + b"/n\xe9.cxf: ")
    assert sorted(os.listdir(folder)) == sorted(
        [
            b"f\xe9uille.cxf",
            b"f\xe9uille.ctf",
            b"f\xe9uille.log",
            b"\xff.gpkg",
            b"\xe9.gpkg",
            b"g\xe9.gsa",
        ]
    )


def test_names_that_are_not_utf8_through_the_package(tmp_path):
    folder = os.fsencode(tmp_path) + b"/d\xe9"
    os.mkdir(folder)
    sheet, grid = folder + b"/f\xe9uille.cxf", folder + b"/R40_F00_\xe9.gsb"
    shutil.copy(SHEET, sheet)
    shutil.copy(DEMO_GRID, grid)
    assert pv.find_grid(folder) == pv.find_grid(grid)
    assert pv.convert_cxf(sheet, folder, folder).pairs == 40
    assert pv.convert_folder(folder, folder, folder)[0].pairs == 40
    for suffix in (b".gpkg", b".geojson", b".dxf"):
        assert export_sheet(sheet, folder + b"/o\xe9" + suffix, grid).layers["parcels"] == 3
    r = export_sheet(sheet, folder + b"/o\xe9.gpkg", grid, append=True)
    assert r.sources == (os.fsdecode(sheet),) and r.layers["parcels"] == 3
    rows, zone = pv.gis.fiducial_table([sheet], folder)
    pv.gis.write_fiducials_csv(rows, folder + b"/f\xe9.csv")
    with pv.Grid.open(grid) as g:
        g.write(folder + b"/w\xe9.gsa")
    assert len(os.listdir(folder)) == 9 and not [n for n in os.listdir(folder) if n[:1] == b"."]


# ------------------------------------------------------------------ a grid held alone


class BlockedEcho:
    """A stream whose writes wait until released: a run echoing into it keeps its grid."""

    def __init__(self):
        self.started, self.release = threading.Event(), threading.Event()

    def write(self, text):
        self.started.set()
        self.release.wait(60)

    def flush(self):
        pass


def run_aside(call):
    box = {}

    def work():
        try:
            box["value"] = call()
        except BaseException as e:
            box["error"] = e

    t = threading.Thread(target=work)
    t.start()
    return t, box


def test_validation_waits_for_a_run_using_the_grid(tmp_path):
    echo = BlockedEcho()
    with pv.Grid.open(DEMO_GRID) as g:
        run, ran = run_aside(lambda: pv.convert_cxf(SHEET, tmp_path, g, echo=echo))
        assert echo.started.wait(60)
        check, checked = run_aside(g.validate)
        check.join(0.5)
        assert check.is_alive(), checked  # waits, neither fails nor goes ahead
        echo.release.set()
        run.join(60)
        check.join(60)
    assert ran["value"].pairs == 40 and checked["value"].code == 0


def test_transforms_wait_for_a_write_of_the_grid(tmp_path):
    fifo = tmp_path / "out.gsb"
    os.mkfifo(fifo)  # the write holds the grid until someone reads what it writes
    with pv.Grid.open(DEMO_GRID) as g:
        expected = g.forward([12.5, 13.1], [42.0, 43.7])
        write, wrote = run_aside(lambda: _core.write(g._live(), str(fifo), 0))
        time.sleep(0.2)
        shifts, shifted = run_aside(lambda: g.forward([12.5, 13.1], [42.0, 43.7]))
        shifts.join(0.5)
        assert shifts.is_alive() and write.is_alive(), (shifted, wrote)
        with open(fifo, "rb") as f:
            data = f.read()
        write.join(60)
        shifts.join(60)
    assert wrote["value"] == 0 and data.startswith(b"NUM_OREC")
    assert all(np.array_equal(a, b) for a, b in zip(shifted["value"], expected))


def test_threads_mixing_transforms_validation_and_writes_on_one_grid(tmp_path):
    lon, lat = np.linspace(7, 18, 5000), np.linspace(37, 47, 5000)
    with pv.Grid.open(DEMO_GRID) as g:
        expected = g.forward(lon, lat)
        failures, done = [], []

        def forward():
            for _ in range(40):
                if not all(np.array_equal(a, b) for a, b in zip(g.forward(lon, lat), expected)):
                    failures.append("a transform changed")

        def validate():
            for _ in range(40):
                if g.validate().code != 0:
                    failures.append("a validation failed")

        def write(k):
            for j in range(10):
                g.write(tmp_path / f"w{k}-{j}.gsb")

        def guarded(work, *args):
            try:
                work(*args)
                done.append(work.__name__)
            except BaseException as e:
                failures.append(repr(e))

        threads = [
            threading.Thread(target=guarded, args=a)
            for a in [(forward,), (forward,), (validate,), (write, 0), (write, 1)]
        ]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
    assert failures == [] and sorted(done) == ["forward", "forward", "validate", "write", "write"]
    written = {p.read_bytes() for p in tmp_path.iterdir()}
    assert len(written) == 1 and len(list(tmp_path.iterdir())) == 20
