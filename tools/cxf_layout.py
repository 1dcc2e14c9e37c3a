"""Layout of the records of a CXF cadastral exchange file, as the batch conversion walks them.

A record starts at the line holding its keyword (a QUADRO record is laid out as MAPPA).  The
lines after it, in order: ("copy", n) n text lines; ("count", name) one text line holding a
repeat count, kept under name; ("pairs", n or name) coordinate pairs of two lines each,
Cassini-Soldner north then east.
"""
LAYOUT = {
    "MAPPA": [("copy", 2)],
    "BORDO": [("copy", 3), ("pairs", 2), ("count", "a"), ("count", "b"), ("copy", "a"), ("pairs", "b")],
    "TESTO": [("copy", 3), ("pairs", 1)],
    "SIMBOLO": [("copy", 2), ("pairs", 1)],
    "FIDUCIALE": [("copy", 2), ("pairs", 2)],
    "LINEA": [("copy", 1), ("count", "n"), ("pairs", "n")],
    "RIFERIMENTO_RASTER": [("copy", 1), ("pairs", 4)],
    "LIBRETTO": [("copy", 2), ("count", "n"), ("pairs", "n")],
}
