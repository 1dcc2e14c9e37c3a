"""Type aliases shared by the modules of the package, and the check of the one with a value set."""

from __future__ import annotations

import os
from typing import Literal, Union

import numpy as np
import numpy.typing as npt

# A file name as the operating system gives it: text, or bytes (not UTF-8 included).
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
ArrayLike = npt.ArrayLike
FloatArray = npt.NDArray[np.float64]
BoolArray = npt.NDArray[np.bool_]
IntArray = npt.NDArray[np.int32]
LineArray = npt.NDArray[np.int64]
Buffer = FloatArray
# A result of one point (a float, a bool) or of arrays of the inputs' broadcast shape.
Values = Union[float, FloatArray]
Flags = Union[bool, BoolArray]
# How a sheet's pairs are read: "en" first value east (the exchange format's order), "ne" first
# value north (the flat batch's).
AxisOrder = Literal["en", "ne"]
AXIS_ORDERS = ("en", "ne")


def check_axis_order(axis_order: str) -> None:
    """ValueError unless the axis order is one of AXIS_ORDERS."""
    if axis_order not in AXIS_ORDERS:
        raise ValueError(f"axis_order must be 'en' or 'ne', not {axis_order!r}")
