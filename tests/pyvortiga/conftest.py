"""Fixtures of the tests of the package and the command (their data: support.package)."""

import io
import shutil
import sys
from types import SimpleNamespace

import pytest

from pyvortiga.cli import main
from support.package import SHEET


@pytest.fixture
def sheet_copy(tmp_path):
    """The bundled sheet copied into a fresh folder."""
    src = tmp_path / "in" / SHEET.name
    src.parent.mkdir()
    shutil.copy(SHEET, src)
    return src


@pytest.fixture
def vortiga(capsysbinary, monkeypatch):
    """Runs the command in this process: vortiga(*args, stdin=b"") gives status, out, err
    (the outputs as bytes, exactly as written)."""

    def run(*args, stdin=b""):
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(stdin)))
        status = main([str(a) for a in args])
        out, err = capsysbinary.readouterr()
        return SimpleNamespace(status=status, out=out, err=err.decode())

    return run
