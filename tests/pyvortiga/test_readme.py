"""The README's Python and command-line tasks run as written, from a folder holding the data."""

import os
import re
import subprocess
import sys

import pytest

from support import ROOT

README = (ROOT / "README.md").read_text()


def section(title):
    return README.split(f"## {title}\n", 1)[1].split("\n## ", 1)[0]


def blocks(text, lang):
    return re.findall(rf"```{lang}\n(.*?)```", text, re.S)


PYTHON = blocks(section("Python"), "python")
COMMANDS = [c for b in blocks(section("Command line"), "sh") for c in b.splitlines()]


@pytest.fixture
def workdir(tmp_path):
    (tmp_path / "data").symlink_to(ROOT / "data")
    (tmp_path / "out").mkdir()
    return tmp_path


def test_five_python_tasks_in_at_most_three_lines_each(workdir):
    tasks = PYTHON[1:]  # PYTHON[0] is the imports every task needs
    assert len(tasks) == 5
    for task in tasks:
        code = [x for x in task.splitlines() if x.strip() and not x.startswith("#")]
        assert len(code) <= 3, task
    script = "\n".join(PYTHON)
    r = subprocess.run(
        [sys.executable, "-c", script], cwd=workdir, capture_output=True, text=True, timeout=300
    )
    assert r.returncode == 0, r.stderr
    assert "40 of 40 pairs, UTM zones (33,)" in r.stdout
    assert (workdir / "out" / "H501_0385A0.ctf").exists()


@pytest.mark.parametrize("command", COMMANDS)
def test_commands(workdir, command):
    env = dict(os.environ, PATH=os.path.dirname(sys.executable) + os.pathsep + os.environ["PATH"])
    r = subprocess.run(
        command, shell=True, cwd=workdir, capture_output=True, text=True, env=env, timeout=300
    )
    assert r.returncode == 0 and r.stdout, (command, r.stderr)
