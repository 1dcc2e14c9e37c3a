// Input of the CXF batch: the lines of a sheet and their echo, and the
// numbers read from them.
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

// Sixteen bytes compared at once where SSE2 has them, unless the build keeps
// to the plain paths.
#if defined(__SSE2__) && !VORTIGA_SCALAR_ONLY
#define CXF_SSE2 1
#include <emmintrin.h>
#else
#define CXF_SSE2 0
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "cxf_internal.h"

using std::string;

namespace {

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

// The lines are found eight bytes at a time where a word's bytes lie in
// memory from its low end up; elsewhere, or in a build kept to the plain
// paths, one byte at a time.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !VORTIGA_SCALAR_ONLY
constexpr bool kWordScan = true;
#else
constexpr bool kWordScan = false;
#endif
constexpr size_t kWord = sizeof(uint64_t);
constexpr uint64_t kLowBits = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;
constexpr uint64_t kLineFeeds = kLowBits * '\n';
constexpr uint64_t kReturns = kLowBits * '\r';
constexpr size_t kNoPlace = static_cast<size_t>(-1);
// Room kept for lines of this length on average before a sheet is split.
constexpr size_t kTypicalLine = 8;
// Texts from this length on are split by two threads.
constexpr size_t kSplitApart = size_t(1) << 20;

uint64_t word_at(const char *p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The high bit of the first byte of w equal to each byte of pattern, set;
// bits below it clear (bits above it may be set).
uint64_t first_match(uint64_t w, uint64_t pattern)
{
    const uint64_t x = w ^ pattern;
    return (x - kLowBits) & ~x & kHighBits;
}

// The place of the byte whose high bit first_match set.
size_t match_place(uint64_t match) { return static_cast<size_t>(__builtin_ctzll(match)) / 8; }

// The first LF at or after pos (or the end), and the first CR before it (or
// kNoPlace).
void line_end(const char *t, size_t n, size_t pos, size_t &lf, size_t &cr)
{
    cr = kNoPlace;
#if CXF_SSE2
    // Sixteen bytes at a time where the processor compares them at once.
    const __m128i feeds16 = _mm_set1_epi8('\n'), returns16 = _mm_set1_epi8('\r');
    for (; pos + sizeof(__m128i) <= n; pos += sizeof(__m128i)) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + pos));
        const unsigned returns = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, returns16)));
        const unsigned feeds = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feeds16)));
        if (returns && cr == kNoPlace) cr = pos + static_cast<size_t>(__builtin_ctz(returns));
        if (feeds) {
            lf = pos + static_cast<size_t>(__builtin_ctz(feeds));
            if (cr > lf) cr = kNoPlace;
            return;
        }
    }
#endif
    if (kWordScan) {
        for (; pos + kWord <= n; pos += kWord) {
            const uint64_t w = word_at(t + pos);
            const uint64_t returns = first_match(w, kReturns);
            const uint64_t feeds = first_match(w, kLineFeeds);
            if (returns && cr == kNoPlace) cr = pos + match_place(returns);
            if (feeds) {
                lf = pos + match_place(feeds);
                if (cr > lf) cr = kNoPlace;
                return;
            }
        }
    }
    for (; pos < n && t[pos] != '\n'; pos++)
        if (t[pos] == '\r' && cr == kNoPlace) cr = pos;
    lf = pos;
}

// The lines of t that start in [begin, end), end a line start or the end
// of t, added to lines.
void split_range(const char *t, size_t begin, size_t end, std::vector<std::string_view> &lines)
{
    if (lines.capacity() == 0) lines.reserve((end - begin) / kTypicalLine + 1);
    size_t pos = begin;
    while (pos < end) {
        size_t lf, cr;
        line_end(t, end, pos, lf, cr);
        lines.emplace_back(t + pos, (cr != kNoPlace ? cr : lf) - pos);
        pos = lf + 1;
    }
}

// Copies the bytes at s (left of them) to out up to the first LF of the next
// sixteen, eight or one, with the whole block (out has room for it); the
// bytes taken, the LF last when feed.
size_t copy_block(const char *s, ptrdiff_t left, char *out, bool &feed)
{
#if CXF_SSE2
    if (left >= static_cast<ptrdiff_t>(sizeof(__m128i))) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
        const unsigned feeds = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        feed = feeds != 0;
        return feed ? static_cast<size_t>(__builtin_ctz(feeds)) + 1 : sizeof(__m128i);
    }
