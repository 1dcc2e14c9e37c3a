"""The package passes mypy --strict and ruff, with the project's settings."""

import os
import shutil
import subprocess
import sys

import pytest

from support import ROOT

PACKAGE = ROOT / "python" / "pyvortiga"


@pytest.mark.parametrize(
    "tool",
    [
        [sys.executable, "-m", "mypy", "--strict", str(PACKAGE)],
        [
            shutil.which("ruff", path=os.path.dirname(sys.executable)) or "ruff",
            "check",
            str(PACKAGE),
        ],
    ],
    ids=["mypy", "ruff"],
)
def test_clean(tool):
    # Under the sanitized suite the checkers run without its preloaded runtime: it would
    # report their own exit-time allocations as leaks and fail them.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    r = subprocess.run(tool, cwd=ROOT, capture_output=True, text=True, timeout=600, env=env)
    assert r.returncode == 0, r.stdout + r.stderr
