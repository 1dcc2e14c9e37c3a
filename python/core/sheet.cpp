// A CXF sheet walked by the batch's own code (geodesy/cxf_records.cpp): its
// line splitting, record walk and number and count reading, so that the
// package reads a sheet exactly as the conversion does.
#include "sheet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cxf_internal.h"
#include "cxf_layout.h"

namespace core {

namespace {

// One step of a record as walked: the lines it holds (for pairs, their north
// lines) and, for a count, the value read.
struct Step {
    cxf::StepKind kind;
    std::vector<size_t> lines;
    int count = 0;
    size_t first_pair = 0;  // pairs: index of the first in the sheet's pairs
};

struct Record {
    const char *keyword;
    size_t line;  // the keyword line
    bool cut = false;
    std::vector<Step> steps;
};

// What the walk met: the pairs' north lines always, the records' steps when
// asked for.
class Gather : public cxf::WalkListener {
public:
    explicit Gather(bool detail) : detail_(detail) {}

    void record(int layout, const char *keyword, size_t line) override
    {
        records++;
        layout_ = &cxf::kRecordLayouts[layout];
        if (detail_) kept.push_back({keyword, line, false, {}});
    }
    void step(int k) override
    {
        if (!detail_) return;
        Step s;
        s.kind = layout_->steps[k].kind;
        s.first_pair = pair_lines.size();
        kept.back().steps.push_back(std::move(s));
    }
    void text(size_t line) override
    {
        if (detail_ && !kept.back().steps.empty()) kept.back().steps.back().lines.push_back(line);
    }
    void count(int value) override
    {
        if (detail_) kept.back().steps.back().count = value;
    }
    void pair(size_t line) override
    {
        pair_lines.push_back(line);
        if (detail_) kept.back().steps.back().lines.push_back(line);
    }
    void cut() override
    {
        cut_records++;
        if (detail_) kept.back().cut = true;
    }

    size_t records = 0, cut_records = 0;
    std::vector<size_t> pair_lines;
    std::vector<Record> kept;

private:
    bool detail_;
    const cxf::RecordLayout *layout_ = nullptr;
};

// The whole file into text; false with errno set when it cannot be read.
bool read_file(const std::string &path, std::string &text)
{
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, fp)) > 0) text.append(chunk, got);
    const bool ok = !std::ferror(fp);
    const int err = errno;
    std::fclose(fp);
    errno = err;
    return ok;
}

// A new bytearray holding n values of type T.
template <class T> PyObject *array_bytes(const T *values, size_t n)
{
    return PyByteArray_FromStringAndSize(reinterpret_cast<const char *>(values),
                                         static_cast<Py_ssize_t>(n * sizeof(T)));
}

PyObject *latin1(std::string_view s)
{
    return PyUnicode_DecodeLatin1(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
}

const char *step_name(cxf::StepKind kind)
{
    switch (kind) {
    case cxf::StepKind::copy:
        return "copy";
    case cxf::StepKind::count:
        return "count";
    case cxf::StepKind::pairs:
        return "pairs";
    }
    return "";
}

// (kind, lines, texts, value): the step's lines (for pairs, the north
// lines), the text of copied and count lines, and for a count its value,
// for pairs the index of the first pair.
PyObject *step_tuple(const Step &s, const std::vector<std::string_view> &lines)
{
    const bool texts = s.kind != cxf::StepKind::pairs;
    const Py_ssize_t n = static_cast<Py_ssize_t>(s.lines.size());
    PyObject *numbers = PyTuple_New(n), *words = PyTuple_New(texts ? n : 0);
    for (Py_ssize_t k = 0; numbers && words && k < n; k++) {
        const size_t line = s.lines[static_cast<size_t>(k)];
        PyObject *number = PyLong_FromSize_t(line);
        PyObject *word = texts ? latin1(lines[line]) : nullptr;
        if (!number || (texts && !word)) {
            Py_XDECREF(number);
            Py_CLEAR(numbers);
            break;
        }
        PyTuple_SET_ITEM(numbers, k, number);
        if (texts) PyTuple_SET_ITEM(words, k, word);
    }
    if (!numbers || !words) {
        Py_XDECREF(numbers);
        Py_XDECREF(words);
        return nullptr;
    }
    const Py_ssize_t value = s.kind == cxf::StepKind::count ? s.count
                                                            : static_cast<Py_ssize_t>(s.first_pair);
    return Py_BuildValue("(sNNn)", step_name(s.kind), numbers, words, value);
}

PyObject *record_tuple(const Record &r, const std::vector<std::string_view> &lines)
{
    PyObject *steps = PyTuple_New(static_cast<Py_ssize_t>(r.steps.size()));
    if (!steps) return nullptr;
    for (size_t k = 0; k < r.steps.size(); k++) {
        PyObject *s = step_tuple(r.steps[k], lines);
        if (!s) return Py_DECREF(steps), nullptr;
        PyTuple_SET_ITEM(steps, static_cast<Py_ssize_t>(k), s);
    }
    PyObject *text = latin1(lines[r.line]);
    if (!text) return Py_DECREF(steps), nullptr;
    return Py_BuildValue("(snNNN)", r.keyword, static_cast<Py_ssize_t>(r.line), text,
                         PyBool_FromLong(r.cut), steps);
}

}  // namespace

