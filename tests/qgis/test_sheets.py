"""vortiga:importcxf and vortiga:convertcxf through processing.run: the package's own results,
the default style, cancellation between sheets, and every bad input as Processing's error."""

import shutil

import pytest
from layers import GRID, GRIDS, MM, SHEET, files, read, same_rows

pytest.importorskip("qgis.core", reason="QGIS's Python bindings: run with `make qgis-test`")

from qgis.core import QgsProcessingException, QgsProcessingFeedback  # noqa: E402

import pyvortiga as pv  # noqa: E402
from pyvortiga.gis import export_sheet  # noqa: E402

LAYERS = ("parcels", "lines", "texts", "symbols", "fiducials", "raster_refs", "surveys", "sheets")


class CancelAfter(QgsProcessingFeedback):
    """Feedback whose cancel button is pressed once progress passes a share (told from any
    thread: no event loop runs to deliver signals)."""

    def __init__(self, share):
        super().__init__()
        self.share = share

    def setProgress(self, percent):  # noqa: N802
        super().setProgress(percent)
        if percent >= self.share:
            self.cancel()


def cut_short(folder):
    """The bundled sheet cut off in the middle of a record."""
    lines = SHEET.read_text().splitlines()
    bad = folder / "cut.cxf"
    bad.write_text("\n".join(lines[:20]) + "\n")
    return bad


def with_typo(folder):
    """The bundled sheet with a letter for a digit in its first coordinate value (line 8)."""
    lines = SHEET.read_text().splitlines()
    lines[7] = lines[7].replace("1", "l", 1)
    typo = folder / "typo.cxf"
    typo.write_text("\n".join(lines) + "\n")
    return typo


def far_away(folder):
    """The bundled sheet moved 3000 km north, off every grid of Italy (its norths are the
    numbers below -1000 m)."""
    moved = []
    for line in SHEET.read_text().splitlines():
        north = "." in line and line.lstrip("-").replace(".", "").isdigit() and float(line) < -1000
        moved.append(f"{float(line) + 3e6:.3f}" if north else line)
    far = folder / "far.cxf"
    far.write_text("\n".join(moved) + "\n")
    return far


@pytest.mark.parametrize("crs", ["rdn2008", "etrs89", "cadastral"])
def test_import_gives_the_package_s_layers_styled_and_loaded(run, tmp_path, crs):
    choice = ["rdn2008", "rdn2008-ne", "etrs89", "cadastral"].index(crs)
    out = tmp_path / "qgis" / "sheet.gpkg"
    out.parent.mkdir()
    r = run("importcxf", SHEETS=[str(SHEET)], GRID=str(GRIDS), CRS=choice, OUTPUT=str(out))
    own = tmp_path / "own.gpkg"
    expected = export_sheet(SHEET, own, None if crs == "cadastral" else GRIDS, crs=crs)
    assert r["SHEET_COUNT"] == 1 and r["OUTSIDE"] == 0 and r["ZONE_USED"] == expected.zone
    assert files(out.parent) == ["sheet.gpkg"]
    for layer in LAYERS:
        got_crs, got_fields, got = read(r[layer.upper()])
        want_crs, want_fields, want = read(f"{own}|layername={layer}")
        assert (got_crs, got_fields) == (want_crs, want_fields)
        assert len(got) == expected.layers[layer]
        same_rows(got, want, MM / 10)
    loaded = run.context.layersToLoadOnCompletion()
    assert set(loaded) == {r[layer.upper()] for layer in LAYERS}
    assert {run.context.layerToLoadOnCompletionDetails(u).name for u in loaded} == set(LAYERS)


def test_default_style_is_kept_in_the_geopackage(run, tmp_path):
    from qgis.core import QgsPalLayerSettings, QgsVectorLayer

    out = tmp_path / "sheet.gpkg"
    r = run("importcxf", SHEETS=[str(SHEET)], GRID=str(GRID), OUTPUT=str(out))
    texts = QgsVectorLayer(r["TEXTS"], "texts", "ogr")
    parcels = QgsVectorLayer(r["PARCELS"], "parcels", "ogr")
    try:
        labeling = texts.labeling()
        settings = labeling.settings()
        props = settings.dataDefinedProperties()
        assert texts.labelsEnabled() and settings.fieldName == "text"
        # the sheet is at 1:1000: a height of tenths of a millimetre is a tenth of it in metres
        assert props.property(QgsPalLayerSettings.Size).expressionString() == '"height" * 0.1'
        assert props.property(QgsPalLayerSettings.LabelRotation).field() == "rotation"
        symbol = parcels.renderer().symbol()
        assert symbol.symbolLayer(0).brushStyle() == 0  # outlines only
        assert parcels.labelsEnabled()
    finally:
        del texts, parcels


def test_folder_of_sheets_and_files_together(run, tmp_path):
    folder = tmp_path / "sheets"
    folder.mkdir()
    shutil.copy(SHEET, folder / "A501_0001A0.CXF")
    shutil.copy(SHEET, folder / "B501_0002A0.cxf")
    (folder / "notes.txt").write_text("not a sheet")
    r = run(
        "importcxf",
        SHEETS=[str(SHEET)],
        FOLDER=str(folder),
        GRID=str(GRID),
        OUTPUT=str(tmp_path / "all.gpkg"),
    )
    assert r["SHEET_COUNT"] == 3
    _, _, parcels = read(r["PARCELS"])
    # the sheet's name is its header's; the sheet number comes from the file's name
    assert [(a["comune"], a["foglio"]) for a, _ in parcels] == [("H501", 385)] * 3 + [
        ("A501", 1)
    ] * 3 + [("B501", 2)] * 3


