"""``vortiga grid``: inspect, check, convert and draw NTv2 grid files."""

from __future__ import annotations

import argparse
import json
import sys
from pathlib import Path

from .._files import check_outputs
from ..grid import Grid
from .options import FAILED, OK, add_output, atomic_file, save_figure, say, table

# Validation code of a grid whose only findings are cosmetic repairs.
COSMETIC_REPAIRS = 101


def register(commands: argparse._SubParsersAction[argparse.ArgumentParser]) -> None:
    grid = commands.add_parser("grid", help="NTv2 grid files").add_subparsers(
        dest="action", required=True, metavar="ACTION"
    )
    for name, run, text in (
        ("info", info, "bounds, headers and sub-grids"),
        ("validate", validate, "check the headers (exit 0 when the grid is usable)"),
        ("list", listing, "one line per sub-grid"),
        ("dump", dump, "the headers as stored and loaded"),
    ):
        q = grid.add_parser(name, help=text, description=f"{text[0].upper()}{text[1:]}.")
        q.add_argument("file", metavar="FILE", help="grid file (.gsb or .gsa)")
        q.set_defaults(run=run)
        if name == "list":
            q.add_argument("--summary", action="store_true", help="only the file's summary")
        if name == "dump":
            q.add_argument("--data", action="store_true", help="also every node's shifts")
            q.add_argument("--accuracies", action="store_true", help="also every node's accuracies")
    q = grid.add_parser(
        "convert",
        help="write a grid in another form or byte order",
        description="Write a grid as binary (.gsb) or ASCII (.gsa) NTv2.",
    )
    q.add_argument("input", metavar="IN", help="grid file to read")
    q.add_argument("output", metavar="OUT", help="grid file to write (.gsb or .gsa)")
    q.add_argument("--format", choices=("gsb", "gsa"), help="default: OUT's extension")
    q.add_argument(
        "--byte-order",
        choices=("input", "big", "little", "native"),
        default="input",
        help="of a binary file (default: that of IN)",
    )
    q.set_defaults(run=convert)
    q = grid.add_parser(
        "coverage",
        help="the sub-grid rectangles as GeoJSON or a picture",
        description="The sub-grid rectangles as a GeoJSON FeatureCollection, "
        "or drawn to a picture.",
    )
    q.add_argument("file", metavar="FILE", help="grid file")
    q.add_argument("--geojson", metavar="OUT", help="write to OUT instead of the output")
    add_output(q, "draw the sub-grids to this picture instead (the plot extra)")
    q.add_argument(
        "--shifts", action="store_true", help="with -o: colour by the magnitude of the shift"
    )
    q.set_defaults(run=coverage)


def info(args: argparse.Namespace) -> int:
    with Grid.open(args.file) as g:
        w, s, e, n = g.bounds
        print(f"file      {g.path}")
        print(f"bounds    west {w:.6f}  south {s:.6f}  east {e:.6f}  north {n:.6f} (degrees)")
        ov = g.overview
        if ov is not None:
            print(f"systems   {ov.system_from} -> {ov.system_to}")
            print(f"version   {ov.version}   shifts in {ov.gs_type}")
            print(
                f"ellipsoid from a={ov.major_from} b={ov.minor_from}  "
                f"to a={ov.major_to} b={ov.minor_to}"
            )
        subs = g.subgrids
    print(f"sub-grids {len(subs)}")
    titles = "name parent level west south east north d-lon d-lat rows cols".split()
    rows = [titles] + [
        [sg.name, sg.parent, str(sg.level)]
        + [f"{v:.6f}" for v in sg.bounds + sg.steps]
        + [str(sg.rows), str(sg.columns)]
        for sg in subs
    ]
    table(rows, sys.stdout)
    return OK


def validate(args: argparse.Namespace) -> int:
    with Grid.open(args.file) as g:
        r = g.validate()
    sys.stdout.write(r.text)
    if r.code == 0:
        print(f"{args.file}: headers sound")
    elif r.code == COSMETIC_REPAIRS:
        repairs = f": {', '.join(r.repairs)}" if r.repairs else " (listed above)"
        print(f"{args.file}: usable; the headers need cosmetic repairs{repairs}")
    if r.ok:
        return OK
    say(f"{args.file}: {r.message} [code {r.code}]")
    return FAILED


def listing(args: argparse.Namespace) -> int:
    with Grid.open(args.file) as g:
        sys.stdout.write(g.listing(summary=args.summary))
    return OK


def dump(args: argparse.Namespace) -> int:
    with Grid.open(args.file) as g:
        sys.stdout.write(g.dump(data=args.data, accuracies=args.accuracies))
    return OK


def convert(args: argparse.Namespace) -> int:
    check_outputs([args.output], [args.input])
    with Grid.open(args.input) as g:
        g.write(args.output, format=args.format, byte_order=args.byte_order)
    print(f"written {args.output}")
    return OK


def coverage(args: argparse.Namespace) -> int:
    if args.output:
        from ..plot import grid_figure

        out = Path(args.output)
        check_outputs([out], [args.file])
        with Grid.open(args.file) as g:
            fig = grid_figure(g, shifts=args.shifts)
        save_figure(fig, out)
        print(f"written {out}")
        return OK
    with Grid.open(args.file) as g:
        text = json.dumps(g.coverage(), indent=1) + "\n"
    if args.geojson:
        out = Path(args.geojson)
        check_outputs([out], [args.file])
        with atomic_file(out) as f:
            f.write(text.encode("utf-8"))
        print(f"written {out}")
    else:
        sys.stdout.write(text)
    return OK
