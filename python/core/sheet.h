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
// detail, every record as (keyword, keyword line, cut short, steps), a step
// as (kind, lines, value): ("copy", lines, texts), ("count", (line,),
// count), ("pairs", north lines, index of its first pair).
PyObject *py_walk_sheet(PyObject *self, PyObject *args);

}  // namespace core

#endif
