// The output form of a coordinate of the CXF batch: fixed notation with three
// decimals, as std::to_chars writes it (the exact binary value correctly
// rounded), right-aligned in twelve characters.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cxf_internal.h"

namespace {

constexpr int kWidth = 12;
constexpr int kDecimals = 3;
constexpr uint64_t kScale = 1000;  // 10^kDecimals
// Below this magnitude every value times kScale is a whole number of at most
// 63 bits, so the rounding can be done on integers.
constexpr double kIntegerLimit = 9007199254740992.0;  // 2^53
// The binary64 layout: 52 stored fraction bits below an 11-bit biased
// exponent; a normal value is (2^52 + fraction) * 2^(exponent - 1075), a
// subnormal one fraction * 2^-1074.
constexpr int kFractionBits = 52;
constexpr uint64_t kHiddenBit = uint64_t(1) << kFractionBits;
constexpr int kExponentOffset = 1075;
constexpr int kSubnormalShift = 1074;

// a * 1000 for 0 <= a < 2^53, from a's exact binary value rounded to the
// nearest whole number, a tie to the even one.
uint64_t scaled(double a)
{
    if (a == 0) return 0;
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int exponent = static_cast<int>(bits >> kFractionBits);  // a >= 0: no sign bit
    uint64_t mantissa = bits & (kHiddenBit - 1);
    int shift = kSubnormalShift;  // a = mantissa / 2^shift
    if (exponent != 0) {
        mantissa |= kHiddenBit;
        shift = kExponentOffset - exponent;
    }
    const uint64_t product = mantissa * kScale;  // below 2^63
    if (shift <= 0) return product << -shift;    // a whole number, below 2^53
    if (shift >= 64) return 0;                   // a * 1000 below 1/2
    const uint64_t whole = product >> shift;
    const uint64_t rest = product & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    return rest > half || (rest == half && (whole & 1)) ? whole + 1 : whole;
}

// The digits of v in [start, end); the fast path for finite values below 2^53,
// std::to_chars for the others.
char *fixed_digits(double v, char *start, char *end)
{
    const double a = std::fabs(v);
    if (!(a < kIntegerLimit))
        return std::to_chars(start, end, v, std::chars_format::fixed, kDecimals).ptr;
    const uint64_t n = scaled(a);
    char *p = start;
    if (std::signbit(v)) *p++ = '-';
    p = std::to_chars(p, end, n / kScale).ptr;
    uint64_t decimals = n % kScale;
    *p++ = '.';
    for (int k = kDecimals - 1; k >= 0; k--) {
        p[k] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    return p + kDecimals;
}

// "00" to "99", two characters each.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int k = 0; k < 100; k++) {
        pairs[2 * k] = static_cast<char>('0' + k / 10);
        pairs[2 * k + 1] = static_cast<char>('0' + k % 10);
    }
    return pairs;
}();

// The digits of n written backwards before p, two at a time; the first.
template <typename Whole> char *put_digits(Whole n, char *p)
{
    while (n >= 100) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[2 * (n % 100)], 2);
        n /= 100;
    }
    if (n >= 10) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[2 * n], 2);
    } else {
        *--p = static_cast<char>('0' + n);
    }
    return p;
}

// Scratch room for a line: spaces, the number's text (at most a sign, 16
// whole digits, the point and the decimals: kLongestText) ending at kTextEnd,
// the line end, and spaces again; the copies below read whole words from it.
constexpr size_t kLongestText = 1 + 16 + 1 + kDecimals;
constexpr size_t kTextEnd = 24;
constexpr size_t kScratch = 40;
constexpr size_t kShortCopy = 16;  // kWidth characters and the line end, rounded up
constexpr size_t kLongCopy = 24;   // the longest text and the line end, rounded up
// A text of kWidth characters or more starts from kTextEnd - kLongestText up
// to kTextEnd - kWidth; a shorter one is copied from kTextEnd - kWidth.
static_assert(kLongestText <= kTextEnd && kLongestText + 2 <= kLongCopy &&
              kWidth + 2 <= kShortCopy && kTextEnd - kWidth + kLongCopy <= kScratch &&
              kLongCopy <= cxf::kPairLineRoom);

// The line of v, fixed notation in kWidth characters and the line end, for
// finite |v| < 2^53, written to room (at least kLongCopy characters); its
// length.
size_t short_number_line(double v, char *room)
{
    const uint64_t n = scaled(std::fabs(v));
    char line[kScratch];
    std::memset(line, ' ', kScratch);
    char *const end = line + kTextEnd;
    end[0] = '\r';
    end[1] = '\n';
    const uint64_t whole = n / kScale;
    const unsigned decimals = static_cast<unsigned>(n - whole * kScale);
    char *p = put_digits(decimals + static_cast<unsigned>(kScale), end);  // a leading 1 ...
    *p = '.';                                                             // ... made the point
    p = whole <= UINT32_MAX ? put_digits(static_cast<uint32_t>(whole), p) : put_digits(whole, p);
    if (std::signbit(v)) *--p = '-';
    const size_t len = static_cast<size_t>(end - p);
    if (len < kWidth) {
        std::memcpy(room, end - kWidth, kShortCopy);
        return kWidth + 2;
    }
    std::memcpy(room, p, kLongCopy);
    return len + 2;
}

}  // namespace

size_t cxf::pair_line(double v, char *room)
{
    if (std::fabs(v) < kIntegerLimit) return short_number_line(v, room);
    char line[kNumberLineMax];
    const size_t len = number_line(v, line);
    if (len > kPairLineRoom) return 0;
    std::memcpy(room, line, len);
    return len;
}

size_t cxf::number_line(double v, char *line)
{
    char *start = line + kWidth;
    char *end = fixed_digits(v, start, line + kNumberLineMax - 2);
    while (end - start < kWidth) *--start = ' ';
    *end++ = '\r';
    *end++ = '\n';
    const size_t len = static_cast<size_t>(end - start);
    if (start != line) std::memmove(line, start, len);
    return len;
}
