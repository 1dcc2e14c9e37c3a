// Direct and inverse geodesic problems by series about the current point, and
// the conversion of cadastral Cassini-Soldner coordinates on Bessel into
// Roma 40 latitude and longitude on Hayford.
#include <cmath>
#include <cstring>
#include <optional>

#include "cassini_roma40.h"
#include "geodesia.h"
#include "geodesia_internal.h"

namespace {

// |sin az| below this: the line runs along the meridian.
constexpr double kMeridianSine = 2.220446049250313e-16;
// |sin az| or |cos az| below this: the distance estimate divided by it is
// dominated by the rounding of the azimuth and is not used.
constexpr double kDegenerateDirection = 1e-6;
constexpr int kDirectSubSteps = 4;

// Reverse azimuth alpha + pi, kept below 2 pi.
double reversed(double alpha)
{
    alpha += PI;
    if (alpha > 2 * PI) alpha -= 2 * PI;
    return alpha;
}

// Latitude of the end point: Taylor series of the latitude along the geodesic
// to the fifth power of the distance; s >= 0, c and sg the cosine and sine of
// the azimuth.  The terms that do not depend on the distance are formed
// first (geo::LatitudeSeriesTerms), so that a line laid off again and again
// from one point on one azimuth forms them once.
geo::LatitudeSeriesTerms fis_terms(const Geodesia &g, double c, double sg,
                                   const geo::LatitudeTrig &p)
{
    const double r = g.r;
    const double W = g.W;
    const double sf = p.sf;
    const double cf = p.cf;
    const double t = p.t;
    const double D = 1 + 3 * t * t;
    const double e2 = g.ecc;
    const double e4 = e2 * e2;
    const double rho = g.ro;
    const double N = g.GN;
    const double W2 = W * W;
    const double W4 = W2 * W2;
    const double c2 = c * c, c3 = c2 * c;
    const double sg2 = sg * sg, sg4 = sg2 * sg2;
    const double sf2 = sf * sf;
    const double cf2 = cf * cf, cf4 = cf2 * cf2;
    const double rho3 = rho * rho * rho, rho4 = rho3 * rho, rho5 = rho4 * rho;

    geo::LatitudeSeriesTerms k;
    k.D = D;
    k.sg2 = sg2;
    k.rho3 = rho3;
    k.T2 = 3 * e2 * cf * c2 / (rho * W2) + sg2 / (N * cf);
    k.T4 = 9 * e2 * D * c2 * sg2 * cf * sf / (rho4 * W2) + D * sg4 * sf / (r * rho3) -
           2 * D * c2 * sg2 * sf / (r * rho3) - 6 * c2 * sg2 * t / (rho4 * cf2);
    k.T5 = -12 * c3 * sg2 * t * t / (cf2 * rho5) +
           126 * e2 * c3 * sg2 * cf * sf * t / (cf2 * rho5 * W2) +
           18 * c * sg4 * sf * t / (cf2 * r * rho4) - 24 * c3 * sg2 * sf * t / (cf2 * r * rho4) -
           6 * c3 * sg2 / (cf4 * rho5) - 9 * e2 * D * c3 * sg2 * sf2 / (rho5 * W2) +
           9 * e2 * D * c3 * sg2 * cf2 / (rho5 * W2) + D * c * sg4 * cf / (r * rho4) -
           2 * D * c3 * sg2 * cf / (r * rho4) - 90 * e4 * D * c3 * sg2 * cf2 * sf2 / (rho5 * W4) -
           27 * e2 * D * c * sg4 * cf * sf2 / (r * rho4 * W2) +
           36 * e2 * D * c3 * sg2 * cf * sf2 / (r * rho4 * W2) +
           9 * D * c * sg4 * sf2 / (r * r * rho3) - 6 * D * c3 * sg2 * sf2 / (r * r * rho3);
    return k;
}

double fis_series(const Geodesia &g, double s, double c, const geo::LatitudeTrig &p,
                  const geo::LatitudeSeriesTerms &k)
{
    const double fi = g.fi;
    const double rho = g.ro;
    const double T2 = (s * s * p.sf / (2 * rho)) * k.T2;
    const double T3 = s * s * s * k.sg2 * c * k.D / (6 * k.rho3);
    const double s4 = s * s * s * s;
    return fi + s * c / rho - T2 - T3 + s4 * k.T4 / 24 + s4 * s * k.T5 / 120;
}

double fis_series(const Geodesia &g, double s, double c, double sg, const geo::LatitudeTrig &p)
{
    return fis_series(g, s, c, p, fis_terms(g, c, sg, p));
}

// Longitude of the end point, third-order series in the reduced distances
// u = s cos(az) / ro along the meridian and v = s sin(az) / r along the
// parallel; c and sg the cosine and sine of the azimuth, sf and cf of the
// latitude.
double las_series(const Geodesia &g, double s, double c, double sg, double sf, double cf)
{
    if (std::fabs(sg) < kMeridianSine) return g._lambda;
    const double ro = g.ro;
    const double r = g.r;
    const double u = s * c / ro;
    const double v = s * sg / r;
    const double sf2 = sf * sf;
    const double k = ro / r;
    return (g._lambda + v) + (ro * sf / r) * u * v + u * u * v * k * (cf / 3 + k * sf2) -
           (sf2 / 3) * v * v * v;
}

// The direct problem from the current point of g, whose latitude has the
// trigonometry p: latitude and longitude at distance s >= 0 on azimuth
// alpha, radians.
void series_end(const Geodesia &g, const geo::LatitudeTrig &p, double s, double c, double sg,
                double &lat, double &lon)
{
    lon = las_series(g, s, c, sg, p.sf, p.cf);
    lat = fis_series(g, s, c, sg, p);
}

void series_end(const Geodesia &g, const geo::LatitudeTrig &p, double s, double alpha, double &lat,
                double &lon)
{
    series_end(g, p, s, std::cos(alpha), std::sin(alpha), lat, lon);
}

// The same for any distance: a line of negative or zero length runs the
// other way.
void direct(const Geodesia &g, const geo::LatitudeTrig &p, double s, double alpha, double &lat,
            double &lon)
{
    if (s <= 0) {
        alpha = reversed(alpha);
        s = -s;
    }
    series_end(g, p, s, alpha, lat, lon);
}

// The same on a prepared azimuth.
void direct(const Geodesia &g, const geo::LatitudeTrig &p, double s, const geo::FixedAzimuth &a,
            double &lat, double &lon)
{
    if (s <= 0)
        series_end(g, p, -s, a.c_back, a.s_back, lat, lon);
    else
        series_end(g, p, s, a.c, a.s, lat, lon);
}

// The same from the point the leg was prepared at.
void direct(const Geodesia &g, const geo::LatitudeTrig &p, double s, const geo::FixedLeg &leg,
            double &lat, double &lon)
{
    const geo::FixedAzimuth &a = leg.azimuth;
    if (s <= 0) {
        lon = las_series(g, -s, a.c_back, a.s_back, p.sf, p.cf);
        lat = fis_series(g, -s, a.c_back, p, leg.back);
    } else {
        lon = las_series(g, s, a.c, a.s, p.sf, p.cf);
        lat = fis_series(g, s, a.c, p, leg.ahead);
    }
}

// Inverse problem by series about point 1, the current point of g (f1, l1),
// whose latitude has the trigonometry p: P estimates s cos(az1) / ro and Q
// estimates s sin(az1) / r.
void inverse_series(const Geodesia &g, const geo::InverseTrig &p, double f1, double l1, double f2,
                    double l2, double &s, double &az1, double *az2)
{
    const double a = g.semiasse;
    const double e2 = g.ecc;
    const double N = g.GN;
    const double rho = g.ro;
    const double r = g.r;
    const double df = f2 - f1;
    const double dl = l2 - l1;
    const double sf = p.sf;
    const double sf2 = sf * sf;
    const double s2f = p.s2f;

    const double P = df + (3 * e2 * N * N * s2f / (4 * a * a)) * df * df +
                     (N * s2f / (4 * rho)) * dl * dl +
                     df * df * df * (p.c2f + s2f * s2f * 5 * e2 * N * N / (4 * a * a)) *
                         (e2 * N * N / (2 * a * a)) +
                     (p.cf * r / (6 * rho) - sf2 / 2) * df * dl * dl;
    const double Q = dl - rho * sf * dl * df / r -
                     (0.6666666666666666 + 3 * e2 * N * N * sf2 / (a * a)) * (rho / (2 * N)) * df *
                         df * dl -
                     sf2 * dl * dl * dl / 6;

    const double along_meridian = P * rho;  // s cos(az1)
    const double along_parallel = Q * r;    // s sin(az1)
    if (Q == 0) {
        // Same meridian: the line runs north or south, or the points coincide.
        az1 = P < 0 ? PI : 0;
    } else {
        az1 = std::atan2(along_parallel, along_meridian);
        if (az1 < 0) az1 += 2 * PI;
    }
    const double ca = std::cos(az1);
    const double sa = std::sin(az1);
    if (std::fabs(sa) < kDegenerateDirection)
        s = along_meridian / ca;
    else if (std::fabs(ca) < kDegenerateDirection)
        s = along_parallel / sa;
    else
        s = (along_meridian / ca + along_parallel / sa) / 2;    // mean of the two estimates
    if (az2) *az2 = az1 + (l2 - l1) * std::sin((f1 + f2) / 2);  // plus the meridians' convergence
}

}  // namespace

