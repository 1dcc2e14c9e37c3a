"""Type aliases shared by the modules of the package."""

from __future__ import annotations

import os
from typing import Union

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
