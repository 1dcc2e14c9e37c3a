// pyvortiga._core: the compiled core of the Python package.  Grid handles,
// reports as text, and point operations over whole arrays with the
// interpreter lock released, split over threads for large arrays.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cxf_internal.h"
#include "environment.h"
#include "geodesia_internal.h"
#include "handle.h"
#include "interpola.h"
#include "native.h"
#include "ops.h"
#include "parallel.h"
#include "run.h"
#include "sheet.h"
#include "way_back.h"

namespace core {

namespace {

// ------------------------------------------------------------------ reports

// A stream writing to memory, released with what it wrote.
class MemoryStream {
public:
    // open_memstream sets buf_ and size_ itself and updates them on each flush or close, so both
    // start empty. If it fails, fp_ is null and capture() reports no memory.
    MemoryStream() : fp_(open_memstream(&buf_, &size_)) {}
    ~MemoryStream()
    {
        // Closing the stream first finalises buf_; freeing a null buf_ does nothing, so a stream
        // that was never opened is released cleanly.
        if (fp_) std::fclose(fp_);
        std::free(buf_);
    }
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    FILE *fp() const { return fp_; }

    // What was written, as text; the stream is closed.
    PyObject *text()
    {
        // Only after fclose do buf_ and size_ hold the full output, so the stream cannot be
        // written after text(). fp_ is nulled so the destructor does not close it a second time.
        std::fclose(fp_);
        fp_ = nullptr;
        // Latin-1 maps every byte to one code point, so any report bytes decode without error;
        // size_ is used instead of a terminating NUL. An empty report with a null buffer decodes
        // as "".
        return PyUnicode_DecodeLatin1(buf_ ? buf_ : "", static_cast<Py_ssize_t>(size_), nullptr);
    }

private:
    char *buf_ = nullptr;
    size_t size_ = 0;
    FILE *fp_;
};

// Text written by report(fp) to a memory stream.
template <class Report> PyObject *capture(Report report)
{
    // The stream is opened while the interpreter lock is held, and its text is built after the
    // lock is taken back. Only report(fp) runs without the lock, so it must not touch Python
    // objects.
    MemoryStream stream;
    if (!stream.fp()) return PyErr_NoMemory();
    {
        Unlocked unlocked;
        report(stream.fp());
    }
    return stream.text();
}

// A path argument as bytes for the native code.
std::string native_path(PyObject *path_obj)
{
    // path_obj is the new bytes reference made by PyUnicode_FSConverter. Its bytes are copied,
    // with their explicit length, before the reference is dropped, and callers must not use
    // path_obj afterwards.
    std::string path(PyBytes_AS_STRING(path_obj), static_cast<size_t>(PyBytes_GET_SIZE(path_obj)));
    Py_DECREF(path_obj);
    return path;
}

// An 8-character header field as text, trailing blanks and NULs removed.
PyObject *field(const char *s, size_t len = GRI_NAME_LEN)
{
    // strnlen keeps the scan within len even when the field fills all its bytes with no NUL;
    // trailing blanks are then trimmed. For example, "NTv2.0  " with len 8 becomes "NTv2.0".
    size_t n = strnlen(s, len);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) n--;
    return PyUnicode_DecodeLatin1(s, static_cast<Py_ssize_t>(n), nullptr);
}

// Steals value: its reference is dropped whether the store succeeds or not. A null value means its
// constructor already set the Python error. The result is false in that case, so a chain of put()
// calls joined by && stops at the first failure and never builds the later values.
bool put(PyObject *dict, const char *key, PyObject *value)
{
    if (!value) return false;
    int rc = PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
    return rc == 0;
}

PyObject *record_info(const GRI_HDR *hdr, const GRI_REC &r)
{
    PyObject *d = PyDict_New();
    if (!d) return nullptr;
    // The parent is given as its index in hdr->recs, taken by pointer difference, or -1 for a
    // top-level record. This assumes every parent pointer points into that same array.
    long parent = r.parent ? static_cast<long>(r.parent - hdr->recs) : -1;
    bool ok = put(d, "name", field(r.record_name, sizeof r.record_name)) &&
              put(d, "parent_name", field(r.parent_name, sizeof r.parent_name)) &&
              put(d, "parent", PyLong_FromLong(parent)) &&
              put(d, "active", PyBool_FromLong(r.active)) &&
              put(d, "num_subs", PyLong_FromLong(r.num_subs)) &&
              put(d, "count", PyLong_FromLong(r.num)) && put(d, "rows", PyLong_FromLong(r.nrows)) &&
              put(d, "columns", PyLong_FromLong(r.ncols)) &&
              put(d, "lat_min", PyFloat_FromDouble(r.lat_min)) &&
              put(d, "lat_max", PyFloat_FromDouble(r.lat_max)) &&
              put(d, "lat_inc", PyFloat_FromDouble(r.lat_inc)) &&
              put(d, "lon_min", PyFloat_FromDouble(r.lon_min)) &&
              put(d, "lon_max", PyFloat_FromDouble(r.lon_max)) &&
              put(d, "lon_inc", PyFloat_FromDouble(r.lon_inc));
    // A partly filled dict is dropped, leaving the error set by the failed put().
    if (!ok) Py_CLEAR(d);
    return d;
}

PyObject *overview_info(const GRI_FILE_OV *ov)
{
    PyObject *d = PyDict_New();
    if (!d) return nullptr;
    bool ok = put(d, "num_orec", PyLong_FromLong(ov->i_num_orec)) &&
              put(d, "num_srec", PyLong_FromLong(ov->i_num_srec)) &&
              put(d, "num_file", PyLong_FromLong(ov->i_num_file)) &&
              put(d, "gs_type", field(ov->s_gs_type)) && put(d, "version", field(ov->s_version)) &&
              put(d, "system_f", field(ov->s_system_f)) &&
              put(d, "system_t", field(ov->s_system_t)) &&
              put(d, "major_f", PyFloat_FromDouble(ov->d_major_f)) &&
              put(d, "minor_f", PyFloat_FromDouble(ov->d_minor_f)) &&
              put(d, "major_t", PyFloat_FromDouble(ov->d_major_t)) &&
              put(d, "minor_t", PyFloat_FromDouble(ov->d_minor_t));
    if (!ok) Py_CLEAR(d);
    return d;
}

// ------------------------------------------------------------------ entries

PyObject *py_errmsg(PyObject *, PyObject *args)
{
    int code;
    if (!PyArg_ParseTuple(args, "i", &code)) return nullptr;
    char msg[GRI_MAX_ERR_LEN];
    // msg is scratch space for gri_errmsg. The returned pointer is read before msg goes out of
    // scope, because the decode copies it.
    const char *text = gri_errmsg(code, msg);
    return PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(std::strlen(text)), nullptr);
}

