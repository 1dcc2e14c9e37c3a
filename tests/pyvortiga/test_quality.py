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
    r = subprocess.run(tool, cwd=ROOT, capture_output=True, text=True, timeout=600)
    assert r.returncode == 0, r.stdout + r.stderr
