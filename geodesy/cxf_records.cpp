// Records of the CXF batch: the walk over the lines of a sheet by the record
// layout table, then the output in input order: text lines copied, pairs
// written as converted (cxf_pairs.cpp), notices logged, all of it counted.
#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "cadastre.h"
#include "cxf_internal.h"
#include "cxf_layout.h"

using std::string;

namespace {

// Parts written between two looks at the run's stop flag.
constexpr size_t kStopCheckParts = 1 << 16;

// What the walk met, in input order: a text line to copy, a pair (its north
// line), or the end of the lines inside a record; the kind of piece in the
// low bits, the line above them, so that a sheet costs one word a line.
enum class Piece : unsigned char { text, pair, cut };
class Part {
public:
    Part(Piece piece, size_t line) : bits_(line << kPieceBits | static_cast<size_t>(piece)) {}
    Piece piece() const { return static_cast<Piece>(bits_ & ((size_t(1) << kPieceBits) - 1)); }
    size_t line() const { return bits_ >> kPieceBits; }

private:
    static constexpr int kPieceBits = 2;
    size_t bits_;
};

// One walk over the lines of a CXF file, noting what the output will hold.
class RecordWalk {
public:
    explicit RecordWalk(const std::vector<std::string_view> &lines,
                        cxf::WalkListener *listener = nullptr, const cxf::Run *run = nullptr)
        : lines_(lines), listener_(listener), run_(run)
    {
        parts.reserve(lines.size());          // about one part a line
        pair_lines.reserve(max_pairs() + 1);  // never moved while pairs are converted
    }

    // Pairs take two lines each.
    size_t max_pairs() const { return lines_.size() / 2; }

    // Tells stream of the pairs as they are found.
    void tell(cxf::PairStream *stream) { stream_ = stream; }

    void run()
    {
        for (i_ = 0; i_ < lines_.size(); i_++) {
            if (run_ && i_ % kStopCheckLines == 0) run_->check_stop();
            for (const cxf::RecordLayout &layout : cxf::kRecordLayouts) {
                if (has(layout.keyword))
                    record(layout, layout.keyword);
                else if (layout.other_name && has(layout.other_name))
                    record(layout, layout.other_name);
            }
        }
    }

    std::vector<Part> parts;
    std::vector<size_t> pair_lines;  // the north line of each pair
    string cut_notice;               // the notice of the part cut
    size_t records = 0, headers = 0, cut_records = 0;
    const char *cut_keyword = nullptr;  // the first record cut short: its keyword,
    size_t cut_start = 0, cut_end = 0;  // its keyword line and the last line

private:
    bool has(const char *keyword) const
    {
        return i_ < lines_.size() && lines_[i_].find(keyword) != std::string_view::npos;
    }

    // The keyword line, then the steps of the layout until the lines end.
    void record(const cxf::RecordLayout &layout, const char *keyword)
    {
        const int kind = static_cast<int>(&layout - cxf::kRecordLayouts);
        if (listener_) listener_->record(kind, keyword, i_);
        records++;
        if (kind == kHeaderKind) headers++;
        record_start_ = i_;
        copy();
        int counts[UCHAR_MAX + 1] = {};
        for (int k = 0; k < layout.nsteps; k++) {
            const cxf::LayoutStep &step = layout.steps[k];
            const int n = step.name ? counts[static_cast<unsigned char>(step.name)] : step.lines;
            bool more = true;
            if (listener_) listener_->step(k);
            switch (step.kind) {
            case cxf::StepKind::copy:
                more = copy_next(keyword, n);
                break;
            case cxf::StepKind::count:
                more = count_next(keyword, counts[static_cast<unsigned char>(step.name)]);
                break;
            case cxf::StepKind::pairs:
                more = pairs(keyword, n);
                break;
            }
            if (!more) return;
        }
    }

