// One conversion of a CXF sheet for the package: the grid loaded once (or a
// loaded one shared by the caller), the sheet read and walked once, each pair converted once, the converted sheet
// and the log written once, the counts returned.  The run keeps everything in
// its own objects: its streams, its grid handle, its options and its stop
// flag; it reads no process-wide setting and writes no standard stream.
#include "run.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cxf_internal.h"
#include "handle.h"
#include "interpola.h"
#include "native.h"

namespace core {

namespace {

// The echo handed to a Python callable, taking the interpreter lock for
// each block; an exception of the callable stops the run and is raised
// when it returns.
class PythonEcho : public cxf::EchoSink {
public:
    explicit PythonEcho(PyObject *callable) : callable_(callable) {}
    ~PythonEcho() override
    {
        if (!type_ && !value_ && !traceback_) return;
        PyGILState_STATE gil = PyGILState_Ensure();
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
        PyGILState_Release(gil);
    }

    void write(const char *data, size_t size) override
    {
        PyGILState_STATE gil = PyGILState_Ensure();
        PyObject *r = PyObject_CallFunction(callable_, "y#", data, static_cast<Py_ssize_t>(size));
        const bool ok = r != nullptr;
        Py_XDECREF(r);
        if (!ok) PyErr_Fetch(&type_, &value_, &traceback_);
        PyGILState_Release(gil);
        if (!ok) throw cxf::Cancelled();
    }