// Loads a grid without the interpreter lock, with the environment as it is
// now (the bound of the cache of values read on demand).
GRI_HDR *load(const std::string &path, bool read_data, GRI_EXTENT *cut, int &rc)
{
    // The environment object is constructed while the interpreter lock is still held. Locals are
    // destroyed in reverse order, so the lock is taken back before the environment object ends,
    // and both happen after gri_load_file has returned.
    gri_env::RunEnvironment environment;
    Unlocked unlocked;
    return gri_load_file(path.c_str(), TRUE, read_data ? TRUE : FALSE, cut, &rc);
}

// load(path, read_data, extent or None) -> (handle or None, code)
PyObject *py_load(PyObject *, PyObject *args)
{
    PyObject *path_obj, *extent_obj;
    int read_data;
    if (!PyArg_ParseTuple(args, "O&pO", PyUnicode_FSConverter, &path_obj, &read_data, &extent_obj))
        return nullptr;
    // The path is converted before the extent is parsed. If that parse fails, the bytes reference
    // has already been dropped, so nothing leaks.
    const std::string path = native_path(path_obj);
    GRI_EXTENT extent;
    GRI_EXTENT *cut = nullptr;
    if (extent_obj != Py_None) {
        // The extent must be a 4-tuple of numbers in the order west longitude, south latitude,
        // east longitude, north latitude. Anything else raises the parse error.
        if (!PyArg_ParseTuple(extent_obj, "dddd", &extent.wlon, &extent.slat, &extent.elon,
                              &extent.nlat))
            return nullptr;
        cut = &extent;
    }
    int rc = 0;
    GRI_HDR *hdr = load(path, read_data != 0, cut, rc);
    // A failed load is not an exception: the caller gets (None, code) and reads the library's
    // code.
    if (!hdr) return Py_BuildValue("(Oi)", Py_None, rc);
    // handle_new takes ownership of hdr and deletes it itself if the handle cannot be made, so no
    // cleanup is needed here.
    PyObject *h = handle_new(hdr);
    if (!h) return nullptr;
    // "N" hands the handle's reference to the tuple without adding one.
    return Py_BuildValue("(Ni)", h, rc);
}

