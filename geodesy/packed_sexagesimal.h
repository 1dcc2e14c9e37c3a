// Packed sexagesimal ddd.mmss to and from decimal degrees, inline for the
// conversions of the point chain.  The minutes are whole numbers below 101,
// so their quotients by 60 and 100 are read from tables of the same
// quotients, and the rounding of the seconds is done in registers; every
// other operation is the plain formula's, in its order.
#ifndef VORTIGA_PACKED_SEXAGESIMAL_H
#define VORTIGA_PACKED_SEXAGESIMAL_H

#include <array>
#include <cmath>

#include "angles.h"

namespace geo {

// Minutes and seconds closer than this to a whole number are read as whole,
// so that 12.29 is 12 deg 29 min 00 s although its binary value is 12.28999...
constexpr double kMinuteSlack = 1e-9;  // in minutes, on the integer test
constexpr double kSecondSlack = 1e-6;  // in seconds

// From here on every double is a whole number.
constexpr double kWholeFrom = 4503599627370496.0;  // 2^52

// Whole minutes m / divisor for 0 <= m <= last, each the correctly rounded
// quotient that the division gives.
template <int last> constexpr std::array<double, last + 1> minute_quotients(double divisor)
{
    std::array<double, last + 1> q{};
    for (int m = 0; m <= last; m++) q[m] = m / divisor;
    return q;
}
constexpr int kReadMinutes = 100;  // minutes of a packed value, mm.ss * 100 rounded: up to 100
constexpr int kWriteMinutes = 60;  // minutes of decimal degrees: up to 60 when rounded up
inline constexpr std::array<double, kReadMinutes + 1> kMinutesInDegrees =
    minute_quotients<kReadMinutes>(60);
inline constexpr std::array<double, kWriteMinutes + 1> kMinutesPacked =
    minute_quotients<kWriteMinutes>(100);

// std::nearbyint(x), the current rounding direction applied by adding and
// removing 2^52 (exact there: the doubles from 2^52 to 2^53 are the whole
// numbers), the sign of x kept as nearbyint keeps it.
inline double nearest_whole(double x)
{
    if (!(std::fabs(x) < kWholeFrom)) return x;  // whole already, infinite or NaN
    const double w = x >= 0 ? (x + kWholeFrom) - kWholeFrom : (x - kWholeFrom) + kWholeFrom;
    return std::copysign(w, x);
}

// Decimal degrees of the packed sexagesimal a >= 0: D + M/100 + S/10000.
inline double read_packed(double a)
{
    const double D = std::floor(a);
    const double r = a * 100 - D * 100;  // minutes and seconds as mm.ss..., >= 0
    const double m = r + kMinuteSlack;
    double M, minutes;
    if (m < kReadMinutes + 1) {  // a whole number of minutes in the table; m > 0
        const int whole = static_cast<int>(m);
        M = whole;
        minutes = kMinutesInDegrees[whole];
    } else {  // an infinite or NaN a, or one too large for whole minutes
        M = std::floor(m);
        minutes = M / 60;
    }
    double S = (r - M) * 100;
    const double whole = nearest_whole(S);
    if (std::fabs(S - whole) < kSecondSlack) S = whole;
    return (D + minutes) + S / 3600;
}

// Packed sexagesimal of the decimal degrees a >= 0; seconds are not rounded.
// M is floor(T / 60) of the rounded quotient, which for 0 <= T <= 3600 is
// the floor of the exact one: a double T below 60 k (k whole) lies at least
// one unit of 60 k's last place below it, that is 32 or more units of k's,
// so T / 60 stays more than half a unit below k and cannot round up to it.
// M is then the largest whole m with 60 m <= T, found by exact comparisons.
inline double write_packed(double a)
{
    const double D = std::floor(a);
    const double T = (a - D) * 3600;
    if (!(T >= 0 && T <= 3600)) {  // an infinite or NaN a
        const double M = std::floor(T / 60);
        const double S = T - 60 * M;
        return (D + M / 100) + S / 10000;
    }
    int m = static_cast<int>(T * (1.0 / 60));  // floor(T / 60) or one off
    if (60.0 * (m + 1) <= T)
        m++;
    else if (60.0 * m > T)
        m--;
    const double M = m;
    const double S = T - 60 * M;
    return (D + kMinutesPacked[m]) + S / 10000;
}

}  // namespace geo

// The conversions of angles.h, inline; angles.h's functions are these.
namespace geo::units {

inline double dasasd(double x)
{
    double d = read_packed(std::fabs(x));
    return x < 0 ? -d : d;
}

inline double dasag(double x)
{
    double g = read_packed(std::fabs(x)) / 0.9;
    return x < 0 ? -g : g;
}

inline double dagas(double g)
{
    double s = write_packed(0.9 * std::fabs(g));
    return g < 0 ? -s : s;
}

inline double dasdas(double d)
{
    double s = write_packed(std::fabs(d));
    return d < 0 ? -s : s;
}

inline double dasar(double x) { return dasag(x) / RGC; }
inline double daras(double r) { return dagas(RGC * r); }

}  // namespace geo::units

#endif
