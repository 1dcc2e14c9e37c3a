"""``python -m pyvortiga.cli``: the ``vortiga`` command."""

import sys

from . import main

sys.exit(main())
