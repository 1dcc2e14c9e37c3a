"""Inputs the fuzz harnesses found faults with, each put through the
harness's walk in a child process (a walk that never ends fails by timeout
instead of hanging the suite)."""

import json
import subprocess
import sys

import pytest

from support import ROOT

CASES = ROOT / "tests" / "grid" / "fuzz_cases"
WALK = ROOT / "tests" / "support" / "fuzz_walk.py"
TITLE = "   row     col"


def run_walk(path, tmp_path):
    out = subprocess.run(
        [sys.executable, str(WALK), str(path), str(tmp_path)],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert out.returncode == 0, out.stderr[-2000:]
    return json.loads(out.stdout)


@pytest.mark.parametrize("name", sorted(f.name for f in CASES.glob("*.gs[ab]")))
def test_grid_case_walks_to_the_end(name, tmp_path):
    steps = run_walk(CASES / name, tmp_path)
    assert len(steps) == 4


@pytest.mark.parametrize("name", ["phantom_rows.gsb", "phantom_rows.gsa"])
def test_record_without_columns_dumps_no_rows(name, tmp_path):
    # E_LONG 7200, W_LONG 0 and LAT_INC 1e-300: -1 columns, 2^31 - 1 rows and
    # one stored node.  It loads as stored, validation flags it, and the dump
    # writes its headers but no data section.
    steps = run_walk(CASES / name, tmp_path)
    full = next(s for s in steps if s["mode"] == [1, 1])
    assert full["load"] == 0
    assert "num cols    -1" in full["dump"][0]
    assert "num rows    2147483647" in full["dump"][0]
    for s in steps:
        for text in s.get("dump", []):
            assert TITLE not in text and len(text) < 4096
    assert full["validate"] != 0
    assert full["write"] == [0, 0]
