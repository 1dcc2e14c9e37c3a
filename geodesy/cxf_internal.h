// Units of the CXF batch conversion: input (the lines of a sheet, their echo
// and the numbers on them), records (the walk over the lines by the record
// layout) and the run (files, checks and log) in cxf.cpp.
#ifndef VORTIGA_CXF_INTERNAL_H
#define VORTIGA_CXF_INTERNAL_H

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "interpola.h"
#include "utm_chain.h"

namespace cxf {

// Line end of the output and of the log.
inline constexpr const char *kEol = "\r\n";

// Written for a pair that no grid could convert.
inline constexpr double kUnconvertedValue = 0.0;

// A line to the log of the run; lines of the run are flushed at once,
// per-pair notices are left to the stream's buffer.
void log_line(const std::string &text, bool flush = true);

// The whole file into text; false when it cannot be opened.
bool read_sheet(const std::string &path, std::string &text);

// Every line of text echoed to standard output as read: whole, from its
// start to the start of the next, each followed by a line end.
void echo_sheet(const std::string &text);

// The physical lines of text, each cut at its first LF and then at its first
// CR; the lines point into text.  A long text is split by two threads when
// the run may use more than one.
void split_lines(const std::string &text, std::vector<std::string_view> &lines);

// Threads a run may use: VORTIGA_THREADS when it holds a whole number from 1
// up, else the processors the process may run on.
unsigned configured_threads();

// A coordinate value, read as C's atof reads it in the "C" locale.
double read_number(std::string_view line);

// A repetition count, read as an integer like atoi; out of range counts are
// held at the limits of int.
int read_count(std::string_view line);

// Walks the lines of a sheet (split from text) record by record, echoes the
// sheet to standard output while the pairs are converted, and writes the
// converted sheet to the output of the run and its notices to the log.
void convert_sheet(const std::string &text, const std::vector<std::string_view> &lines,
                   GRI_HDR *hdr);

// What the record walk of convert_sheet meets, in input order, told to a
// reader of the sheet other than the batch (the Python package); lines
// counted from 0.
class WalkListener {
public:
    virtual ~WalkListener() = default;
    // A record laid out as kRecordLayouts[layout], found by keyword at line.
    virtual void record(int layout, const char *keyword, size_t line) = 0;
    // Step k of the record's layout begins.
    virtual void step(int k) = 0;
    // A text line kept as it is: the keyword line, copied lines, count lines.
    virtual void text(size_t line) = 0;
    // The value read from the count line just told.
    virtual void count(int value) = 0;
    // A whole pair, its north value on line and its east value on the next.
    virtual void pair(size_t line) = 0;
    // The end of the lines cut the record short.
    virtual void cut() = 0;
};

// Walks the lines of a sheet record by record exactly as convert_sheet does,
// telling listener what it meets; writes nothing.
void walk_records(const std::vector<std::string_view> &lines, WalkListener &listener);

// A value of the output as written: fixed notation with three decimals,
// right-aligned in twelve characters (longer numbers in full), then the line
// end; "." whatever the locale.  Writes at most kNumberLineMax characters to
// line and returns how many.
constexpr size_t kNumberLineMax = 400;
size_t number_line(double v, char *line);

// The output line of v as number_line writes it, in room (kPairLineRoom
// characters); its length, or 0 when the line does not fit there.
constexpr size_t kPairLineRoom = 30;
size_t pair_line(double v, char *room);

// One converted pair, with its two output lines (UTM east, then north) when
// they fit in the room kept for them (length 0 when they do not).
struct PairResult {
    double nordUTM, estUTM;
    cad::PairStatus status;
    unsigned char east_len, north_len;
    char east[kPairLineRoom], north[kPairLineRoom];
};

// The converted pairs of a sheet, in input order, found by the record walk
// while the first of them are converted: the pair k has its north value on
// lines[first_lines[k]] and its east value on the line after, and there are
// at most max_pairs.  Pairs are converted ahead on worker threads and on
// the calling thread when it has to wait: one thread in all for every 1 024
// pairs found, at least one, at most the number VORTIGA_THREADS gives (a
// whole number from 1 up) or else the processors the process may run on,
// and one when there is no loaded grid.  A pair no grid could convert is
// given kUnconvertedValue.  Writes to no stream.
class PairStream {
public:
    PairStream(const std::vector<std::string_view> &lines, const size_t *first_lines,
               size_t max_pairs, GRI_HDR *hdr);
    ~PairStream();
    PairStream(const PairStream &) = delete;
    PairStream &operator=(const PairStream &) = delete;

    // The walk has found this many pairs (first_lines of those will not
    // change); complete: that is every pair of the sheet.  Called with
    // growing counts, the last time with complete.
    void found(size_t pairs, bool complete);

    // The result of pair k, once every pair is found; k only grows from one
    // call to the next, and the result stays valid until the next call.
    const PairResult &result(size_t k);

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
    std::vector<std::thread> workers_;
    const unsigned threads_;                        // at most, the calling thread included
    bool out_of_threads_ = false;                   // starting one more failed
    size_t ready_block_ = static_cast<size_t>(-1);  // the block last found ready
};

}  // namespace cxf

#endif
