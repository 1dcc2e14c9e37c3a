// Companion module: makes the native objects that the entries of _vortiga
// take as output parameters, streams, argument vectors and coordinate
// arrays.  It shares SWIG's type registry with _vortiga, so its pointer
// objects are accepted there when the type names match.
%module vortiga_ptr

%{
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
using std::string;
%}

%include <cpointer.i>

// double * and int *: new_doublep(), copy_doublep(v), doublep_value(p),
// doublep_assign(p, v), delete_doublep(p); the same with intp.
%pointer_functions(double, doublep);
%pointer_functions(int, intp);

%inline %{
typedef double coord_pair[2];
typedef float shift_pair[2];
%}

%{
static PyObject *ptr_error(PyObject *type, const char *msg)
{
    PyErr_SetString(type, msg);
    return NULL;
}
%}

// string *: opaque standard strings, text in and out as str.
%inline %{
string *new_string(const char *text = "") { return new string(text ? text : ""); }
const char *string_value(string *s) { return s ? s->c_str() : NULL; }
void string_assign(string *s, const char *text) { if (s) *s = text ? text : ""; }
void delete_string(string *s) { delete s; }
%}

// FILE *: report streams opened on a path.
%inline %{
FILE *fopen_file(const char *path, const char *mode) { return std::fopen(path, mode); }
int fclose_file(FILE *fp) { return fp ? std::fclose(fp) : EOF; }
int fflush_file(FILE *fp) { return std::fflush(fp); }
%}

// char **: a null-terminated argument vector built from a list of str.
%typemap(in) PyObject *argv_list "$1 = $input;";
%exception new_argv {
    $action
    if (!result && PyErr_Occurred()) SWIG_fail;
}

%inline %{
char **new_argv(PyObject *argv_list);
void delete_argv(char **argv);
const char *argv_item(char **argv, int i);
%}
%{
char **new_argv(PyObject *argv_list)
{
    if (!PyList_Check(argv_list) && !PyTuple_Check(argv_list)) {
        PyErr_SetString(PyExc_TypeError, "new_argv expects a list of str");
        return NULL;
    }
    Py_ssize_t n = PySequence_Size(argv_list);
    char **argv = (char **)std::calloc((size_t)n + 1, sizeof(char *));
    if (!argv) { PyErr_NoMemory(); return NULL; }
    for (Py_ssize_t i = 0; i < n; i++) {
        PyObject *item = PySequence_GetItem(argv_list, i);
        const char *text = item && PyUnicode_Check(item) ? PyUnicode_AsUTF8(item) : NULL;
        if (text) argv[i] = strdup(text);
        Py_XDECREF(item);
        if (!argv[i]) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "new_argv expects a list of str");
            delete_argv(argv);
            return NULL;
        }
    }
    return argv;
}
void delete_argv(char **argv)
{
    if (!argv) return;
    for (char **p = argv; *p; p++) std::free(*p);
    std::free(argv);
}
const char *argv_item(char **argv, int i) { return argv ? argv[i] : NULL; }
%}

// double (*)[2]: a C-contiguous, writable float64 array of shape (n, 2)
// seen as coordinate pairs in place; the object also holds n (coord_rows.h).
// The pointer does not keep the array alive: hold the array while the
// pointer is in use.
%{
#include "coord_rows.h"

static PyTypeObject *coord_rows_type()
{
    static PyTypeObject type = {PyVarObject_HEAD_INIT(NULL, 0)};
    static int state = 0;  // 1 ready, -1 failed
    if (state == 0) {
        type.tp_name = "SwigPyObject";  // the name SWIG checks for its pointer objects
        type.tp_basicsize = sizeof(vortiga_coord_rows);
        type.tp_flags = Py_TPFLAGS_DEFAULT;
        type.tp_doc = VORTIGA_COORD_ROWS_DOC;
        type.tp_base = SwigPyObject_type();
        state = PyType_Ready(&type) == 0 ? 1 : -1;
    }
    return state == 1 ? &type : NULL;
}
%}
%typemap(in) PyObject *coord_array "$1 = $input;";
%exception coords_from_array {
    $action
    if (!result) SWIG_fail;
}
%inline %{
PyObject *coords_from_array(PyObject *coord_array);
%}
%{
PyObject *coords_from_array(PyObject *coord_array)
{
    Py_buffer view;
    if (PyObject_GetBuffer(coord_array, &view,
                           PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | PyBUF_ND) != 0)
        return NULL;
    bool ok = view.ndim == 2 && view.shape[1] == 2 && view.itemsize == sizeof(double) &&
              view.format && std::strcmp(view.format, "d") == 0;
    coord_pair *p = ok ? (coord_pair *)view.buf : NULL;
    Py_ssize_t rows = ok ? view.shape[0] : 0;
    PyBuffer_Release(&view);
    if (!ok) return ptr_error(PyExc_ValueError, "expected a C-contiguous float64 array of shape (n, 2)");
    if (!p) return SWIG_Py_Void();
    PyTypeObject *type = coord_rows_type();
    vortiga_coord_rows *obj = type ? PyObject_New(vortiga_coord_rows, type) : NULL;
    if (!obj) return NULL;
    obj->base.ptr = p;
    obj->base.ty = SWIGTYPE_p_a_2__double;
    obj->base.own = 0;
    obj->base.next = NULL;
    obj->rows = rows;
    return reinterpret_cast<PyObject *>(obj);
}

// Index i of a pair of an array made by coords_from_array must be one of its rows.
static bool coord_index_ok(const char *entry, PyObject *obj, int i)
{
    Py_ssize_t rows = vortiga_coord_rows_of(obj);
    if (rows < 0 || (i >= 0 && i < rows)) return true;
    PyErr_Format(PyExc_IndexError, "%s: index %d is outside the %zd rows of the coordinate array",
                 entry, i, rows);
    return false;
}
%}

