// Angle formats: packed sexagesimal ddd.mmss, gon, radians, decimal degrees.
#include "angles.h"

#include <cmath>

#include "packed_sexagesimal.h"

double PI = 3.141592653589793;
double RGC = 200 / PI;             // gon per radian
double ARCS = PI / 180 / 60 / 60;  // radians per second of arc

namespace {

constexpr double kFarTurns = 1e6;  // whole circles adjang400 turns one by one

}  // namespace

double dasasd(double x) { return geo::units::dasasd(x); }
double dasag(double x) { return geo::units::dasag(x); }
double dagas(double g) { return geo::units::dagas(g); }
double dasdas(double d) { return geo::units::dasdas(d); }
double dasar(double x) { return geo::units::dasar(x); }
double dagar(double g) { return g / RGC; }
double daras(double r) { return geo::units::daras(r); }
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
