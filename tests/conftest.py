"""Fixtures and options shared by every test folder; the helpers are in tests/support."""

import os
import shutil
import subprocess
import sys

import pytest

import _vortiga as v
from support import COMMA_LOCALES, GRIDS_ENV, grids_folder, real_grid_files
from support.gri_probe import probe, probe_exe  # noqa: F401  (fixtures)
from support.grid_access import GridLoader

REAL_GRIDS_MARK = "real_grids"


def pytest_addoption(parser):
    parser.addoption(
        "--grids",
        metavar="FOLDER",
        help=f"folder of real NTv2 grids (default: ${GRIDS_ENV}, else ../shared/grids)",
    )


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        f"{REAL_GRIDS_MARK}: needs the folder of real NTv2 grids (--grids or "
        f"${GRIDS_ENV}); skipped, naming the folder, when it is missing",
    )


def _real_grids(config):
    return grids_folder(config.getoption("--grids"))


def _missing(folder):
    return f"no folder of real NTv2 grids at {folder} (set --grids or ${GRIDS_ENV})"


def pytest_runtest_setup(item):
    if item.get_closest_marker(REAL_GRIDS_MARK):
        folder = _real_grids(item.config)
        if not folder.is_dir():
            pytest.skip(_missing(folder))


def pytest_generate_tests(metafunc):
    """`real_grid_file`: each binary grid of the real folder in turn, one module-wide value each."""
    if "real_grid_file" not in metafunc.fixturenames:
        return
    folder = _real_grids(metafunc.config)
    files = real_grid_files(folder) if folder.is_dir() else []
    params = [pytest.param(f, id=f.name) for f in files] or [
        pytest.param(None, id="no-grids", marks=pytest.mark.skip(reason=_missing(folder)))
    ]
    metafunc.parametrize("real_grid_file", params, scope="module")


@pytest.fixture(scope="session")
def grids_dir(request):
    """The folder of real NTv2 grids (tests using it carry the real_grids marker)."""
    folder = _real_grids(request.config)
    if not folder.is_dir():
        pytest.skip(_missing(folder))
    return folder


@pytest.fixture
def load_grid():
    """Loads grid files (`load_grid(path, ...)`, `load_grid.attempt(path, ...)`); every handle
    it returns is deleted after the test, whether or not the test passed."""
    with GridLoader() as loader:
        yield loader


@pytest.fixture
def g():
    """A new Geodesia (Hayford, current point Monte Mario), deleted after the test."""
    obj = v.new_Geodesia()
    yield obj
    v.delete_Geodesia(obj)


@pytest.fixture(scope="session")
def comma_locale(tmp_path_factory):
    """(environment, name) of a locale whose decimal point is a comma, for child
    processes; compiled into a private folder when the system has none installed."""

    def works(env, name):
        check = (
            "import locale, sys; locale.setlocale(locale.LC_ALL, sys.argv[1]); "
            "assert locale.localeconv()['decimal_point'] == ','"
        )
        return (
            subprocess.run(
                [sys.executable, "-c", check, name], env=env, capture_output=True
            ).returncode
            == 0
        )

    env = dict(os.environ)
    for name in COMMA_LOCALES:
        if works(env, name):
            return env, name
    folder = tmp_path_factory.mktemp("locale")
    localedef = shutil.which("localedef")
    if localedef:
        subprocess.run(
            [localedef, "-i", "it_IT", "-f", "UTF-8", str(folder / "it_IT.UTF-8")],
            capture_output=True,
        )
        env["LOCPATH"] = str(folder)
        if works(env, "it_IT.UTF-8"):
            return env, "it_IT.UTF-8"
    pytest.skip("no locale with a decimal comma can be set up")
