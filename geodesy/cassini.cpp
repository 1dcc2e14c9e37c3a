// Direct and inverse geodesic problems by series about the current point, and
// the conversion of cadastral Cassini-Soldner coordinates on Bessel into
// Roma 40 latitude and longitude on Hayford.
#include <cmath>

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

}  // namespace

// Latitude of the end point: Taylor series of the latitude along the geodesic
// to the fifth power of the distance.
double Geodesia::fis(double s, double az, int unit)
{
    double alpha = ang_conv(az, unit);
    if (s < 0) {
        alpha = reversed(alpha);
        s = -s;
    }
    const double c = std::cos(alpha);
    const double sg = std::sin(alpha);
    const double sf = std::sin(fi);
    const double cf = std::cos(fi);
    const double t = std::tan(fi);
    const double D = 1 + 3 * t * t;
    const double e2 = ecc;
    const double e4 = e2 * e2;
    const double rho = ro;
    const double N = GN;
    const double W2 = W * W;
    const double W4 = W2 * W2;
    const double c2 = c * c, c3 = c2 * c;
    const double sg2 = sg * sg, sg4 = sg2 * sg2;
    const double sf2 = sf * sf;
    const double cf2 = cf * cf, cf4 = cf2 * cf2;
    const double rho3 = rho * rho * rho, rho4 = rho3 * rho, rho5 = rho4 * rho;

    const double T2 = (s * s * sf / (2 * rho)) * (3 * e2 * cf * c2 / (rho * W2) + sg2 / (N * cf));
    const double T3 = s * s * s * sg2 * c * D / (6 * rho3);
    const double T4 = 9 * e2 * D * c2 * sg2 * cf * sf / (rho4 * W2)
                      + D * sg4 * sf / (r * rho3)
                      - 2 * D * c2 * sg2 * sf / (r * rho3)
                      - 6 * c2 * sg2 * t / (rho4 * cf2);
    const double T5 = -12 * c3 * sg2 * t * t / (cf2 * rho5)
                      + 126 * e2 * c3 * sg2 * cf * sf * t / (cf2 * rho5 * W2)
                      + 18 * c * sg4 * sf * t / (cf2 * r * rho4)
                      - 24 * c3 * sg2 * sf * t / (cf2 * r * rho4)
                      - 6 * c3 * sg2 / (cf4 * rho5)
                      - 9 * e2 * D * c3 * sg2 * sf2 / (rho5 * W2)
                      + 9 * e2 * D * c3 * sg2 * cf2 / (rho5 * W2)
                      + D * c * sg4 * cf / (r * rho4)
                      - 2 * D * c3 * sg2 * cf / (r * rho4)
                      - 90 * e4 * D * c3 * sg2 * cf2 * sf2 / (rho5 * W4)
                      - 27 * e2 * D * c * sg4 * cf * sf2 / (r * rho4 * W2)
                      + 36 * e2 * D * c3 * sg2 * cf * sf2 / (r * rho4 * W2)
                      + 9 * D * c * sg4 * sf2 / (r * r * rho3)
                      - 6 * D * c3 * sg2 * sf2 / (r * r * rho3);
    const double s4 = s * s * s * s;
    return fi + s * c / rho - T2 - T3 + s4 * T4 / 24 + s4 * s * T5 / 120;
}

// Longitude of the end point, third-order series in the reduced distances
// u = s cos(az) / ro along the meridian and v = s sin(az) / r along the parallel.
double Geodesia::las(double s, double az, int unit)
{
    const double alpha = ang_conv(az, unit);
    const double sg = std::sin(alpha);
    if (std::fabs(sg) < kMeridianSine) return _lambda;
    const double u = s * std::cos(alpha) / ro;
    const double v = s * sg / r;
    const double sf = std::sin(fi);
    const double sf2 = sf * sf;
    const double k = ro / r;
    return (_lambda + v) + (ro * sf / r) * u * v + u * u * v * k * (std::cos(fi) / 3 + k * sf2)
           - (sf2 / 3) * v * v * v;
}

void Geodesia::fi_la(double s, double az, double &lat, double &lon, int unit)
{
    double alpha = ang_conv(az, unit);
    if (s <= 0) {
        alpha = reversed(alpha);
        s = -s;
    }
    const double la_end = las(s, alpha, 1);
    const double fi_end = fis(s, alpha, 1);
    lon = la_end;
    lat = fi_end;
}

