"""The shared object exports the public grid functions under their plain
names and nothing else of the grid library."""

import shutil
import subprocess

import pytest

import _vortiga

PUBLIC = {
    "gri_errmsg",
    "gri_filetype",
    "gri_load_file",
    "gri_delete",
    "gri_write_file",
    "gri_validate",
    "gri_dump",
    "gri_list",
    "gri_find_rec",
    "gri_forward",
    "gri_inverse",
    "gri_transform",
    "gri_create",
    "gri_get_shift_from_file",
}


def test_exported_grid_symbols():
    nm = shutil.which("nm")
    if not nm:
        pytest.skip("nm is not installed")
    out = subprocess.run(
        [nm, "-D", "--defined-only", _vortiga.__file__], check=True, capture_output=True, text=True
    ).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert {s for s in symbols if s.startswith("gri_")} == PUBLIC
    # no private helper leaks out under a C++ (mangled) name either
    assert [s for s in symbols if "gri_" in s and not s.startswith("gri_")] == []
