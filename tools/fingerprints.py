"""What the fingerprint tools share: their command line, the hashes of arrays and bytes, the
JSON they write and its comparison with an earlier one.

Each tool is run as

    python tools/TOOL.py -o before.json
    ... change the code, make build ...
    python tools/TOOL.py -o after.json --compare before.json

and exits with status 1 when a key's hash differs from the compared file, or only one side has
the key.
"""

import argparse
import hashlib
import json
import pathlib

import numpy as np


def arguments(doc, argv=None, default_output=None):
    """The tool's options: -o/--output (the JSON to write) and --compare (an earlier one)."""
    ap = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    ap.add_argument(
        "-o",
        "--output",
        default=default_output,
        required=default_output is None,
        help="JSON file to write",
    )
    ap.add_argument("--compare", metavar="OLD.json", help="fingerprint to compare with")
    return ap.parse_args(argv)


def digest(data):
    """sha256 of bytes, as hexadecimal."""
    return hashlib.sha256(data).hexdigest()


def digest_arrays(*arrays):
    """sha256 of arrays as doubles, one after the other."""
    h = hashlib.sha256()
    for a in arrays:
        h.update(np.ascontiguousarray(np.asarray(a, dtype=np.float64)).tobytes())
    return h.hexdigest()


def compare(new, old):
    """Keys whose hashes differ, or that only one side has."""
    return sorted(k for k in set(new) | set(old) if new.get(k) != old.get(k))


def write_and_compare(hashes, args):
    """Write the hashes to args.output; with args.compare, print the keys that differ from it
    and their count. The exit status: 1 when any differ."""
    pathlib.Path(args.output).write_text(json.dumps(hashes, indent=1, sort_keys=True) + "\n")
    print(f"{len(hashes)} keys written to {args.output}")
    if not args.compare:
        return 0
    old = json.loads(pathlib.Path(args.compare).read_text())
    differ = compare(hashes, old)
    for key in differ:
        side = (
            ""
            if key in hashes and key in old
            else (" (new only)" if key in hashes else " (old only)")
        )
        print(f"differs: {key}{side}")
    print(f"{len(differ)} of {len(set(hashes) | set(old))} keys differ")
    return 1 if differ else 0
