// Coordinate arrays that carry their row count.
//
// vortiga_ptr.coords_from_array presents an (n, 2) float64 array as a
// `double (*)[2]` pointer object that also holds n, so that the entries
// taking such an array with a count can refuse a count beyond its rows.  The
// object is a SwigPyObject of a subtype (SWIG accepts it wherever a
// `double (*)[2]` is expected), recognised by its documentation text; it is
// shared by the two binding units and included after SWIG's runtime.
#ifndef VORTIGA_COORD_ROWS_H
#define VORTIGA_COORD_ROWS_H

#include <cstring>

#define VORTIGA_COORD_ROWS_DOC "double (*)[2] over an (n, 2) float64 array, holding n"

struct vortiga_coord_rows {
    SwigPyObject base;
    Py_ssize_t rows;
};

// The row count of an object made by coords_from_array; -1 for any other object.
static inline Py_ssize_t vortiga_coord_rows_of(PyObject *obj)
{
    if (!obj) return -1;
    const char *doc = Py_TYPE(obj)->tp_doc;
    if (!doc || std::strcmp(doc, VORTIGA_COORD_ROWS_DOC) != 0) return -1;
    return reinterpret_cast<vortiga_coord_rows *>(obj)->rows;
}

#endif
