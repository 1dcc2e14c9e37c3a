// pyvortiga._core.walk_sheet: a CXF sheet read by the batch's walker.
#ifndef PYVORTIGA_SHEET_H
#define PYVORTIGA_SHEET_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace core {

// walk_sheet(bytes or path, detail) -> (records, records cut short, lines,
// north lines, north values, east values, records in detail or None).
// The lines of the pairs (int64, from 0) and their values (float64, metres
// as read) come as bytearrays, one item per whole pair in sheet order.  With
// detail, every record as (keyword, keyword line, its text, cut short,
// steps), a step, in layout order, as (kind, lines, texts, value):
// ("copy", lines, texts, 0), ("count", (line,), (text,), count), ("pairs",
// north lines, (), index of its first pair).  Lines count from 0.
PyObject *py_walk_sheet(PyObject *self, PyObject *args);

// read_sheet(bytes or path) -> (lines, EOF line or -1, non-blank lines after
// it, kinds, flags, keyword lines, text offsets, pair offsets, text ends,
// texts, pair lines, first values, second values): the records up to the
// line EOF as compact arrays (bytearrays of uint8, int64 or float64).  A
// record's kind is its index in cxf_layout(); flags: 1 cut short, 2 found by
// the layout's other name, 4 outside the sheet (keyword then a backslash).
// Records k's texts (copied and count lines after the keyword line) are
// text_offsets[k] to text_offsets[k + 1], text j being texts[text_ends[j]:
// text_ends[j + 1]]; its pairs likewise by pair_offsets.  Lines from 0.
PyObject *py_read_sheet(PyObject *self, PyObject *args);

// cxf_layout() -> ((keyword, other name or None, steps), ...): the record
// layout table, a step as ("copy", n), ("pairs", n), ("copy", name),
// ("pairs", name) or ("count", name).
PyObject *py_cxf_layout(PyObject *self, PyObject *args);

// read_number(text) -> a value line as the batch reads it.
PyObject *py_read_number(PyObject *self, PyObject *args);

}  // namespace core

#endif
