"""Point operations of the compiled core over broadcast NumPy arrays."""

from __future__ import annotations

import operator
import os

import numpy as np

from . import _core
from ._core import (
    ANGLE_FIRST,
    ANGLES,
    CASSINI_TO_GAUSS_BOAGA,
    CASSINI_TO_ROMA40,
    CASSINI_TO_UTM,
    ETRF2000_TO_CASSINI,
    FORWARD,
    GAUSS_BOAGA,
    GAUSS_BOAGA_INVERSE,
    GAUSS_BOAGA_TO_CASSINI,
    INVERSE,
    MAX_THREADS,
    ROMA40_TO_CASSINI,
    ROMA40_TO_WGS84,
    UTM,
    UTM_IN_ZONE,
    UTM_TO_CASSINI,
    WGS84_TO_ROMA40,
)
from ._typing import ArrayLike, Flags, FloatArray, Values

__all__ = [
    "ANGLES",
    "ANGLE_FIRST",
    "CASSINI_TO_GAUSS_BOAGA",
    "CASSINI_TO_ROMA40",
    "CASSINI_TO_UTM",
    "ETRF2000_TO_CASSINI",
    "FORWARD",
    "GAUSS_BOAGA",
    "GAUSS_BOAGA_INVERSE",
    "GAUSS_BOAGA_TO_CASSINI",
    "INVERSE",
    "MAX_THREADS",
    "ROMA40_TO_CASSINI",
    "ROMA40_TO_WGS84",
    "UTM",
    "UTM_IN_ZONE",
    "UTM_TO_CASSINI",
    "WGS84_TO_ROMA40",
    "get_threads",
    "run",
    "set_threads",
    "transform",
]


def _all_cores() -> int:
    """The processors this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


_threads: int = _all_cores()


def set_threads(n: int | None = None) -> None:
    """Set how many threads the array operations may use.

    Parameters
    ----------
    n : int, optional
        Number of threads, a whole number from 1 to 1024; 0 or None (the default) uses every
        processor this process may run on. Arrays shorter than a few thousand points per thread
        always run on fewer threads.

    Raises
    ------
    ValueError
        When n is not None or a whole number from 0 to 1024 (a bool, a float or a text is
        refused too); the setting is then left as it was.
    """
    global _threads
    if n is None:
        _threads = _all_cores()
        return
    try:
        count = operator.index(n) if not isinstance(n, bool) else -1
    except TypeError:
        count = -1
    if not 0 <= count <= MAX_THREADS:
        raise ValueError(
            f"the number of threads must be a whole number from 1 to {MAX_THREADS}, "
            f"or 0 or None for every processor, not {n!r}"
        )
    _threads = count or _all_cores()


def get_threads() -> int:
    """Return how many threads the array operations may use."""
    return _threads


def _flat(inputs: list[ArrayLike]) -> tuple[tuple[int, ...], tuple[FloatArray, ...]]:
    """The inputs broadcast against each other: their shape and each as one C-contiguous row."""
    arrays = np.broadcast_arrays(*[np.asarray(x, dtype=np.float64) for x in inputs])
    return arrays[0].shape, tuple(np.ascontiguousarray(a).reshape(-1) for a in arrays)


def run(
    op: int, inputs: list[ArrayLike], n_out: int, handle: _core.Handle | None = None
) -> tuple[list[Values], bool]:
    """Apply a core operation to broadcast inputs.

    Returns the outputs, each of the broadcast shape (floats when every input was a scalar),
    and whether the inputs were all scalars.
    """
    shape, flat = _flat(inputs)
    n = flat[0].size
    outs = tuple(np.empty(n, dtype=np.float64) for _ in range(n_out))
    _core.apply(op, flat, outs, handle, _threads)
    if shape == ():
        return [float(o[0]) for o in outs], True
    return [o.reshape(shape) for o in outs], False


def transform(
    op: int, lon: ArrayLike, lat: ArrayLike, handle: _core.Handle
) -> tuple[Values, Values, Flags]:
    """Shift broadcast points through a grid (FORWARD or INVERSE).

    Each thread takes one slice of the points in a single native call. Returns the longitudes,
    the latitudes and whether the grid transformed each point, of the broadcast shape (a float,
    a float and a bool for scalars).
    """
    shape, flat = _flat([lon, lat])
    n = flat[0].size
    out_lon, out_lat = np.empty(n, dtype=np.float64), np.empty(n, dtype=np.float64)
    ok = np.empty(n, dtype=np.bool_)
    _core.apply(op, flat, (out_lon, out_lat, ok), handle, _threads)
    if shape == ():
        return float(out_lon[0]), float(out_lat[0]), bool(ok[0])
    return out_lon.reshape(shape), out_lat.reshape(shape), ok.reshape(shape)
