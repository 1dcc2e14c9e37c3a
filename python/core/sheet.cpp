// A CXF sheet walked by the batch's own code (geodesy/cxf_records.cpp): its
// line splitting, record walk and number and count reading, so that the
// package reads a sheet exactly as the conversion does.
#include "sheet.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cxf_internal.h"
#include "cxf_layout.h"
#include "environment.h"
#include "native.h"

namespace core {

namespace {

// Bits of a record's flags.
constexpr unsigned char kCutShort = 1;   // the end of the sheet cut it short
constexpr unsigned char kOtherName = 2;  // found by the other name of its layout (QUADRO)
constexpr unsigned char kOutside = 4;    // keyword followed by a backslash: outside the sheet

// The line that ends a sheet; blanks around it allowed.
constexpr std::string_view kEndOfSheet = "EOF";
// What follows a keyword that marks an element outside the sheet's boundary.
constexpr char kOutsideMark = '\\';

std::string_view trimmed(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The sheet as compact arrays: one entry a record, one a text line, one a
// pair.  A record's texts are its copied and count lines after the keyword
// line, in layout order; its pairs in layout order too.
class Gather : public cxf::WalkListener {
public:
    explicit Gather(const std::vector<std::string_view> &lines) : lines_(lines)
    {
        text_end.push_back(0);
    }

    void record(int layout, const char *keyword, size_t line) override
    {
        const cxf::RecordLayout &l = cxf::kRecordLayouts[layout];
        unsigned char flags = keyword == l.keyword ? 0 : kOtherName;
        const std::string_view text = lines_[line];
        const size_t at = text.find(keyword);
        const size_t after = at + std::strlen(keyword);
        if (at != std::string_view::npos && after < text.size() && text[after] == kOutsideMark)
            flags |= kOutside;
        kind.push_back(static_cast<unsigned char>(layout));
        this->flags.push_back(flags);
        this->line.push_back(static_cast<int64_t>(line));
        text_offset.push_back(static_cast<int64_t>(text_end.size() - 1));
        pair_offset.push_back(static_cast<int64_t>(first.size()));
        at_keyword_ = true;
    }
    void step(int) override {}
    void text(size_t line) override
    {
        if (at_keyword_) {
            at_keyword_ = false;  // the keyword line is the record's line, not a text
            return;
        }
        texts.append(lines_[line]);
        text_end.push_back(static_cast<int64_t>(texts.size()));
    }
    void count(int) override {}
    void pair(size_t line) override
    {
        pair_line.push_back(static_cast<int64_t>(line));
        bool plain[2];
        first.push_back(cxf::read_number(lines_[line], &plain[0]));
        second.push_back(cxf::read_number(lines_[line + 1], &plain[1]));
        for (size_t k = 0; k < 2; k++)
            if (!plain[k]) not_numbers.push_back(static_cast<int64_t>(line + k));
    }
    void cut() override { flags.back() |= kCutShort; }

    // The closing offsets, once the walk is over.
    void finish()
    {
        text_offset.push_back(static_cast<int64_t>(text_end.size() - 1));
        pair_offset.push_back(static_cast<int64_t>(first.size()));
    }

    std::vector<unsigned char> kind, flags;
    std::vector<int64_t> line, text_offset, pair_offset;  // offsets: records + 1 of them
    std::vector<int64_t> text_end;                        // texts + 1, from 0
    std::string texts;                                    // every text, end to end
    std::vector<int64_t> pair_line;                       // the first value's line
    std::vector<double> first, second;                    // the values as written
    std::vector<int64_t> not_numbers;                     // value lines that are not plain numbers

private:
    const std::vector<std::string_view> &lines_;
    bool at_keyword_ = false;
};

// A new bytearray holding the values, which are released.
template <class T> PyObject *take_bytes(std::vector<T> &values)
{
    PyObject *b = PyByteArray_FromStringAndSize(reinterpret_cast<const char *>(values.data()),
                                                static_cast<Py_ssize_t>(values.size() * sizeof(T)));
    std::vector<T>().swap(values);
    return b;
}

PyObject *step_tuple(const cxf::LayoutStep &s)
{
    const char *kind = s.kind == cxf::StepKind::copy    ? "copy"
                       : s.kind == cxf::StepKind::count ? "count"
                                                        : "pairs";
    if (s.kind == cxf::StepKind::count || s.name) return Py_BuildValue("(sC)", kind, s.name);
    return Py_BuildValue("(si)", kind, s.lines);
}

PyObject *layout_tuple(const cxf::RecordLayout &l)
{
    PyObject *steps = PyTuple_New(l.nsteps);
    if (!steps) return nullptr;
    for (int k = 0; k < l.nsteps; k++) {
        PyObject *s = step_tuple(l.steps[k]);
        if (!s) return Py_DECREF(steps), nullptr;
        PyTuple_SET_ITEM(steps, k, s);
    }
    return Py_BuildValue("(szN)", l.keyword, l.other_name, steps);
}

// The sheet's text from a bytes object or a file; false with a Python error set.
bool sheet_text(PyObject *source, std::string &text)
{
    if (PyBytes_Check(source)) {
        text.assign(PyBytes_AS_STRING(source), static_cast<size_t>(PyBytes_GET_SIZE(source)));
        return true;
    }
    PyObject *path_obj;
    if (!PyUnicode_FSConverter(source, &path_obj)) return false;
    const std::string path(PyBytes_AS_STRING(path_obj),
                           static_cast<size_t>(PyBytes_GET_SIZE(path_obj)));
    Py_DECREF(path_obj);
    int err;
    {
        Unlocked unlocked;
        err = cxf::read_sheet(path, text, true);
    }
    if (err == cxf::kNotRegularFile) {
        PyErr_Format(PyExc_OSError, "%S: not a regular file", source);
        return false;
    }
    if (err != 0) {
        errno = err;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, source);
        return false;
    }
    return true;
}

PyObject *sheet_tuple(Gather &g, size_t lines, Py_ssize_t eof, size_t ignored)
{
    PyObject *texts = PyBytes_FromStringAndSize(g.texts.data(),
                                                static_cast<Py_ssize_t>(g.texts.size()));
    std::string().swap(g.texts);
    return Py_BuildValue("(nnnNNNNNNNNNNN)", static_cast<Py_ssize_t>(lines), eof,
                         static_cast<Py_ssize_t>(ignored), take_bytes(g.kind), take_bytes(g.flags),
                         take_bytes(g.line), take_bytes(g.text_offset), take_bytes(g.pair_offset),
                         take_bytes(g.text_end), texts, take_bytes(g.pair_line),
                         take_bytes(g.first), take_bytes(g.second), take_bytes(g.not_numbers));
}

// The walk of the batch as it is, for the conversion's own use.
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
class BatchWalk : public cxf::WalkListener {
public:
    explicit BatchWalk(bool detail) : detail_(detail) {}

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
    // Closed on every return, and when the text cannot grow.
    std::unique_ptr<FILE, int (*)(FILE *)> fp(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!fp) return false;
    char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, fp.get())) > 0) text.append(chunk, got);
    const bool ok = !std::ferror(fp.get());
    const int err = errno;
    fp.reset();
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