#endif
    if (kWordScan && left >= static_cast<ptrdiff_t>(kWord)) {
        const uint64_t w = word_at(s);
        std::memcpy(out, &w, sizeof w);
        const uint64_t feeds = first_match(w, kLineFeeds);
        feed = feeds != 0;
        return feed ? match_place(feeds) + 1 : kWord;
    }
    *out = *s;
    feed = *s == '\n';
    return 1;
}

// The echo gathered into large writes: the echo of a big sheet must not cost
// one system call a line when standard output is unbuffered.
class Echo {
public:
    // Room for the echo of size bytes of text, up to a chunk: a small sheet
    // takes no more memory than its echo.
    Echo(size_t size, cxf::EchoSink &sink, const cxf::Run *run)
        : chunk_(std::min(kChunk, 2 * size + 1)), text_(new char[chunk_ + kSpare]), sink_(sink),
          run_(run)
    {}
    // What is gathered is written by finish: a run stopped midway writes no more.
    ~Echo() = default;
    // The bytes [s, end) with one LF more after each LF.
    void put(const char *s, const char *end)
    {
        while (s < end) {
            if (used_ >= chunk_) flush();
            bool feed;
            const size_t k = copy_block(s, end - s, text_.get() + used_, feed);
            s += k;
            used_ += k;
            if (feed) text_[used_++] = '\n';
        }
    }
    // A line end of its own.
    void end_line()
    {
        if (used_ >= chunk_) flush();
        text_[used_++] = '\n';
    }
    void flush()
    {
        if (run_) run_->check_stop();
        sink_.write(text_.get(), used_);
        used_ = 0;
    }

private:
    static constexpr size_t kChunk = 1 << 16;
    static constexpr size_t kSpare = 16;  // a block copied whole past the chunk
    const size_t chunk_;
    std::unique_ptr<char[]> text_;  // chunk_ + kSpare, left uninitialised
    cxf::EchoSink &sink_;
    const cxf::Run *run_;  // whose stop flag is looked at; not owned, may be none
    size_t used_ = 0;
};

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

// The decimal digits from s on added to m, s left after them; false as soon
// as m passes 2^53.
bool add_digits(const char *&s, const char *end, uint64_t &m)
{
    for (; s < end; s++) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*s)) - '0';
        if (digit > 9) break;
        m = m * 10 + digit;
        if (m > kExactWhole) return false;
    }
    return true;
}

// Digits with an optional decimal point and no exponent, whose digits make a
// whole number m <= 2^53 with at most 22 after the point: the value is
// m / 10^k, one correctly rounded division of two exact doubles, the same
// value as the decimal read by strtod.  False for any other text.  stop is
// set where the number ends.
bool short_decimal(const char *s, const char *end, double &v, const char *&stop)
{
    uint64_t m = 0;
    const char *start = s;
    if (!add_digits(s, end, m)) return false;
    ptrdiff_t digits = s - start, decimals = 0;
    if (s < end && *s == '.') {
        const char *first = ++s;
        if (!add_digits(s, end, m)) return false;
        decimals = s - first;
        if (decimals > kMaxExactDecimals) return false;
        digits += decimals;
    }
    if (digits == 0 || (s < end && (*s == 'e' || *s == 'E'))) return false;
    v = static_cast<double>(m) / kPowersOfTen[decimals];
    stop = s;
    return true;
}

}  // namespace

int cxf::read_sheet(const string &path, string &text, bool regular_only)
{
    // A pipe or device is opened without waiting on it when only a regular
    // file will do.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0) return errno;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular_only && !regular) {
        ::close(fd);
        return kNotRegularFile;
    }
    if (regular_only) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    constexpr size_t kChunk = 1 << 16;
    size_t room = kChunk;                                     // doubled as needed
    if (regular) room = static_cast<size_t>(st.st_size) + 1;  // + 1: the end seen at once
    text.resize(room);
    size_t got = 0;
    for (;;) {
        if (got == text.size()) text.resize(2 * text.size());
        const ssize_t n = ::read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !regular_only) break;  // the text read so far, as a stream would give it
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            text.clear();
            return err;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    ::close(fd);
    return 0;
}

