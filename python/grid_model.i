// Constants (in the order the header defines them), record classes and the
// library functions.

REFUSE_NULL_SELF(gri_extent)
REFUSE_NULL_SELF(gri_file_ov)
REFUSE_NULL_SELF(gri_file_sf)
REFUSE_NULL_SELF(gri_file_end)
REFUSE_NULL_SELF(gri_file_gs)
REFUSE_NULL_SELF(gri_rec)
REFUSE_NULL_SELF(gri_hdr)

// A coordinate array made by vortiga_ptr.coords_from_array holds its row
// count: an entry given a larger count refuses it before writing anything.
%{
#include "coord_rows.h"

static bool vortiga_count_fits(const char *entry, int n, PyObject *coords)
{
    Py_ssize_t rows = vortiga_coord_rows_of(coords);
    if (rows < 0 || n <= rows) return true;
    PyErr_Format(PyExc_ValueError, "%s: count %d exceeds the %zd rows of the coordinate array",
                 entry, n, rows);
    return false;
}
%}
// $argnum is the position of n counted from 1, which is the index, counted
// from 0, of the Python argument that follows it: the coordinates.
%typemap(check, noblock=1) (int n, GRI_COORD coords[]) {
  if (!vortiga_count_fits("$symname", $1, swig_obj[$argnum])) SWIG_fail;
}

// The file stream of a handle is an opaque `ifstream *` to Python.
%warnfilter(315) ifstream;

%include "interpola.h"
