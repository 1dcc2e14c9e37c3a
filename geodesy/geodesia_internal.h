// Constants and small helpers shared by the units of the geodetic calculator.
#ifndef VORTIGA_GEODESIA_INTERNAL_H
#define VORTIGA_GEODESIA_INTERNAL_H

#include <cmath>
#include <cstring>

#include "angles.h"
#include "packed_sexagesimal.h"
#include "geodesia.h"

namespace geo {

// A right angle, radians.
constexpr double kQuarterTurn = 1.5707963267948966;

// Angle units of the methods that take a unit code (the cadastral header
// publishes the same codes as i_u_s, i_u_r, i_u_c, i_u_d).
constexpr int kPacked = 0;  // packed sexagesimal ddd.mmss
constexpr int kRadians = 1;
constexpr int kGon = 2;
constexpr int kDegrees = 3;

// Hayford (International 1924), the ellipsoid of Roma 40.
constexpr double kHayfordA = 6378388;
constexpr double kHayfordE2 = 0.006722670062316669;
// WGS84.
constexpr double kWgs84A = 6378137;
constexpr double kWgs84E2 = 0.00669438002301188;
// Bessel 1841, the ellipsoid of the cadastral Cassini-Soldner systems.
constexpr double kBesselA = 6377397.155;
constexpr double kBesselE2 = 0.00667437223;

// Monte Mario, origin of Roma 40, in packed sexagesimal east of Greenwich.
constexpr double kMonteMarioLat = 41.552551;
constexpr double kMonteMarioLon = 12.27084;
// The cadastral origin: Monte Mario on the Bessel ellipsoid, decimal degrees,
// longitude counted from the reference meridian of the cadastral system.
constexpr double kCadastralOriginLat = 41.92344416666666;
constexpr double kCadastralOriginLon = 3.530869722222222;
// Rotation of the Bessel cadastral systems against Roma 40 at the origin,
// seconds of arc.
constexpr double kCadastralRotationArcsec = 4.08;

// The transverse Mercator systems: the Gauss-Boaga central meridians
// (packed sexagesimal = whole degrees) and false easts, metres, and UTM's.
constexpr double kWestMeridian = 9;
constexpr double kEastMeridian = 15;
constexpr double kWestFalseEast = 1500000;
constexpr double kEastFalseEast = 2520000;
constexpr double kUtmFalseEast = 500000;
// Scale factor on the central meridian of Gauss-Boaga and UTM.
constexpr double kCentralScale = 0.9996;

inline void use_hayford(Geodesia &g)
{
    g.SetAsse(kHayfordA);
    g.SetEcc(kHayfordE2);
}

// Bessel, the ellipsoid of the cadastral Cassini-Soldner systems.
inline void use_bessel(Geodesia &g)
{
    g.SetAsse(kBesselA);
    g.SetEcc(kBesselE2);
}

// Two doubles with the same bits (a NaN equals itself, 0 and -0 differ).
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Hayford with the current point at Monte Mario, height 0: where Roma 40
// work starts.
inline void hayford_at_monte_mario(Geodesia &g)
{
    use_hayford(g);
    g.calcola(kPacked, kMonteMarioLat, kMonteMarioLon, 0);
}

// The ellipsoid and current point of a calculator, put back at height 0.
// restore() puts the point back exactly; restore_packed() passes it through
// packed sexagesimal, as the datum methods and FiLagb always have (the point
// can move by the rounding of that form; docs/behaviour.md).
class SavedState {
public:
    explicit SavedState(const Geodesia &g)
        : a_(g.semiasse), e2_(g.ecc), fi_(g.fi), lambda_(g._lambda)
    {}
    void restore(Geodesia &g) const
    {
        g.SetAsse(a_);
        g.SetEcc(e2_);
        g.calcola(kRadians, fi_, lambda_, 0);
    }
    void restore_packed(Geodesia &g) const
    {
        g.SetAsse(a_);
        g.SetEcc(e2_);
        g.calcola(kPacked, dagas(fi_ * RGC), dagas(lambda_ * RGC), 0);
    }

private:
    double a_, e2_, fi_, lambda_;
};

// Latitude of the ellipsoid point (a, e2) at the distance sqrt(X^2 + Y^2)
// from the axis, on the side of the equator where Z lies: the start of the
// latitude iteration.  A point farther from the axis than a (above the
// ellipsoid near the equator) has no such ellipsoid point; the iteration
// then starts on the equator.
inline double start_latitude(double a, double e2, double X, double Y, double Z)
{
    double q = (a * a - X * X - Y * Y) / (a * a - e2 * (Y * Y + X * X));
    if (q < 0) return 0;
    double lat = std::asin(std::sqrt(q));
    return Z < 0 ? -lat : lat;
}

// Geodetic latitude of (X, Y, Z) on the ellipsoid of g, radians: solvefi from
// the start latitude, or, when that start is too far from the root for the
// iteration to hold (a point far above the ellipsoid), from the geocentric
// latitude.
double latitude_of(Geodesia &g, double X, double Y, double Z);

// Signed angle in radians as packed sexagesimal, passing through gon.
inline double packed_from_radians(double rad)
{
    double g = RGC * rad;
    return g > 0 ? units::dagas(g) : -units::dagas(std::fabs(g));
}

}  // namespace geo

#endif
