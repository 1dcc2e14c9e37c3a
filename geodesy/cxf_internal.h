// Units of the CXF batch conversion: input (the lines of a sheet, their echo
// and the numbers on them), records (the walk over the lines by the record
// layout) and the run (files, checks and log) in cxf.cpp.
#ifndef VORTIGA_CXF_INTERNAL_H
#define VORTIGA_CXF_INTERNAL_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "interpola.h"
#include "utm_chain.h"

namespace cxf {

// Line end of the output and of the log.
inline constexpr const char *kEol = "\r\n";

// The last line of a converted sheet.
inline constexpr const char *kEndLine = "EOF";

// Written for a pair that no grid could convert.
inline constexpr double kUnconvertedValue = 0.0;

// A run stopped from another thread leaves by this exception.
struct Cancelled {};

// Where the echo of a sheet goes, in blocks, in the order read.
class EchoSink {
public:
    virtual ~EchoSink() = default;
    virtual void write(const char *data, size_t size) = 0;
};

// Which value of a pair is north: the first (as the flat batch reads a
// sheet) or the second (as the exchange format writes it, east first).
enum class AxisOrder { north_east, east_north };

// The UTM zone of a run: each pair in its own zone, every pair of the sheet
// in the zone of most of its pairs, or a zone number (32 to 34).
inline constexpr int kZonePerPoint = 0;
inline constexpr int kZoneOfSheet = -1;
inline constexpr int kFirstZone = 32;
inline constexpr int kZoneCount = 3;  // 32, 33, 34

// What a run met, counted as its output is written.
struct RunCounts {
    size_t pairs = 0, converted = 0, outside = 0, not_converted = 0;
    size_t records = 0;
    size_t headers = 0;  // MAPPA or QUADRO records
    size_t cut_short = 0;
    // Pairs in each zone by their own longitude (kFirstZone first).
    size_t zone_pairs[kZoneCount] = {};
    // The zone every pair was written in (0: each in its own).
    int zone = 0;
    // The first record cut short: its keyword, its keyword line and the
    // last line of the sheet, from 0.
    std::string cut_keyword;
    size_t cut_start = 0, cut_end = 0;
    // Value lines of pairs that are not plain numbers, when the run checks
    // them, and the first of them (from 0).
    size_t not_numbers = 0, first_not_number = 0;
};

// One conversion of a sheet: where it writes, its grid, its options, its
// stop flag and what it counted.  Nothing of a run is process-wide: the
// flat batch binds one to its global streams, the package's runs own theirs.
struct Run {
    Run(std::ostream &out, std::ostream &log) : out(out), log(log) {}
    std::ostream &out;         // the converted sheet
    std::ostream &log;         // the log
    EchoSink *echo = nullptr;  // the sheet as read; none: no echo
    GRI_HDR *hdr = nullptr;    // the loaded grid; none: each pair loads *fallback_grid
    const std::string *fallback_grid = nullptr;
    cad::GridStep grid_step = cad::GridStep::tool_settings;
    bool check_numbers = false;  // count the value lines that are not plain numbers
    unsigned threads = 1;        // at most, the calling thread included
    AxisOrder order = AxisOrder::north_east;
    int zone = kZonePerPoint;
    const std::atomic<bool> *stop = nullptr;  // set from another thread; none: never stops
    RunCounts counts;

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
    void check_stop() const
    {
        if (stopped()) throw Cancelled();
    }
};

// A line to a log; lines of the run are flushed at once, per-pair notices
// are left to the stream's buffer.
void log_line(std::ostream &log, const std::string &text, bool flush = true);

// The log lines that open a complete run, as the flat batch writes them;
// names as the caller gave them.
struct RunHeader {
    bool grid_is_folder;
    std::string grid;
    bool sheet_is_folder;
    std::string sheet;
    std::string output;
    bool ses, deg, piane;
};
void log_run_header(std::ostream &log, const RunHeader &header);

// The log line of an output replaced by the run.
void log_replaced_output(std::ostream &log, const std::string &output);

// A grid file of a folder qualifies when its name holds both texts.
inline constexpr const char *kGridExtension = ".gsb";
inline constexpr const char *kGridTag = "R40_F00";

// The first file of the folder, in collation order, whose name holds ".gsb"
// and "R40_F00" and that is a regular file (links followed), or "" when
// there is none; with show, every name looked at is written to standard
// output.
std::string first_grid_file(const std::string &folder, bool show);

// A sheet that is not a regular file, refused by read_sheet.
inline constexpr int kNotRegularFile = -1;

// The whole file into text: 0, or the errno of the failure (kNotRegularFile
// when regular_only refuses a pipe, device or folder without waiting on it).
int read_sheet(const std::string &path, std::string &text, bool regular_only = false);

// Every line of text sent to sink as read: whole, from its start to the start
// of the next, each followed by a line end; the run's stop flag is looked at
// between blocks.
void echo_sheet(const std::string &text, EchoSink &sink, const Run *run = nullptr);

// Standard output as an echo sink (the flat batch's).
class StdoutEcho : public EchoSink {
public:
    void write(const char *data, size_t size) override;
};

// Threads a run may use: VORTIGA_THREADS when it holds a whole number from 1
// up, else the processors the process may run on.
unsigned configured_threads();

// The physical lines of text, each cut at its first LF and then at its first
// CR; the lines point into text.  A long text is split by two threads when
// threads is more than one.
void split_lines(const std::string &text, std::vector<std::string_view> &lines,
                 unsigned threads = configured_threads());

// A coordinate value, read as C's atof reads it in the "C" locale; plain, if
// given, tells whether the line is a plain number (is_plain_number).
double read_number(std::string_view line, bool *plain = nullptr);

// Whether the line is one decimal number and nothing else (blanks around it,
// a sign, digits with a point and an exponent): a line read_number takes
// whole, neither cutting it short (43o9.100 reads 43) nor reading a word as 0.
bool is_plain_number(std::string_view line);

// The value lines of a run's pairs that are not plain numbers: how many, and
// the first of them (from 0).  Noted by every thread that reads pairs.
struct NumberCheck {
    std::atomic<size_t> count{0};
    std::atomic<size_t> first{SIZE_MAX};
    void note(size_t line);
};

// A repetition count, read as an integer like atoi; out of range counts are
// held at the limits of int.
int read_count(std::string_view line);

// Walks the lines of a sheet (split from text) record by record, echoes the
// sheet while the pairs are converted, and writes the converted sheet to the
// run's output and its notices to the run's log, counting as it goes.
// Throws Cancelled when the run's stop flag is set.
void convert_sheet(Run &run, const std::string &text, const std::vector<std::string_view> &lines);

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

// What became of a pair.
enum class PairFate : unsigned char {
    converted,  // shifted by the grid and projected
    outside,    // outside the grid: projected unshifted
    no_grid,    // no grid could be loaded for it
    off_zone,   // too far from the run's zone to be projected in it
};

// One converted pair, with its two output lines (UTM east, then north) when
// they fit in the room kept for them (length 0 when they do not), and the
// zone of its own longitude (0 for none).
struct PairResult {
    double nordUTM, estUTM;
    PairFate fate;
    signed char zone;
    unsigned char east_len, north_len;
    char east[kPairLineRoom], north[kPairLineRoom];
};

// The pair k of a sheet, its two values on lines[first_lines[k]] and the
// line after, as (north, east) in the run's axis order.
struct PairSource {
    const std::vector<std::string_view> &lines;
    const size_t *first_lines;
    AxisOrder order;
    NumberCheck *check = nullptr;  // none: values read as they come
    void read(size_t k, double &nord, double &est) const;
};

// The converted pairs of a sheet, each in its own zone, in input order,
// found by the record walk while the first of them are converted: there are
// at most max_pairs.  Pairs are converted ahead on worker threads and on the
// calling thread when it has to wait: one thread in all for every 1 024
// pairs found, at least one, at most the run's threads, and one when there
// is no loaded grid.  A pair no grid could convert is given
// kUnconvertedValue.  Writes to no stream; result throws Cancelled once the
// run's stop flag is set.
class PairStream {
public:
    PairStream(const Run &run, const PairSource &source, size_t max_pairs);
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

// The converted pairs of a sheet in one zone, in input order: every pair
// shifted to WGS84 first, then the zone chosen (the run's, or the zone of
// most pairs, a tie going to the zone met first), then every pair projected
// in it; when no pair lies in a zone, each is projected as PairStream does.
// Work is shared by up to the run's threads; throws Cancelled once the
// run's stop flag is set.
class StagedPairs {
public:
    StagedPairs(const Run &run, const PairSource &source, size_t pairs);

    // The zone every pair was projected in (0: each in its own).
    int zone() const { return zone_; }

    // The result of pair k (formatted by the writer); valid until the next call.
    const PairResult &result(size_t k);

private:
    // A pair between the stages: WGS84 latitude and longitude (packed
    // sexagesimal), then UTM north and east in the same places.
    struct Staged {
        double a, b;
        PairFate fate;
        signed char zone;
    };
    void shift(const Run &run, const PairSource &source);
    int choose_zone(int asked) const;
    void project(const Run &run);
    // One pair projected in the run's zone; a group of cad::UtmChain::kGroup
    // side by side, false (nothing done) unless each goes to its own zone.
    void project_one(Staged &p) const;
    bool project_group(Staged *p) const;

    std::vector<Staged> pairs_;
    int zone_ = 0;
    PairResult scratch_;
};

}  // namespace cxf

#endif
