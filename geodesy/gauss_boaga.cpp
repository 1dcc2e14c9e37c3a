// Transverse Mercator projections of the Italian national systems:
// Gauss-Boaga on Hayford (both zones at once) and UTM on WGS84, the meridian
// arc they share, and the inverse of Gauss-Boaga.
#include <cmath>

#include "geodesia.h"
#include "geodesia_internal.h"
#include "utm_projection.h"

namespace {

using geo::kEastFalseEast;
using geo::kEastMeridian;
using geo::kUtmFalseEast;
using geo::kWestFalseEast;
using geo::kWestMeridian;

// Gauss-Boaga east values from here on belong to the east zone.
constexpr double kZoneBoundaryEast = 2010000;

struct PlanePoint {
    double north;
    double east;
};

// The latitude of a point with its sine, cosine and tangent, and the radii of
// curvature there.
struct ProjectedLatitude {
    double sf, cf, t;
    double N, ro;  // prime vertical and meridian
};

// Gauss's series of the transverse Mercator projection for a point at the
// longitude l from the central meridian, its meridian arc and the scale crid
// on the central meridian.
PlanePoint tm_series(const ProjectedLatitude &p, double l, double crid, double arc,
                     double false_east)
{
    const double N = p.N;
    const double sf = p.sf;
    const double cf = p.cf;
    const double t = p.t;
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double eta2 = (N - p.ro) / p.ro;  // second eccentricity term e'2 cos^2(fi)
    const double eta4 = eta2 * eta2;
    const double cf3 = cf * cf * cf;
    const double cf5 = cf3 * cf * cf;
    const double l2 = l * l;
    const double l3 = l2 * l;
    const double l4 = l3 * l;
    const double l5 = l4 * l;
    const double l6 = l5 * l;

    PlanePoint pt;
    pt.north = crid * (arc + N * sf * cf * l2 / 2 +
                       N * sf * cf3 * l4 * (5 - t2 + 9 * eta2 + 4 * eta4) / 24 +
                       N * sf * cf5 * l6 * (61 - 58 * t2 + t4) / 720);
    pt.east = false_east + crid * (N * cf * l + N * cf3 * l3 * (1 - t2 + eta2) / 6 +
                                   N * cf5 * l5 * (5 - 18 * t2 + t4) / 120);
    return pt;
}

// The same for the current point of g, its longitude counted from the
// central meridian.
PlanePoint tm_series(const Geodesia &g, double arc, double false_east)
{
    const ProjectedLatitude p = {std::sin(g.fi), std::cos(g.fi), std::tan(g.fi), g.GN, g.ro};
    return tm_series(p, g._lambda, g.crid, arc, false_east);
}

// The UTM zone of a packed longitude east of Greenwich, with its central
// meridian (packed = whole degrees); none (0, meridian 0) outside 6..24.
struct UtmZone {
    int number;
    double central;
};

UtmZone utm_zone(double lon)
{
    if (lon > 6 && lon <= 12) return {32, 9};
    if (lon > 12 && lon <= 18) return {33, 15};
    if (lon > 18 && lon <= 24) return {34, 21};
    return {0, 0};
}

// An angle in packed sexagesimal to radians, as Geodesia::ang_conv does it.
double radians_from_packed(double x)
{
    return x > 0 ? geo::units::dasar(x) : -geo::units::dasar(std::fabs(x));
}

}  // namespace

// Meridian arc length by the series in e2 up to e^10.
geo::MeridianArc::MeridianArc(double a, double e2)
{
    const double e4 = e2 * e2;
    const double e6 = e2 * e4;
    const double e8 = e2 * e6;
    const double e10 = e2 * e8;
    const double A = 1 + 3.0 / 4 * e2 + 45.0 / 64 * e4 + 175.0 / 256 * e6 + 11025.0 / 16384 * e8 +
                     43659.0 / 65536 * e10;
    const double B = 3.0 / 4 * e2 + 15.0 / 16 * e4 + 525.0 / 512 * e6 + 2205.0 / 2048 * e8 +
                     72765.0 / 65536 * e10;
    const double C = 15.0 / 64 * e4 + 105.0 / 256 * e6 + 2205.0 / 4096 * e8 + 10395.0 / 16384 * e10;
    const double D = 35.0 / 512 * e6 + 315.0 / 2048 * e8 + 31185.0 / 131072 * e10;
    const double E = 315.0 / 16384 * e8 + 3465.0 / 65536 * e10;
    const double F = 693.0 / 131072 * e10;
    const double k = a * (1 - e2);
    kA_ = k * A;
    kB2_ = k * B / 2;
    kC4_ = k * C / 4;
    kD6_ = k * D / 6;
    kE8_ = k * E / 8;
    kF10_ = k * F / 10;
}

double geo::MeridianArc::at(double fi) const
{
    return kA_ * fi - kB2_ * std::sin(2 * fi) + kC4_ * std::sin(4 * fi) - kD6_ * std::sin(6 * fi) +
           kE8_ * std::sin(8 * fi) - kF10_ * std::sin(10 * fi);
}