PyObject *py_read_number(PyObject *, PyObject *args)
{
    char *text = nullptr;
    Py_ssize_t len = 0;
    if (!PyArg_ParseTuple(args, "es#", "latin-1", &text, &len)) return nullptr;
    const double v = cxf::read_number(std::string_view(text, static_cast<size_t>(len)));
    PyMem_Free(text);
    return PyFloat_FromDouble(v);
}

PyObject *py_walk_sheet(PyObject *, PyObject *args)
{
    PyObject *source;
    int detail;
    if (!PyArg_ParseTuple(args, "Op", &source, &detail)) return nullptr;
    std::string text;
    if (PyBytes_Check(source)) {
        text.assign(PyBytes_AS_STRING(source), static_cast<size_t>(PyBytes_GET_SIZE(source)));
    } else {
        PyObject *path_obj;
        if (!PyUnicode_FSConverter(source, &path_obj)) return nullptr;
        std::string path(PyBytes_AS_STRING(path_obj),
                         static_cast<size_t>(PyBytes_GET_SIZE(path_obj)));
        Py_DECREF(path_obj);
        bool ok;
        int err = 0;
        Py_BEGIN_ALLOW_THREADS ok = read_file(path, text);
        err = errno;
        Py_END_ALLOW_THREADS if (!ok)
        {
            errno = err;
            return PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, source);
        }
    }
    std::vector<std::string_view> lines;
    Gather walk(detail != 0);
    std::vector<double> north, east;
    Py_BEGIN_ALLOW_THREADS cxf::split_lines(text, lines);
    cxf::walk_records(lines, walk);
    north.reserve(walk.pair_lines.size());
    east.reserve(walk.pair_lines.size());
    for (size_t line : walk.pair_lines) {
        north.push_back(cxf::read_number(lines[line]));
        east.push_back(cxf::read_number(lines[line + 1]));
    }
    Py_END_ALLOW_THREADS

        PyObject *records = Py_None;
    Py_INCREF(Py_None);
    if (detail) {
        Py_DECREF(Py_None);
        records = PyList_New(static_cast<Py_ssize_t>(walk.kept.size()));
        for (size_t k = 0; records && k < walk.kept.size(); k++) {
            PyObject *r = record_tuple(walk.kept[k], lines);
            if (!r)
                Py_CLEAR(records);
            else
                PyList_SET_ITEM(records, static_cast<Py_ssize_t>(k), r);
        }
        if (!records) return nullptr;
    }
    std::vector<long long> pair_lines(walk.pair_lines.begin(), walk.pair_lines.end());
    PyObject *line_numbers = array_bytes(pair_lines.data(), pair_lines.size());
    PyObject *north_values = array_bytes(north.data(), north.size());
    PyObject *east_values = array_bytes(east.data(), east.size());
    if (!line_numbers || !north_values || !east_values) {
        Py_XDECREF(line_numbers);
        Py_XDECREF(north_values);
        Py_XDECREF(east_values);
        Py_DECREF(records);
        return nullptr;
    }
    return Py_BuildValue("(nnnNNNN)", static_cast<Py_ssize_t>(walk.records),
                         static_cast<Py_ssize_t>(walk.cut_records),
                         static_cast<Py_ssize_t>(lines.size()), line_numbers, north_values,
                         east_values, records);
}

}  // namespace core
