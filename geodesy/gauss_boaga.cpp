// Transverse Mercator projections of the Italian national systems:
// Gauss-Boaga on Hayford (both zones at once) and UTM on WGS84, the meridian
// arc they share, and the inverse of Gauss-Boaga.
#include <cmath>

#include "geodesia.h"
#include "geodesia_internal.h"

namespace {

// Central meridians (packed sexagesimal = whole degrees) and false easts.
constexpr double kWestMeridian = 9;
constexpr double kEastMeridian = 15;
constexpr double kWestFalseEast = 1500000;
constexpr double kEastFalseEast = 2520000;
constexpr double kUtmFalseEast = 500000;
// Gauss-Boaga east values from here on belong to the east zone.
constexpr double kZoneBoundaryEast = 2010000;

struct PlanePoint {
    double north;
    double east;
};

// Gauss's series of the transverse Mercator projection for the current point
// of g (longitude counted from the central meridian) and its meridian arc.
PlanePoint tm_series(const Geodesia &g, double arc, double false_east)
{
    const double N = g.GN;
    const double sf = std::sin(g.fi);
    const double cf = std::cos(g.fi);
    const double l = g._lambda;
    const double t = std::tan(g.fi);
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double eta2 = (N - g.ro) / g.ro;  // second eccentricity term e'2 cos^2(fi)
    const double eta4 = eta2 * eta2;
    const double cf3 = cf * cf * cf;
    const double cf5 = cf3 * cf * cf;
    const double l2 = l * l;
    const double l3 = l2 * l;
    const double l4 = l3 * l;
    const double l5 = l4 * l;
    const double l6 = l5 * l;

    PlanePoint p;
    p.north = g.crid * (arc + N * sf * cf * l2 / 2
                        + N * sf * cf3 * l4 * (5 - t2 + 9 * eta2 + 4 * eta4) / 24
                        + N * sf * cf5 * l6 * (61 - 58 * t2 + t4) / 720);
    p.east = false_east + g.crid * (N * cf * l
                                    + N * cf3 * l3 * (1 - t2 + eta2) / 6
                                    + N * cf5 * l5 * (5 - 18 * t2 + t4) / 120);
    return p;
}

}  // namespace

// Meridian arc length by the series in e2 up to e^10.
double Geodesia::lfi()
{
    const double e2 = ecc;
    const double e4 = e2 * e2;
    const double e6 = e2 * e4;
    const double e8 = e2 * e6;
    const double e10 = e2 * e8;
    const double A = 1 + 3.0 / 4 * e2 + 45.0 / 64 * e4 + 175.0 / 256 * e6 + 11025.0 / 16384 * e8
                     + 43659.0 / 65536 * e10;
    const double B = 3.0 / 4 * e2 + 15.0 / 16 * e4 + 525.0 / 512 * e6 + 2205.0 / 2048 * e8
                     + 72765.0 / 65536 * e10;
    const double C = 15.0 / 64 * e4 + 105.0 / 256 * e6 + 2205.0 / 4096 * e8 + 10395.0 / 16384 * e10;
    const double D = 35.0 / 512 * e6 + 315.0 / 2048 * e8 + 31185.0 / 131072 * e10;
    const double E = 315.0 / 16384 * e8 + 3465.0 / 65536 * e10;
    const double F = 693.0 / 131072 * e10;
    const double k = semiasse * (1 - e2);
    return k * A * fi - k * B / 2 * std::sin(2 * fi) + k * C / 4 * std::sin(4 * fi)
           - k * D / 6 * std::sin(6 * fi) + k * E / 8 * std::sin(8 * fi)
           - k * F / 10 * std::sin(10 * fi);
}

void Geodesia::NEgb(double lat, double lon, bool flag)
{
    geo::hayford_at_monte_mario(*this);

    // Longitude east of Greenwich; with the flag, lon is counted from Monte Mario.
    double lambda;
    if (!flag)
        lambda = dasag(std::fabs(lon)) / RGC;
    else if (lon > 0)
        lambda = _lambda + dasag(std::fabs(lon)) / RGC;
    else
        lambda = _lambda - dasag(std::fabs(lon)) / RGC;

    const double l_west = geo::packed_from_radians(lambda - dasag(kWestMeridian) / RGC);
    const double l_east = geo::packed_from_radians(lambda - dasag(kEastMeridian) / RGC);

    calcola(geo::kPacked, lat, l_west, 0);
    const double arc = lfi();
    PlanePoint w = tm_series(*this, arc, kWestFalseEast);
    NordFO = w.north;
    EstFO = w.east;

    calcola(geo::kPacked, lat, l_east, 0);
    PlanePoint e = tm_series(*this, arc, kEastFalseEast);
    NordFE = e.north;
    EstFE = e.east;
}