// check(path) -> (load code, validation code, report): the headers of a
// file loaded without its data and validated, the file's handle untouched.
PyObject *py_check(PyObject *, PyObject *args)
{
    PyObject *path_obj;
    if (!PyArg_ParseTuple(args, "O&", PyUnicode_FSConverter, &path_obj)) return nullptr;
    const std::string path = native_path(path_obj);
    int rc = 0;
    // The header belongs to this call alone and never reaches a handle. The unique_ptr frees it on
    // every return, including the early ones.
    const std::unique_ptr<GRI_HDR, void (*)(GRI_HDR *)> hdr(load(path, false, nullptr, rc),
                                                            gri_delete);
    // A failed load returns its code with a validation code of 0 and an empty report.
    if (!hdr) return Py_BuildValue("(iis)", rc, 0, "");
    int vrc = 0;
    // vrc is written inside the report callback without the interpreter lock, and read only after
    // capture returns.
    PyObject *text = capture([&](FILE *fp) { vrc = gri_validate(hdr.get(), fp); });
    if (!text) return nullptr;
    return Py_BuildValue("(iiN)", rc, vrc, text);
}

PyObject *py_info(PyObject *, PyObject *args)
{
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O", &obj)) return nullptr;
    // The grid is shared, so info may run alongside transforms but waits while a validate or write
    // holds it alone. The guard gives it back after the result is built, while the lock is still
    // held.
    const GridInUse grid(obj);
    const GRI_HDR *hdr = grid.get();
    if (!hdr) return nullptr;
    PyObject *d = PyDict_New(), *recs = PyList_New(0);
    bool ok = d && recs && put(d, "path", PyUnicode_DecodeFSDefault(hdr->path)) &&
              put(d, "file_type", PyLong_FromLong(hdr->file_type)) &&
              put(d, "num_parents", PyLong_FromLong(hdr->num_parents)) &&
              put(d, "swap_data", PyBool_FromLong(hdr->swap_data)) &&
              put(d, "pads_present", PyBool_FromLong(hdr->pads_present)) &&
              put(d, "fixed", PyLong_FromLong(hdr->fixed)) &&
              put(d, "gs_type", field(hdr->gs_type, sizeof hdr->gs_type)) &&
              put(d, "lat_min", PyFloat_FromDouble(hdr->lat_min)) &&
              put(d, "lat_max", PyFloat_FromDouble(hdr->lat_max)) &&
              put(d, "lon_min", PyFloat_FromDouble(hdr->lon_min)) &&
              put(d, "lon_max", PyFloat_FromDouble(hdr->lon_max)) &&
              put(d, "in_memory",
                  PyBool_FromLong(hdr->recs && hdr->num_recs > 0 && hdr->recs[0].shifts)) &&
              put(d, "overview",
                  hdr->overview ? overview_info(hdr->overview) : (Py_INCREF(Py_None), Py_None));
    // Each record is appended in array order, so a record's "parent" value indexes this same list.
    for (int i = 0; ok && hdr->recs && i < hdr->num_recs; i++) {
        PyObject *r = record_info(hdr, hdr->recs[i]);
        ok = r && PyList_Append(recs, r) == 0;
        Py_XDECREF(r);
    }
    // The dict now holds its own reference to recs, so the local one is dropped. On any failure
    // both objects are dropped; d may be null when PyDict_New failed.
    if (ok && PyDict_SetItemString(d, "records", recs) == 0) {
        Py_DECREF(recs);
        return d;
    }
    Py_XDECREF(d);
    Py_XDECREF(recs);
    return nullptr;
}

