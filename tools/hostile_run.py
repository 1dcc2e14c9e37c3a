"""A hostile run of the package and the command: what a careless or unlucky user gives them.

Three campaigns, each case a finding unless it ends as the user may expect:

- sheets: seeded mutations of real-looking sheets (values that are not numbers, numbers far
  away or too large, counts that lie, lines cut, doubled, swapped or dropped, keywords out of
  place, line ends of every kind, bytes that are not text, sheets cut at any byte) through every
  entry that reads a sheet: read_sheet and its records, walk_sheet, convert_cxf, export_sheets
  to each format, fiducial_table, sheet_figure, and the command's cxf convert, export,
  fiducials and preview. Expected: a result, or the package's errors (VortigaError, OSError),
  or exit status 0 or 1 with one line per message and no traceback; the sheet unchanged; no
  temporary file left; no crash, no hang.
- files: every command that writes, its output set to each hostile situation (an input through
  a link or a hard link, the same name but for case, a GeoPackage already there, a folder, a
  pipe, a link to nowhere, a folder whose name is not UTF-8). Expected: refused with exit status
  1 and every file as it was, or done with the inputs unchanged and the output whole.
- signals: long conversions, exports, grid writes and transforms sent SIGINT or SIGTERM at a
  random moment. Expected: exit status 0, 130 or 143, within two seconds of the signal, one
  line on the standard error, every output either as it was or whole, no temporary file left.

    python tools/hostile_run.py [--sheets N] [--files N] [--signals N] [--seed S]

Cases run in child processes (a crash or a hang is a finding, not the end of the run); the
findings are printed with what reproduces them, and the exit status is 1 when there are some.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import pathlib
import random
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
GRIDS = ROOT / "data" / "grids"
DEMO_GRID = GRIDS / "R40_F00_approx_demo.gsb"
SHEET = ROOT / "data" / "sheets" / "H501_0385A0.cxf"
VORTIGA = pathlib.Path(sys.executable).parent / "vortiga"
CASE_SECONDS = 120  # a case taking longer is a hang
STOP_SECONDS = 2.0  # a signalled run must end within this
HOSTILE_VALUES = [
    "nan",
    "NaN",
    "inf",
    "-inf",
    "1e400",
    "-1e400",
    "",
    " ",
    "abc",
    "900000.000",
    "-900000",
    "1e15",
    "0x10",
    "4312,550",
    "--1",
    "+",
    ".",
    "1e-400",
    "99999999999999999999",
    "\t",
    "4312.550 -2541.300",
    "EOF",
    "BORDO",
    "LINEA",
    "TESTO\\",
    "MAPPA",
    "QUADRO",
    "2147483648",
    "-2147483649",
    "1000000000",
    "-1",
    "0",
    "3.5",
    "\x00",
    "\xff\xfe",
    "\u00e9",
    "x" * 5000,
]
KEYWORDS = ["BORDO", "LINEA", "TESTO", "SIMBOLO", "FIDUCIALE", "RIFERIMENTO_RASTER", "LIBRETTO"]


# ------------------------------------------------------------------ sheets


def seed_sheets(folder: pathlib.Path) -> list[bytes]:
    """The bundled sheet, one of every record kind and a tiled one of the export benchmark."""
    sys.path.insert(0, str(ROOT / "benchmarks"))
    import sheet_export

    tiled = folder / "tiled.cxf"
    sheet_export.make_sheet(tiled, 1, grid_side=3)
    every = "\r\n".join(
        [
            "MAPPA",
            "G000_0001A0",
            "SCALA 1:2000",
            "BORDO",
            "G000_0001A0.1",
            "60",
            "0",
            "1010",
            "-2010",
            "1010",
            "-2010",
            "1",
            "10",
            "5",
            "1000",
            "-2100",
            "1200",
            "-2100",
            "1200",
            "-1900",
            "1000",
            "-1900",
            "1000",
            "-2100",
            "1020",
            "-2080",
            "1020",
            "-2060",
            "1040",
            "-2060",
            "1040",
            "-2080",
            "1020",
            "-2080",
            "TESTO",
            "Via Nuova",
            "3",
            "100",
            "1250",
            "-1950",
            "SIMBOLO",
            "7",
            "50",
            "1150",
            "-1900",
            "FIDUCIALE",
            "PF01",
            "15",
            "1400",
            "-1800",
            "1405",
            "-1795",
            "LINEA",
            "5",
            "3",
            "1000",
            "-1900",
            "1200",
            "-1880",
            "1400",
            "-1900",
            "RIFERIMENTO_RASTER",
            "G.tif",
            "800",
            "-2300",
            "800",
            "-1700",
            "1500",
            "-1700",
            "1500",
            "-2300",
            "LIBRETTO",
            "PF01",
            "x",
            "2",
            "1400",
            "-1800",
            "1300",
            "-2000",
            "EOF",
            "",
        ]
    ).encode()
    return [SHEET.read_bytes(), every, tiled.read_bytes()]


def mutate(data: bytes, rnd: random.Random) -> tuple[bytes, str]:
    """One to three mutations of a sheet, and what they were."""
    lines = data.split(b"\r\n") if b"\r\n" in data else data.split(b"\n")
    done = []
    for _ in range(rnd.randint(1, 3)):
        k = rnd.randrange(len(lines))
        kind = rnd.choice(
            ["value", "value", "value", "drop", "double", "swap", "keyword", "count", "cut", "eol"]
        )
        if kind == "value":
            lines[k] = rnd.choice(HOSTILE_VALUES).encode("latin-1", "replace")
        elif kind == "drop" and len(lines) > 1:
            del lines[k]
        elif kind == "double":
            lines.insert(k, lines[k])
        elif kind == "swap":
            j = rnd.randrange(len(lines))
            lines[k], lines[j] = lines[j], lines[k]
        elif kind == "keyword":
            lines.insert(k, rnd.choice(KEYWORDS).encode() + rnd.choice([b"", b"\\"]))
        elif kind == "count":
            lines[k] = str(rnd.choice([0, 1, 2, 3, 10**6, 10**9, -5, 2**31])).encode()
        elif kind == "cut":
            lines = lines[: k + 1]
            if rnd.random() < 0.5:
                lines[-1] = lines[-1][: rnd.randrange(len(lines[-1]) + 1)]
        done.append(f"{kind}@{k}")
        if kind == "eol":
            end = rnd.choice([b"\r", b"\n", b"\r\r\n", b"\n\r"])
            done[-1] = f"eol {end!r}"
            return end.join(lines), ", ".join(done)
    return b"\r\n".join(lines), ", ".join(done)


SHEET_ENTRIES = [
    "read_sheet",
    "walk_sheet",
    "convert_cxf",
    "convert_cxf_ne_point",
    "export_gpkg",
    "export_geojson",
    "export_dxf",
    "export_cadastral",
    "fiducials",
    "sheet_figure",
    "cli_convert",
    "cli_export",
    "cli_fiducials",
    "cli_preview",
]


def sheet_entry(entry: str, sheet: pathlib.Path, out: pathlib.Path) -> str:
    """One entry on one sheet, in the worker; what it gave."""
    import pyvortiga as pv
    from pyvortiga.cxf import walk_sheet
    from pyvortiga.gis import export_sheet, fiducial_table, write_fiducials_csv
    from pyvortiga.sheet import read_sheet

    if entry == "read_sheet":
        for order in ("en", "ne"):
            s = read_sheet(sheet, axis_order=order)
            for r in s.records:
                repr(r)
        return f"{len(s.records)} records"
    if entry == "walk_sheet":
        return f"{walk_sheet(sheet, detail=True).records} records"
    if entry == "convert_cxf":
        return f"{pv.convert_cxf(sheet, out, GRIDS).pairs} pairs"
    if entry == "convert_cxf_ne_point":
        r = pv.convert_cxf(sheet, out / "ne.ctf", GRIDS, axis_order="ne", zone="point")
        return f"{r.pairs} pairs"
    if entry.startswith("export_"):
        fmt = entry.split("_")[1]
        if fmt == "cadastral":
            r = export_sheet(sheet, out / "plane.gpkg", None, crs="cadastral")
        else:
            r = export_sheet(sheet, out / f"s.{fmt}", GRIDS)
        return f"{sum(r.layers.values())} features, {len(r.invalid)} invalid"
    if entry == "fiducials":
        rows, _ = fiducial_table([sheet], GRIDS)
        write_fiducials_csv(rows, out / "f.csv")
        return f"{len(rows)} rows"
    if entry == "sheet_figure":
        from pyvortiga.plot import sheet_figure

        sheet_figure(sheet).savefig(out / "p.png")
        return "drawn"
    return cli_entry(entry, sheet, out)


def cli_entry(entry: str, sheet: pathlib.Path, out: pathlib.Path) -> str:
    argv = {
        "cli_convert": ["cxf", "convert", sheet, "--grid", GRIDS, "-o", out],
        "cli_export": ["cxf", "export", sheet, "--grid", GRIDS, "-o", out / "c.gpkg"],
        "cli_fiducials": ["cxf", "fiducials", sheet, "--grid", GRIDS, "-o", out / "c.csv"],
        "cli_preview": ["cxf", "preview", sheet, "--grid", GRIDS, "-o", out / "c.png"],
    }[entry]
    status, err = run_main(argv)
    if status not in (0, 1) or b"Traceback" in err or (status and not err):
        raise AssertionError(f"status {status}, said {err[-400:]!r}")
    return f"status {status}"


def run_main(argv: list) -> tuple[int, bytes]:
    """The command in this process, its standard streams captured."""
    import io

    from pyvortiga.cli import main

    saved = sys.stdout, sys.stderr
    sys.stdout = io.TextIOWrapper(io.BytesIO(), encoding="utf-8", errors="surrogateescape")
    sys.stderr = io.TextIOWrapper(io.BytesIO(), encoding="utf-8", errors="surrogateescape")
    try:
        try:
            status = main([os.fspath(a) for a in argv])
        except BaseException as e:  # a traceback the user would see
            return 99, f"Traceback: {type(e).__name__}: {e}".encode()
        sys.stderr.flush()
        return status, sys.stderr.buffer.getvalue()
    finally:
        sys.stdout, sys.stderr = saved


def worker() -> int:
    """Cases from the standard input, one JSON line each; one JSON line of outcome each."""
    import matplotlib

    matplotlib.use("Agg")
    import pyvortiga as pv

    for line in sys.stdin:
        case = json.loads(line)
        sheet, out = pathlib.Path(case["sheet"]), pathlib.Path(case["out"])
        try:
            said = sheet_entry(case["entry"], sheet, out)
            outcome = "ok"
        except (pv.VortigaError, OSError) as e:
            outcome, said = "refused", f"{type(e).__name__}: {e}"
        except BaseException as e:  # noqa: BLE001  every other one is a finding
            outcome, said = "finding", f"{type(e).__name__}: {e}"
        print(json.dumps({"outcome": outcome, "said": said[:500]}), flush=True)
    return 0


class Worker:
    """A child running cases; restarted after a crash or a hang."""

    def __init__(self) -> None:
        self.proc: subprocess.Popen | None = None

    def start(self) -> None:
        self.proc = subprocess.Popen(
            [sys.executable, __file__, "--worker"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )

    def run(self, case: dict) -> dict:
        if self.proc is None or self.proc.poll() is not None:
            self.start()
        assert self.proc and self.proc.stdin and self.proc.stdout
        self.proc.stdin.write(json.dumps(case) + "\n")
        self.proc.stdin.flush()
        sel = selectors.DefaultSelector()
        sel.register(self.proc.stdout, selectors.EVENT_READ)
        if not sel.select(CASE_SECONDS):
            self.proc.kill()
            self.proc.wait()
            self.proc = None
            return {"outcome": "finding", "said": f"no answer in {CASE_SECONDS} s (a hang)"}
        line = self.proc.stdout.readline()
        if not line:
            code = self.proc.wait()
            self.proc = None
            return {"outcome": "finding", "said": f"the process ended with status {code}"}
        return json.loads(line)

    def stop(self) -> None:
        if self.proc is not None and self.proc.poll() is None:
            assert self.proc.stdin
            self.proc.stdin.close()
            self.proc.wait(60)


def digest(path: pathlib.Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def leftovers(folder: pathlib.Path) -> list[str]:
    return [p.name for p in folder.rglob(".*")]


def sheets_campaign(count: int, rnd: random.Random, tmp: pathlib.Path) -> tuple[int, list]:
    seeds = seed_sheets(tmp)
    w, findings, ran = Worker(), [], 0
    try:
        for k in range(count):
            data, how = mutate(rnd.choice(seeds), rnd)
            case_dir = tmp / f"sheet{k}"
            (case_dir / "out").mkdir(parents=True)
            sheet = case_dir / "H501_0001A0.cxf"
            sheet.write_bytes(data)
            before = digest(sheet)
            entries = rnd.sample(SHEET_ENTRIES, 4)
            for entry in entries:
                case = {"sheet": str(sheet), "out": str(case_dir / "out"), "entry": entry}
                r = w.run(case)
                ran += 1
                problem = r["said"] if r["outcome"] == "finding" else None
                if digest(sheet) != before:
                    problem = "the sheet was changed"
                if leftovers(case_dir):
                    problem = f"temporary files left: {leftovers(case_dir)}"
                if problem:
                    keep = tmp.parent / f"finding-{k}-{entry}.cxf"
                    keep.write_bytes(data)
                    findings.append(f"sheets: {entry} on {keep} ({how}): {problem}")
            shutil.rmtree(case_dir)
    finally:
        w.stop()
    return ran, findings


# ------------------------------------------------------------------ files


def file_situations(work: pathlib.Path, rnd: random.Random) -> dict[str, pathlib.Path]:
    """Outputs in hostile situations, made in work beside the inputs s.cxf, g.gsb, pts.txt."""
    odd = pathlib.Path(os.fsdecode(os.fsencode(work) + b"/d\xe9"))
    odd.mkdir()
    made = {
        "link to the sheet": work / "ls.out",
        "link to the grid": work / "lg.out",
        "hard link of the points": work / "hp.out",
        "link to nowhere": work / "ln.out",
        "a folder": work / "folder.out",
        "a pipe": work / "pipe.out",
        "a GeoPackage there": work / "there.gpkg",
        "a file there": work / "there.out",
        "in a folder not UTF-8": odd / "x\xe9.out",
        "the sheet by another case": work / "S.CXF",
    }
    made["link to the sheet"].symlink_to(work / "s.cxf")
    made["link to the grid"].symlink_to(work / "g.gsb")
    os.link(work / "pts.txt", made["hard link of the points"])
    made["link to nowhere"].symlink_to(work / "nowhere" / "x")
    made["a folder"].mkdir()
    os.mkfifo(made["a pipe"])
    shutil.copy(work / "project.gpkg", made["a GeoPackage there"])
    made["a file there"].write_text("old")
    return made


# Every command that writes (its arguments, blank-separated), its output as {out}.
WRITERS = {
    "cxf export gpkg": "cxf export s.cxf --grid g.gsb --format gpkg -o {out}",
    "cxf export geojson": "cxf export s.cxf --grid g.gsb --format geojson -o {out}",
    "cxf export dxf": "cxf export s.cxf --grid g.gsb --format dxf -o {out}",
    "cxf export overwrite": "cxf export s.cxf --grid g.gsb --overwrite --format gpkg -o {out}",
    "cxf export append": "cxf export s.cxf --grid g.gsb --append --format gpkg -o {out}",
    "cxf fiducials": "cxf fiducials s.cxf --grid g.gsb -o {out}",
    "cxf preview": "cxf preview s.cxf -o {out}",
    "cxf survey": "cxf survey pts.txt --from etrf2000 --grid g.gsb -o {out}",
    "grid coverage": "grid coverage g.gsb --geojson {out}",
    "grid coverage picture": "grid coverage g.gsb -o {out}",
    "grid convert": "grid convert g.gsb {out} --format gsa",
    "transform": "transform pts.txt --grid g.gsb -o {out}",
}


def inputs_of(work: pathlib.Path, argv: list[str]) -> dict[str, str]:
    """The files the command reads (a file an output's link names is the user's to replace)."""
    names = ("s.cxf", "g.gsb", "pts.txt", "project.gpkg")
    return {n: digest(work / n) for n in names if n in argv or n == "g.gsb"}


def files_campaign(count: int, rnd: random.Random, tmp: pathlib.Path) -> tuple[int, list]:
    findings = []
    project = tmp / "project.gpkg"
    subprocess.run(
        [VORTIGA, "cxf", "export", SHEET, "--grid", DEMO_GRID, "-o", project],
        capture_output=True,
        check=True,
    )
    for k in range(count):
        work = tmp / f"files{k}"
        work.mkdir()
        shutil.copy(SHEET, work / "s.cxf")
        shutil.copy(DEMO_GRID, work / "g.gsb")
        (work / "pts.txt").write_text("lon lat\n12.5 42.0\n")  # inside the grid
        shutil.copy(project, work / "project.gpkg")
        situations = file_situations(work, rnd)
        situation = rnd.choice(list(situations))
        writer = rnd.choice(list(WRITERS))
        out = situations[situation]
        argv = [os.fspath(out) if a == "{out}" else a for a in WRITERS[writer].split()]
        before = inputs_of(work, argv)
        target = out
        old = target.read_bytes() if target.is_file() else None
        try:
            r = subprocess.run(
                [VORTIGA, *(os.fsencode(a) for a in argv)],
                cwd=work,
                capture_output=True,
                timeout=CASE_SECONDS,
            )
        except subprocess.TimeoutExpired:
            findings.append(f"files: {writer} onto {situation}: a hang")
            continue
        problem = None
        if r.returncode not in (0, 1) or b"Traceback" in r.stderr:
            problem = f"status {r.returncode}: {r.stderr[-300:]!r}"
        elif inputs_of(work, argv) != before:
            problem = "an input was changed"
        elif r.returncode == 1 and target.is_file() and target.read_bytes() != old:
            problem = "refused, yet the output was changed"
        elif leftovers(work):
            problem = f"temporary files left: {leftovers(work)}"
        if problem:
            findings.append(f"files: {writer} onto {situation} ({argv}): {problem}")
        shutil.rmtree(work)
    return count, findings


# ------------------------------------------------------------------ signals


def long_inputs(folder: pathlib.Path) -> dict[str, list]:
    """Inputs of runs long enough to be interrupted, and each run's command and outputs."""
    import numpy as np

    rng = np.random.default_rng(3)
    sheets = []
    for k in range(3):
        values = rng.uniform(-20000, 20000, 400_000)
        lines = ["MAPPA", f"T000_000{k}A0", "1000", "LINEA", "3", str(len(values) // 2)]
        text = "\r\n".join(lines + [f"{v:.3f}" for v in values] + ["EOF", ""])
        sheets.append(folder / f"T000_000{k}A0.cxf")
        sheets[-1].write_bytes(text.encode())
    points = folder / "points.txt"
    lon, lat = rng.uniform(7, 18, 600_000), rng.uniform(37, 47, 600_000)
    points.write_text("".join(f"{a:.6f} {b:.6f}\n" for a, b in zip(lon, lat)))
    sys.path.insert(0, str(ROOT / "tests"))
    from support import ntv2_fixture as nf

    sub = nf.SubGrid("BIG", "NONE", 144000, 144000 + 1800 * 299, -72000, 1800 * 527, 1800, 1800)
    grid = nf.write(folder / "R40_F00_big.gsb", nf.Grid([sub], system_f="ROMA40"))
    names = [s.stem + x for s in sheets for x in (".ctf", ".log")]
    return {
        "convert": [["cxf", "convert", *sheets, "--grid", GRIDS, "--jobs", "2", "-o", "."], names],
        "export": [
            ["cxf", "export", *sheets, "--grid", GRIDS, "--overwrite", "-o", "a.gpkg"],
            ["a.gpkg"],
        ],
        "geojson": [
            ["cxf", "export", sheets[0], "--grid", GRIDS, "-o", "a.geojson"],
            ["a.geojson"],
        ],
        "grid": [["grid", "convert", grid, "g.gsa"], ["g.gsa"]],
        "transform": [["transform", points, "--grid", GRIDS, "-o", "p.txt"], ["p.txt"]],
    }


def signals_campaign(count: int, rnd: random.Random, tmp: pathlib.Path) -> tuple[int, list]:
    findings = []
    runs = long_inputs(tmp)
    whole, lasting = {}, {}
    for name, (argv, outputs) in runs.items():
        folder = tmp / f"whole-{name}"
        folder.mkdir()
        for o in outputs:  # replaced, as in the interrupted runs (the log says so)
            (folder / o).write_bytes(b"old\n")
        t0 = time.monotonic()
        subprocess.run([VORTIGA, *map(str, argv)], cwd=folder, capture_output=True, check=True)
        lasting[name] = time.monotonic() - t0
        whole[name] = {o: content(folder / o) for o in outputs}
    for k in range(count):
        name = rnd.choice(list(runs))
        argv, outputs = runs[name]
        sig = rnd.choice([signal.SIGINT, signal.SIGTERM])
        at = rnd.uniform(0, lasting[name] * 1.1)
        folder = tmp / f"signal{k}"
        folder.mkdir()
        for o in outputs:
            (folder / o).write_bytes(b"old\n")
        before = {o: content(folder / o) for o in outputs}
        proc = subprocess.Popen(
            [VORTIGA, *map(str, argv)],
            cwd=folder,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )
        command_started(proc.pid)
        time.sleep(at)
        sent = time.monotonic()
        proc.send_signal(sig)
        try:
            status = proc.wait(timeout=CASE_SECONDS)
        except subprocess.TimeoutExpired:
            proc.kill()
            findings.append(f"signals: {name} {sig.name} at {at:.2f} s: a hang")
            continue
        took = time.monotonic() - sent
        said = proc.stderr.read()
        expected = 130 if sig == signal.SIGINT else 143
        problem = None
        if status not in (0, expected):
            problem = f"status {status}: {said[-300:]!r}"
        elif status and took > STOP_SECONDS:
            problem = f"stopped {took:.2f} s after the signal"
        elif status and (said.count(b"\n") != 1 or b"Traceback" in said):
            problem = f"said {said[-300:]!r}"
        for o in outputs:
            if content(folder / o) not in (before[o], whole[name][o]):
                problem = f"{o} is neither the old file nor a whole new one"
        if leftovers(folder):
            problem = f"temporary files left: {leftovers(folder)}"
        if problem:
            findings.append(f"signals: {name} {sig.name} at {at:.2f} s: {problem}")
        shutil.rmtree(folder)
    return count, findings


def command_started(pid: int) -> None:
    """Wait until the command takes SIGTERM itself (before, the system's default acts, as for
    any program still starting)."""
    deadline = time.monotonic() + CASE_SECONDS
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/status") as f:
            caught = next(x for x in f if x.startswith("SigCgt:")).split()[1]
        if int(caught, 16) & (1 << (signal.SIGTERM - 1)):
            return
        time.sleep(0.005)


def content(path: pathlib.Path) -> object:
    if not path.exists():
        return None
    if path.suffix == ".gpkg" and path.read_bytes()[:4] != b"old\n":
        import pyogrio

        return {
            n: pyogrio.read_info(path, layer=n)["features"] for n, _ in pyogrio.list_layers(path)
        }
    return hashlib.sha256(path.read_bytes().replace(os.fsencode(path.parent), b"")).hexdigest()


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sheets", type=int, default=500, help="mutated sheets (4 entries each)")
    p.add_argument("--files", type=int, default=200, help="writers onto hostile outputs")
    p.add_argument("--signals", type=int, default=60, help="runs sent a signal")
    p.add_argument("--seed", type=int, default=20)
    p.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.worker:
        return worker()
    rnd = random.Random(args.seed)
    total, findings = 0, []
    with tempfile.TemporaryDirectory() as name:
        tmp = pathlib.Path(name) / "cases"
        tmp.mkdir()
        for label, campaign, count in (
            ("sheets", sheets_campaign, args.sheets),
            ("files", files_campaign, args.files),
            ("signals", signals_campaign, args.signals),
        ):
            t0 = time.monotonic()
            ran, found = campaign(count, rnd, tmp)
            total += ran
            findings += found
            print(f"{label}: {ran} cases, {len(found)} findings ({time.monotonic() - t0:.0f} s)")
            sys.stdout.flush()
        for f in findings:
            print(f)
        if findings:
            keep = pathlib.Path.cwd() / "hostile-findings"
            keep.mkdir(exist_ok=True)
            for f in pathlib.Path(name).glob("finding-*"):
                shutil.copy(f, keep)
    print(f"{total} cases, {len(findings)} findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