void Geodesia::NEutm(double lat, double lon, int &fuso)
{
    SetEllWgs84();
    const double lambda = dasag(std::fabs(lon)) / RGC;

    // Zone by the packed longitude itself; outside 6..24 degrees the zone is
    // left alone and the longitude is counted from Greenwich.
    double central = 0;
    if (lon > 6 && lon <= 12) {
        fuso = 32;
        central = 9;
    } else if (lon > 12 && lon <= 18) {
        fuso = 33;
        central = 15;
    } else if (lon > 18 && lon <= 24) {
        fuso = 34;
        central = 21;
    }

    calcola(geo::kPacked, lat, geo::packed_from_radians(lambda - dasag(central) / RGC), 0);
    PlanePoint p = tm_series(*this, lfi(), kUtmFalseEast);
    NordUTM = p.north;
    EstUTM = p.east;
}

// Gauss-Boaga to latitude and longitude on Hayford, through the isometric
// latitude of the conformal sphere; the object is left as it was found.
void Geodesia::FiLagb(double nord, double est, double &lat, double &lon)
{
    const geo::SavedState saved(*this);
    geo::hayford_at_monte_mario(*this);

    double lambda0;
    double E;
    if (est < kZoneBoundaryEast) {
        lambda0 = dasar(kWestMeridian);
        E = est - kWestFalseEast;
    } else {
        lambda0 = dasar(kEastMeridian);
        E = est - kEastFalseEast;
    }
    lon = lambda0;

    const double e2 = ecc;
    const double e4 = e2 * e2;
    const double e6 = e2 * e4;
    const double e8 = e2 * e6;
    // Inverse of the rectifying radius, scaled to the central meridian.
    const double k = (1 + e2 / 4 + 7 * e4 / 64 + 15 * e6 / 256 + 579 * e8 / 16384) / (semiasse * crid);
    const double xi = k * nord;
    const double eta = k * E;

    const double c1 = e2 / 4 + 3 * e4 / 64 + 5 * e6 / 256 + 175 * e8 / 16384;
    const double c2 = e4 / 24 + 35 * e6 / 768 + 71 * e8 / 1536;
    const double c3 = 127 * e6 / 5808 + 9803 * e8 / 185856;
    const double c4 = 33239 * e8 / 1626240;

    const double S = std::sin(xi) * std::cosh(eta);
    const double C = std::cos(xi) * std::sinh(eta);
    const double S2 = S * S, S3 = S2 * S, S4 = S3 * S, S5 = S4 * S, S6 = S5 * S, S7 = S6 * S;
    const double C2 = C * C, C3 = C2 * C, C4 = C3 * C, C5 = C4 * C, C6 = C5 * C, C7 = C6 * C;

    const double chi0 = std::asin(std::sin(xi) / std::cosh(eta));
    const double q0 = std::log(std::tan(PI / 4 + chi0 / 2));  // isometric latitude on the sphere
    const double q = q0 - c1 * S + c2 * (S3 - 3 * S * C2) - c3 * (S5 - 10 * S3 * C2 + 5 * S * C4)
                     + c4 * (S7 - 21 * S5 * C2 + 35 * S3 * C4 - 7 * S * C6);
    const double chi = 2 * (std::atan(std::exp(q)) - PI / 4);  // conformal latitude

    // Geodetic latitude from the conformal one.
    const double sc = std::sin(chi);
    const double sc2 = sc * sc;
    const double sc4 = sc2 * sc2;
    const double sc6 = sc4 * sc2;
    lat = chi + std::sin(2 * chi) * (e2 / 2)
                    * (1 + e2 + e4 + e6 - sc2 * (7 * e2 + 17 * e4 + 30 * e6) / 6
                       + sc4 * (224 * e4 + 889 * e6) / 120 - 4279 * sc6 * e6 / 1260);
    lon = lon + std::atan(std::sinh(eta) / std::cos(xi)) - c1 * C
          + c2 * (3 * S2 * C - C3) - c3 * (5 * S4 * C - 10 * S2 * C3 + C5)
          + c4 * (7 * S6 * C - 35 * S4 * C3 + 21 * S2 * C5 - C7);

    saved.restore_packed(*this);
}