// validate(handle) -> (code, fixed bits, report); repairs the handle's headers.
PyObject *py_validate(PyObject *, PyObject *args)
{
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "O", &obj)) return nullptr;
    // gri_validate repairs the handle's headers, so the grid is held alone. Shared readers cannot
    // see a half-repaired header, and they wait until this call ends.
    const GridInUse grid(obj, GridInUse::kAlone);
    GRI_HDR *hdr = grid.get();
    if (!hdr) return nullptr;
    int rc = 0;
    PyObject *text = capture([&](FILE *fp) { rc = gri_validate(hdr, fp); });
    if (!text) return nullptr;
    // fixed is read while the grid is still held alone, so it matches the report just produced.
    const int fixed = hdr->fixed;
    return Py_BuildValue("(iiN)", rc, fixed, text);
}

// dump(handle, flags) -> report
PyObject *py_dump(PyObject *, PyObject *args)
{
    PyObject *obj;
    int flags;
    if (!PyArg_ParseTuple(args, "Oi", &obj, &flags)) return nullptr;
    const GridInUse grid(obj);
    const GRI_HDR *hdr = grid.get();
    if (!hdr) return nullptr;
    // The dump and the listing only read the grid, so they share it and write their reports
    // without the interpreter lock.
    return capture([&](FILE *fp) { gri_dump(hdr, fp, flags); });
}

// listing(handle, flags, header) -> report
PyObject *py_listing(PyObject *, PyObject *args)
{
    PyObject *obj;
    int flags, header;
    if (!PyArg_ParseTuple(args, "Oip", &obj, &flags, &header)) return nullptr;
    const GridInUse grid(obj);
    const GRI_HDR *hdr = grid.get();
    if (!hdr) return nullptr;
    return capture([&](FILE *fp) { gri_list(hdr, fp, flags, header ? TRUE : FALSE); });
}

// write(handle, path, byte order) -> code
PyObject *py_write(PyObject *, PyObject *args)
{
    PyObject *obj, *path_obj;
    int endian;
    if (!PyArg_ParseTuple(args, "OO&i", &obj, PyUnicode_FSConverter, &path_obj, &endian))
        return nullptr;
    const std::string path = native_path(path_obj);
    // Writing validates and repairs the kept header copies before writing them, so it holds the
    // grid alone.
    const GridInUse grid(obj, GridInUse::kAlone);
    GRI_HDR *hdr = grid.get();
    if (!hdr) return nullptr;
    int rc;
    {
        Unlocked unlocked;
        // The file is written without the interpreter lock while the grid is still held. A failure
        // comes back as the library's code, not as an exception.
        rc = gri_write_file(hdr, path.c_str(), endian);
    }
    return PyLong_FromLong(rc);
}

// ------------------------------------------------------------------ arrays

static_assert(sizeof(bool) == 1, "flags are NumPy's one-byte bool");

// The arrays of one apply call, all C-contiguous and of one length: float64,
// but for the flags of an operation's status output (bool).
class CallArrays {
public:
    ~CallArrays()
    {
        // Every buffer taken so far is released, including those taken before a failed check, so
        // take() can simply return false.
        for (auto &b : views_) PyBuffer_Release(&b);
    }

