// Input of the CXF batch: the lines of a sheet and their echo on standard
// output, and the numbers read from them.
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cxf_internal.h"

using std::string;

namespace {

// Standard output gathered into large writes: the echo of a big sheet must
// not cost one system call a line when standard output is unbuffered.
class Echo {
public:
    ~Echo() { flush(); }
    void put(const char *text, size_t len)
    {
        text_.append(text, len);
        text_.push_back('\n');
        if (text_.size() >= kChunk) flush();
    }
    void flush()
    {
        std::fwrite(text_.data(), 1, text_.size(), stdout);
        std::fflush(stdout);
        text_.clear();
    }

private:
    static constexpr size_t kChunk = 1 << 16;
    string text_;
};

// Leading blanks skipped, text after the number ignored, no number reads 0;
// "." is the decimal point whatever the locale.
const char *number_start(std::string_view line)
{
    const char *s = line.data(), *end = s + line.size();
    while (s < end && std::isspace(static_cast<unsigned char>(*s))) s++;
    if (s < end && *s == '+' && s + 1 < end && *(s + 1) != '-') s++;
    return s;
}

// The "C" locale, whose decimal point is "." whatever the process uses.
locale_t c_locale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// White space as the "C" locale classifies it.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtod in the "C" locale on the text [s, end).
double c_strtod(const char *s, const char *end)
{
    constexpr size_t kShortText = 128;
    const size_t len = static_cast<size_t>(end - s);
    char buf[kShortText];
    string longer;
    const char *text = buf;
    if (len < kShortText) {
        std::memcpy(buf, s, len);
        buf[len] = '\0';
    } else {
        longer.assign(s, len);
        text = longer.c_str();
    }
    locale_t loc = c_locale();
    return loc ? strtod_l(text, nullptr, loc) : std::strtod(text, nullptr);
}

// Whole numbers up to 2^53 and powers of ten up to 10^22 are exact doubles.
constexpr uint64_t kExactWhole = uint64_t(1) << 53;
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactDecimals = 22;

// Digits with an optional decimal point and no exponent, whose digits make a
// whole number m <= 2^53 with at most 22 after the point: the value is
// m / 10^k, one correctly rounded division of two exact doubles, the same
// value as the decimal read by strtod.  False for any other text.
bool short_decimal(const char *s, const char *end, double &v)
{
    uint64_t m = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; s < end; s++) {
        if (*s >= '0' && *s <= '9') {
            m = m * 10 + static_cast<uint64_t>(*s - '0');
            if (m > kExactWhole) return false;
            digits++;
            if (point && ++decimals > kMaxExactDecimals) return false;
        } else if (*s == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0 || (s < end && (*s == 'e' || *s == 'E'))) return false;
    v = static_cast<double>(m) / kPowersOfTen[decimals];
    return true;
}

}  // namespace

bool cxf::read_lines(const string &path, string &text, std::vector<std::string_view> &lines)
{
    FILE *fp = std::fopen(path.c_str(), "r");
    if (!fp) return false;
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode))
        text.reserve(static_cast<size_t>(st.st_size));
    char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, fp)) > 0) text.append(chunk, got);
    std::fclose(fp);

    split_lines(text, lines);
    // Each line echoed whole, from its start to the start of the next.
    Echo echo;
    const char *end = text.data() + text.size();
    for (size_t k = 0; k < lines.size(); k++) {
        const char *start = lines[k].data();
        echo.put(start,
                 static_cast<size_t>((k + 1 < lines.size() ? lines[k + 1].data() : end) - start));
    }
    return true;
}

void cxf::split_lines(const string &text, std::vector<std::string_view> &lines)
{
    const size_t breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    lines.reserve(lines.size() + breaks + 1);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t next = lf == string::npos ? text.size() : lf + 1;
        std::string_view line(text.data() + pos, (lf == string::npos ? text.size() : lf) - pos);
        size_t cr = line.find('\r');
        if (cr != std::string_view::npos) line = line.substr(0, cr);
        lines.push_back(line);
        pos = next;
    }
}

// Leading white space skipped, text after the number ignored, no number
// reads 0; decimal and hexadecimal forms, infinities and NaNs, overflow to
// infinity.
double cxf::read_number(std::string_view line)
{
    const char *s = line.data(), *end = s + line.size();
    while (s < end && is_c_space(*s)) s++;
    // A plain decimal number, the common case, is read in place: from_chars
    // gives the same correctly rounded value as strtod.  Anything else
    // (hexadecimal, infinities, NaNs, out of range) goes to strtod itself.
    const char *lead = s < end && (*s == '+' || *s == '-') ? s + 1 : s;
    const bool hex = lead + 1 < end && lead[0] == '0' && (lead[1] == 'x' || lead[1] == 'X');
    if (lead < end && (std::isdigit(static_cast<unsigned char>(*lead)) || *lead == '.') && !hex) {
        double v;
        if (short_decimal(lead, end, v)) return *s == '-' ? -v : v;
        if (std::from_chars(*s == '+' ? lead : s, end, v).ec == std::errc()) return v;
    }
    return c_strtod(s, end);
}

int cxf::read_count(std::string_view line)
{
    long long v = 0;
    auto r = std::from_chars(number_start(line), line.data() + line.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        return *number_start(line) == '-' ? INT_MIN : INT_MAX;
    if (r.ec != std::errc()) return 0;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}
