// UTM on WGS84 prepared once for many points: what Geodesia::NEutm computes
// for NordUTM, EstUTM and the zone, without a calculator.
#ifndef VORTIGA_UTM_PROJECTION_H
#define VORTIGA_UTM_PROJECTION_H

#include "cassini_roma40.h"

namespace geo {

// The meridian arc from the equator on one ellipsoid, its series
// coefficients formed once; the arithmetic of Geodesia::lfi.
class MeridianArc {
public:
    MeridianArc(double a, double e2);
    double at(double fi) const;  // metres, fi in radians
    // The same series summed by Clenshaw's recurrence from the sine and
    // cosine of 2 fi, equal to at() within rounding: for estimates.
    double at(double fi, double sin2fi, double cos2fi) const;

private:
    // a(1 - e2) times each coefficient of the series over its divisor.
    double kA_, kB2_, kC4_, kD6_, kE8_, kF10_;
};

// The steps of Geodesia::NEutm in the same order, with the ellipsoid's
// constants, the meridian arc's coefficients and the central meridians
// formed once, the sine of the latitude computed once for the radii and the
// series, and nothing the projection does not read (the geocentric
// coordinates of the point).  Results equal NEutm's to the last bit.
class UtmProjection {
public:
    UtmProjection();
    // The zone NEutm gives a packed longitude east of Greenwich: 32, 33 or 34
    // for 6 < lon <= 24, else 0.
    static int zone_of(double lon);
    // lat, lon on WGS84, packed sexagesimal, longitude east of Greenwich; the
    // zone is written only when the longitude lies in 6 < lon <= 24.
    void project(double lat, double lon, int &zone, double &north, double &east) const;
    // The same for kGroup points side by side (that many of each argument),
    // each step taken for all before the next so that their computations
    // overlap.
    static constexpr int kGroup = kSideBySide;
    void project_group(const double lat[kGroup], const double lon[kGroup], int zone[kGroup],
                       double north[kGroup], double east[kGroup]) const;

private:
    template <int n>
    void project_points(const double *lat, const double *lon, int *zone, double *north,
                        double *east) const;

    MeridianArc arc_;
    double crid_;                  // scale on the central meridian
    double west_, middle_, east_;  // central meridians of zones 32, 33, 34, radians
};

}  // namespace geo

#endif
