"""Every exception of the package lives in pyvortiga.exceptions and is exported."""

import importlib
import inspect
import pickle
import pkgutil

import pyvortiga as pv
from pyvortiga import exceptions


def package_modules():
    for info in pkgutil.walk_packages(pv.__path__, "pyvortiga."):
        if info.name.rsplit(".", 1)[-1] == "__main__":
            continue
        try:
            yield importlib.import_module(info.name)
        except ImportError:  # an optional extra that is not installed
            continue


def test_every_exception_is_in_one_module_and_exported():
    defined = {
        obj
        for module in package_modules()
        for _, obj in inspect.getmembers(module, inspect.isclass)
        if issubclass(obj, (Exception, Warning)) and obj.__module__.startswith("pyvortiga")
    }
    assert {c.__module__ for c in defined} == {"pyvortiga.exceptions"}
    assert {c.__name__ for c in defined} == set(exceptions.__all__) <= set(pv.__all__)
    assert all(getattr(pv, c.__name__) is c for c in defined)
    from pyvortiga.gis import MissingExtraError

    assert MissingExtraError is pv.MissingExtraError


def test_exceptions_survive_pickling_with_their_attributes():
    cases = [
        pv.GridError(301, "not an NTv2 grid file", "g.gsb", "report"),
        pv.CxfError("record LINEA at line 10 cut short", "s.cxf", line=10, record="LINEA"),
        pv.PointFileError([(3, "'x' is not a number")]),
        pv.CommandError("out: the output folder does not exist"),
    ]
    for e in cases:
        again = pickle.loads(pickle.dumps(e))
        assert type(again) is type(e) and str(again) == str(e) and vars(again) == vars(e)
