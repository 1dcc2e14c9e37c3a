"""The command's way back: point --from, transform --to cassini, cxf survey, proj-string, and
the sheet exported in its own plane, in this process."""

import numpy as np
import pytest

import pyvortiga as pv
from support.package import DEMO_GRID, SHEET

# A surveyed point in UTM 33 and the cadastral point it comes from.
UTM33 = (286321.665, 4648909.271)
PLANE = (-2541.3, 4312.55)
SURVEY = b"id;E;N;note\nP1;286321,665;4648909,271;fence corner\nP2;30000000;4650000;typo\n"


def plane(x, y, source):
    with pv.Grid.open(DEMO_GRID) as g:
        return pv.to_cassini(source, x, y, g)


def forward(source):
    """The cadastral point PLANE in a system, by the forward chain."""
    lon, lat = pv.cassini_to_roma40(*PLANE)
    if source == "roma40":
        return lon, lat
    if source == "gb-west":
        return pv.cassini_to_gauss_boaga(*PLANE, "west")
    with pv.Grid.open(DEMO_GRID) as g:
        lon, lat, _ = g.forward(lon, lat)
    return (lon, lat) if source == "etrf2000" else UTM33


@pytest.mark.parametrize("source", ["utm33", "etrf2000", "roma40", "gb-west"])
def test_point_from_another_system_reports_the_cadastral_point(vortiga, source):
    x, y = forward(source)
    r = vortiga("point", "--from", source, repr(x), repr(y), "--grid", DEMO_GRID)
    assert r.status == 0 and r.err == ""
    lines = r.out.decode().splitlines()
    assert lines[0].split()[:2] == ["from", source]
    e, n, _ = plane(x, y, source)
    assert lines[1].split()[1:5] == ["east", f"{e:.3f}", "north", f"{n:.3f}"]
    assert abs(e - PLANE[0]) < 0.001 and abs(n - PLANE[1]) < 0.001
    # The forward report of the point found gives the UTM point back.
    assert f"east {UTM33[0]:.3f}  north {UTM33[1]:.3f}" in lines[-1]


def test_point_failures_are_told(vortiga):
    r = vortiga("point", "--from", "utm33", *UTM33)
    assert r.status == 1 and "needs --grid" in r.err
    r = vortiga("point", "--from", "etrf2000", "25", "41.9", "--grid", DEMO_GRID)
    assert r.status == 1 and "no cadastral coordinates" in r.err
    assert vortiga("point", "--from", "utm35", "1", "2").status == 2


def test_transform_to_cassini_keeps_ids_columns_and_decimal_commas(vortiga, tmp_path):
    src = tmp_path / "survey.csv"
    src.write_bytes(SURVEY)
    out = tmp_path / "plane.csv"
    r = vortiga(
        "transform", src, "--from", "utm33", "--to", "cassini", "--grid", DEMO_GRID,
        "--x-col", "E", "--y-col", "N", "--decimal-comma", "-o", out,
    )  # fmt: skip
    assert r.status == 1 and "1 of 2 points" in r.err  # P2 is nowhere near
    lines = out.read_bytes().split(b"\n")
    assert lines[0] == b"id;E;N;note" and lines[3] == b""
    fields = lines[1].decode().split(";")
    e, n, _ = plane(*UTM33, "utm33")
    assert fields[0] == "P1" and fields[3] == "fence corner"
    assert (float(fields[1].replace(",", ".")), float(fields[2].replace(",", "."))) == (e, n)
    assert lines[2] == b"P2;nan;nan;typo"
    assert src.read_bytes() == SURVEY


@pytest.mark.parametrize(
    "args, fault",
    [
        (["--to", "cassini"], "needs --from"),
        (["--from", "utm33"], "--from goes with --to cassini"),
        (["--from", "utm33", "--to", "cassini"], "needs --grid"),
        (["--from", "roma40", "--to", "cassini", "--inverse"], "--inverse does not go"),
        ([], "required: --grid"),
    ],
)
def test_transform_option_faults_are_usage_errors(vortiga, args, fault):
    r = vortiga("transform", *args, stdin=b"12.4 41.9\n")
    assert r.status == 2 and r.out == b"" and "usage: vortiga transform" in r.err
    assert fault in r.err


def test_transform_from_roma40_needs_no_grid(vortiga):
    r = vortiga("transform", "--from", "roma40", "--to", "cassini", stdin=b"12.4 41.9\n")
    e, n = pv.roma40_to_cassini(12.4, 41.9)
    assert r.status == 0 and r.out == f"{e!r} {n!r}\n".encode()