// Reading and writing single pairs through double (*)[2] and float (*)[2].
%typemap(check, noblock=1) (coord_pair *p, int i) {
  if (!coord_index_ok("$symname", swig_obj[0], $2)) SWIG_fail;
}
%inline %{
double coord_get(coord_pair *p, int i, int k) { return p && (k == 0 || k == 1) ? p[i][k] : NAN; }
void coord_set(coord_pair *p, int i, int k, double v) { if (p && (k == 0 || k == 1)) p[i][k] = v; }
double shift_get(shift_pair *p, int i, int k) { return p && (k == 0 || k == 1) ? p[i][k] : NAN; }
%}

// Elements of the arrays a grid handle owns: recs[i] and subfiles[i], as
// the same pointer types the grid entries of _vortiga take and return.
%{
#include "interpola.h"
%}
struct gri_rec;
struct gri_file_sf;
%inline %{
gri_rec *rec_at(gri_rec *recs, int i) { return recs ? recs + i : NULL; }
gri_file_sf *subfile_at(gri_file_sf *subfiles, int i) { return subfiles ? subfiles + i : NULL; }
%}

// The record layout of CXF sheets that the batch conversion walks, from the
// table it follows (cxf_layout.h), as plain tuples:
//   cxf_record_layout() -> ((keyword, steps), ...) in the order records are
//     looked for; steps ((kind, n), ...) with kind "copy" (n text lines),
//     "count" (one line holding a repeat count kept under the name n) or
//     "pairs" (n coordinate pairs of two lines, north then east); for copy
//     and pairs n is a number or the name of a count read before.
//     dict(cxf_record_layout()) maps each keyword to its steps.
//   cxf_keyword_aliases() -> ((other keyword, keyword), ...): records that
//     start with the other keyword are laid out as the keyword's, and are
//     looked for only where the keyword is not found.
%{
#include "cxf_layout.h"

static PyObject *layout_step(const cxf::LayoutStep &step)
{
    static const char *const kinds[] = {"copy", "count", "pairs"};
    const char *kind = kinds[static_cast<int>(step.kind)];
    if (step.name) return Py_BuildValue("(ss#)", kind, &step.name, (Py_ssize_t)1);
    return Py_BuildValue("(si)", kind, step.lines);
}

static PyObject *layout_record(const cxf::RecordLayout &layout)
{
    PyObject *steps = PyTuple_New(layout.nsteps);
    if (!steps) return NULL;
    for (int k = 0; k < layout.nsteps; k++) {
        PyObject *step = layout_step(layout.steps[k]);
        if (!step) {
            Py_DECREF(steps);
            return NULL;
        }
        PyTuple_SET_ITEM(steps, k, step);
    }
    return Py_BuildValue("(sN)", layout.keyword, steps);
}
%}
%exception cxf_record_layout {
    $action
    if (!result) SWIG_fail;
}
%exception cxf_keyword_aliases {
    $action
    if (!result) SWIG_fail;
}
%inline %{
PyObject *cxf_record_layout();
PyObject *cxf_keyword_aliases();
%}
%{
PyObject *cxf_record_layout()
{
    PyObject *records = PyTuple_New(cxf::kRecordKinds);
    if (!records) return NULL;
    for (int k = 0; k < cxf::kRecordKinds; k++) {
        PyObject *record = layout_record(cxf::kRecordLayouts[k]);
        if (!record) {
            Py_DECREF(records);
            return NULL;
        }
        PyTuple_SET_ITEM(records, k, record);
    }
    return records;
}

PyObject *cxf_keyword_aliases()
{
    PyObject *aliases = PyList_New(0);
    if (!aliases) return NULL;
    for (const cxf::RecordLayout &layout : cxf::kRecordLayouts) {
        if (!layout.other_name) continue;
        PyObject *pair = Py_BuildValue("(ss)", layout.other_name, layout.keyword);
        if (!pair || PyList_Append(aliases, pair) != 0) {
            Py_XDECREF(pair);
            Py_DECREF(aliases);
            return NULL;
        }
        Py_DECREF(pair);
    }
    PyObject *result = PyList_AsTuple(aliases);
    Py_DECREF(aliases);
    return result;
}
%}
