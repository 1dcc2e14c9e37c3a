"""GIS export read back through GDAL (pyogrio): layers, CRS, attributes, geometry, coordinates."""

import json
import subprocess
import sys

import numpy as np
import pytest

import pyvortiga as pv
from support.package import DEMO_GRID, DEMO_GRIDS, SHEET

pyogrio = pytest.importorskip("pyogrio")
shapely = pytest.importorskip("shapely")
from pyvortiga.gis import export_sheet  # noqa: E402
from pyvortiga.sheet import Parcel, read_sheet  # noqa: E402

KIND_LAYERS = {
    "BORDO": "parcels",
    "LINEA": "lines",
    "TESTO": "texts",
    "SIMBOLO": "symbols",
    "FIDUCIALE": "fiducials",
    "RIFERIMENTO_RASTER": "raster_refs",
    "LIBRETTO": "surveys",
}


def cxf(*records):
    return ("\r\n".join(x for r in records for x in r) + "\r\nEOF\r\n").encode()


def pairs(*points):
    """Pair lines, north then east, of (east, north) points."""
    return [f"{v:.3f}" for e, n in points for v in (n, e)]


def bordo(code, label, outer, *islands):
    verts = list(outer) + [p for isl in islands for p in isl]
    return (
        ["BORDO", code, "60", "0"]
        + pairs(label, label)
        + [str(len(islands)), str(len(verts))]
        + [str(len(i)) for i in islands]
        + pairs(*verts)
    )


def square(e, n, size):
    return [(e, n), (e + size, n), (e + size, n + size), (e, n + size), (e, n)]


def read(path, layer):
    meta, _, geometry, fields = pyogrio.raw.read(path, layer=layer)
    attrs = {name: list(col) for name, col in zip(meta["fields"], fields)}
    return meta, shapely.from_wkb(geometry), attrs


def shoelace(ring, origin):
    """Area of a closed ring, from an origin near it (UTM numbers are large)."""
    x, y = (np.asarray(ring) - origin).T
    return 0.5 * abs(np.dot(x[:-1], y[1:]) - np.dot(x[1:], y[:-1]))


@pytest.fixture
def every_kind(tmp_path):
    """A generated sheet holding every record kind, a parcel with two islands among them."""
    sheet = tmp_path / "every.cxf"
    sheet.write_bytes(
        cxf(
            ["MAPPA", "G000_0001A0", "2000"],
            bordo(
                "G000_0001A0.1",
                (1010, -2010),
                square(1000, -2100, 200),
                square(1020, -2080, 20)[::-1],
                square(1100, -2000, 30)[::-1],
            ),
            bordo("G000_0001A0.2", (1310, -2010), square(1300, -2100, 100)),
            ["TESTO", "Via Nuova", "3", "100"] + pairs((1250, -1950)),
            ["TESTO", "2", "1.8", "0"] + pairs((1310, -2010)),
            ["SIMBOLO", "7", "50"] + pairs((1150, -1900)),
            ["FIDUCIALE", "PF01", "15"] + pairs((1400, -1800), (1405, -1795)),
            ["FIDUCIALE", "PF02", "15"] + pairs((900, -2200), (905, -2195)),
            ["LINEA", "5", "3"] + pairs((1000, -1900), (1200, -1880), (1400, -1900)),
            ["RIFERIMENTO_RASTER", "G.tif"]
            + pairs((800, -2300), (800, -1700), (1500, -1700), (1500, -2300)),
            ["LIBRETTO", "PF01", "x", "2"] + pairs((1400, -1800), (1300, -2000)),
        )
    )
    return sheet


