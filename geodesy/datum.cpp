// Datum change between Roma 40 (Hayford) and WGS84 by a three-parameter
// shift of geocentric coordinates, also from Cassini-Soldner and Gauss-Boaga
// plane coordinates.
#include <cmath>

#include "geodesia.h"
#include "geodesia_internal.h"

namespace {

// The WGS84 geocentric coordinates left in xq, yq, zq, through the non-null pointers.
void deliver(const Geodesia &g, double *X, double *Y, double *Z)
{
    if (X) *X = g.xq;
    if (Y) *Y = g.yq;
    if (Z) *Z = g.zq;
}

}  // namespace

void Geodesia::convFiLa_da_wgs84_a_h(double lat, double lon, double h)
{
    SetEllWgs84();
    calcola(geo::kPacked, lat, lon, h);
    const double X = xq - xcentrohay;
    const double Y = yq - ycentrohay;
    const double Z = zq - zcentrohay;

    geo::use_hayford(*this);
    const double phi = geo::latitude_of(*this, X, Y, Z);
    const double lambda = std::atan2(Y, X);
    fi = dagas(phi * RGC);
    _lambda = dagas(lambda * RGC);
    calcola(geo::kPacked, fi, _lambda, 0);

    // Height: distance from the foot point, negative below the ellipsoid.
    quota = std::sqrt((X - x) * (X - x) + (Y - y) * (Y - y) + (Z - z) * (Z - z));
    if (X < x && Y < y && Z < z) quota = -quota;
}

void Geodesia::convFiLa_da_h_a_wgs84(double lat, double lon, double h)
{
    geo::use_hayford(*this);
    calcola(geo::kPacked, lat, lon, h);
    const double X = xcentrohay + xq;
    const double Y = ycentrohay + yq;
    const double Z = zcentrohay + zq;

    SetEllWgs84();
    fi = geo::latitude_of(*this, X, Y, Z);
    _lambda = std::atan2(Y, X);
    xq = X;
    yq = Y;
    zq = Z;
}

// Cassini-Soldner about Monte Mario on Hayford: polar coordinates of the
// point, the end of that line from Monte Mario, then the datum shift.
void Geodesia::DaCSaWgs84(double x_cs, double y_cs, double h, double *X, double *Y, double *Z)
{
    const geo::SavedState saved(*this);

    geo::hayford_at_monte_mario(*this);
    const double N = GN;
    const double rho = ro;

    const double k = x_cs * y_cs / (2 * rho * N) / 3;
    const double alpha = std::atan2(k * x_cs + y_cs, x_cs - (k * y_cs + k * y_cs));
    const double s = std::sqrt((x_cs - 2 * k * y_cs) * (x_cs - 2 * k * y_cs) +
                               (k * x_cs + y_cs) * (k * x_cs + y_cs));

    const double lat = dagas(RGC * fis(s, alpha, geo::kRadians));
    const double lon = dagas(RGC * las(s, alpha, geo::kRadians));
    calcola(geo::kPacked, lat, lon, h);
    convFiLa_da_h_a_wgs84(lat, lon, h);
    deliver(*this, X, Y, Z);

    saved.restore_packed(*this);
}

void Geodesia::DaGBaWgs84(double nord, double est, double h, double *X, double *Y, double *Z)
{
    const geo::SavedState saved(*this);

    geo::hayford_at_monte_mario(*this);
    double phi, lambda;
    FiLagb(nord, est, phi, lambda);
    const double lat = dagas(phi * RGC);
    const double lon = dagas(lambda * RGC);
    calcola(geo::kPacked, lat, lon, h);
    convFiLa_da_h_a_wgs84(lat, lon, h);
    deliver(*this, X, Y, Z);

    saved.restore_packed(*this);
}