double geo::MeridianArc::at(double fi, double sin2fi, double cos2fi) const
{
    const double c[] = {-kB2_, kC4_, -kD6_, kE8_, -kF10_};  // of sin 2fi ... sin 10fi
    const double k = 2 * cos2fi;
    double b1 = 0, b2 = 0;
    for (int j = 4; j >= 0; j--) {
        const double b = c[j] + k * b1 - b2;
        b2 = b1;
        b1 = b;
    }
    return kA_ * fi + b1 * sin2fi;
}

double Geodesia::lfi() { return geo::MeridianArc(semiasse, ecc).at(fi); }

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
    const UtmZone zone = utm_zone(lon);
    if (zone.number) fuso = zone.number;

    calcola(geo::kPacked, lat, geo::packed_from_radians(lambda - dasag(zone.central) / RGC), 0);
    PlanePoint p = tm_series(*this, lfi(), kUtmFalseEast);
    NordUTM = p.north;
    EstUTM = p.east;
}

int geo::UtmProjection::zone_of(double lon) { return utm_zone(lon).number; }

geo::UtmProjection::UtmProjection()
    : arc_(kWgs84A, kWgs84E2), crid_(Geodesia().crid), west_(dasag(utm_zone(9).central) / RGC),
      middle_(dasag(utm_zone(15).central) / RGC), east_(dasag(utm_zone(21).central) / RGC)
{}

template <int n>
void geo::UtmProjection::project_points(const double *lat, const double *lon, int *fuso,
                                        double *north, double *east) const
{
    double l[n], fi[n];
    for (int k = 0; k < n; k++) {
        const double lambda = geo::units::dasag(std::fabs(lon[k])) / RGC;
        const UtmZone zone = utm_zone(lon[k]);
        double central = 0;  // dasag(0) / RGC
        if (zone.number) {
            fuso[k] = zone.number;
            central = zone.number == 32 ? west_ : zone.number == 33 ? middle_ : east_;
        }
        l[k] = radians_from_packed(packed_from_radians(lambda - central));
    }
    for (int k = 0; k < n; k++) fi[k] = radians_from_packed(lat[k]);

    // The latitude and the radii as Geodesia::calcola forms them.
    ProjectedLatitude p[n];
    for (int k = 0; k < n; k++) {
        p[k].sf = std::sin(fi[k]);
        p[k].cf = std::cos(fi[k]);
        p[k].t = std::tan(fi[k]);
    }
    for (int k = 0; k < n; k++) {
        double W = kWgs84E2 * (p[k].sf * p[k].sf);
        W = std::sqrt(1 - W);
        p[k].ro = (1 - kWgs84E2) * kWgs84A / (W * W * W);
        p[k].N = kWgs84A / W;
    }
    double arc[n];
    for (int k = 0; k < n; k++) arc[k] = arc_.at(fi[k]);
    for (int k = 0; k < n; k++) {
        const PlanePoint pt = tm_series(p[k], l[k], crid_, arc[k], kUtmFalseEast);
        north[k] = pt.north;
        east[k] = pt.east;
    }
}

void geo::UtmProjection::project(double lat, double lon, int &fuso, double &north,
                                 double &east) const
{
    project_points<1>(&lat, &lon, &fuso, &north, &east);
}

void geo::UtmProjection::project_group(const double lat[kGroup], const double lon[kGroup],
                                       int fuso[kGroup], double north[kGroup],
                                       double east[kGroup]) const
{
    project_points<kGroup>(lat, lon, fuso, north, east);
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
    const double k = (1 + e2 / 4 + 7 * e4 / 64 + 15 * e6 / 256 + 579 * e8 / 16384) /
                     (semiasse * crid);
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
    const double q = q0 - c1 * S + c2 * (S3 - 3 * S * C2) - c3 * (S5 - 10 * S3 * C2 + 5 * S * C4) +
                     c4 * (S7 - 21 * S5 * C2 + 35 * S3 * C4 - 7 * S * C6);
    const double chi = 2 * (std::atan(std::exp(q)) - PI / 4);  // conformal latitude

    // Geodetic latitude from the conformal one.
    const double sc = std::sin(chi);
    const double sc2 = sc * sc;
    const double sc4 = sc2 * sc2;
    const double sc6 = sc4 * sc2;
    lat = chi + std::sin(2 * chi) * (e2 / 2) *
                    (1 + e2 + e4 + e6 - sc2 * (7 * e2 + 17 * e4 + 30 * e6) / 6 +
                     sc4 * (224 * e4 + 889 * e6) / 120 - 4279 * sc6 * e6 / 1260);
    lon = lon + std::atan(std::sinh(eta) / std::cos(xi)) - c1 * C + c2 * (3 * S2 * C - C3) -
          c3 * (5 * S4 * C - 10 * S2 * C3 + C5) +
          c4 * (7 * S6 * C - 35 * S4 * C3 + 21 * S2 * C5 - C7);

    saved.restore_packed(*this);
}
