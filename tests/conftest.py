import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import _vortiga as v

ROOT = pathlib.Path(__file__).resolve().parent.parent
GRIDS = (ROOT.parent / "shared" / "grids").resolve()
REAL_GRIDS = sorted(GRIDS.glob("*.gsb")) + sorted(GRIDS.glob("*.GSB"))


def load_tool(name):
    """A fresh copy of the module tools/NAME.py (its globals may be changed by the caller)."""
    spec = importlib.util.spec_from_file_location(name, ROOT / "tools" / f"{name}.py")
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


@pytest.fixture(scope="session")
def grids_dir():
    if not GRIDS.is_dir():
        pytest.skip("the folder of real NTv2 grids is not beside the checkout")
    return GRIDS


@pytest.fixture
def g():
    """A new Geodesia (Hayford, current point Monte Mario), deleted after the test."""
    obj = v.new_Geodesia()
    yield obj
    v.delete_Geodesia(obj)


COMMA_LOCALES = ("it_IT.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8")


@pytest.fixture(scope="session")
def comma_locale(tmp_path_factory):
    """(environment, name) of a locale whose decimal point is a comma, for child
    processes; compiled into a private folder when the system has none installed."""
    def works(env, name):
        check = ("import locale, sys; locale.setlocale(locale.LC_ALL, sys.argv[1]); "
                 "assert locale.localeconv()['decimal_point'] == ','")
        return subprocess.run([sys.executable, "-c", check, name], env=env,
                              capture_output=True).returncode == 0

    env = dict(os.environ)
    for name in COMMA_LOCALES:
        if works(env, name):
            return env, name
    folder = tmp_path_factory.mktemp("locale")
    localedef = shutil.which("localedef")
    if localedef:
        subprocess.run([localedef, "-i", "it_IT", "-f", "UTF-8", str(folder / "it_IT.UTF-8")],
                       capture_output=True)
        env["LOCPATH"] = str(folder)
        if works(env, "it_IT.UTF-8"):
            return env, "it_IT.UTF-8"
    pytest.skip("no locale with a decimal comma can be set up")