    // Moves to the next line; false, with the record reported, at the end of the lines.
    bool next(const char *keyword)
    {
        if (i_ + 1 >= lines_.size()) {
            if (listener_) listener_->cut();
            cut_records++;
            if (cut_notice.empty()) {
                cut_keyword = keyword;
                cut_start = record_start_;
                cut_end = i_;
                cut_notice = string("record ") + keyword + " incompleto alla riga " +
                             std::to_string(i_ + 1) + ": fine del file";
                parts.push_back({Piece::cut, i_});
            }
            return false;
        }
        i_++;
        return true;
    }

    void copy()
    {
        parts.push_back({Piece::text, i_});
        if (listener_) listener_->text(i_);
    }

    bool copy_next(const char *keyword, int n)
    {
        for (int k = 0; k < n; k++) {
            if (!next(keyword)) return false;
            copy();
        }
        return true;
    }

    bool count_next(const char *keyword, int &count)
    {
        if (!next(keyword)) return false;
        copy();
        count = cxf::read_count(lines_[i_]);
        if (listener_) listener_->count(count);
        return true;
    }

    // Two lines: CS north, then CS east.
    bool pairs(const char *keyword, long n)
    {
        for (long k = 0; k < n; k++) {
            if (!next(keyword)) return false;
            const size_t first = i_;
            if (!next(keyword)) return false;
            parts.push_back({Piece::pair, first});
            pair_lines.push_back(first);
            if (listener_) listener_->pair(first);
            if (stream_ && pair_lines.size() % kTellPairs == 0)
                stream_->found(pair_lines.size(), false);
        }
        return true;
    }

    // Pairs found between two reports to the stream.
    static constexpr size_t kTellPairs = 256;
    // Lines walked between two looks at the run's stop flag.
    static constexpr size_t kStopCheckLines = 1 << 16;
    // The layout of the sheet's header records (MAPPA, QUADRO).
    static constexpr int kHeaderKind = 0;
    const std::vector<std::string_view> &lines_;
    cxf::WalkListener *listener_;        // not owned; none for the batch
    const cxf::Run *run_;                // not owned; the run whose stop flag is looked at
    cxf::PairStream *stream_ = nullptr;  // not owned; the batch's
    size_t i_ = 0;
    size_t record_start_ = 0;  // the keyword line of the record being walked
};

// The converted sheet, written to the output of the run in large blocks.
class SheetWriter {
public:
    // Blocks of up to kBlock bytes, fewer for a sheet of size bytes (its
    // output is about as long): a small sheet takes little memory.
    SheetWriter(cxf::Run &run, const std::vector<std::string_view> &lines, size_t size)
        : run_(run), lines_(lines), block_(std::clamp<size_t>(2 * size, kMinBlock, kBlock)),
          out_(new char[block_ + cxf::kPairLineRoom])
    {}
    ~SheetWriter() { flush(); }

    void text(size_t line)
    {
        put(lines_[line].data(), lines_[line].size());
        put(cxf::kEol, 2);
    }

    // Written as UTM east, then north; a pair that could not be converted or
    // shifted is logged; the pair is counted.
    void pair(size_t first, const cxf::PairResult &r)
    {
        cxf::RunCounts &counts = run_.counts;
        counts.pairs++;
        const string line = std::to_string(first + 1);
        switch (r.fate) {
        case cxf::PairFate::converted:
            counts.converted++;
            break;
        case cxf::PairFate::outside:
            counts.outside++;
            cxf::log_line(run_.log,
                          "coppia fuori dal grigliato alla riga " + line +
                              ": proiettata senza trasformazione",
                          false);
            break;
        case cxf::PairFate::no_grid:
            counts.not_converted++;
            cxf::log_line(run_.log,
                          "coppia non convertita alla riga " + line +
                              ": nessun grigliato disponibile",
                          false);
            break;
        case cxf::PairFate::off_zone:
            counts.not_converted++;
            cxf::log_line(run_.log,
                          "coppia non proiettabile nel fuso " + std::to_string(run_.counts.zone) +
                              " alla riga " + line,
                          false);
            break;
        }
        const int zone = r.zone - cxf::kFirstZone;
        if (zone >= 0 && zone < cxf::kZoneCount) counts.zone_pairs[zone]++;
        number(r.estUTM, r.east, r.east_len);
        number(r.nordUTM, r.north, r.north_len);
    }

private:
    void put(const char *text, size_t len)
    {
        if (used_ + len > block_) {
            flush();
            if (len > block_) return write(text, len);
        }
        std::memcpy(out_.get() + used_, text, len);
        used_ += len;
    }
    void write(const char *text, size_t len)
    {
        run_.out.write(text, static_cast<std::streamsize>(len));
    }
    void flush()
    {
        write(out_.get(), used_);
        used_ = 0;
    }

