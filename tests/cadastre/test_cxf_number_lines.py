"""The batch's output line of a value: fixed notation with three decimals, correctly rounded
(ties to even), right-aligned in twelve characters, as Python's format writes it."""

import math
import struct

from support.floats import near


def dbl(x):
    return struct.pack("=d", x)


# Halfway cases of the third decimal, the widths around twelve characters, the
# whole parts around 2^32 and 2^53 (where the writer changes its arithmetic),
# subnormals, and values too long for a pair's line.
VALUES = sorted(
    {
        y
        for x in [(k + 0.5) / 1000 for k in (0, 1, 2, 123, 999, 4294967295999, 4294967296000)]
        + [0.0, 5e-324, 1e-300, 0.0005, 0.9995, 1.0, 123.4565, 4563218.123, 500000.0]
        + [9999999.9995, 99999999.9995, 999999999.9995, 1e11, 4294967295.9995, 4294967296.0]
        + [2.0**32, 2.0**52, 2.0**53 - 1, 2.0**53, 2.0**60, 1e22, 1e300, math.inf]
        for y in near(x)
        if not math.isnan(y)
    }
)


def test_number_lines_equal_python_fixed_notation(probe):
    for x in VALUES:
        for v in (x, -x):
            pair, line = probe("pair_line", dbl(v))
            want = f"{v:12.3f}\r\n".encode()
            assert line == want, v
            assert pair == (want if len(want) <= 30 else b""), v