geo::LatitudeTrig geo::latitude_trig(double fi)
{
    return {std::sin(fi), std::cos(fi), std::tan(fi)};
}

geo::FixedAzimuth geo::fixed_azimuth(double alpha)
{
    const double back = reversed(alpha);
    return {std::cos(alpha), std::sin(alpha), std::cos(back), std::sin(back)};
}

geo::FixedLeg geo::fixed_leg(const Geodesia &g, const LatitudeTrig &p, double alpha)
{
    const FixedAzimuth a = fixed_azimuth(alpha);
    return {a, fis_terms(g, a.c, a.s, p), fis_terms(g, a.c_back, a.s_back, p)};
}

double Geodesia::fis(double s, double az, int unit)
{
    double alpha = ang_conv(az, unit);
    if (s < 0) {
        alpha = reversed(alpha);
        s = -s;
    }
    const double c = std::cos(alpha);
    const double sg = std::sin(alpha);
    return fis_series(*this, s, c, sg, geo::latitude_trig(fi));
}

double Geodesia::las(double s, double az, int unit)
{
    const double alpha = ang_conv(az, unit);
    const double sg = std::sin(alpha);
    if (std::fabs(sg) < kMeridianSine) return _lambda;
    return las_series(*this, s, std::cos(alpha), sg, std::sin(fi), std::cos(fi));
}