void cxf::echo_sheet(const string &text, EchoSink &sink, const Run *run)
{
    // Each line whole, from its start to the start of the next, then a line
    // end: the lines' LFs doubled, and one after a last line without one.
    Echo echo(text.size(), sink, run);
    echo.put(text.data(), text.data() + text.size());
    if (!text.empty() && text.back() != '\n') echo.end_line();
    echo.flush();
}

void cxf::StdoutEcho::write(const char *data, size_t size)
{
    std::fwrite(data, 1, size, stdout);
    std::fflush(stdout);
}

void cxf::split_lines(const string &text, std::vector<std::string_view> &lines, unsigned threads)
{
    const char *t = text.data();
    const size_t n = text.size();
    lines.reserve(lines.size() + n / kTypicalLine + 1);
    // A long text is split in two at a line start, the second part on a
    // thread of its own.
    const char *half = n >= kSplitApart && threads > 1
                           ? static_cast<const char *>(std::memchr(t + n / 2, '\n', n - n / 2))
                           : nullptr;
    if (!half || half + 1 == t + n) return split_range(t, 0, n, lines);
    const size_t middle = static_cast<size_t>(half + 1 - t);
    std::vector<std::string_view> second;
    std::exception_ptr second_failed;  // out of memory on the helper
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                split_range(t, middle, n, second);
            } catch (...) {
                second_failed = std::current_exception();
            }
        });
    } catch (const std::system_error &) {
        split_range(t, middle, n, second);  // no thread to be had
    }
    try {
        split_range(t, 0, middle, lines);
    } catch (...) {
        if (helper.joinable()) helper.join();
        throw;
    }
    if (helper.joinable()) helper.join();
    if (second_failed) std::rethrow_exception(second_failed);
    lines.insert(lines.end(), second.begin(), second.end());
}

// Leading white space skipped, text after the number ignored, no number
// reads 0; decimal and hexadecimal forms, infinities and NaNs, overflow to
// infinity.
double cxf::read_number(std::string_view line, bool *plain)
{
    const char *s = line.data(), *end = s + line.size();
    while (s < end && is_c_space(*s)) s++;
    // A plain decimal number, the common case, is read in place: from_chars
    // gives the same correctly rounded value as strtod.  Anything else
    // (hexadecimal, infinities, NaNs, out of range) goes to strtod itself.
    const char *lead = s < end && (*s == '+' || *s == '-') ? s + 1 : s;
    const bool hex = lead + 1 < end && lead[0] == '0' && (lead[1] == 'x' || lead[1] == 'X');
    const bool decimal = lead < end && ((*lead >= '0' && *lead <= '9') || *lead == '.') && !hex;
    if (decimal) {
        double v;
        const char *stop;
        if (short_decimal(lead, end, v, stop)) {
            if (plain) {
                while (stop < end && is_c_space(*stop)) stop++;
                *plain = stop == end;
            }
            return *s == '-' ? -v : v;
        }
    }
    if (plain) *plain = is_plain_number(line);
    if (decimal) {
        double v;
        if (std::from_chars(*s == '+' ? lead : s, end, v).ec == std::errc()) return v;
    }
    return c_strtod(s, end);
}

bool cxf::is_plain_number(std::string_view line)
{
    const char *s = line.data(), *end = s + line.size();
    auto digits = [&] {
        const char *start = s;
        while (s < end && *s >= '0' && *s <= '9') s++;
        return s - start;
    };
    while (s < end && is_c_space(*s)) s++;
    if (s < end && (*s == '+' || *s == '-')) s++;
    ptrdiff_t mantissa = digits();
    if (s < end && *s == '.') {
        s++;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (s < end && (*s == 'e' || *s == 'E')) {
        s++;
        if (s < end && (*s == '+' || *s == '-')) s++;
        if (digits() == 0) return false;
    }
    while (s < end && is_c_space(*s)) s++;
    return s == end;
}

void cxf::NumberCheck::note(size_t line)
{
    count.fetch_add(1, std::memory_order_relaxed);
    size_t seen = first.load(std::memory_order_relaxed);
    while (line < seen && !first.compare_exchange_weak(seen, line, std::memory_order_relaxed)) {}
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
