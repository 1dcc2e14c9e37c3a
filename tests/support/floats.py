"""Floating-point neighbours for edge-value tables.

from support.floats import near
"""

import math


def near(x, ulps=2):
    """x and the ulps nearest doubles on either side of it."""
    out = [x]
    up = down = x
    for _ in range(ulps):
        up, down = math.nextafter(up, math.inf), math.nextafter(down, -math.inf)
        out += [up, down]
    return out