    // The line made by the conversion, or made here when it made none (a
    // pair of one zone) or it did not fit.
    void number(double v, const char *line, size_t len)
    {
        char room[cxf::kPairLineRoom];
        if (!len) {
            len = cxf::pair_line(v, room);
            line = room;
        }
        if (len) {
            // The whole room copied (the block has that much to spare), its line kept.
            if (used_ + len > block_) flush();
            std::memcpy(out_.get() + used_, line, cxf::kPairLineRoom);
            used_ += len;
            return;
        }
        char longer[cxf::kNumberLineMax];
        put(longer, cxf::number_line(v, longer));
    }

    static constexpr size_t kBlock = 1 << 16;
    static constexpr size_t kMinBlock = 1 << 10;
    cxf::Run &run_;
    const std::vector<std::string_view> &lines_;
    const size_t block_;
    std::unique_ptr<char[]> out_;  // block_ bytes and the room of one pair line to spare, left
                                   // uninitialised
    size_t used_ = 0;
};

}  // namespace

namespace {

// Every part the walk met written in input order, the pairs from pairs
// (PairStream or StagedPairs); the sheet is echoed first.
template <class Pairs>
void write_sheet(cxf::Run &run, const string &text, const std::vector<std::string_view> &lines,
                 const RecordWalk &walk, Pairs &pairs)
{
    cxf::RunCounts &counts = run.counts;
    counts.records = walk.records;
    counts.headers = walk.headers;
    counts.cut_short = walk.cut_records;
    if (walk.cut_keyword) {
        counts.cut_keyword = walk.cut_keyword;
        counts.cut_start = walk.cut_start;
        counts.cut_end = walk.cut_end;
    }
    // Nothing of the run is written until the echo is complete.
    if (run.echo) cxf::echo_sheet(text, *run.echo, &run);
    SheetWriter out(run, lines, text.size());
    size_t pair = 0;  // the next pair to write
    size_t written = 0;
    for (const Part &part : walk.parts) {
        if (++written % kStopCheckParts == 0) run.check_stop();
        switch (part.piece()) {
        case Piece::text:
            out.text(part.line());
            break;
        case Piece::pair:
            out.pair(part.line(), pairs.result(pair++));
            break;
        case Piece::cut:
            cxf::log_line(run.log, walk.cut_notice);
            break;
        }
    }
}

}  // namespace

void cxf::walk_records(const std::vector<std::string_view> &lines, WalkListener &listener)
{
    RecordWalk(lines, &listener).run();
}

void cxf::convert_sheet(Run &run, const string &text, const std::vector<std::string_view> &lines)
{
    RecordWalk walk(lines, nullptr, &run);
    NumberCheck check;
    const PairSource source{lines, walk.pair_lines.data(), run.order,
                            run.check_numbers ? &check : nullptr};
    if (run.zone == kZonePerPoint) {
        // Pairs converted while the walk goes on.
        PairStream pairs(run, source, walk.max_pairs());
        walk.tell(&pairs);
        walk.run();
        pairs.found(walk.pair_lines.size(), true);
        write_sheet(run, text, lines, walk, pairs);
    } else {
        walk.run();
        StagedPairs pairs(run, source, walk.pair_lines.size());
        run.counts.zone = pairs.zone();
        write_sheet(run, text, lines, walk, pairs);
    }
    // Every pair was read once its result was written.
    run.counts.not_numbers = check.count.load();
    if (run.counts.not_numbers) run.counts.first_not_number = check.first.load();
}