@pytest.mark.parametrize("which", ["bundled", "generated"])
def test_geopackage_layers_crs_attributes_and_areas(tmp_path, every_kind, which):
    src = SHEET if which == "bundled" else every_kind
    dst = tmp_path / "sheet.gpkg"
    result = export_sheet(src, dst, DEMO_GRIDS)
    sheet = read_sheet(src)
    kinds = [r.kind for r in sheet.records]
    expected = {KIND_LAYERS[k]: kinds.count(k) for k in KIND_LAYERS if k in kinds}
    assert dict(pyogrio.list_layers(dst).tolist()) == {
        "parcels": "Polygon",
        "lines": "LineString",
        "texts": "Point",
        "symbols": "Point",
        "fiducials": "Point",
        "raster_refs": "Polygon",
        "surveys": "MultiPoint",
    }
    assert result.layers == expected and result.crs == "EPSG:6708" and result.zone == 33
    with pv.Grid.open(DEMO_GRID) as g:
        for layer, count in expected.items():
            meta, geoms, attrs = read(dst, layer)
            assert meta["crs"] == "EPSG:6708" and len(geoms) == count
            records = [r for r in sheet.records if KIND_LAYERS.get(r.kind) == layer]
            assert attrs["line"] == [r.line for r in records]
            assert set(attrs["sheet"]) == {sheet.name}
        _, polys, attrs = read(dst, "parcels")
        parcels = sheet.of(Parcel)
        assert attrs["code"] == [p.code for p in parcels]
        for poly, parcel in zip(polys, parcels):
            assert len(poly.interiors) == len(parcel.islands)
            rings = [parcel.outer, *parcel.islands]
            utm_rings = [np.column_stack(pv.cassini_to_utm(r[:, 0], r[:, 1], g)[:2]) for r in rings]
            o = utm_rings[0][0]
            area = shoelace(utm_rings[0], o) - sum(shoelace(r, o) for r in utm_rings[1:])
            assert poly.area == pytest.approx(area, rel=1e-9)
            assert np.array_equal(np.asarray(poly.exterior.coords), utm_rings[0])
        _, texts, attrs = read(dst, "texts")
        assert attrs["text"][0] in ("Via della Camilluccia", "Via Nuova")
        assert attrs["height"][0] in (2.5, 3.0) and attrs["angle"][0] in (87.4, 100.0)


def test_coordinates_equal_the_batch_output_to_the_millimetre(tmp_path):
    converted = pv.convert_cxf(SHEET, tmp_path / "c.ctf", DEMO_GRIDS, axis_order="ne")
    batch = read_sheet(converted.output, converted=True)
    export_sheet(SHEET, tmp_path / "s.gpkg", DEMO_GRIDS)
    _, polys, _ = read(tmp_path / "s.gpkg", "parcels")
    for poly, parcel in zip(polys, batch.of(Parcel)):
        got = np.asarray(poly.exterior.coords)
        assert np.abs(got - parcel.outer).max() <= 0.0005 + 1e-9
        assert np.array_equal(np.round(got, 3), parcel.outer)


def test_geojson_holds_the_chain_s_longitude_and_latitude(tmp_path, every_kind):
    result = export_sheet(every_kind, tmp_path / "s.geojson", DEMO_GRIDS)
    assert result.crs == "EPSG:4326"
    data = json.loads((tmp_path / "s.geojson").read_text())
    meta = pyogrio.read_info(tmp_path / "s.geojson")
    assert meta["crs"] == "EPSG:4326" and meta["features"] == sum(result.layers.values())
    parcel = next(f for f in data["features"] if f["properties"]["layer"] == "parcels")
    ring = np.array(parcel["geometry"]["coordinates"][0])
    outer = read_sheet(every_kind).of(Parcel)[0].outer
    lon40, lat40 = pv.cassini_to_roma40(outer[:, 0], outer[:, 1])
    with pv.Grid.open(DEMO_GRID) as g:
        lon, lat, ok = g.forward(lon40, lat40)
    assert ok.all() and np.array_equal(ring, np.column_stack([lon, lat]))
    assert len(parcel["geometry"]["coordinates"]) == 3  # two islands


