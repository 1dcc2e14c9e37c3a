"""The bundled demonstration grid and sheet."""

import math
import struct

import pytest

import _vortiga as v
import vortiga_ptr as p
from support import ROOT, load_tool

GRID = ROOT / "data" / "grids" / "R40_F00_approx_demo.gsb"
SHEET = ROOT / "data" / "sheets" / "H501_0385A0.cxf"


def test_grid_is_what_the_generator_makes():
    assert GRID.read_bytes() == load_tool("make_demo_grid").build()


def test_grid_header():
    blob = GRID.read_bytes()
    assert struct.unpack_from("<8si", blob, 0) == (b"NUM_OREC", 11)
    assert (
        blob[56:64] == b"SECONDS " and blob[88:96] == b"ROMA40  " and blob[104:112] == b"WGS84   "
    )
    assert blob[176 + 8 : 176 + 16] == b"APPROX  "
    s_lat, n_lat, e_lon, w_lon, dlat, dlon = (
        struct.unpack_from("<d", blob, 176 + 72 + 16 * k)[0] for k in range(6)
    )
    assert (s_lat, n_lat, e_lon, w_lon, dlat, dlon) == (127800, 171000, -68400, -21600, 600, 600)
    count = struct.unpack_from("<i", blob, 176 + 168)[0]
    assert count == 73 * 79 and len(blob) == 176 * 2 + 16 * count + 16
    assert blob[-16:] == b"END     " + bytes(8)


@pytest.mark.parametrize("lat,lon", [(35.5, 19.0), (41.9, 12.5), (45.4666, 9.1833), (47.5, 6.0)])
def test_grid_shift_is_the_datum_change_of_the_geodetic_code(lat, lon):
    gen = load_tool("make_demo_grid")
    g = v.new_Geodesia()
    v.Geodesia_convFiLa_da_h_a_wgs84(g, v.dasdas(lat), v.dasdas(lon))
    lat84 = math.degrees(v.Geodesia_fi_get(g))
    lon84 = math.degrees(v.Geodesia__lambda_get(g))
    v.delete_Geodesia(g)
    assert gen.roma40_to_wgs84(lat, lon) == pytest.approx((lat84, lon84), abs=1e-9)


def test_grid_interpolates_the_datum_change_to_a_millimetre():
    pyproj = pytest.importorskip("pyproj")
    gen = load_tool("make_demo_grid")
    shift = pyproj.Transformer.from_pipeline(f"+proj=hgridshift +grids={GRID}")
    for lat, lon in [(36.71, 15.03), (41.9234, 12.4523), (44.05, 7.77), (46.93, 11.11)]:
        lon84, lat84 = shift.transform(lon, lat)
        ref_lat, ref_lon = gen.roma40_to_wgs84(lat, lon)
        assert abs(lat84 - ref_lat) * 111e3 < 1e-3
        assert abs(lon84 - ref_lon) * 111e3 * math.cos(math.radians(lat)) < 1e-3


def sheet_lines():
    raw = SHEET.read_bytes()
    assert raw.endswith(b"EOF\r\n") and b"\n" not in raw.replace(b"\r\n", b"")
    return raw.decode("ascii").split("\r\n")[:-1]


def test_sample_sheet_uses_every_record_type():
    lines = sheet_lines()
    keywords = [kw for kw, _ in p.cxf_record_layout()] + [
        other for other, _ in p.cxf_keyword_aliases()
    ]
    for keyword in keywords:
        assert keyword in lines


def test_sample_sheet_lies_within_30_km_of_the_origin():
    numbers = []
    for line in sheet_lines():
        try:
            numbers.append(float(line))
        except ValueError:
            pass
    coords = [x for x in numbers if abs(x) > 1000]
    assert len(coords) > 60 and max(abs(x) for x in coords) < 30000
