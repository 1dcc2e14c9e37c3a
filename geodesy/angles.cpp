// Angle formats: packed sexagesimal ddd.mmss, gon, radians, decimal degrees.
#include "angles.h"

#include <cmath>

double PI = 3.141592653589793;
double RGC = 200 / PI;             // gon per radian
double ARCS = PI / 180 / 60 / 60;  // radians per second of arc

namespace {

// Minutes and seconds closer than this to a whole number are read as whole,
// so that 12.29 is 12 deg 29 min 00 s although its binary value is 12.28999...
constexpr double kMinuteSlack = 1e-9;  // in minutes, on the integer test
constexpr double kSecondSlack = 1e-6;  // in seconds
constexpr double kFarTurns = 1e6;      // whole circles adjang400 turns one by one

// Decimal degrees of the packed sexagesimal |x|: D + M/100 + S/10000.
double read_packed(double a)
{
    double D = std::floor(a);
    double r = a * 100 - D * 100;  // minutes and seconds as mm.ss...
    double M = std::floor(r + kMinuteSlack);
    double S = (r - M) * 100;
    double whole = std::nearbyint(S);
    if (std::fabs(S - whole) < kSecondSlack) S = whole;
    return (D + M / 60) + S / 3600;
}

// Packed sexagesimal of the decimal degrees a >= 0; seconds are not rounded.
double write_packed(double a)
{
    double D = std::floor(a);
    double T = (a - D) * 3600;
    double M = std::floor(T / 60);
    double S = T - 60 * M;
    return (D + M / 100) + S / 10000;
}

}  // namespace

double dasasd(double x)
{
    double d = read_packed(std::fabs(x));
    return x < 0 ? -d : d;
}

double dasag(double x)
{
    double g = read_packed(std::fabs(x)) / 0.9;
    return x < 0 ? -g : g;
}

double dagas(double g)
{
    double s = write_packed(0.9 * std::fabs(g));
    return g < 0 ? -s : s;
}

double dasdas(double d)
{
    double s = write_packed(std::fabs(d));
    return d < 0 ? -s : s;
}

double dasar(double x) { return dasag(x) / RGC; }
double dagar(double g) { return g / RGC; }
double daras(double r) { return dagas(RGC * r); }
double darag(double r) { return RGC * r; }

double adjang400(double g)
{
    // An infinite angle has no place on the circle; returning it (instead of
    // subtracting 400 for ever) lets it propagate like a NaN does.
    if (!std::isfinite(g)) return g;
    // Far from the circle, step there at once with the exact remainder; near
    // it, turn by whole circles as usual.
    if (std::fabs(g) > kFarTurns * 400) g = std::fmod(g, 400.0);
    while (g < 0 || g >= 400) {
        if (g < 0) g += 400;
        if (g >= 400) g -= 400;
    }
    return g;
}

void angdir(double x1, double y1, double x2, double y2, double &d, double &az, double &c, double &s)
{
    double dx = x2 - x1;
    double dy = y2 - y1;
    if (dx == 0 && dy == 0) {
        d = c = s = az = 0;
        return;
    }
    d = std::sqrt(dx * dx + dy * dy);
    az = PI;
    if (d + dy != 0) az = 2 * std::atan(dx / (d + dy));  // half-angle form
    if (d >= 0) {
        c = std::cos(az) / d;
        s = std::sin(az) / d;
    } else {  // NaN distance
        c = s = az = 0;
    }
    if (az < 0) az += 2 * PI;
}