    bool take(PyObject *inputs, PyObject *outputs, const OpShape &shape)
    {
        // Each array must be one item of a tuple of exactly the size the operation declares.
        if (!is_tuple(inputs, shape.inputs) || !is_tuple(outputs, shape.outputs)) return false;
        views_.reserve(static_cast<size_t>(shape.inputs + shape.outputs));
        for (int k = 0; k < shape.inputs; k++) {
            void *data;
            if (!view(PyTuple_GET_ITEM(inputs, k), false, kFloat64, data)) return false;
            in_.push_back(static_cast<const double *>(data));
        }
        // With a status output, the last output is the bool flags and the others are values. For
        // example, three outputs with status give two float64 outputs, and k == 2 is the flag
        // array.
        const int values = shape.status ? shape.outputs - 1 : shape.outputs;
        for (int k = 0; k < shape.outputs; k++) {
            void *data;
            const bool flags = k >= values;
            if (!view(PyTuple_GET_ITEM(outputs, k), true, flags ? kFlag : kFloat64, data))
                return false;
            if (flags)
                status_ = static_cast<bool *>(data);
            else
                out_.push_back(static_cast<double *>(data));
        }
        return true;
    }

    std::size_t length() const
    {
        // length_ is -1 when no buffer was viewed; it is reported as zero so no work is split.
        return static_cast<std::size_t>(std::max<Py_ssize_t>(length_, 0));
    }
    // The pointers come from the Py_buffer views, so they stay valid only while this object lives.
    Arrays arrays() const { return {in_.data(), out_.data(), status_}; }

private:
    static constexpr const char *kFloat64 = "d";
    static constexpr const char *kFlag = "?";

    static bool is_tuple(PyObject *seq, int expected)
    {
        if (PyTuple_Check(seq) && PyTuple_GET_SIZE(seq) == expected) return true;
        PyErr_Format(PyExc_ValueError, "expected a tuple of %d arrays", expected);
        return false;
    }

    bool view(PyObject *obj, bool writable, const char *format, void *&data)
    {
        Py_buffer b;
        // PyBUF_FORMAT makes the exporter report its item format, so the exact-format check below
        // can reject other dtypes instead of reinterpreting their bytes.
        const int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0);
        if (PyObject_GetBuffer(obj, &b, flags) != 0) return false;
        // The view is stored before it is checked, so the destructor also releases views that
        // fail.
        views_.push_back(b);
        // Formats are compared by pointer here, because callers pass only kFlag or kFloat64.
        const bool flag = format == kFlag;
        if (b.itemsize != (flag ? 1 : Py_ssize_t(sizeof(double))) || !b.format ||
            std::strcmp(b.format, format) != 0) {
            PyErr_SetString(PyExc_TypeError, flag ? "status arrays must hold bool values"
                                                  : "arrays must hold float64 values");
            return false;
        }
        // The length counts items, not bytes: a 1000-item float64 array has len 8000 and gives n =
        // 1000. The first array sets length_, and each later one must match it.
        const Py_ssize_t n = b.len / b.itemsize;
        if (length_ >= 0 && n != length_) {
            PyErr_SetString(PyExc_ValueError, "arrays must have one length");
            return false;
        }
        length_ = n;
        data = b.buf;
        return true;
    }

    std::vector<Py_buffer> views_;
    std::vector<const double *> in_;
    std::vector<double *> out_;
    bool *status_ = nullptr;
    Py_ssize_t length_ = -1;
};

// apply(op, inputs, outputs, handle or None, threads): the grid transforms
// give each thread one slice of the arrays.
PyObject *py_apply(PyObject *, PyObject *args)
{
    int op, threads;
    PyObject *inputs, *outputs, *obj;
    if (!PyArg_ParseTuple(args, "iOOOi", &op, &inputs, &outputs, &obj, &threads)) return nullptr;
    OpShape shape;
    if (!op_shape(op, shape)) {
        PyErr_Format(PyExc_ValueError, "unknown operation %d", op);
        return nullptr;
    }
    // The thread count is checked before any buffer or grid is taken, so a bad request holds
    // nothing.
    if (threads < 1 || threads > kMaxThreads) {
        PyErr_Format(PyExc_ValueError, "threads must be from 1 to %d, not %d", kMaxThreads,
                     threads);
        return nullptr;
    }
    CallArrays arrays;
    if (!arrays.take(inputs, outputs, shape)) return nullptr;
    // The grid is taken only for operations that need one, so obj may be None otherwise. It is
    // declared after arrays, so it is given back before the buffers are released.
    std::optional<GridInUse> grid;
    const GRI_HDR *hdr = nullptr;
    if (shape.needs_grid) {
        grid.emplace(obj);
        hdr = grid->get();
        // The grid is shared, so many apply calls can transform with one grid at once, but they
        // wait while a call holds it alone.
        if (!hdr) return nullptr;
    }
    const Arrays a = arrays.arrays();
    {
        Unlocked unlocked;
        // parallel_for splits [0, length) into slices, one per thread, and each slice is applied
        // independently. The slices must therefore never depend on each other's results.
        parallel_for(arrays.length(), threads,
                     [&](size_t begin, size_t end) { apply(op, hdr, a, begin, end); });
    }
    Py_RETURN_NONE;
}