// The direct problem in four equal steps, the azimuth carried forward by the
// convergence of the meridians between the ends of each step.
void Geodesia::fi_la_step(double s, double az, double &lat, double &lon, int unit)
{
    double alpha = ang_conv(az, unit);
    const double fi0 = fi;
    const double la0 = _lambda;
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
        la_end = las(h, alpha, 1);
        fi_end = fis(h, alpha, 1);
        alpha = alpha + (la_end - _lambda) * std::sin((fi + fi_end) / 2);
        calcola(1, fi_end, la_end, 0);
    }
    calcola(1, fi0, la0, 0);
    lat = fi_end;
    lon = la_end;
}

// Inverse problem by series about point 1: P estimates s cos(az1) / ro and
// Q estimates s sin(az1) / r.
void Geodesia::s_alfa(double fi1, double la1, double fi2, double la2,
                      double &s, double &az1, double &az2, int unit)
{
    const double f1 = ang_conv(fi1, unit);
    const double l1 = ang_conv(la1, unit);
    const double f2 = ang_conv(fi2, unit);
    const double l2 = ang_conv(la2, unit);
    const double saved_fi = fi;
    const double saved_la = _lambda;

    calcola(1, f1, l1, 0);
    const double a = semiasse;
    const double e2 = ecc;
    const double N = GN;
    const double rho = ro;
    const double df = f2 - f1;
    const double dl = l2 - l1;
    const double sf = std::sin(fi);
    const double sf2 = sf * sf;
    const double s2f = std::sin(2 * fi);

    const double P = df + (3 * e2 * N * N * s2f / (4 * a * a)) * df * df
                     + (N * s2f / (4 * rho)) * dl * dl
                     + df * df * df * (std::cos(2 * fi) + s2f * s2f * 5 * e2 * N * N / (4 * a * a)) * (e2 * N * N / (2 * a * a))
                     + (std::cos(fi) * r / (6 * rho) - sf2 / 2) * df * dl * dl;
    const double Q = dl - rho * sf * dl * df / r
                     - (0.6666666666666666 + 3 * e2 * N * N * sf2 / (a * a)) * (rho / (2 * N)) * df * df * dl
                     - sf2 * dl * dl * dl / 6;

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
        s = (along_meridian / ca + along_parallel / sa) / 2;  // mean of the two estimates
    az2 = az1 + (l2 - l1) * std::sin((f1 + f2) / 2);  // plus the convergence of the meridians

    calcola(1, saved_fi, saved_la, 0);
}

const Geodesia &geo::monte_mario_state()
{
    static const Geodesia state = [] {
        Geodesia g;
        g.SetAsse(kHayfordA);
        g.SetEcc(kHayfordE2);
        g.calcola(0, kMonteMarioLat, kMonteMarioLon, 0);
        return g;
    }();
    return state;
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

void geo::cassini_to_roma40(Geodesia &g, const Geodesia &monte_mario, double x, double y,
                            CassiniLine &line)
{
    const double f0 = g.fi;
    const double l0 = g._lambda;
    double f1, l1;
    g.fi_la(x, 0, f1, l1, 1);
    g.calcola(1, f1, l1, 0);
    g.fi_la(y, PI / 2, line.fiP, line.laP, 1);
    g.s_alfa(f0, l0, line.fiP, line.laP, line.s, line.az, line.azP, 1);

    place_at(g, monte_mario);
    g.fi_la(line.s, line.az - kCadastralRotationArcsec * ARCS, line.fiH, line.laH, 1);
}

void Geodesia::Vortiga(double fi0, double la0, double x_cs, double y_cs,
                       double &s, double &az, double &azP,
                       double &sH, double &azH, double &azHP,
                       double &fiP, double &laP, double &fiH, double &laH, int unit)
{
    const double f0 = ang_conv(fi0, unit);
    const double l0 = ang_conv(la0, unit);
    SetAsse(geo::kBesselA);
    SetEcc(geo::kBesselE2);
    calcola(1, f0, l0, 0);
    geo::CassiniLine line;
    geo::cassini_to_roma40(*this, geo::monte_mario_state(), x_cs, y_cs, line);
    fiP = line.fiP;
    laP = line.laP;
    s = line.s;
    az = line.az;
    azP = line.azP;
    fiH = line.fiH;
    laH = line.laH;
    // The line measured back from Monte Mario on Hayford.
    double s_h, az_h, azp_h;
    s_alfa(dasar(geo::kMonteMarioLat), dasar(geo::kMonteMarioLon), line.fiH, line.laH,
           s_h, az_h, azp_h, 1);
    sH = s_h;
    azH = az_h;
    azHP = azp_h;
}
