// Numbers as the grid files write them: text to double and back in the
// decimal point of the current locale, rounding to int, and the tolerant
// comparison of coordinates.
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gri_internal.h"

namespace {

char decimal_point(void)
{
    const struct lconv *lc = std::localeconv();
    return (lc && lc->decimal_point && lc->decimal_point[0]) ? lc->decimal_point[0] : '.';
}

}  // namespace

double gri_atod(char *s)
{
    if (!s || !*s) return 0.0;
    char *dot = std::strchr(s, '.');
    if (dot) *dot = decimal_point();
    return std::strtod(s, nullptr);
}

int gri_dtoi(double x)
{
    if (x == 0.0 || std::isnan(x)) return 0;
    double r = x > 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    if (r >= (double)INT_MAX) return INT_MAX;
    if (r <= (double)INT_MIN) return INT_MIN;
    return (int)r;
}

/* ---- gri_dtoa ---- */

namespace {

constexpr int DTOA_DIGITS = 16;           // significant digits of a double
constexpr int DTOA_EXP_WIDTH = 23;        // field width of the %e probe
constexpr int DTOA_SHORT_EXP_MAX = 11;    // up to this exponent "00"/"99" drop a digit
constexpr int DTOA_FIXED_WIDTH_MAX = 63;  // wider fixed forms use the exponent form
constexpr int DTOA_SMALL_EXP_MIN = -9;    // smaller magnitudes use the exponent form

// The k-th significant digit (from 1) of a "%e" text d.ddd...e+xx.
char sig_digit(const char *mant, int k) { return k == 1 ? mant[0] : mant[k]; }

void drop_trailing_zeros(char *s, char d)
{
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == '0') s[--n] = '\0';
    if (n > 0 && s[n - 1] == d) {
        s[n] = '0';
        s[n + 1] = '\0';
    }
}

void exponent_form(char *tmp, size_t size, int n, double x)
{
    std::snprintf(tmp, size, "%*.*g", n + 8, n, x);
}

}  // namespace

const char *gri_dtoa(char *out, double x)
{
    if (!out) return nullptr;
    if (!std::isfinite(x)) {
        std::strcpy(out, std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf"));
        return out;
    }
    const char d = decimal_point();
    char tmp[128];
    int n = DTOA_DIGITS;

    std::snprintf(tmp, sizeof tmp, "%*.*e", DTOA_EXP_WIDTH, DTOA_DIGITS - 1, x);
    const char *mant = tmp;
    while (*mant == ' ' || *mant == '-' || *mant == '+') mant++;
    const char *ep = std::strpbrk(mant, "eE");
    int e = ep ? std::atoi(ep + 1) : 0;
    // Binary values just off a short decimal show as ...00x or ...99x.
    if (e <= DTOA_SHORT_EXP_MAX) {
        char c14 = sig_digit(mant, 14), c15 = sig_digit(mant, 15);
        if ((c14 == '0' && c15 == '0') || (c14 == '9' && c15 == '9')) n = DTOA_DIGITS - 1;
    }

    if (e < 0) {
        int p = n - 1 - e, w = p + 3;
        if (w > DTOA_FIXED_WIDTH_MAX) {
            exponent_form(tmp, sizeof tmp, n, x);
        } else {
            std::snprintf(tmp, sizeof tmp, "%*.*f", w, p, x);
            drop_trailing_zeros(tmp, d);
            if (std::strlen(tmp) > GRI_DTOA_MAX_LEN || e < DTOA_SMALL_EXP_MIN)
                exponent_form(tmp, sizeof tmp, n, x);
        }
    } else {
        int p = n - 1 - e;
        if (p < 0) {
            exponent_form(tmp, sizeof tmp, n, x);
        } else {
            std::snprintf(tmp, sizeof tmp, "%*.*f", n + 2, p, x);
            if (!std::strchr(tmp, d)) {
                size_t len = std::strlen(tmp);
                tmp[len] = d;
                tmp[len + 1] = '0';
                tmp[len + 2] = '\0';
            }
            drop_trailing_zeros(tmp, d);
        }
    }
    gri_strip_buf(tmp);
    gri_strncpy(out, tmp, GRI_DTOA_MAX_LEN + 1);
    return out;
}

/* ---- tolerant comparison ---- */

int gri_near_eq(double a, double b)
{
    return a == b || std::fabs(a - b) <= GRI_NEAR_EPS * ((std::fabs(a) + std::fabs(b)) / 2 + 1);
}

int gri_near_lt(double a, double b) { return a < b && !gri_near_eq(a, b); }
int gri_near_gt(double a, double b) { return a > b && !gri_near_eq(a, b); }
int gri_near_le(double a, double b) { return a < b || gri_near_eq(a, b); }
int gri_near_ge(double a, double b) { return a > b || gri_near_eq(a, b); }