void Geodesia::fi_la(double s, double az, double &lat, double &lon, int unit)
{
    double fi_end, la_end;
    direct(*this, geo::latitude_trig(fi), s, ang_conv(az, unit), fi_end, la_end);
    lon = la_end;
    lat = fi_end;
}

// The direct problem in four equal steps, the azimuth carried forward by the
// convergence of the meridians between the ends of each step.
void Geodesia::fi_la_step(double s, double az, double &lat, double &lon, int unit)
{
    double alpha = ang_conv(az, unit);
    const geo::SavedState start(*this);
    double h;
    if (s > 0) {
        h = s / kDirectSubSteps;
    } else {
        alpha = reversed(alpha);
        h = -s / kDirectSubSteps;
    }
    double fi_end = fi;
    double la_end = _lambda;
    for (int i = 0; i < kDirectSubSteps; i++) {
        series_end(*this, geo::latitude_trig(fi), h, alpha, fi_end, la_end);
        alpha = alpha + (la_end - _lambda) * std::sin((fi + fi_end) / 2);
        calcola(geo::kRadians, fi_end, la_end, 0);
    }
    start.restore(*this);
    lat = fi_end;
    lon = la_end;
}

geo::InverseTrig geo::inverse_trig(double fi)
{
    return {std::sin(fi), std::cos(fi), std::sin(2 * fi), std::cos(2 * fi)};
}

