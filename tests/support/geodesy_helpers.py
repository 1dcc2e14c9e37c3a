"""Ellipsoids, field names and small accessors shared by the tests of Geodesia.

The `g` fixture (a new Geodesia, deleted after the test) is in tests/conftest.py.

    from support.geodesy_helpers import HAYFORD, get, use
"""

import _vortiga as v

# (semi-major axis in metres, squared first eccentricity)
HAYFORD = (6378388.0, 0.006722670062316669)
WGS84 = (6378137.0, 0.00669438002301188)
BESSEL = (6377397.155, 0.00667437223)

# The data members of Geodesia in declaration order.
FIELDS = [
    "quota",
    "ecc",
    "semiasse",
    "fi",
    "_lambda",
    "W",
    "RG",
    "GN",
    "ro",
    "r",
    "x",
    "y",
    "z",
    "xq",
    "yq",
    "zq",
    "NordFE",
    "EstFE",
    "NordFO",
    "EstFO",
    "NordUTM",
    "EstUTM",
    "crid",
    "xcentrohay",
    "ycentrohay",
    "zcentrohay",
]


def get(obj, name):
    return getattr(v, f"Geodesia_{name}_get")(obj)


def use(obj, ellipsoid, lat=None, lon=None):
    """Sets the ellipsoid and, given lat and lon in decimal degrees, the current point."""
    v.Geodesia_SetAsse(obj, ellipsoid[0])
    v.Geodesia_SetEcc(obj, ellipsoid[1])
    if lat is not None:
        v.Geodesia_calcola(obj, 3, lat, lon, 0)
