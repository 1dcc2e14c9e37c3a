"""Build the bundled demonstration grid: an APPROXIMATE Roma 40 -> WGS84 NTv2 file over Italy.

The shifts come from the three-parameter datum change used by the geodetic code: a point of
Roma 40 (Hayford ellipsoid, height 0) becomes geocentric Cartesian coordinates, the Cartesian
coordinates are translated by the position of the Hayford centre in the WGS84 frame, and the
result is turned back into latitude and longitude on WGS84.  The shifts of a regular lattice of
nodes are written as an NTv2 binary file (little-endian, padded, one sub-grid, seconds).

A three-parameter shift is good to a few metres at best across Italy: this grid only lets the
cadastral conversion be demonstrated and tested without official data.  It is NOT a replacement
for the official IGM/Agenzia grids, and results computed with it are not official coordinates.

Usage: python tools/make_demo_grid.py [output.gsb]     (default: data/grids/R40_F00_approx_demo.gsb)
The output is byte-for-byte reproducible.  Standard library only.
"""

import math
import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_OUTPUT = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"

# Hayford (International 1924) and WGS84: semi-major axis (m), first eccentricity squared,
# semi-minor axis (m) as published with them.
HAYFORD = (6378388.0, 0.006722670062316669, 6356911.946)
WGS84 = (6378137.0, 0.00669438002301188, 6356752.31414)
# Centre of the Hayford ellipsoid in the WGS84 Cartesian frame (m).
HAYFORD_CENTRE = (-220.525, -66.206, 12.934)

# Lattice over Italy, in seconds of arc: latitude 35d30'..47d30' N, longitude 6d..19d E,
# one node every 10'.  The shift field is so smooth that bilinear interpolation between nodes
# 10' apart reproduces the three-parameter shift to well below a millimetre.
SOUTH, NORTH = 35.5 * 3600, 47.5 * 3600
WEST, EAST = 6.0 * 3600, 19.0 * 3600
STEP = 600.0
# Nominal accuracy written with every node (seconds): about 3 m, the order of the error of a
# three-parameter datum change in Italy.
ACCURACY = 0.1

SUB_NAME = "APPROX"
STAMP = "3-PARAM"  # CREATED / UPDATED: how the values were made, not a date


def geodetic_to_cartesian(lat, lon, ell):
    """Geocentric X, Y, Z of a point at height 0; angles in radians."""
    a, e2, _ = ell
    n = a / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
    return (
        n * math.cos(lat) * math.cos(lon),
        n * math.cos(lat) * math.sin(lon),
        n * (1.0 - e2) * math.sin(lat),
    )


def cartesian_to_geodetic(x, y, z, ell):
    """Latitude and longitude (radians) of a geocentric point, by fixed-point iteration."""
    a, e2, _ = ell
    p = math.hypot(x, y)
    lat = math.atan2(z, p * (1.0 - e2))
    for _ in range(50):
        n = a / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        new = math.atan2(z, p * (1.0 - e2 * n / (n + h)))
        if new == lat:
            break
        lat = new
    return lat, math.atan2(y, x)


def roma40_to_wgs84(lat_deg, lon_deg):
    """WGS84 latitude and longitude (degrees) of a Roma 40 point, by the three-parameter shift."""
    x, y, z = geodetic_to_cartesian(math.radians(lat_deg), math.radians(lon_deg), HAYFORD)
    dx, dy, dz = HAYFORD_CENTRE
    lat, lon = cartesian_to_geodetic(x + dx, y + dy, z + dz, WGS84)
    return math.degrees(lat), math.degrees(lon)


def node_shifts():
    """Node records in NTv2 order: rows south to north, each row east to west.

    Each record holds the latitude shift and the west-positive longitude shift in seconds."""
    rows = int(round((NORTH - SOUTH) / STEP)) + 1
    cols = int(round((EAST - WEST) / STEP)) + 1
    nodes = []
    for r in range(rows):
        lat = (SOUTH + r * STEP) / 3600.0
        for c in range(cols):
            lon = (EAST - c * STEP) / 3600.0
            lat84, lon84 = roma40_to_wgs84(lat, lon)
            nodes.append(((lat84 - lat) * 3600.0, -(lon84 - lon) * 3600.0))
    return nodes


def _text(keyword, value):
    return struct.pack("<8s8s", keyword.ljust(8).encode(), value.ljust(8).encode())


def _int(keyword, value):
    return struct.pack("<8sii", keyword.ljust(8).encode(), value, 0)


def _real(keyword, value):
    return struct.pack("<8sd", keyword.ljust(8).encode(), value)


def build():
    """The whole file as bytes."""
    nodes = node_shifts()
    overview = b"".join(
        [
            _int("NUM_OREC", 11),
            _int("NUM_SREC", 11),
            _int("NUM_FILE", 1),
            _text("GS_TYPE", "SECONDS"),
            _text("VERSION", "NTv2.0"),
            _text("SYSTEM_F", "ROMA40"),
            _text("SYSTEM_T", "WGS84"),
            _real("MAJOR_F", HAYFORD[0]),
            _real("MINOR_F", HAYFORD[2]),
            _real("MAJOR_T", WGS84[0]),
            _real("MINOR_T", WGS84[2]),
        ]
    )
    # NTv2 longitudes are positive west.
    subfile = b"".join(
        [
            _text("SUB_NAME", SUB_NAME),
            _text("PARENT", "NONE"),
            _text("CREATED", STAMP),
            _text("UPDATED", STAMP),
            _real("S_LAT", SOUTH),
            _real("N_LAT", NORTH),
            _real("E_LONG", -EAST),
            _real("W_LONG", -WEST),
            _real("LAT_INC", STEP),
            _real("LONG_INC", STEP),
            _int("GS_COUNT", len(nodes)),
        ]
    )
    data = b"".join(struct.pack("<4f", dlat, dlon, ACCURACY, ACCURACY) for dlat, dlon in nodes)
    end = struct.pack("<8s8s", b"END     ", bytes(8))
    return overview + subfile + data + end


def main(argv):
    out = pathlib.Path(argv[1]) if len(argv) > 1 else DEFAULT_OUTPUT
    out.parent.mkdir(parents=True, exist_ok=True)
    blob = build()
    out.write_bytes(blob)
    print(
        f"wrote {out} ({len(blob)} bytes): APPROXIMATE Roma 40 -> WGS84 demonstration grid, "
        "not for official use"
    )


if __name__ == "__main__":
    main(sys.argv)