void Geodesia::s_alfa(double fi1, double la1, double fi2, double la2, double &s, double &az1,
                      double &az2, int unit)
{
    const double f1 = ang_conv(fi1, unit);
    const double l1 = ang_conv(la1, unit);
    const double f2 = ang_conv(fi2, unit);
    const double l2 = ang_conv(la2, unit);
    const geo::SavedState saved(*this);

    calcola(geo::kRadians, f1, l1, 0);
    inverse_series(*this, geo::inverse_trig(fi), f1, l1, f2, l2, s, az1, &az2);
    saved.restore(*this);
}

geo::CassiniFrame geo::cassini_frame(const Geodesia &origin)
{
    static const Geodesia monte_mario = [] {
        Geodesia g;
        hayford_at_monte_mario(g);
        return g;
    }();
    static const LatitudeTrig monte_mario_trig = latitude_trig(monte_mario.fi);
    static const InverseTrig monte_mario_inverse_trig = inverse_trig(monte_mario.fi);
    const LatitudeTrig origin_trig = latitude_trig(origin.fi);
    return {origin,
            origin_trig,
            inverse_trig(origin.fi),
            fixed_leg(origin, origin_trig, 0),
            fixed_azimuth(PI / 2),
            monte_mario,
            monte_mario_trig,
            monte_mario_inverse_trig};
}

const geo::CassiniFrame &geo::cadastral_frame()
{
    static const CassiniFrame frame = [] {
        Geodesia g;
        use_bessel(g);
        g.calcola(kRadians, g.ang_conv(kCadastralOriginLat, kDegrees),
                  g.ang_conv(kCadastralOriginLon, kDegrees), 0);
        return cassini_frame(g);
    }();
    return frame;
}

void geo::place_at(Geodesia &g, const Geodesia &state)
{
    g.semiasse = state.semiasse;
    g.ecc = state.ecc;
    g.quota = state.quota;
    g.fi = state.fi;
    g._lambda = state._lambda;
    g.W = state.W;
    g.r = state.r;
    g.ro = state.ro;
    g.GN = state.GN;
    g.RG = state.RG;
    g.x = state.x;
    g.y = state.y;
    g.z = state.z;
    g.xq = state.xq;
    g.yq = state.yq;
    g.zq = state.zq;
}

namespace {

// Moves the current point of g to (fi, la), height 0, with the radii that
// Geodesia::calcola forms there, from the latitude's trigonometry p: the
// fields the series read.  The geocentric coordinates and the mean radius,
// which they do not read, are left as they were.
void move_for_series(Geodesia &g, double fi, double la, const geo::LatitudeTrig &p)
{
    g.quota = 0;
    g.fi = fi;
    g._lambda = la;
    double W = g.ecc * (p.sf * p.sf);
    W = std::sqrt(1 - W);
    g.W = W;
    g.r = g.semiasse * p.cf / W;
    g.ro = (1 - g.ecc) * g.semiasse / (W * W * W);
    g.GN = g.semiasse / W;
}

// The steps of the direct and inverse problems as Geodesia's fi_la and
// s_alfa take them, from the prepared points of the frame, for n points at
// once: each step is taken for every point before the next, so that the
// points' chains of dependent operations overlap.  g[k] holds the foot
// point of point k for the series from it.  With whole, g[k] is placed at
// the foot point in every field and ends as a copy of Monte Mario, and the
// azimuth at the point is computed; otherwise g[k] gets only the fields the
// series read, and line[k].azP is left as it was.
template <int n, bool whole>
void cassini_points(const geo::CassiniFrame &frame, Geodesia *g, const double *x, const double *y,
                    geo::CassiniLine *line)
{
    const Geodesia &origin = frame.origin;
    double f1[n], l1[n];
    geo::LatitudeTrig foot[n];
    for (int k = 0; k < n; k++)
        direct(origin, frame.origin_trig, x[k], frame.north, f1[k], l1[k]);  // the foot point
    for (int k = 0; k < n; k++) {
        if (whole) {
            geo::place_at(g[k], origin);
        } else {
            g[k].semiasse = origin.semiasse;
            g[k].ecc = origin.ecc;
        }
        foot[k] = geo::latitude_trig(f1[k]);
        move_for_series(g[k], f1[k], l1[k], foot[k]);
    }
    for (int k = 0; k < n; k++) direct(g[k], foot[k], y[k], frame.east, line[k].fiP, line[k].laP);
    for (int k = 0; k < n; k++)
        inverse_series(origin, frame.origin_inverse_trig, origin.fi, origin._lambda, line[k].fiP,
                       line[k].laP, line[k].s, line[k].az, whole ? &line[k].azP : nullptr);
    for (int k = 0; k < n; k++)
        direct(frame.monte_mario, frame.monte_mario_trig, line[k].s,
               line[k].az - geo::kCadastralRotationArcsec * ARCS, line[k].fiH, line[k].laH);
    if (whole)
        for (int k = 0; k < n; k++) geo::place_at(g[k], frame.monte_mario);
}

}  // namespace

