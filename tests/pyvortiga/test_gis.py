"""GIS export read back through GDAL (pyogrio): layers, CRS, attributes, geometry, coordinates."""

import contextlib
import json
import sqlite3
import subprocess
import sys

import numpy as np
import pytest

import pyvortiga as pv
from support.package import DEMO_GRID, DEMO_GRIDS, SHEET, flat_order_sheet

pyogrio = pytest.importorskip("pyogrio")
shapely = pytest.importorskip("shapely")
from pyvortiga.gis import (  # noqa: E402
    export_sheet,
    export_sheets,
    fiducial_table,
    write_fiducials_csv,
)
from pyvortiga.sheet import Parcel, read_sheet  # noqa: E402

KIND_LAYERS = {
    "MAPPA": "sheets",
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
    """Pair lines of (east, north) points, east first as the format writes them."""
    return [f"{v:.3f}" for e, n in points for v in (e, n)]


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
    kinds = [r.kind.replace("QUADRO", "MAPPA") for r in sheet.records]
    expected = {KIND_LAYERS[k]: kinds.count(k) for k in KIND_LAYERS if k in kinds}
    assert dict(pyogrio.list_layers(dst).tolist()) == {
        "sheets": None,
        "parcels": "Polygon",
        "lines": "LineString",
        "texts": "Point",
        "symbols": "Point",
        "fiducials": "Point",
        "raster_refs": "Polygon",
        "surveys": "MultiPoint",
    }
    assert result.layers == expected and result.crs == "EPSG:7792" and result.zone == 33
    with pv.Grid.open(DEMO_GRID) as g:
        for layer, count in expected.items():
            meta, geoms, attrs = read(dst, layer)
            assert len(attrs["line"]) == count
            assert meta["crs"] == (None if layer == "sheets" else "EPSG:7792")
            records = [r for r, k in zip(sheet.records, kinds) if KIND_LAYERS[k] == layer]
            assert attrs["line"] == [r.line for r in records]
            assert set(attrs["sheet"]) == {sheet.name}
        _, polys, attrs = read(dst, "parcels")
        parcels = sheet.of(Parcel)
        assert attrs["code"] == [p.code for p in parcels]
        assert attrs["islands"] == [len(p.islands) for p in parcels]
        for poly, parcel in zip(polys, parcels):
            assert len(poly.interiors) == len(parcel.islands)
            assert poly.exterior.is_ccw and not any(r.is_ccw for r in poly.interiors)
            rings = [parcel.outer, *parcel.islands]
            utm_rings = [np.column_stack(pv.cassini_to_utm(r[:, 0], r[:, 1], g)[:2]) for r in rings]
            o = utm_rings[0][0]
            area = shoelace(utm_rings[0], o) - sum(shoelace(r, o) for r in utm_rings[1:])
            assert poly.area == pytest.approx(area, rel=1e-9)
            got = np.asarray(poly.exterior.coords)
            assert np.array_equal(got, utm_rings[0]) or np.array_equal(got, utm_rings[0][::-1])
        _, texts, attrs = read(dst, "texts")
        assert attrs["text"][0] in ("Via della Camilluccia", "Via Nuova")
        assert attrs["height"][0] in (2.5, 3.0) and attrs["angle"][0] in (87.4, 100.0)
        assert attrs["rotation"][0] == pytest.approx(np.mod(-np.degrees(attrs["angle"][0]), 360))


def test_coordinates_equal_the_batch_output_to_the_millimetre(tmp_path):
    """The flat batch reads pairs north first: given the sheet so, it writes what the export of
    the east-first sheet holds, and the export of the north-first sheet read as "ne" too."""
    flat = flat_order_sheet(tmp_path / "flat")
    converted = pv.convert_cxf(flat, tmp_path / "c.ctf", DEMO_GRIDS, axis_order="ne")
    batch = read_sheet(converted.output)  # the batch writes UTM east first
    export_sheet(SHEET, tmp_path / "s.gpkg", DEMO_GRIDS)
    export_sheet(flat, tmp_path / "ne.gpkg", DEMO_GRIDS, axis_order="ne")
    _, polys, _ = read(tmp_path / "s.gpkg", "parcels")
    _, same, _ = read(tmp_path / "ne.gpkg", "parcels")
    assert list(shapely.equals_exact(polys, same, tolerance=0))
    for poly, parcel in zip(polys, batch.of(Parcel)):
        got = np.asarray(poly.exterior.coords)
        if not poly.exterior.is_ccw == shapely.LinearRing(parcel.outer).is_ccw:
            got = got[::-1]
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
    assert pyogrio.read_info(tmp_path / "x.gpkg", layer="lines")["crs"] == "EPSG:7792"
    _, lines, _ = read(tmp_path / "x.gpkg", "lines")
    with pv.Grid.open(DEMO_GRID) as g:
        east, north, zone = pv.cassini_to_utm(np.array([-37600, -37300.0]), np.array([0.0, 0.0]), g)
    assert list(zone) == [32, 33]
    coords = np.asarray(lines[0].coords)
    assert coords[1].tolist() == [east[1], north[1]]  # its own zone: the batch's numbers
    assert coords[0][0] < coords[1][0] and abs(coords[0][1] - north[0]) > 1  # zone 33 numbers
    forced = export_sheet(sheet, tmp_path / "y.gpkg", DEMO_GRIDS, zone=32)
    assert forced.crs == "EPSG:7791"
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
    assert r.returncode == 0 and "cross a UTM zone boundary (zones 32, 33)" in r.stderr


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
    assert result.layers == {"sheets": 1, "parcels": 1}
    assert [(x.sheet, x.layer, x.line) for x in result.invalid] == [("B", "parcels", 4)]
    assert "Self-intersection" in result.invalid[0].reason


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
    _, lines, attrs = read(tmp_path / "n.gpkg", "lines")
    assert lines[0].is_empty and attrs["line"] == [24]
    assert [(x.layer, x.line, x.reason) for x in result.invalid] == [
        ("lines", 24, "a coordinate is not a number")
    ]


def test_missing_extra_is_named(tmp_path):
    code = (
        "import sys; sys.modules['pyogrio'] = None; from pyvortiga.cli import main; "
        f"sys.exit(main(['cxf', 'export', r'{SHEET}', '--grid', r'{DEMO_GRIDS}', "
        f"'-o', r'{tmp_path / 'x.gpkg'}']))"
    )
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 1 and 'pip install "vortiga[gis]"' in r.stderr


@pytest.mark.parametrize(
    "outer,islands,holes,reason",
    [
        ([(0, 0), (100, 0), (100, 100)], [], 0, None),  # open triangle: closed
        ([(0, 0), (100, 0), (0, 0)], [], None, "the outer ring has fewer than three distinct"),
        (square(0, 0, 100), [[(10, 10), (10, 20), (20, 20)]], 1, None),  # open 3-vertex island
        (
            square(0, 0, 100),
            [[(10, 10), (20, 20), (10, 10)]],
            0,
            "island 1 has fewer than three distinct",
        ),
        (square(0, 0, 100)[::-1], [square(10, 10, 10)], 1, None),  # clockwise outer, ccw hole
    ],
)
def test_rings_closed_oriented_and_never_dropped(tmp_path, outer, islands, holes, reason):
    sheet = tmp_path / "r.cxf"
    sheet.write_bytes(cxf(["MAPPA", "R", "1000"], bordo("R.1", (50, 20), outer, *islands)))
    for dst in (tmp_path / "r.gpkg", tmp_path / "r.geojson"):
        result = export_sheet(sheet, dst, DEMO_GRIDS)
        if dst.suffix == ".geojson":
            (poly,) = shapely.from_wkb(pyogrio.raw.read(dst, where="layer = 'parcels'")[2])
        else:
            _, (poly,), attrs = read(dst, "parcels")
        assert result.layers["parcels"] == 1
        if holes is None:
            assert poly.is_empty
        else:
            assert poly.exterior.is_ccw and len(poly.interiors) == holes
            assert not any(r.is_ccw for r in poly.interiors)
            assert poly.exterior.coords[0] == poly.exterior.coords[-1]
        if dst.suffix == ".gpkg":
            assert attrs["islands"] == [holes or 0]
        assert [x.reason.startswith(reason) for x in result.invalid] == ([True] if reason else [])


def test_every_record_is_a_feature_with_typed_attributes(tmp_path):
    sheet = tmp_path / "A001B0012C1.cxf"
    sheet.write_bytes(
        cxf(
            ["MAPPA", "  A001B0012C1  ", "SCALA 1:2000"],
            ["LINEA\\", "  14", "0"],
            ["LINEA", "x", "1"] + pairs((5, 5)),
            ["SIMBOLO", "  7 ", "1.5707963"] + pairs((1, 1)),
            ["TESTO", " Via  ", "nan", "?"] + pairs((2, 2)),
        )
        + b"LINEA\r\n1\r\n2\r\n0\r\n0\r\n1\r\n1\r\n"
    )
    result = export_sheet(sheet, tmp_path / "t.gpkg", DEMO_GRIDS)
    assert result.layers == {"sheets": 1, "lines": 2, "texts": 1, "symbols": 1}
    assert result.ignored_lines == 7  # the line after EOF
    meta, lines, attrs = read(tmp_path / "t.gpkg", "lines")
    assert all(g.is_empty for g in lines) and attrs["outside"] == [True, False]
    assert attrs["type_code"][0] == 14 and np.isnan(attrs["type_code"][1])  # null
    info = pyogrio.read_info(tmp_path / "t.gpkg", layer="lines")
    types = dict(zip(info["fields"], info["dtypes"]))
    assert types["type_code"] == types["foglio"] == types["line"] == "int64"
    assert types["outside"] == "bool" and types["sheet"] == "object"
    assert [x.reason for x in result.invalid] == [
        "a line of 0 point(s) (two are needed)",
        "a line of 1 point(s) (two are needed)",
    ]
    for name, value in (
        ("sheet", "A001B0012C1"),
        ("comune", "A001"),
        ("sezione", "B"),
        ("foglio", 12),
        ("allegato", "C"),
        ("sviluppo", "1"),
        ("union_frame", False),
    ):
        assert attrs[name] == [value, value]
    _, _, attrs = read(tmp_path / "t.gpkg", "symbols")
    assert attrs["code"] == [7] and attrs["rotation"] == [pytest.approx(270)]
    _, _, attrs = read(tmp_path / "t.gpkg", "texts")
    assert attrs["text"] == ["Via"] and np.isnan(attrs["height"][0] + attrs["angle"][0])


def test_existing_geopackage_keeps_foreign_layers_and_appends(tmp_path):
    dst = tmp_path / "project.gpkg"
    pyogrio.raw.write(
        dst, None, [np.array(["keep me"], dtype=object)], ["note"], layer="mine", driver="GPKG"
    )
    before = dst.read_bytes()
    with pytest.raises(pv.OutputError, match="a GeoPackage is already there"):
        export_sheet(SHEET, dst, DEMO_GRIDS)
    assert dst.read_bytes() == before
    export_sheet(SHEET, dst, DEMO_GRIDS, overwrite=True)
    export_sheet(SHEET, dst, DEMO_GRIDS, overwrite=True)  # replaces the layers it writes
    assert read(dst, "mine")[2]["note"] == ["keep me"]
    assert pyogrio.read_info(dst, layer="parcels")["features"] == 3
    export_sheet(SHEET, dst, DEMO_GRIDS, append=True)
    assert pyogrio.read_info(dst, layer="parcels")["features"] == 6
    assert [p.name for p in tmp_path.iterdir()] == ["project.gpkg"]  # no temporary left


def geopackage_version(path):
    """The GeoPackage version a file declares, as its SQLite user_version (10200 for 1.2)."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        return db.execute("PRAGMA user_version").fetchone()[0]


def test_geopackages_are_version_1_2_which_older_gdal_reads_without_a_warning(tmp_path, vortiga):
    """GDAL before 3.7 (QGIS 3.22's) warns that a 1.4 file "may only be partially supported"."""
    dst = tmp_path / "s.gpkg"
    export_sheet(SHEET, dst, DEMO_GRIDS)
    export_sheet(SHEET, dst, DEMO_GRIDS, append=True)
    assert geopackage_version(dst) == 10200
    assert pyogrio.read_info(dst, layer="parcels")["features"] == 6
    points = tmp_path / "p.csv"
    points.write_text("id,lon,lat\nP1,12.45,41.92\n")
    r = vortiga("cxf", "survey", points, "--from", "roma40", "-o", tmp_path / "p.gpkg")
    assert r.status == 0, r.err
    assert geopackage_version(tmp_path / "p.gpkg") == 10200


def test_several_sheets_in_one_file_and_a_failing_one(tmp_path, every_kind):
    bad = tmp_path / "bad.cxf"
    bad.write_bytes(
        cxf(
            ["MAPPA", "BAD", "1000"],
            ["LINEA", "1", "2"] + pairs((10, 10)) + ["nan", "0"],
            ["LINEA", "1", "2"] + pairs((10, 10), (900_000, 10)),  # a typo 900 km away
            bordo("BAD.1", (50, 20), square(0, 0, 100)),
        )
    )
    sources = [SHEET, every_kind, bad, tmp_path / "missing.cxf"]
    result = export_sheets(sources, tmp_path / "all.gpkg", DEMO_GRIDS, jobs=2)
    assert result.sheets == ("H501_0385A0", "G000_0001A0", "BAD")
    assert [s for s, _ in result.failed] == [str(tmp_path / "missing.cxf")]
    _, polys, attrs = read(tmp_path / "all.gpkg", "parcels")
    assert attrs["sheet"] == ["H501_0385A0"] * 3 + ["G000_0001A0"] * 2 + ["BAD"]
    assert not polys[-1].is_empty and result.zone == 33
    assert [(x.sheet, x.layer, x.line) for x in result.invalid] == [
        ("BAD", "lines", 4),  # nan
        ("BAD", "lines", 11),  # 900 km off: out of every zone
    ]
    with pytest.raises(pv.CxfError, match="does not exist"):
        export_sheets([tmp_path / "missing.cxf"], tmp_path / "none.gpkg", DEMO_GRIDS)
    assert not (tmp_path / "none.gpkg").exists()


@pytest.mark.parametrize("stop_at", [1, 2, 4])
def test_cancelled_export_writes_nothing_and_progress_is_told(tmp_path, every_kind, stop_at):
    # Two sheets: four steps (read, then made into features) and the write; the hook is
    # looked at before each.
    dst = tmp_path / "all.gpkg"
    looks, shares = [], []

    def cancel():
        looks.append(1)
        return len(looks) > stop_at

    with pytest.raises(pv.CxfError, match="cancelled") as e:
        export_sheets(
            [SHEET, every_kind], dst, DEMO_GRIDS, jobs=1, cancel=cancel, progress=shares.append
        )
    assert e.value.path == str(dst)
    assert list(tmp_path.iterdir()) == [every_kind]
    assert shares == [k / 4 for k in range(1, stop_at + 1)]
    shares.clear()
    export_sheets([SHEET, every_kind], dst, DEMO_GRIDS, jobs=2, progress=shares.append)
    assert sorted(shares) == [0.25, 0.5, 0.75, 1.0]


def test_dxf_read_back_by_gdal(tmp_path, every_kind):
    result = export_sheet(every_kind, tmp_path / "s.dxf", DEMO_GRIDS)
    meta, geoms, attrs = read(tmp_path / "s.dxf", None)
    layers = attrs["Layer"]
    assert result.crs == "EPSG:7792"
    # outer rings and holes as closed polylines: parcel 1 has two islands
    rings = [g for g, layer in zip(geoms, layers) if layer == "parcels"]
    assert len(rings) == 4 and all(r.is_closed for r in rings)
    texts = {t for t, layer in zip(attrs["Text"], layers) if layer in ("texts", "parcel_labels")}
    assert texts == {"Via Nuova", "2", "1"}
    assert layers.count("fiducials") == 2 and layers.count("lines") == 1
    dxf = (tmp_path / "s.dxf").read_text()
    assert "\nMTEXT\n" in dxf and "\nHATCH\n" not in dxf


@pytest.mark.parametrize("suffix", [".gpkg", ".geojson", ".dxf"])
def test_a_sheet_of_headers_alone(tmp_path, suffix):
    sheet = tmp_path / "h.cxf"
    sheet.write_bytes(cxf(["MAPPA", "H", "1000"]))
    result = export_sheet(sheet, tmp_path / f"h{suffix}", DEMO_GRIDS)
    assert result.layers == {"sheets": 1} and (tmp_path / f"h{suffix}").is_file()


def test_formats_and_crs_choices(tmp_path):
    with pytest.raises(ValueError, match=r"GeoPackage \(\.gpkg\), GeoJSON .* DXF"):
        export_sheet(SHEET, tmp_path / "x.shp", DEMO_GRIDS)
    with pytest.raises(ValueError, match="crs"):
        export_sheet(SHEET, tmp_path / "x.gpkg", DEMO_GRIDS, crs="EPSG:4326")
    pyproj = pytest.importorskip("pyproj")
    for crs, code, axes in (
        ("rdn2008", "EPSG:7792", ["E", "N"]),
        ("rdn2008-ne", "EPSG:6708", ["N", "E"]),
        ("etrs89", "EPSG:25833", ["E", "N"]),
    ):
        result = export_sheet(SHEET, tmp_path / f"{crs}.gpkg", DEMO_GRIDS, crs=crs)
        declared = pyogrio.read_info(tmp_path / f"{crs}.gpkg", layer="parcels")["crs"]
        assert result.crs == declared == code
        assert [a.abbrev for a in pyproj.CRS(code).axis_info] == axes
    assert not list(tmp_path.glob(".*"))


def test_fiducial_table_and_csv(tmp_path, every_kind):
    rows, zone = fiducial_table([every_kind, SHEET], DEMO_GRIDS)
    assert zone == 33 and [(r.sheet, r.number, r.symbol) for r in rows] == [
        ("G000_0001A0", "PF01", 15),
        ("G000_0001A0", "PF02", 15),
        ("H501_0385A0", "PF01/0385/H501", 15),
    ]
    export_sheet(SHEET, tmp_path / "s.gpkg", DEMO_GRIDS)
    (point,) = read(tmp_path / "s.gpkg", "fiducials")[1]
    assert (rows[2].east, rows[2].north) == (point.x, point.y)
    write_fiducials_csv(rows, tmp_path / "pf.csv")
    text = (tmp_path / "pf.csv").read_text().splitlines()
    assert text[0] == "sheet,number,symbol,east,north,lon,lat,line"
    assert text[3].startswith(f"H501_0385A0,PF01/0385/H501,15,{rows[2].east:.3f},")


def test_command_exports_sheets_and_folders_into_one_file(vortiga, tmp_path, every_kind):
    folder = tmp_path / "sheets"
    folder.mkdir()
    (folder / "bad.CXF").write_bytes(
        cxf(["MAPPA", "BAD", "1000"], ["LINEA", "1", "1"] + pairs((10, 10)))
    )
    (folder / "notes.cxf").write_bytes(b"my notes\n")
    dst = tmp_path / "all.gpkg"
    r = vortiga("cxf", "export", SHEET, folder, every_kind, "--grid", DEMO_GRIDS, "-o", dst)
    assert r.status == 1 and "notes.cxf: not a CXF sheet" in r.err
    assert r.out.decode() == f"{dst} (EPSG:7792, UTM zone 33; 3 sheets; " + (
        "sheets 4, parcels 5, lines 3, texts 4, symbols 2, fiducials 3, raster_refs 2, surveys 2)\n"
    )
    assert "1 records written with an empty or invalid geometry" in r.err
    assert "BAD line 4 (lines): a line of 1 point(s)" in r.err
    assert set(read(dst, "lines")[2]["sheet"]) == {"H501_0385A0", "BAD", "G000_0001A0"}
    r = vortiga("cxf", "export", every_kind, "--grid", DEMO_GRIDS, "-o", dst, "--append")
    assert r.status == 0 and pyogrio.read_info(dst, layer="parcels")["features"] == 7


@pytest.mark.parametrize(
    "out, opts, status, says",
    [
        ("s.dxf", [], 0, ""),
        ("s.gpkg", ["--crs", "rdn2008-ne", "--zone", "32"], 0, ""),
        ("s.shp", [], 2, "the formats written are GeoPackage (.gpkg), GeoJSON"),
        ("s.gpkg", ["--crs", "EPSG:4326"], 2, "crs 'EPSG:4326' is not one of"),
    ],
)
def test_command_formats_and_codes(vortiga, tmp_path, out, opts, status, says):
    dst = tmp_path / out
    r = vortiga("cxf", "export", SHEET, "--grid", DEMO_GRIDS, "-o", dst, *opts)
    assert r.status == status and says in r.err
    assert dst.exists() == (status == 0) and (str(dst) in r.out.decode()) == (status == 0)
    if out == "s.gpkg" and status == 0:
        assert pyogrio.read_info(dst, layer="parcels")["crs"] == "EPSG:6707"
    assert [p.name for p in tmp_path.iterdir()] == ([out] if status == 0 else [])


def test_command_writes_the_fiducials(vortiga, tmp_path, every_kind):
    dst = tmp_path / "pf.csv"
    r = vortiga("cxf", "fiducials", every_kind, SHEET, "--grid", DEMO_GRIDS, "-o", dst)
    assert r.status == 0 and r.out.decode() == f"written {dst} (3 fiducial points, UTM zone 33)\n"
    shown = vortiga("cxf", "fiducials", every_kind, SHEET, "--grid", DEMO_GRIDS)
    assert shown.out.decode() == dst.read_text()
    assert dst.read_text().splitlines()[1].startswith("G000_0001A0,PF01,15,")