def test_survey_to_csv_and_to_a_layer_over_the_cadastral_sheet(vortiga, tmp_path):
    pyogrio = pytest.importorskip("pyogrio")
    shapely = pytest.importorskip("shapely")
    src = tmp_path / "survey.csv"
    src.write_bytes(SURVEY.replace(b"30000000", b"290000"))
    common = ["--from", "utm33", "--grid", DEMO_GRID, "--x-col", "2", "--y-col", "3"]
    r = vortiga("cxf", "survey", src, *common, "--decimal-comma", "-o", tmp_path / "p.csv")
    assert r.status == 0, r.err
    assert (tmp_path / "p.csv").read_bytes().startswith(b"id;E;N;note\nP1;-2541,300")
    gpkg = tmp_path / "p.gpkg"
    r = vortiga("cxf", "survey", src, *common, "--decimal-comma", "-o", gpkg)
    assert r.status == 0 and b"2 of 2 points" in r.out
    meta, _, wkb, values = pyogrio.raw.read(gpkg, layer="survey_points")
    assert list(meta["fields"]) == ["id", "E", "N", "note", "found"]
    assert list(values[0]) == ["P1", "P2"] and list(values[4]) == [True, True]
    first = shapely.from_wkb(wkb[0])
    e, n, _ = plane(*UTM33, "utm33")
    assert (first.x, first.y) == (e, n)
    # The sheet exported in its own plane declares the same CRS and overlays to the mm.
    sheet = tmp_path / "sheet.gpkg"
    r = vortiga("cxf", "export", SHEET, "--grid", DEMO_GRID, "--crs", "cadastral", "-o", sheet)
    assert r.status == 0 and b"cadastral plane" in r.out
    smeta, _, swkb, _ = pyogrio.raw.read(sheet, layer="fiducials")
    assert smeta["crs"] == meta["crs"]
    fiducial = shapely.from_wkb(swkb[0])
    with pv.Grid.open(DEMO_GRID) as g:
        ue, un, _ = pv.cassini_to_utm(fiducial.x, fiducial.y, g)
        back = pv.utm_to_cassini(ue, un, g, zone=33)
    assert np.hypot(back[0] - fiducial.x, back[1] - fiducial.y) < 0.001


def test_survey_refusals(vortiga, tmp_path):
    src = tmp_path / "s.csv"
    src.write_bytes(SURVEY)
    assert "give --from" in vortiga("cxf", "survey", src, "-o", tmp_path / "o.csv").err
    r = vortiga("cxf", "survey", src, "--from", "utm33", "-o", tmp_path / "o.csv")
    assert r.status == 1 and "needs --grid" in r.err
    r = vortiga("cxf", "survey", src, "--from", "roma40", "-o", src)
    assert r.status == 1 and "not replaced" in r.err and src.read_bytes() == SURVEY


def test_proj_string_and_crs(vortiga):
    r = vortiga("proj-string", "--to", "utm33", "--grid", DEMO_GRID)
    assert r.status == 0 and r.out.decode().strip() == pv.proj_pipeline(DEMO_GRID, "utm33")
    r = vortiga("proj-string", "--to", "roma40")
    assert r.status == 0 and r.out.decode().strip() == pv.proj_pipeline(to="roma40")
    assert vortiga("proj-string", "--crs").out.decode().strip() == pv.cadastral_crs()
    assert vortiga("proj-string", "--crs", "--wkt").out.decode().startswith("PROJCS[")
    r = vortiga("proj-string")
    assert r.status == 1 and "needs the grid" in r.err


def test_export_sheet_in_the_cadastral_plane_is_the_sheet_as_surveyed(tmp_path):
    pyogrio = pytest.importorskip("pyogrio")
    shapely = pytest.importorskip("shapely")
    from pyvortiga.gis import export_sheet
    from pyvortiga.sheet import read_sheet

    r = export_sheet(SHEET, tmp_path / "s.gpkg", None, crs="cadastral")
    assert (r.zone, r.crs, r.outside) == (0, pv.cadastral_crs(), 0)
    sheet = read_sheet(SHEET)
    _, _, wkb, _ = pyogrio.raw.read(tmp_path / "s.gpkg", layer="lines")
    xy = shapely.get_coordinates(shapely.from_wkb(wkb))
    pairs = set(zip(sheet.east.tolist(), sheet.north.tolist()))
    assert {tuple(p) for p in xy.tolist()} <= pairs  # no conversion at all
    with pytest.raises(ValueError, match="GeoJSON"):
        export_sheet(SHEET, tmp_path / "s.geojson", None, crs="cadastral")
    with pytest.raises(ValueError, match="no UTM zone"):
        export_sheet(SHEET, tmp_path / "s.gpkg", None, crs="cadastral", zone=33)
    with pytest.raises(ValueError, match="needs the grid"):
        export_sheet(SHEET, tmp_path / "s.gpkg", None)
