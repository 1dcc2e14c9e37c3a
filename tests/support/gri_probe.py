"""Runs the private helpers of the grid library through a small native probe.

The helpers are not exported from the module, so the probe links the
library's objects directly; CMake builds it (option VORTIGA_BUILD_PROBE).
`probe(cmd, *args)` sends one command and returns the fields of the answer
as bytes.
"""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def _enc(value):
    if isinstance(value, str):
        value = value.encode()
    elif isinstance(value, int):
        value = str(value).encode()
    return "x" + value.hex()


class Probe:
    def __init__(self, exe, env=None):
        self.proc = subprocess.Popen(
            [str(exe)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env
        )

    def __call__(self, cmd, *args):
        line = "\t".join(_enc(a) for a in (cmd,) + args) + "\n"
        self.proc.stdin.write(line.encode())
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().decode().rstrip("\n")
        if not answer:
            return []
        return [bytes.fromhex(f) for f in answer.split("\t")]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def built_probe():
    """The probe CMake builds with VORTIGA_BUILD_PROBE=ON (as `make build` does), or the
    file named by VORTIGA_PROBE."""
    named = os.environ.get("VORTIGA_PROBE")
    if named:
        return pathlib.Path(named)
    built = sorted(ROOT.glob("build/*/tests/gri_probe"), key=lambda f: f.stat().st_mtime)
    if not built:
        pytest.fail(
            "the helper probe is not built: run `make build` (CMake option VORTIGA_BUILD_PROBE=ON)"
        )
    return built[-1]


@pytest.fixture(scope="session")
def probe_exe():
    return built_probe()


@pytest.fixture(scope="session")
def probe(probe_exe):
    p = Probe(probe_exe)
    yield p
    p.close()