void geo::cassini_to_roma40(const CassiniFrame &frame, Geodesia &g, double x, double y,
                            CassiniLine &line)
{
    cassini_points<1, true>(frame, &g, &x, &y, &line);
}

void geo::cassini_to_roma40_lean(const CassiniFrame &frame, Geodesia &g, double x, double y,
                                 CassiniLine &line)
{
    cassini_points<1, false>(frame, &g, &x, &y, &line);
}

void geo::cassini_to_roma40_group(const CassiniFrame &frame, Geodesia g[kSideBySide],
                                  const double x[kSideBySide], const double y[kSideBySide],
                                  CassiniLine line[kSideBySide])
{
    cassini_points<kSideBySide, false>(frame, g, x, y, line);
}

void geo::line_from_monte_mario(const CassiniFrame &frame, double fi, double la, double &s,
                                double &az)
{
    const Geodesia &mm = frame.monte_mario;
    inverse_series(mm, frame.monte_mario_inverse_trig, mm.fi, mm._lambda, fi, la, s, az, nullptr);
}

void geo::line_from_origin(const CassiniFrame &frame, double fi, double la, double &s, double &az)
{
    const Geodesia &o = frame.origin;
    inverse_series(o, frame.origin_inverse_trig, o.fi, o._lambda, fi, la, s, az, nullptr);
}

void geo::end_from_origin(const CassiniFrame &frame, double s, double az, double &fi, double &la)
{
    direct(frame.origin, frame.origin_trig, s, az, fi, la);
}

namespace {

// The frame of the origin last given to Vortiga on this thread, kept while
// the origin stays the same (the point chain gives one origin point after
// point): the frame's quantities are functions of the ellipsoid and the
// origin alone, so a kept frame is exactly the one that would be made.
const geo::CassiniFrame &frame_of(const Geodesia &origin)
{
    thread_local std::optional<geo::CassiniFrame> frame;
    if (!frame || !geo::same_bits(frame->origin.semiasse, origin.semiasse) ||
        !geo::same_bits(frame->origin.ecc, origin.ecc) ||
        !geo::same_bits(frame->origin.fi, origin.fi) ||
        !geo::same_bits(frame->origin._lambda, origin._lambda) ||
        !geo::same_bits(frame->origin.quota, origin.quota))
        frame.emplace(geo::cassini_frame(origin));
    return *frame;
}

}  // namespace

void Geodesia::Vortiga(double fi0, double la0, double x_cs, double y_cs, double &s, double &az,
                       double &azP, double &sH, double &azH, double &azHP, double &fiP, double &laP,
                       double &fiH, double &laH, int unit)
{
    const double f0 = ang_conv(fi0, unit);
    const double l0 = ang_conv(la0, unit);
    geo::use_bessel(*this);
    calcola(geo::kRadians, f0, l0, 0);
    geo::CassiniLine line;
    geo::cassini_to_roma40(frame_of(*this), *this, x_cs, y_cs, line);
    fiP = line.fiP;
    laP = line.laP;
    s = line.s;
    az = line.az;
    azP = line.azP;
    fiH = line.fiH;
    laH = line.laH;
    // The line measured back from Monte Mario on Hayford.
    double s_h, az_h, azp_h;
    s_alfa(dasar(geo::kMonteMarioLat), dasar(geo::kMonteMarioLon), line.fiH, line.laH, s_h, az_h,
           azp_h, geo::kRadians);
    sH = s_h;
    azH = az_h;
    azHP = azp_h;
}
