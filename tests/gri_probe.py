"""Runs the private helpers of the grid library through a small native probe.

The helpers are not exported from the module, so the probe links their
source units directly.  `probe(cmd, *args)` sends one command and returns
the fields of the answer as bytes.
"""
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
HELPER_UNITS = ["strings.cpp", "tokens.cpp", "numbers.cpp", "byteorder.cpp", "mutex.cpp",
                "file_blocks.cpp", "errors.cpp"]


def _enc(value):
    if isinstance(value, str):
        value = value.encode()
    elif isinstance(value, int):
        value = str(value).encode()
    return "x" + value.hex()


class Probe:
    def __init__(self, exe, env=None):
        self.proc = subprocess.Popen([str(exe)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env)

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


def build_probe(workdir, sources=HELPER_UNITS, main="gri_probe.cpp"):
    cxx = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if not cxx:
        pytest.skip("no C++ compiler to build the helper probe")
    exe = pathlib.Path(workdir) / "gri_probe"
    cmd = [cxx, "-std=c++17", "-O1", "-Wall", "-I", str(ROOT / "grid"),
           str(ROOT / "tests" / "native" / main)]
    cmd += [str(ROOT / "grid" / s) for s in sources]
    cmd += ["-o", str(exe), "-lpthread"]
    subprocess.run(cmd, check=True)
    return exe


@pytest.fixture(scope="session")
def probe_exe(tmp_path_factory):
    return build_probe(tmp_path_factory.mktemp("probe"))


@pytest.fixture(scope="session")
def probe(probe_exe):
    p = Probe(probe_exe)
    yield p
    p.close()
