// The cadastral step: a Cassini-Soldner point of the cadastral system on
// Bessel carried to Roma 40 latitude and longitude on Hayford.  Geodesia's
// Vortiga and the UTM chain of the cadastral conversion both run it.
#ifndef VORTIGA_CASSINI_ROMA40_H
#define VORTIGA_CASSINI_ROMA40_H

#include "geodesia.h"

namespace geo {

// The line from the origin to the point on Bessel and its end laid off from
// Monte Mario on Hayford; radians and metres.
struct CassiniLine {
    double fiP, laP;    // the point on Bessel
    double s, az, azP;  // length, azimuth at the origin, azimuth at the point
    double fiH, laH;    // Roma 40 on Hayford
};

// Hayford with Monte Mario as current point, prepared once.
const Geodesia &monte_mario_state();

// Gives g the ellipsoid and the current point of state, with every quantity
// derived from them: what setting them on g would compute.  Other fields of
// g are kept.
void place_at(Geodesia &g, const Geodesia &state);

// x metres north along the origin's meridian to the foot point, y metres at
// right angles to the point, on g, which is on Bessel with the origin as its
// current point; the line is then laid off from monte_mario, rotated by the
// cadastral rotation.  g is left on Hayford at Monte Mario.
void cassini_to_roma40(Geodesia &g, const Geodesia &monte_mario, double x, double y,
                       CassiniLine &line);

}  // namespace geo

#endif
