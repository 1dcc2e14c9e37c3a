"""Fixtures of the tests of the package and the command (their data: support.package)."""

import shutil

import pytest

from support.package import SHEET


@pytest.fixture
def sheet_copy(tmp_path):
    """The bundled sheet copied into a fresh folder."""
    src = tmp_path / "in" / SHEET.name
    src.parent.mkdir()
    shutil.copy(SHEET, src)
    return src
