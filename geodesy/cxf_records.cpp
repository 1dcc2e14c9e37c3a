// Records of the CXF batch: the walk over the lines of a sheet by the record
// layout table, text lines copied and coordinate pairs converted to UTM.
#include <charconv>
#include <climits>
#include <fstream>
#include <string>

#include "cadastre.h"
#include "cxf_internal.h"
#include "cxf_layout.h"
#include "utm_chain.h"

using std::string;

namespace {

// Written for a pair that no grid could convert.
constexpr double kUnconvertedValue = 0.0;

// One walk over the lines of a CXF file, writing the converted records.
class SheetConverter {
public:
    SheetConverter(const std::vector<std::string_view> &lines, GRI_HDR *hdr)
        : lines_(lines), hdr_(hdr) {}
    ~SheetConverter() { flush(); }

    void run()
    {
        for (i_ = 0; i_ < lines_.size(); i_++) {
            for (const cxf::RecordLayout &layout : cxf::kRecordLayouts) {
                if (has(layout.keyword))
                    record(layout, layout.keyword);
                else if (layout.other_name && has(layout.other_name))
                    record(layout, layout.other_name);
            }
        }
    }

private:
    bool has(const char *keyword) const
    {
        return i_ < lines_.size() && lines_[i_].find(keyword) != std::string_view::npos;
    }

    // The keyword line, then the steps of the layout until the lines end.
    void record(const cxf::RecordLayout &layout, const char *keyword)
    {
        copy();
        int counts[UCHAR_MAX + 1] = {};
        for (int k = 0; k < layout.nsteps; k++) {
            const cxf::LayoutStep &step = layout.steps[k];
            const int n = step.name ? counts[static_cast<unsigned char>(step.name)] : step.lines;
            bool more = true;
            switch (step.kind) {
            case cxf::StepKind::copy: more = copy_next(keyword, n); break;
            case cxf::StepKind::count:
                more = count_next(keyword, counts[static_cast<unsigned char>(step.name)]);
                break;
            case cxf::StepKind::pairs: more = pairs(keyword, n); break;
            }
            if (!more) return;
        }
    }

    // Moves to the next line; false, with the record reported, at the end of the lines.
    bool next(const char *keyword)
    {
        if (i_ + 1 >= lines_.size()) {
            if (!truncated_)
                cxf::log_line(string("record ") + keyword + " incompleto alla riga " +
                              std::to_string(i_ + 1) + ": fine del file");
            truncated_ = true;
            return false;
        }
        i_++;
        return true;
    }

    // The output goes to the stream in large blocks.
    void put(const char *text, size_t len)
    {
        out_.append(text, len);
        if (out_.size() >= kBlock) flush();
    }
    void flush()
    {
        outfile.write(out_.data(), static_cast<std::streamsize>(out_.size()));
        out_.clear();
    }

    void copy()
    {
        put(lines_[i_].data(), lines_[i_].size());
        put(cxf::kEol, 2);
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
        return true;
    }

    // Fixed notation with three decimals, right-aligned in twelve characters
    // (longer numbers in full); "." whatever the locale.
    void write_number(double v)
    {
        constexpr int kWidth = 12;
        char buf[400];
        char *end = std::to_chars(buf + kWidth, buf + sizeof buf - 2, v,
                                  std::chars_format::fixed, 3).ptr;
        char *start = buf + kWidth;
        while (end - start < kWidth) *--start = ' ';
        *end++ = '\r';
        *end++ = '\n';
        put(start, static_cast<size_t>(end - start));
    }

    // Two lines: CS north, then CS east; written as UTM east, then north.
    bool pairs(const char *keyword, long n)
    {
        for (long k = 0; k < n; k++) {
            if (!next(keyword)) return false;
            size_t first = i_;
            double nord = cxf::read_number(lines_[i_]);
            if (!next(keyword)) return false;
            double est = cxf::read_number(lines_[i_]);
            double nordUTM = kUnconvertedValue, estUTM = kUnconvertedValue;
            int fuso = 0;
            cad::PairStatus st = chain_.convert(hdr_, nord, est, nordUTM, estUTM, fuso);
            if (st == cad::PairStatus::no_grid) {
                nordUTM = estUTM = kUnconvertedValue;
                cxf::log_line("coppia non convertita alla riga " + std::to_string(first + 1) +
                              ": nessun grigliato disponibile", false);
            } else if (st == cad::PairStatus::not_shifted) {
                cxf::log_line("coppia fuori dal grigliato alla riga " + std::to_string(first + 1) +
                              ": proiettata senza trasformazione", false);
            }
            write_number(estUTM);
            write_number(nordUTM);
        }
        return true;
    }

    static constexpr size_t kBlock = 1 << 16;
    const std::vector<std::string_view> &lines_;
    string out_;
    GRI_HDR *hdr_;
    cad::UtmChain chain_;
    size_t i_ = 0;
    bool truncated_ = false;
};

}  // namespace

void cxf::convert_sheet(const std::vector<std::string_view> &lines, GRI_HDR *hdr)
{
    SheetConverter(lines, hdr).run();
}