    // With the interpreter lock held: the callable's exception made current.
    bool raise()
    {
        if (!type_) return false;
        PyErr_Restore(type_, value_, traceback_);
        type_ = value_ = traceback_ = nullptr;
        return true;
    }

private:
    PyObject *callable_;  // borrowed: the caller's argument outlives the call
    PyObject *type_ = nullptr, *value_ = nullptr, *traceback_ = nullptr;
};

// What the caller asked for.
struct Request {
    std::string sheet, output, log;
    std::string grid;                                // the grid file, when none is shared
    GRI_HDR *shared_grid = nullptr;                  // a loaded grid of the caller's
    std::string sheet_name, output_name, grid_name;  // the names written in the log
    bool grid_is_folder = false, replaced_output = false;
    cxf::AxisOrder order = cxf::AxisOrder::north_east;
    int zone = cxf::kZonePerPoint;
    unsigned threads = 1;
};

// How the run ended: done, or the first failure met, with the run's counts.
struct Outcome {
    int grid_code = 0;             // the grid could not be loaded: its code
    int sheet_error = 0;           // the sheet could not be read: errno or kNotRegularFile
    int write_error = 0;           // the output or the log could not be written: errno
    const char *failed_file = "";  // "output" or "log", with write_error
    bool cancelled = false;
    std::string system_from, system_to;  // the grid's overview, blanks removed at the end
    cxf::RunCounts counts;
};

// A header field of 8 characters as text, trailing blanks and NULs removed.
std::string header_field(const char *s)
{
    size_t n = strnlen(s, GRI_NAME_LEN);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) n--;
    return std::string(s, n);
}

// Releases the grid on every path.
struct GridGuard {
    GRI_HDR *hdr = nullptr;
    ~GridGuard() { gri_delete(hdr); }
};

// The errno of a stream that failed, or EIO when the library kept none.
int stream_error(int err) { return err ? err : EIO; }

// Opens both files of the run; false, with the failure noted, when one cannot be.
bool open_outputs(const Request &rq, std::ofstream &out, std::ofstream &log, Outcome &o)
{
    const auto mode = std::ios::out | std::ios::binary | std::ios::trunc;
    errno = 0;
    out.open(rq.output, mode);
    if (!out.is_open()) {
        o.write_error = stream_error(errno);
        o.failed_file = "output";
        return false;
    }
    errno = 0;
    log.open(rq.log, mode);
    if (!log.is_open()) {
        o.write_error = stream_error(errno);
        o.failed_file = "log";
        return false;
    }
    return true;
}

// Closes a file of the run; false, with the failure noted, when what was
// written did not all reach it.
bool close_output(std::ofstream &file, const char *which, Outcome &o)
{
    errno = 0;
    file.flush();
    if (file.good()) file.close();
    if (file.good()) return true;
    if (!o.write_error) {
        o.write_error = stream_error(errno);
        o.failed_file = which;
    }
    return false;
}

// The whole run, without the interpreter lock.
void convert(const Request &rq, cxf::EchoSink *echo, const std::atomic<bool> &stop, Outcome &o)
{
    GridGuard own;  // the grid this run loads, when the caller shares none
    GRI_HDR *hdr = rq.shared_grid;
    if (!hdr) {
        // Loaded with its headers as read, for the overview's system names.
        own.hdr = gri_load_file(rq.grid.c_str(), TRUE, TRUE, nullptr, &o.grid_code);
        if (!own.hdr) {
            if (!o.grid_code) o.grid_code = GRI_ERR_IOERR;
            return;
        }
        // A grid whose headers hold a fault is not used (its repairs touch the
        // header copies only, never what the transforms read).
        const int check = gri_validate(own.hdr, nullptr);
        o.grid_code = check > GRI_ERR_START ? check : 0;
        if (o.grid_code) return;
        hdr = own.hdr;
    }
    if (hdr->overview) {
        o.system_from = header_field(hdr->overview->s_system_f);
        o.system_to = header_field(hdr->overview->s_system_t);
    }
    std::string text;
    o.sheet_error = cxf::read_sheet(rq.sheet, text, true);
    if (o.sheet_error) return;

    std::ofstream out, log;
    if (!open_outputs(rq, out, log, o)) return;
    cxf::Run run(out, log);
    run.echo = echo;
    run.hdr = hdr;
    run.fallback_grid = &rq.grid;
    run.grid_step = cad::GridStep::forward;
    run.check_numbers = true;
    run.threads = rq.threads;
    run.order = rq.order;
    run.zone = rq.zone;
    run.stop = &stop;
    if (rq.replaced_output) cxf::log_replaced_output(log, rq.output_name);
    cxf::log_run_header(log, {rq.grid_is_folder, rq.grid_name, false, rq.sheet_name, rq.output_name,
                              false, false, true});
    std::vector<std::string_view> lines;
    cxf::split_lines(text, lines, rq.threads);
    try {
        cxf::convert_sheet(run, text, lines);
    } catch (const cxf::Cancelled &) {
        o.cancelled = true;
    }
    o.counts = run.counts;
    if (o.cancelled) return;
    out << cxf::kEndLine << cxf::kEol;
    close_output(out, "output", o);
    close_output(log, "log", o);
}

// ------------------------------------------------------------------ Python

bool put(PyObject *dict, const char *key, PyObject *value)
{
    if (!value) return false;
    const int rc = PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
    return rc == 0;
}

PyObject *size(size_t n) { return PyLong_FromSize_t(n); }

PyObject *text(const std::string &s)
{
    return PyUnicode_DecodeLatin1(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
}

PyObject *zone_pairs(const cxf::RunCounts &c)
{
    PyObject *d = PyDict_New();
    for (int z = 0; d && z < cxf::kZoneCount; z++) {
        if (!c.zone_pairs[z]) continue;
        PyObject *key = PyLong_FromLong(cxf::kFirstZone + z);
        PyObject *value = size(c.zone_pairs[z]);
        const bool ok = key && value && PyDict_SetItem(d, key, value) == 0;
        Py_XDECREF(key);
        Py_XDECREF(value);
        if (!ok) Py_CLEAR(d);
    }
    return d;
}

PyObject *outcome_dict(const Outcome &o)
{
    const cxf::RunCounts &c = o.counts;
    PyObject *d = PyDict_New();
    const bool ok =
        d && put(d, "grid_code", PyLong_FromLong(o.grid_code)) &&
        put(d, "sheet_error",
            PyLong_FromLong(o.sheet_error == cxf::kNotRegularFile ? 0 : o.sheet_error)) &&
        put(d, "sheet_not_regular", PyBool_FromLong(o.sheet_error == cxf::kNotRegularFile)) &&
        put(d, "write_error", PyLong_FromLong(o.write_error)) &&
        put(d, "failed_file", PyUnicode_FromString(o.failed_file)) &&
        put(d, "cancelled", PyBool_FromLong(o.cancelled)) &&
        put(d, "system_from", text(o.system_from)) && put(d, "system_to", text(o.system_to)) &&
        put(d, "pairs", size(c.pairs)) && put(d, "converted", size(c.converted)) &&
        put(d, "outside", size(c.outside)) && put(d, "not_converted", size(c.not_converted)) &&
        put(d, "records", size(c.records)) && put(d, "headers", size(c.headers)) &&
        put(d, "records_cut_short", size(c.cut_short)) &&
        put(d, "cut_record", text(c.cut_keyword)) && put(d, "cut_start", size(c.cut_start)) &&
        put(d, "cut_end", size(c.cut_end)) && put(d, "zone", PyLong_FromLong(c.zone)) &&
        put(d, "zone_pairs", zone_pairs(c)) && put(d, "not_numbers", size(c.not_numbers)) &&
        put(d, "first_not_number", size(c.first_not_number));
    if (!ok) Py_CLEAR(d);
    return d;
}

// A path or name as the operating system takes it (bytes kept as given).
bool fs_string(PyObject *obj, std::string &out)
{
    PyObject *bytes = nullptr;
    if (!PyUnicode_FSConverter(obj, &bytes)) return false;
    out.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return true;
}

struct CxfRun {
    PyObject_HEAD std::atomic<bool> *stop;  // owned
    bool running;
};

PyObject *run_new(PyTypeObject *type, PyObject *, PyObject *)
{
    auto *self = reinterpret_cast<CxfRun *>(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    self->stop = new (std::nothrow) std::atomic<bool>(false);
    if (!self->stop) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    self->running = false;
    return reinterpret_cast<PyObject *>(self);
}

void run_dealloc(PyObject *obj)
{
    auto *self = reinterpret_cast<CxfRun *>(obj);
    delete self->stop;
    Py_TYPE(obj)->tp_free(obj);
}

PyObject *run_cancel(PyObject *obj, PyObject *)
{
    reinterpret_cast<CxfRun *>(obj)->stop->store(true);
    Py_RETURN_NONE;
}

PyObject *run_cancelled(PyObject *obj, void *)
{
    return PyBool_FromLong(reinterpret_cast<CxfRun *>(obj)->stop->load());
}

// "en": the first value of a pair east; "ne": north.
bool axis_order(const char *text, cxf::AxisOrder &order)
{
    if (std::strcmp(text, "en") == 0 || std::strcmp(text, "ne") == 0) {
        order = text[0] == 'e' ? cxf::AxisOrder::east_north : cxf::AxisOrder::north_east;
        return true;
    }
    PyErr_Format(PyExc_ValueError, "axis_order must be 'en' or 'ne', not '%s'", text);
    return false;
}

// "point", "sheet", or a zone number.
bool zone_option(PyObject *obj, int &zone)
{
    if (PyUnicode_Check(obj)) {
        if (PyUnicode_CompareWithASCIIString(obj, "point") == 0) {
            zone = cxf::kZonePerPoint;
            return true;
        }
        if (PyUnicode_CompareWithASCIIString(obj, "sheet") == 0) {
            zone = cxf::kZoneOfSheet;
            return true;
        }
    } else if (PyLong_Check(obj) && !PyBool_Check(obj)) {
        const long z = PyLong_AsLong(obj);
        if (z >= cxf::kFirstZone && z < cxf::kFirstZone + cxf::kZoneCount) {
            zone = static_cast<int>(z);
            return true;
        }
        PyErr_Clear();
    }
    PyErr_Format(PyExc_ValueError, "zone must be 'sheet', 'point' or 32 to %d, not %R",
                 cxf::kFirstZone + cxf::kZoneCount - 1, obj);
    return false;
}

// grid is a path, or a grid handle (taken with handle_use: the caller pairs
// it with handle_done).
bool parse_request(PyObject *args, PyObject *kwargs, Request &rq, PyObject *&echo, PyObject *&grid)
{
    static const char *keywords[] = {"sheet",     "output",         "log",
                                     "grid",      "sheet_name",     "output_name",
                                     "grid_name", "grid_is_folder", "replaced_output",
                                     "order",     "zone",           "threads",
                                     "echo",      nullptr};
    PyObject *paths[7], *zone;
    const char *order;
    int grid_is_folder, replaced_output, threads;
    echo = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOOppsOi|O", const_cast<char **>(keywords),
                                     &paths[0], &paths[1], &paths[2], &paths[3], &paths[4],
                                     &paths[5], &paths[6], &grid_is_folder, &replaced_output,
                                     &order, &zone, &threads, &echo))
        return false;
    std::string *fields[] = {&rq.sheet,      &rq.output,      &rq.log,      &rq.grid,
                             &rq.sheet_name, &rq.output_name, &rq.grid_name};
    grid = nullptr;
    PyObject *handle = nullptr;
    for (int k = 0; k < 7; k++) {
        if (fields[k] == &rq.grid && PyObject_TypeCheck(paths[k], &HandleType)) {
            handle = paths[k];
            continue;
        }
        if (!fs_string(paths[k], *fields[k])) return false;
    }
    if (!axis_order(order, rq.order) || !zone_option(zone, rq.zone)) return false;
    if (threads < 1) {
        PyErr_Format(PyExc_ValueError, "threads must be at least 1, not %d", threads);
        return false;
    }
    if (echo != Py_None && !PyCallable_Check(echo)) {
        PyErr_SetString(PyExc_TypeError, "echo must be callable or None");
        return false;
    }
    if (handle) {
        if (!(rq.shared_grid = handle_use(handle))) return false;
        grid = handle;
    }
    rq.grid_is_folder = grid_is_folder;
    rq.replaced_output = replaced_output;
    rq.threads = static_cast<unsigned>(threads);
    return true;
}

PyObject *run_convert(PyObject *obj, PyObject *args, PyObject *kwargs)
{
    auto *self = reinterpret_cast<CxfRun *>(obj);
    if (self->running) {
        PyErr_SetString(PyExc_RuntimeError, "this run is already converting a sheet");
        return nullptr;
    }
    Request rq;
    PyObject *echo_callable, *grid_handle = nullptr;
    try {
        if (!parse_request(args, kwargs, rq, echo_callable, grid_handle)) return nullptr;
    } catch (const std::bad_alloc &) {
        if (grid_handle) handle_done(grid_handle);
        return PyErr_NoMemory();
    }
    self->running = true;
    PythonEcho echo(echo_callable);
    Outcome outcome;
    std::exception_ptr failure;
    {
        Unlocked unlocked;
        try {
            convert(rq, echo_callable == Py_None ? nullptr : &echo, *self->stop, outcome);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    self->running = false;
    if (grid_handle) handle_done(grid_handle);
    if (echo.raise()) return nullptr;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            return raise_native_error();
        }
    }
    return outcome_dict(outcome);
}

PyMethodDef kRunMethods[] = {
    {"convert", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(entry<run_convert>)),
     METH_VARARGS | METH_KEYWORDS,
     "convert(sheet, output, log, grid, sheet_name, output_name, grid_name, grid_is_folder, "
     "replaced_output, order, zone, threads, echo=None) -> dict"},
    {"cancel", entry<run_cancel>, METH_NOARGS, "cancel(): stop the conversion in progress"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kRunProperties[] = {
    {"cancelled", run_cancelled, nullptr, "whether cancel() was called", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject make_run_type()
{
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = "pyvortiga._core.CxfRun";
    t.tp_basicsize = sizeof(CxfRun);
    t.tp_dealloc = run_dealloc;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_doc = "One conversion of a CXF sheet, cancellable from another thread.";
    t.tp_methods = kRunMethods;
    t.tp_getset = kRunProperties;
    t.tp_new = run_new;
    return t;
}

}  // namespace

PyTypeObject CxfRunType = make_run_type();

PyObject *py_grid_in_folder(PyObject *, PyObject *args)
{
    PyObject *folder_obj;
    if (!PyArg_ParseTuple(args, "O", &folder_obj)) return nullptr;
    std::string folder, name;
    if (!fs_string(folder_obj, folder)) return nullptr;
    {
        Unlocked unlocked;
        name = cxf::first_grid_file(folder, false);
    }
    if (name.empty()) Py_RETURN_NONE;
    return PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

}  // namespace core
