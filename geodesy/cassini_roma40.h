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

// Trigonometry of the latitude of a current point, computed once for every
// series about it: sine, cosine, tangent (direct problem); sine and cosine of
// the latitude and of its double (inverse problem).
struct LatitudeTrig {
    double sf, cf, t;
};
struct InverseTrig {
    double sf, cf, s2f, c2f;
};
LatitudeTrig latitude_trig(double fi);
InverseTrig inverse_trig(double fi);

// Cosine and sine of an azimuth and of its reverse, for lines always laid
// off on it: the reverse serves lines of negative or zero length.
struct FixedAzimuth {
    double c, s;
    double c_back, s_back;
};
FixedAzimuth fixed_azimuth(double alpha);

// The terms of the latitude series of the direct problem that depend on the
// start point and the azimuth but not on the distance.
struct LatitudeSeriesTerms {
    double D, sg2, rho3;  // 1 + 3 tan^2, sin^2 of the azimuth, meridian radius cubed
    double T2, T4, T5;    // the factor of the second-order term, the whole fourth and fifth
};

// Lines laid off from one point (with its latitude's trigonometry) on one
// azimuth, ahead or back: the series' terms formed once for both.
struct FixedLeg {
    FixedAzimuth azimuth;
    LatitudeSeriesTerms ahead, back;
};
FixedLeg fixed_leg(const Geodesia &g, const LatitudeTrig &p, double alpha);

// The prepared points of the step: the origin on Bessel and Monte Mario on
// Hayford, each as a calculator's current point with its trigonometry.
struct CassiniFrame {
    Geodesia origin;
    LatitudeTrig origin_trig;
    InverseTrig origin_inverse_trig;
    FixedLeg north;     // along the origin's meridian to the foot point
    FixedAzimuth east;  // at right angles from the foot point
    Geodesia monte_mario;
    LatitudeTrig monte_mario_trig;
    InverseTrig monte_mario_inverse_trig;  // for lines measured from Monte Mario
};

// The frame of an origin: a calculator on Bessel with the origin as current
// point.
CassiniFrame cassini_frame(const Geodesia &origin);

// The frame of the cadastral origin on Bessel, prepared once: the frame of
// the step as calcolo runs it.
const CassiniFrame &cadastral_frame();

// Gives g the ellipsoid and the current point of state, with every quantity
// derived from them: what setting them on g would compute.  Other fields of
// g are kept.
void place_at(Geodesia &g, const Geodesia &state);

// x metres north along the origin's meridian to the foot point, y metres at
// right angles to the point, and the line from the origin to the point, on
// Bessel; the line is then laid off from Monte Mario, rotated by the
// cadastral rotation.  These are the steps of Geodesia's fi_la and s_alfa,
// with the quantities of the frame's points taken from the frame instead of
// computed again.  g, the calculator that holds the foot point, is left on
// Hayford at Monte Mario.
void cassini_to_roma40(const CassiniFrame &frame, Geodesia &g, double x, double y,
                       CassiniLine &line);

// The same for a calculator that serves only as room for the foot point:
// g gets only the fields the series read, and azP is not computed.
void cassini_to_roma40_lean(const CassiniFrame &frame, Geodesia &g, double x, double y,
                            CassiniLine &line);

// Points converted side by side by cassini_to_roma40_group.
constexpr int kSideBySide = 8;

// Whether the chains take points side by side at all: a build with
// VORTIGA_SCALAR_ONLY keeps the plain one-point loops alone, which give the
// same bits.
#if defined(VORTIGA_SCALAR_ONLY) && VORTIGA_SCALAR_ONLY
constexpr bool kSideBySidePaths = false;
#else
constexpr bool kSideBySidePaths = true;
#endif

// The same for kSideBySide points at once (that many of each g, x, y and
// line), each step taken for all before the next so that their computations
// overlap; each point's line is what cassini_to_roma40 gives it, except azP,
// which is not computed.  g serves only as room for the foot points.
void cassini_to_roma40_group(const CassiniFrame &frame, Geodesia g[kSideBySide],
                             const double x[kSideBySide], const double y[kSideBySide],
                             CassiniLine line[kSideBySide]);

// The line from the frame's Monte Mario to the point (fi, la) on Hayford
// by the inverse series about Monte Mario (Geodesia's s_alfa): its length
// and its azimuth at Monte Mario; radians and metres.
void line_from_monte_mario(const CassiniFrame &frame, double fi, double la, double &s, double &az);

// The line from the frame's origin on Bessel to the point (fi, la) by the
// inverse series about the origin, as cassini_to_roma40 measures it.
void line_from_origin(const CassiniFrame &frame, double fi, double la, double &s, double &az);

// The end of the line of length s and azimuth az laid off from the frame's
// origin on Bessel by the direct series (Geodesia's fi_la); radians, the
// longitude from the origin's meridian reference.
void end_from_origin(const CassiniFrame &frame, double s, double az, double &fi, double &la);

}  // namespace geo

#endif
