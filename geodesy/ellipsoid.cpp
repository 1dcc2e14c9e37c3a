// Ellipsoid state of the geodetic calculator: the current ellipsoid, the
// current point with its curvature radii and geocentric coordinates, and the
// way back from geocentric coordinates to latitude, longitude and height.
#include <cmath>

#include "geodesia.h"
#include "geodesia_internal.h"

namespace {

constexpr int kMaxLatitudeSteps = 51;

// Datum shift of Roma 40: the Hayford centre in the WGS84 frame, metres.
constexpr double kHayfordCentreX = -220.525;
constexpr double kHayfordCentreY = -66.206;
constexpr double kHayfordCentreZ = 12.934;

}  // namespace

Geodesia::Geodesia()
    : quota(0), ecc(0), semiasse(0), fi(0), _lambda(0), W(0), RG(0), GN(0), ro(0), r(0), x(0), y(0),
      z(0), xq(0), yq(0), zq(0), NordFE(0), EstFE(0), NordFO(0), EstFO(0), NordUTM(0), EstUTM(0),
      crid(geo::kCentralScale), xcentrohay(kHayfordCentreX), ycentrohay(kHayfordCentreY),
      zcentrohay(kHayfordCentreZ)
{
    geo::hayford_at_monte_mario(*this);
}

double Geodesia::ang_conv(double x_in, int unit)
{
    switch (unit) {
    case geo::kPacked:
        return x_in > 0 ? dasar(x_in) : -dasar(std::fabs(x_in));
    case geo::kGon:
        return dagar(x_in);
    case geo::kDegrees:
        return PI * x_in / 180;
    default:  // radians, and any unknown unit
        return x_in;
    }
}

void Geodesia::SetAsse(double a) { semiasse = a; }

void Geodesia::SetEcc(double e2) { ecc = e2; }

void Geodesia::SetEllWgs84()
{
    SetAsse(geo::kWgs84A);
    SetEcc(geo::kWgs84E2);
}

void Geodesia::calcola(int unit, double lat, double lon, double h)
{
    quota = h;
    fi = ang_conv(lat, unit);
    _lambda = ang_conv(lon, unit);
    double s = std::sin(fi);
    W = ecc * (s * s);
    W = std::sqrt(1 - W);
    r = semiasse * std::cos(fi) / W;          // radius of the parallel, N cos(fi)
    ro = (1 - ecc) * semiasse / (W * W * W);  // meridian radius a(1-e2)/W^3
    GN = semiasse / W;                        // prime-vertical radius a/W
    RG = std::sqrt(ro * GN);                  // Gaussian mean radius
    x = xx();
    y = yy();
    z = zz();
    xq = xxq();
    yq = yyq();
    zq = zzq();
}

double Geodesia::xx() { return x = std::cos(_lambda) * (std::cos(fi) * semiasse) / W; }

double Geodesia::yy() { return y = std::sin(_lambda) * (std::cos(fi) * semiasse) / W; }

double Geodesia::zz() { return z = std::sin(fi) * (semiasse * (1 - ecc)) / W; }

double Geodesia::xxq() { return xq = std::cos(_lambda) * (std::cos(fi) * quota) + x; }

double Geodesia::yyq() { return yq = std::sin(_lambda) * (std::cos(fi) * quota) + y; }

double Geodesia::zzq() { return zq = std::sin(fi) * quota + z; }

void Geodesia::calcoladaXYZ(double X, double Y, double Z)
{
    x = X;
    y = Y;
    z = Z;
    _lambda = std::atan2(Y, X);
    fi = geo::latitude_of(*this, X, Y, Z);
    calcola(geo::kRadians, fi, _lambda, 0);
    // Height: distance from the foot point, negative when the point lies
    // inside the ellipsoid (against the outward normal of the foot point).
    double h = std::sqrt((Z - z) * (Z - z) + ((Y - y) * (Y - y) + (X - x) * (X - x)));
    double outward = (X - x) * std::cos(fi) * std::cos(_lambda) +
                     (Y - y) * std::cos(fi) * std::sin(_lambda) + (Z - z) * std::sin(fi);
    if (outward < 0) h = -h;
    calcola(geo::kRadians, fi, _lambda, h);
}

// Root of F(fi) = p tan(fi) - a e2 sin(fi) / W - Z, with p the distance from the axis.
double Geodesia::solvefi(double X, double Y, double Z, double lat)
{
    const double a = semiasse;
    const double e2 = ecc;
    const double p = std::sqrt(X * X + Y * Y);
    for (int step = 0; step < kMaxLatitudeSteps; step++) {
        double s = std::sin(lat);
        double c = std::cos(lat);
        double w = std::sqrt(1 - e2 * s * s);
        double f_old = p * s / c - (a * e2 * s) / w - Z;
        double w2 = 1 - e2 * s * s;
        // Newton step with F' = p / cos^2 - a e2 cos / W^3.
        lat += -c * w2 * (c * (w * Z + a * e2 * s) - p * s * w) /
               ((a * e2 * c * c * c - p * w2) * w);
        s = std::sin(lat);
        c = std::cos(lat);
        w = std::sqrt(1 - e2 * s * s);
        double f_new = p * s / c - (a * e2 * s) / w - Z;
        if (f_old == f_new) break;
    }
    return lat;
}

double geo::latitude_of(Geodesia &g, double X, double Y, double Z)
{
    double lat = g.solvefi(X, Y, Z, start_latitude(g.semiasse, g.ecc, X, Y, Z));
    if (std::fabs(lat) > kQuarterTurn)
        lat = g.solvefi(X, Y, Z, std::atan2(Z, std::sqrt(X * X + Y * Y)));
    return lat;
}

double Geodesia::sec(double t) { return 1 / std::cos(t); }

double Geodesia::cosec(double t) { return 1 / std::sin(t); }

// Geocentric latitude of the foot point: atan((1 - e2) tan(fi)).
double Geodesia::lat_geoc() { return std::atan(z / r); }

// Reduced latitude atan((b/a) tan(fi)), through the geocentric latitude.
double Geodesia::lat_ridotta(double lat)
{
    calcola(geo::kRadians, lat, 0, 0);
    double b = std::sqrt(1 - ecc) * semiasse;
    double t = std::atan(std::sqrt((semiasse - b) / (semiasse + b)));  // sec(2t) = a/b
    double beta = std::atan(std::tan(lat_geoc()) * sec(2 * t));
    calcola(geo::kRadians, fi, _lambda, 0);
    return beta;
}
