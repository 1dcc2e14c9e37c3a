"""``python -m pyvortiga.cli``: the ``vortiga`` command."""

from . import run

run()
