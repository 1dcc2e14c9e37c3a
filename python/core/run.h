// pyvortiga._core.CxfRun: one conversion of a CXF sheet, the batch's own
// walk, chain and writer run on files and options of its own, and the grid
// choice of a folder.
#ifndef PYVORTIGA_RUN_H
#define PYVORTIGA_RUN_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace core {

// CxfRun(): a run that can be cancelled from another thread.
//   convert(sheet, output, log, grid, sheet_name, output_name, grid_name,
//           grid_is_folder, replaced_output, order, zone, threads, echo)
//     -> dict of counts, or of the failure that stopped it (see run.cpp);
//     grid is the grid file to load, or a Handle whose grid is used as it is
//     (runs in several threads may share one).
//   cancel(): the run in progress stops at its next look at the flag.
extern PyTypeObject CxfRunType;

// grid_in_folder(folder) -> the name of the folder's grid file, or None.
PyObject *py_grid_in_folder(PyObject *self, PyObject *args);

}  // namespace core

#endif