PyMethodDef kFunctions[] = {
    {"errmsg", entry<py_errmsg>, METH_VARARGS,
     "errmsg(code) -> the library's message for an error code"},
    {"load", entry<py_load>, METH_VARARGS,
     "load(path, read_data, extent) -> (handle or None, code)"},
    {"check", entry<py_check>, METH_VARARGS, "check(path) -> (load code, validation code, report)"},
    {"info", entry<py_info>, METH_VARARGS, "info(handle) -> dict of the handle and its records"},
    {"validate", entry<py_validate>, METH_VARARGS,
     "validate(handle) -> (code, fixed bits, report)"},
    {"dump", entry<py_dump>, METH_VARARGS, "dump(handle, flags) -> report"},
    {"listing", entry<py_listing>, METH_VARARGS, "listing(handle, flags, header) -> report"},
    {"write", entry<py_write>, METH_VARARGS, "write(handle, path, byte order) -> code"},
    {"apply", entry<py_apply>, METH_VARARGS, "apply(op, inputs, outputs, handle, threads)"},
    {"walk_sheet", entry<py_walk_sheet>, METH_VARARGS,
     "walk_sheet(bytes or path, detail) -> a CXF sheet as the batch walks it"},
    {"read_sheet", entry<py_read_sheet>, METH_VARARGS,
     "read_sheet(bytes or path) -> a CXF sheet up to EOF as compact arrays"},
    {"cxf_layout", entry<py_cxf_layout>, METH_NOARGS,
     "cxf_layout() -> the CXF record layout table"},
    {"read_number", entry<py_read_number>, METH_VARARGS,
     "read_number(text) -> a value line as the batch reads it"},
    {"grid_in_folder", entry<py_grid_in_folder>, METH_VARARGS,
     "grid_in_folder(folder) -> the name of the folder's grid file, or None"},
    {nullptr, nullptr, 0, nullptr},
};

// A size of -1 gives the module no per-module state.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT,
                       "_core",
                       "Compiled core of pyvortiga.",
                       -1,
                       kFunctions,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr};

}  // namespace

}  // namespace core