def test_sheet_crossing_12_east_stays_in_one_zone(tmp_path):
    # 12 degrees east lies about 37.4 km west of the cadastral origin's meridian.
    sheet = tmp_path / "cross.cxf"
    sheet.write_bytes(
        cxf(
            ["MAPPA", "X", "1000"],
            bordo("X.1", (-37000, 0), square(-37300, -100, 200)),
            ["LINEA", "1", "2"] + pairs((-37600, 0), (-37300, 0)),
        )
    )
    result = export_sheet(sheet, tmp_path / "x.gpkg", DEMO_GRIDS)
    assert result.crosses_zones and result.zones_met == (32, 33) and result.zone == 33
    assert pyogrio.read_info(tmp_path / "x.gpkg", layer="lines")["crs"] == "EPSG:6708"
    _, lines, _ = read(tmp_path / "x.gpkg", "lines")
    with pv.Grid.open(DEMO_GRID) as g:
        east, north, zone = pv.cassini_to_utm(np.array([-37600, -37300.0]), np.array([0.0, 0.0]), g)
    assert list(zone) == [32, 33]
    coords = np.asarray(lines[0].coords)
    assert coords[1].tolist() == [east[1], north[1]]  # its own zone: the batch's numbers
    assert coords[0][0] < coords[1][0] and abs(coords[0][1] - north[0]) > 1  # zone 33 numbers
    forced = export_sheet(sheet, tmp_path / "y.gpkg", DEMO_GRIDS, zone=32)
    assert forced.crs == "EPSG:6707"
    r = subprocess.run(
        [
            sys.executable,
            "-m",
            "pyvortiga.cli",
            "cxf",
            "export",
            str(sheet),
            "--grid",
            str(DEMO_GRIDS),
            "-o",
            str(tmp_path / "z.gpkg"),
        ],
        capture_output=True,
        text=True,
    )
    assert r.returncode == 0 and "crosses a UTM zone boundary (zones 32, 33)" in r.stderr


def test_forced_zone_uses_the_same_projection():
    pyproj = pytest.importorskip("pyproj")
    lat, lon = np.array([41.9, 43.2]), np.array([12.2, 11.7])
    e, n, z = pv.utm(lon, lat, 32)
    ref_e, ref_n = pyproj.Transformer.from_crs(4326, 32632, always_xy=True).transform(lon, lat)
    assert list(z) == [32, 32] and np.abs(e - ref_e).max() < 1e-3 and np.abs(n - ref_n).max() < 1e-3
    own = pv.utm(lon[1], lat[1])
    assert (e[1], n[1]) == own[:2]  # its own zone: NEutm's numbers
    west = pv.utm(14.2, 41.9, 33)
    ref = pyproj.Transformer.from_crs(4326, 32633, always_xy=True).transform(14.2, 41.9)
    assert abs(west[0] - ref[0]) < 1e-3 and abs(west[1] - ref[1]) < 1e-3


def test_invalid_parcel_is_written_and_listed(tmp_path):
    sheet = tmp_path / "bow.cxf"
    bow = [(0, 0), (100, 100), (100, 0), (0, 100), (0, 0)]
    sheet.write_bytes(cxf(["MAPPA", "B", "1000"], bordo("B.1", (50, 20), bow)))
    result = export_sheet(sheet, tmp_path / "b.gpkg", DEMO_GRIDS)
    assert result.layers == {"parcels": 1}
    assert [(c, line) for c, line, _ in result.invalid] == [("B.1", 4)]
    assert "Self-intersection" in result.invalid[0][2]


def test_pair_that_is_not_a_number_takes_no_part_in_the_zone(tmp_path):
    sheet = tmp_path / "nan.cxf"
    sheet.write_bytes(
        cxf(
            ["MAPPA", "N", "1000"],
            bordo("N.1", (50, 20), square(0, 0, 100)),
            ["LINEA", "1", "2", "nan", "nan"] + pairs((10, 10)),
        )
    )
    result = export_sheet(sheet, tmp_path / "n.gpkg", DEMO_GRIDS)
    assert result.zone == 33 and result.zones_met == (33,) and not result.crosses_zones
    _, lines, _ = read(tmp_path / "n.gpkg", "lines")
    assert np.isnan(np.asarray(lines[0].coords)[0]).all()


def test_missing_extra_is_named(tmp_path):
    code = (
        "import sys; sys.modules['pyogrio'] = None; from pyvortiga.cli import main; "
        f"sys.exit(main(['cxf', 'export', r'{SHEET}', '--grid', r'{DEMO_GRIDS}', "
        f"'-o', r'{tmp_path / 'x.gpkg'}']))"
    )
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 1 and 'pip install "vortiga[gis]"' in r.stderr
