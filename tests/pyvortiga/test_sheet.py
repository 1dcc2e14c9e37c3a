"""The sheet model: axis order, EOF, outside records, typed values, file-name parts."""

import os

import numpy as np
import pytest

import pyvortiga as pv
from pyvortiga.sheet import (
    Fiducial,
    Line,
    Parcel,
    SheetName,
    Symbol,
    Text,
    count_value,
    count_values,
    int_value,
    parse_sheet,
    parse_sheet_name,
    plain_ints,
    read_sheet,
    swap_pairs,
)
from support.package import SHEET


def cxf(lines, eol="\r\n"):
    return (eol.join(lines) + eol).encode()


# A sheet in the format's own example values: pairs east then north, fixed-width fields.
EXAMPLE = [
    "MAPPA",
    "G273_001200",
    "SCALA ORIGINARIA 1:2000",
    "BORDO",
    "G273_001200.45",
    "  25",
    "       0.000",
    "  -18125.630",
    "   35231.420",
    "  -18120.100",
    "   35229.000",
    "   0",
    "   4",
    "  -18150.000",
    "   35200.000",
    "  -18100.000",
    "   35200.000",
    "  -18100.000",
    "   35260.000",
    "  -18150.000",
    "   35260.000",
    "TESTO\\",
    "Fosso Grande",
    "  18",
    "       1.571",
    "  -18000.000",
    "   35300.000",
    "FIDUCIALE",
    "PF07/0012/G273",
    "  15",
    "  -18200.500",
    "   35100.250",
    "  -18195.000",
    "   35105.000",
    "EOF",
    "LINEA",
    "   1",
    "   2",
]


def test_both_axis_orders_give_the_same_points(tmp_path):
    for data in (SHEET.read_bytes(), cxf(EXAMPLE)):
        swapped = swap_pairs(data)
        assert swapped != data and swap_pairs(swapped) == data
        en, ne = parse_sheet(data), parse_sheet(swapped, axis_order="ne")
        assert np.array_equal(en.points, ne.points) and len(en.points)
        assert [r.line for r in en.records] == [r.line for r in ne.records]
    ex = parse_sheet(cxf(EXAMPLE))
    parcel = ex.records[1]
    assert isinstance(parcel, Parcel)
    assert parcel.label.tolist() == [-18125.63, 35231.42]  # east, north as written
    assert parcel.outer[1].tolist() == [-18100.0, 35200.0]
    with pytest.raises(ValueError, match="axis_order"):
        read_sheet(SHEET, axis_order="xy")


def test_reading_stops_at_eof_and_marks_outside_records():
    sheet = parse_sheet(cxf(EXAMPLE))
    assert [r.kind for r in sheet.records] == ["MAPPA", "BORDO", "TESTO", "FIDUCIALE"]
    assert sheet.eof_line == 35 and sheet.ignored_lines == 3
    assert [r.outside for r in sheet.records] == [False, False, True, False]
    # EOF inside a record cuts it short; no EOF at all: nothing ignored
    cut = parse_sheet(cxf(["LINEA", "1", "3", "1", "2", "EOF", "3", "4"]))
    (line,) = cut.records
    assert isinstance(line, Line) and line.cut_short and len(line.vertices) == 1
    none = parse_sheet(cxf(["SIMBOLO", "1", "0", "1", "2"]))
    assert none.eof_line is None and none.ignored_lines == 0 and len(none.records) == 1


def test_typed_values_without_padding():
    sheet = parse_sheet(cxf(EXAMPLE))
    header, parcel, text, fiducial = sheet.records
    assert header.name == "G273_001200" and header.scale == "SCALA ORIGINARIA 1:2000"
    assert (parcel.code, parcel.number, parcel.height, parcel.angle) == (
        "G273_001200.45",
        "45",
        25.0,
        0.0,
    )
    assert isinstance(text, Text) and text.text == "Fosso Grande" and text.height == 18.0
    assert text.rotation == pytest.approx(360 - 90.012, abs=1e-3)  # clockwise degrees
    assert isinstance(fiducial, Fiducial) and (fiducial.number, fiducial.symbol) == (
        "PF07/0012/G273",
        15,
    )
    odd = parse_sheet(cxf(["SIMBOLO", " 1a ", "nan", "1", "2", "TESTO", "t", "inf", "x", "1", "2"]))
    symbol, text = odd.records
    assert isinstance(symbol, Symbol) and symbol.code is None and symbol.angle is None
    assert text.height is None and text.angle is None and text.rotation is None


@pytest.mark.parametrize(
    "texts",
    [
        ["4", "007", "12"],  # digits alone: read at once
        ["4", "99999999999"],  # beyond a C int: held at its limit
        ["4", "99999999999999999999999"],  # beyond 64 bits as well
        ["4", " 5", "+6", "-7"],  # blanks and signs
        ["4", "8x", "", "x"],  # a number then more, none at all
        ["4", "1\n2"],  # a text holding the separator of the batch
        ["4", "\u00b2"],  # a digit of another kind is no count
    ],
)
def test_numbers_read_at_once_as_one_by_one(texts):
    got = count_values(texts)
    assert got.dtype == np.int64 and got.tolist() == [count_value(t) for t in texts]
    whole = plain_ints(texts)  # None unless every text is digits alone within 64 bits
    one_by_one = [int_value(t) for t in texts]
    assert (whole is None) == (None in one_by_one or any(not t.isdigit() for t in texts))
    if whole is not None:
        assert whole.dtype == np.int64 and whole.tolist() == one_by_one


@pytest.mark.parametrize(
    "name,parts",
    [
        ("H501_0385A0.cxf", SheetName("H501", "", 385, "A", "", False)),
        ("g273b00120.CXF", SheetName()),  # one character short
        ("G273B0012C1", SheetName("G273", "B", 12, "C", "1", False)),
        ("h501_000100.cxf", SheetName("H501", "", 1, "", "", False)),
        ("H501_0385QU.cxf", SheetName("H501", "", 385, "", "", True)),
        ("sheet.cxf", SheetName()),
    ],
)
def test_file_name_parts(name, parts):
    assert parse_sheet_name(name) == parts


def test_records_built_on_demand(tmp_path):
    sheet = read_sheet(SHEET)
    assert len(sheet.records) == 12 and sheet.records[-1].kind == "QUADRO"
    assert sheet.records[-12] == sheet.records[0] and len(sheet.records[2:5]) == 3
    assert [p.number for p in sheet.of(Parcel)] == ["101", "102", "STRADA"]
    assert "12 records" in repr(sheet) and sheet.file_name.foglio == 385
    with pytest.raises(IndexError):
        sheet.records[12]


def test_names_as_the_system_gives_them_and_special_files_refused(tmp_path):
    name = os.fsencode(tmp_path) + b"/f\xe9uille.cxf"  # Latin-1, not UTF-8
    with open(name, "wb") as f:
        f.write(SHEET.read_bytes())
    assert len(read_sheet(name).records) == 12
    fifo = tmp_path / "s.cxf"
    os.mkfifo(fifo)
    with pytest.raises(pv.CxfError, match="not a regular file"):
        read_sheet(fifo)
    with pytest.raises(pv.CxfError, match="does not exist"):
        read_sheet(tmp_path / "none.cxf")
