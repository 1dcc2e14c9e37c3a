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
// Whole parts below 2^53 have at most 16 digits.
constexpr int kMaxWholeDigits = 16;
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

// Decimal digits of n, at least one.
int digit_count(uint64_t n)
{
    int count = 1;
    for (uint64_t limit = 10; count < kMaxWholeDigits && n >= limit; limit *= 10) count++;
    return count;
}

// The digits of n written backwards from end, two at a time.
void put_digits(uint64_t n, char *end)
{
    while (n >= 100) {
        end -= 2;
        std::memcpy(end, &kDigitPairs[2 * (n % 100)], 2);
        n /= 100;
    }
    if (n >= 10) {
        std::memcpy(end - 2, &kDigitPairs[2 * n], 2);
    } else {
        end[-1] = static_cast<char>('0' + n);
    }
}

// The line of v, fixed notation in kWidth characters and the line end, for
// finite |v| < 2^53 (at most 25 characters); its length.
size_t short_number_line(double v, char *line)
{
    const uint64_t n = scaled(std::fabs(v));
    const uint64_t whole = n / kScale;
    const bool negative = std::signbit(v);
    const size_t digits = static_cast<size_t>(digit_count(whole));
    const size_t len = negative + digits + 1 + kDecimals;  // the number's text
    std::memset(line, ' ', kWidth);
    char *p = line + (len < kWidth ? kWidth - len : 0);
    if (negative) *p++ = '-';
    put_digits(whole, p + digits);
    p += digits;
    put_digits(n % kScale + kScale, p + 1 + kDecimals);  // its leading 1 keeps the zeros
    *p = '.';                                            // in the place of that 1
    p += 1 + kDecimals;
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<size_t>(p - line);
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
