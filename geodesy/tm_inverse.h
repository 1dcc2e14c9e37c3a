// Plane coordinates of a transverse Mercator projection (UTM, Gauss-Boaga)
// back to latitude and longitude, by Krüger's series in the third
// flattening.  The way back starts from it; the exact inverse of the
// library's own projection series is then found against them.
#ifndef VORTIGA_TM_INVERSE_H
#define VORTIGA_TM_INVERSE_H

namespace geo {

class TmInverse {
public:
    // Ellipsoid (a in metres, e2), scale on the central meridian, central
    // meridian (radians east of Greenwich) and false east (metres).
    TmInverse(double a, double e2, double scale, double central, double false_east);
    // Latitude and longitude (radians, east of Greenwich) of a plane point.
    void at(double east, double north, double &lat, double &lon) const;

private:
    static constexpr int kOrder = 4;  // terms of each series
    double radius_;                   // rectifying radius times the scale
    double central_, false_east_;
    double beta_[kOrder];   // from the plane to the conformal sphere
    double delta_[kOrder];  // conformal latitude to geodetic latitude
};

}  // namespace geo

#endif
