"""Helpers shared by the tests (the fixtures that use them are in tests/conftest.py).

- `support` itself: the checkout's root, tools loaded as modules, the folder of real grids.
- `support.grid_access`: loading grids (`GridLoader`, behind the `load_grid` fixture) and
  reading records, header copies and node arrays of a loaded handle.
- `support.ntv2_fixture`: small NTv2 files written for tests, and a pure-Python parser.
- `support.grid_constants`: the grid library's constants as the module installs them.
- `support.geodesy_helpers`: ellipsoids, field names and accessors for Geodesia.
- `support.gri_probe`: the native probe of the grid library's private helpers.
"""

import importlib.util
import os
import pathlib
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The folder of real NTv2 grids: --grids, else $VORTIGA_GRIDS, else this one.
DEFAULT_GRIDS = ROOT.parent / "shared" / "grids"
GRIDS_ENV = "VORTIGA_GRIDS"

# Running under AddressSanitizer (.ci/asan_suite): freed memory is held in its
# quarantine, so resident-memory figures say nothing about releases.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

# Locales whose decimal point is a comma, tried in this order.
COMMA_LOCALES = ("it_IT.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8")


def grids_folder(option=None):
    """The folder of real grids named by the option, the environment or the default."""
    named = option or os.environ.get(GRIDS_ENV) or DEFAULT_GRIDS
    return pathlib.Path(named).expanduser().resolve()


def real_grid_files(folder):
    """The binary grids of the folder (.gsb or .GSB), sorted by name within each case."""
    return sorted(folder.glob("*.gsb")) + sorted(folder.glob("*.GSB"))


def load_tool(name):
    """A fresh copy of the module tools/NAME.py (its globals may be changed by the caller)."""
    spec = importlib.util.spec_from_file_location(name, ROOT / "tools" / f"{name}.py")
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def string_copy_text(s):
    """The text of a string copy a flat getter returned (its caller owns it), the copy
    deleted: dropped, it would be reported as a leak on standard output when collected."""
    import vortiga_ptr as p

    try:
        return p.string_value(s)
    finally:
        p.delete_string(s)
        s.disown()


def wait_for_handler(pid, sig):
    """Wait until the process catches sig (the command installs its handler as it starts)."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/status") as f:
            caught = next(line for line in f if line.startswith("SigCgt:")).split()[1]
        if int(caught, 16) & (1 << (sig - 1)):
            return
        time.sleep(0.01)
    raise TimeoutError(f"process {pid} never caught signal {sig}")