def bad_inputs(tmp_path):
    missing = tmp_path / "missing.cxf"
    cut = cut_short(tmp_path)
    far = far_away(tmp_path)
    typo = with_typo(tmp_path)
    not_a_grid = tmp_path / "R40_F00_fake.gsb"
    not_a_grid.write_text("not a grid")
    return [
        ("missing sheet", {"SHEETS": [str(SHEET), str(missing)]}, str(missing)),
        ("sheet cut short", {"SHEETS": [str(cut)]}, str(cut)),
        ("not covered", {"SHEETS": [str(far)]}, str(far)),
        ("typo", {"SHEETS": [str(typo)]}, str(typo)),
        ("grid missing", {"SHEETS": [str(SHEET)], "GRID": str(tmp_path / "nogrid")}, "nogrid"),
        ("not a grid", {"SHEETS": [str(SHEET)], "GRID": str(not_a_grid)}, str(not_a_grid)),
        ("empty folder", {"FOLDER": str(tmp_path / "empty")}, str(tmp_path / "empty")),
    ]


@pytest.mark.parametrize("algorithm", ["importcxf", "convertcxf"])
def test_bad_input_fails_naming_the_file_and_writes_nothing(run, tmp_path, algorithm):
    (tmp_path / "empty").mkdir()
    for what, given, named in bad_inputs(tmp_path):
        out = tmp_path / f"out-{what.replace(' ', '-')}"
        out.mkdir()
        target = out / "sheets.gpkg" if algorithm == "importcxf" else out
        parameters = {"GRID": str(GRID), "OUTPUT": str(target), **given}
        with pytest.raises(QgsProcessingException, match=named) as e:
            run(algorithm, **parameters)
        if algorithm == "convertcxf" and what == "missing sheet":
            # the other sheet is converted all the same, whole
            assert files(out) == ["H501_0385A0.ctf", "H501_0385A0.log"], what
        elif algorithm == "convertcxf" and what == "not covered":
            assert files(out) == ["far.ctf", "far.log"]  # said in the log
        elif algorithm == "convertcxf" and what == "typo":
            assert files(out) == ["typo.ctf", "typo.log"]  # converted as the batch reads it
        else:
            assert files(out) == [], what
        assert "Traceback" not in str(e.value)


def test_points_outside_the_grid_can_be_accepted(run, tmp_path):
    far = far_away(tmp_path)
    r = run(
        "importcxf",
        SHEETS=[str(far)],
        GRID=str(GRID),
        ALLOW_OUTSIDE=True,
        OUTPUT=str(tmp_path / "far.gpkg"),
    )
    assert r["OUTSIDE"] == 40
    r = run(
        "convertcxf",
        SHEETS=[str(far)],
        GRID=str(GRID),
        ALLOW_OUTSIDE=True,
        OUTPUT=str(tmp_path / "conv"),
    )
    assert r["OUTSIDE"] == 40 and r["CONVERTED"] == 0


@pytest.mark.parametrize("algorithm", ["importcxf", "convertcxf"])
def test_cancel_between_sheets_leaves_nothing(run, tmp_path, algorithm):
    folder = tmp_path / "sheets"
    folder.mkdir()
    for k in range(4):
        shutil.copy(SHEET, folder / f"H501_000{k}A0.cxf")
    out = tmp_path / "out"
    out.mkdir()
    target = out / "all.gpkg" if algorithm == "importcxf" else out
    feedback = CancelAfter(30)
    with pytest.raises(QgsProcessingException, match="Cancelled"):
        run(algorithm, feedback, FOLDER=str(folder), GRID=str(GRID), OUTPUT=str(target))
    if algorithm == "importcxf":
        assert files(out) == []
    else:
        # whole sheets up to the cancellation, each with its log, and no other file
        done = files(out)
        assert done and len(done) < 8 and all(n.endswith((".ctf", ".log")) for n in done)
        assert len(done) % 2 == 0


def test_convert_writes_the_package_s_files_and_counts(run, tmp_path):
    folder = tmp_path / "sheets"
    folder.mkdir()
    shutil.copy(SHEET, folder / SHEET.name)
    shutil.copy(SHEET, folder / "H501_0386A0.cxf")
    r = run("convertcxf", FOLDER=str(folder), GRID=str(GRIDS), ZONE=2, OUTPUT=str(tmp_path / "q"))
    own = tmp_path / "own"
    own.mkdir()
    expected = [pv.convert_cxf(s, own, GRIDS, zone=32) for s in sorted(folder.iterdir())]
    assert files(tmp_path / "q") == files(own)
    for name in files(own):
        if name.endswith(".ctf"):
            assert (tmp_path / "q" / name).read_bytes() == (own / name).read_bytes()
    assert r["SHEET_COUNT"] == 2
    assert r["PAIRS"] == sum(e.pairs for e in expected) == 80
    assert r["CONVERTED"] == 80 and r["OUTSIDE"] == r["NOT_CONVERTED"] == 0
    assert r["FILES"].splitlines() == [
        str(tmp_path / "q" / f"{s.stem}.ctf") for s in sorted(folder.iterdir())
    ]


def test_convert_refuses_sheets_that_would_share_their_files(run, tmp_path):
    other = tmp_path / "H501_0385A0.CXF"
    shutil.copy(SHEET, other)
    with pytest.raises(QgsProcessingException, match="H501_0385A0"):
        run(
            "convertcxf",
            SHEETS=[str(SHEET), str(other)],
            GRID=str(GRID),
            OUTPUT=str(tmp_path / "out"),
        )
    assert not (tmp_path / "out").exists() or files(tmp_path / "out") == []