PyObject *py_read_sheet(PyObject *, PyObject *args)
{
    PyObject *source;
    if (!PyArg_ParseTuple(args, "O", &source)) return nullptr;
    std::string text;
    if (!sheet_text(source, text)) return nullptr;
    std::vector<std::string_view> lines;
    size_t total = 0, ignored = 0;
    Py_ssize_t eof = -1;
    std::unique_ptr<Gather> g;
    {
        gri_env::RunEnvironment environment;  // whether the lines may be split on two threads
        Unlocked unlocked;
        cxf::split_lines(text, lines);
        total = lines.size();
        for (size_t k = 0; k < lines.size(); k++) {
            if (trimmed(lines[k]) != kEndOfSheet) continue;
            eof = static_cast<Py_ssize_t>(k);
            for (size_t after = k + 1; after < lines.size(); after++)
                ignored += !trimmed(lines[after]).empty();
            lines.resize(k);
            break;
        }
        g.reset(new Gather(lines));
        cxf::walk_records(lines, *g);
        g->finish();
    }
    std::vector<std::string_view>().swap(lines);
    std::string().swap(text);
    return sheet_tuple(*g, total, eof, ignored);
}

PyObject *py_cxf_layout(PyObject *, PyObject *)
{
    PyObject *all = PyTuple_New(cxf::kRecordKinds);
    if (!all) return nullptr;
    for (int k = 0; k < cxf::kRecordKinds; k++) {
        PyObject *l = layout_tuple(cxf::kRecordLayouts[k]);
        if (!l) return Py_DECREF(all), nullptr;
        PyTuple_SET_ITEM(all, k, l);
    }
    return all;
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
        {
            Unlocked unlocked;
            ok = read_file(path, text);
            err = errno;
        }
        if (!ok) {
            errno = err;
            return PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, source);
        }
    }
    std::vector<std::string_view> lines;
    BatchWalk walk(detail != 0);
    std::vector<double> north, east;
    {
        gri_env::RunEnvironment environment;  // whether the lines may be split on two threads
        Unlocked unlocked;
        cxf::split_lines(text, lines);
        cxf::walk_records(lines, walk);
        north.reserve(walk.pair_lines.size());
        east.reserve(walk.pair_lines.size());
        for (size_t line : walk.pair_lines) {
            north.push_back(cxf::read_number(lines[line]));
            east.push_back(cxf::read_number(lines[line + 1]));
        }
    }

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

PyObject *py_read_number(PyObject *, PyObject *args)
{
    char *text = nullptr;
    Py_ssize_t len = 0;
    if (!PyArg_ParseTuple(args, "es#", "latin-1", &text, &len)) return nullptr;
    const double v = cxf::read_number(std::string_view(text, static_cast<size_t>(len)));
    PyMem_Free(text);
    return PyFloat_FromDouble(v);
}

}  // namespace core
