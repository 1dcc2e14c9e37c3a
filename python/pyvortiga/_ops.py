"""Point operations of the compiled core over broadcast NumPy arrays."""

from __future__ import annotations

import os
from typing import Union

import numpy as np

from . import _core
from ._typing import ArrayLike, FloatArray

# Operation codes of the core (python/core/ops.h).
FORWARD = 0
INVERSE = 1
CASSINI_TO_ROMA40 = 2
CASSINI_TO_GAUSS_BOAGA = 3
CASSINI_TO_UTM = 4
GAUSS_BOAGA = 5
UTM = 6
ROMA40_TO_WGS84 = 7
WGS84_TO_ROMA40 = 8
GAUSS_BOAGA_INVERSE = 9
ANGLE_FIRST = 10
UTM_IN_ZONE = 19
ROMA40_TO_CASSINI = 20
GAUSS_BOAGA_TO_CASSINI = 21
ETRF2000_TO_CASSINI = 22
UTM_TO_CASSINI = 23
ANGLES = ("dasag", "dagas", "dasar", "dagar", "daras", "darag", "dasdas", "dasasd", "adjang400")

_threads: int = os.cpu_count() or 1

# A result of one point (floats) or of arrays of the broadcast shape.
Values = Union[float, FloatArray]


def set_threads(n: int | None = None) -> None:
    """Set how many threads the array operations may use.

    Parameters
    ----------
    n : int, optional
        Number of threads, at least 1; None (the default) uses every core of the machine.
        Arrays shorter than a few thousand points per thread always run on one thread.
    """
    global _threads
    if n is not None and n < 1:
        raise ValueError(f"the number of threads must be at least 1, not {n}")
    _threads = n if n is not None else (os.cpu_count() or 1)


def get_threads() -> int:
    """Return how many threads the array operations may use."""
    return _threads


def run(
    op: int, inputs: list[ArrayLike], n_out: int, handle: _core.Handle | None = None
) -> tuple[list[Values], bool]:
    """Apply a core operation to broadcast inputs.

    Returns the outputs, each of the broadcast shape (floats when every input was a scalar),
    and whether the inputs were all scalars.
    """
    arrays = np.broadcast_arrays(*[np.asarray(x, dtype=np.float64) for x in inputs])
    shape = arrays[0].shape
    flat = tuple(np.ascontiguousarray(a).reshape(-1) for a in arrays)
    n = flat[0].size
    outs = tuple(np.empty(n, dtype=np.float64) for _ in range(n_out))
    _core.apply(op, flat, outs, handle, _threads)
    if shape == ():
        return [float(o[0]) for o in outs], True
    return [o.reshape(shape) for o in outs], False