namespace core {

namespace {

// The operation codes as module constants, the angle functions' names in
// the order of their codes from ANGLE_FIRST, and the most threads a call
// may be given.
bool publish_operations(PyObject *m)
{
    // PyModule_AddIntConstant returns -1 with an error set on failure. Each failure stops
    // publishing and fails the import.
    for (std::size_t k = 0; k < kOpCount; k++)
        if (PyModule_AddIntConstant(m, kOps[k].name, kOps[k].code) < 0) return false;
    if (PyModule_AddIntConstant(m, "ANGLE_FIRST", kAngleFirst) < 0) return false;
    if (PyModule_AddIntConstant(m, "MAX_THREADS", kMaxThreads) < 0) return false;
    PyObject *names = PyTuple_New(kAngleCount);
    if (!names) return false;
    for (int k = 0; k < kAngleCount; k++) {
        PyObject *name = PyUnicode_FromString(kAngles[k].name);
        if (!name) {
            Py_DECREF(names);
            return false;
        }
        // PyTuple_SET_ITEM steals name, so on a later failure dropping the tuple also drops the
        // names already stored.
        PyTuple_SET_ITEM(names, k, name);
    }
    // PyModule_AddObject steals the reference only on success, so the tuple is dropped here only
    // when adding it fails.
    if (PyModule_AddObject(m, "ANGLES", names) < 0) {
        Py_DECREF(names);
        return false;
    }
    return true;
}

// The chain's constants, for what the package writes for other software (the
// PROJ pipeline): each ellipsoid's semi-major axis (m) and e squared, the
// cadastral origin's latitude (degrees), Monte Mario (packed sexagesimal),
// the rotation (seconds of arc), the central scale and the Gauss-Boaga
// meridians (degrees) and false easts (m); and the way back's outcomes, the
// zone code that asks for a point's zone to be told, and how far from Monte
// Mario (m) a told zone may place a point.
bool publish_chain(PyObject *m)
{
    // Each key maps to one number or a pair. Pairs hold an ellipsoid's axis and e squared, Monte
    // Mario's latitude and longitude, or a Gauss-Boaga meridian and its false east.
    PyObject *chain = Py_BuildValue(
        "{s(dd)s(dd)s(dd)sds(dd)sdsds(dd)s(dd)}", "bessel", geo::kBesselA, geo::kBesselE2,
        "hayford", geo::kHayfordA, geo::kHayfordE2, "wgs84", geo::kWgs84A, geo::kWgs84E2,
        "origin_lat", geo::kCadastralOriginLat, "monte_mario", geo::kMonteMarioLat,
        geo::kMonteMarioLon, "rotation_arcsec", geo::kCadastralRotationArcsec, "central_scale",
        geo::kCentralScale, "gauss_boaga_west", geo::kWestMeridian, geo::kWestFalseEast,
        "gauss_boaga_east", geo::kEastMeridian, geo::kEastFalseEast);
    if (!chain) return false;
    if (PyModule_AddObject(m, "CHAIN", chain) < 0) {
        Py_DECREF(chain);
        return false;
    }
    PyObject *reach = PyFloat_FromDouble(cad::kZoneReach);
    // Py_XDECREF covers both a failed float creation (null) and a failed add (still owned here).
    if (!reach || PyModule_AddObject(m, "ZONE_REACH", reach) < 0) {
        Py_XDECREF(reach);
        return false;
    }
    // The way-back outcomes are published as their enum's integer values so Python can compare
    // them with what the transforms return.
    const int found = static_cast<int>(cad::BackStatus::found);
    const int zone_unknown = static_cast<int>(cad::BackStatus::zone_unknown);
    return PyModule_AddIntConstant(m, "BACK_FOUND", found) == 0 &&
           PyModule_AddIntConstant(m, "BACK_ZONE_UNKNOWN", zone_unknown) == 0 &&
           PyModule_AddIntConstant(m, "TELL_ZONE", cad::kTellZone) == 0;
}

}  // namespace

}  // namespace core

PyMODINIT_FUNC PyInit__core(void)
{
    // Both types must be ready before the module refers to them or any handle is made.
    if (PyType_Ready(&core::HandleType) < 0 || PyType_Ready(&core::CxfRunType) < 0) return nullptr;
    PyObject *m = PyModule_Create(&core::kModule);
    if (!m) return nullptr;
    if (PyModule_AddObject(m, "GRID_NAME_PARTS",
                           Py_BuildValue("(ss)", cxf::kGridExtension, cxf::kGridTag)) < 0) {
        Py_DECREF(m);
        return nullptr;
    }
    // PyModule_AddObject steals a reference on success, and the static type must never be freed,
    // so a reference is added first and taken back if the add fails.
    Py_INCREF(&core::CxfRunType);
    if (PyModule_AddObject(m, "CxfRun", reinterpret_cast<PyObject *>(&core::CxfRunType)) < 0) {
        Py_DECREF(&core::CxfRunType);
        Py_DECREF(m);
        return nullptr;
    }
    Py_INCREF(&core::HandleType);
    if (PyModule_AddObject(m, "Handle", reinterpret_cast<PyObject *>(&core::HandleType)) < 0) {
        Py_DECREF(&core::HandleType);
        Py_DECREF(m);
        return nullptr;
    }
    // Publishing any constant can fail partway; the module is then dropped whole and the import
    // raises the pending error.
    if (!core::publish_operations(m) || !core::publish_chain(m)) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
