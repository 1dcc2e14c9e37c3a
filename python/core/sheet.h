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

// read_number(text) -> a value line as the batch reads it.
PyObject *py_read_number(PyObject *self, PyObject *args);

}  // namespace core

#endif
