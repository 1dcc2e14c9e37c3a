// The way back to the cadastral plane: the forward chain, the step-by-step
// estimate of its inverse, and the correction of the one against the other.
#include "way_back.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "angles.h"
#include "geodesia_internal.h"
#include "utm_chain.h"

namespace {

// Steps of one correction at most; a point settles in one or two.
constexpr int kMaxSteps = 8;
// Closer than this to the point given, metres, the chain's own rounding
// decides: the correction stops.
constexpr double kSettled = 1e-8;
// Ground length of a degree of latitude, for tolerances and the zone test.
constexpr double kMetresPerDegree = 111195.0;

constexpr int kFirstZone = 32;  // of the UTM zones the way back knows
constexpr int kLastZone = 34;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double radians(double deg) { return deg * (PI / 180); }
double degrees(double rad) { return rad * (180 / PI); }

// UTM in a zone that may not be the point's own (decimal degrees in,
// metres out): the conversion's projection in that zone, NaN farther than
// it reaches.
void utm_in_zone(double lat, double lon, int zone, double &east, double &north)
{
    if (!cad::project_utm_in_zone(dasdas(lat), dasdas(lon), zone, north, east)) east = north = kNaN;
}

// Central meridian of a UTM zone, radians.
double utm_central(int zone) { return radians(6.0 * zone - 183.0); }

// Ground distance between two longitude, latitude pairs a few metres apart
// at most, metres.
double angular_distance(const double a[2], const double b[2])
{
    const double across = (a[0] - b[0]) * std::cos(radians(b[1]));
    return kMetresPerDegree * std::hypot(across, a[1] - b[1]);
}

double plane_distance(const double a[2], const double b[2])
{
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// The correction: q(k+1) = q(k) + estimate(p) - estimate(forward(q(k))),
// from q(0) = q; q0 is estimate(p).  Where the estimate is a close inverse
// of the forward chain, each step cuts the remaining error by the ratio of
// the estimate's error to the length it is made over (some 1e-7 over a
// sheet).  q becomes the point whose forward chain came closest to p where
// the chain could be run (forward(q, f) gives false where it cannot: off the
// grid), and f_best its forward chain; the result is that distance, metres,
// infinite when the chain never ran.
template <class Forward, class Estimate, class Distance>
double correct(const double p[2], const double q0[2], double q[2], Forward forward,
               Estimate estimate, Distance distance, double f_best[2])
{
    double best = std::numeric_limits<double>::infinity();
    double best_q[2] = {kNaN, kNaN};
    for (int step = 0; step < kMaxSteps; step++) {
        double f[2];
        const bool ran = forward(q, f);
        const double d = distance(f, p);
        if (ran && d < best) {
            best = d;
            best_q[0] = q[0];
            best_q[1] = q[1];
            f_best[0] = f[0];
            f_best[1] = f[1];
        }
        if (!(d > kSettled)) break;  // settled, or not a number
        double g[2];
        estimate(f, g);
        q[0] += q0[0] - g[0];
        q[1] += q0[1] - g[1];
    }
    q[0] = best_q[0];
    q[1] = best_q[1];
    return best;
}

// The whole correction from the estimate of p.
template <class Forward, class Estimate, class Distance>
cad::BackStatus solve(const double p[2], Forward forward, Estimate estimate, Distance distance,
                      double &east, double &north)
{
    east = north = kNaN;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return cad::BackStatus::failed;
    double q0[2], f[2];
    estimate(p, q0);
    double q[2] = {q0[0], q0[1]};
    if (!(correct(p, q0, q, forward, estimate, distance, f) <= cad::kFoundWithin))
        return cad::BackStatus::failed;
    east = q[0];
    north = q[1];
    return cad::BackStatus::found;
}

}  // namespace

cad::CassiniSeries::CassiniSeries(const Geodesia &origin)
    : arc_(origin.semiasse, origin.ecc), a_(origin.semiasse), e2_(origin.ecc),
      second_e2_(origin.ecc / (1 - origin.ecc)), la0_(origin._lambda), arc0_(arc_.at(origin.fi))
{}

// The series to the fifth power of the longitude difference.
void cad::CassiniSeries::plane(double fi, double la, double &east, double &north) const
{
    const double sf = std::sin(fi), cf = std::cos(fi), tf = std::tan(fi);
    const double N = a_ / std::sqrt(1 - e2_ * sf * sf);  // prime vertical radius
    const double T = tf * tf;
    const double C = second_e2_ * cf * cf;
    const double A = (la - la0_) * cf;
    const double A2 = A * A, A3 = A2 * A, A4 = A3 * A, A5 = A4 * A;
    east = N * (A - T * A3 / 6 - (8 - T + 8 * C) * T * A5 / 120);
    const double arc = arc_.at(fi, 2 * sf * cf, (cf - sf) * (cf + sf));
    north = arc - arc0_ + N * tf * (A2 / 2 + (5 - T + 6 * C) * A4 / 24);
}

cad::WayBack::WayBack()
    : frame_(geo::cadastral_frame()), cassini_(frame_.origin),
      utm_back_{
          {geo::kWgs84A, geo::kWgs84E2, Geodesia().crid, utm_central(32), geo::kUtmFalseEast},
          {geo::kWgs84A, geo::kWgs84E2, Geodesia().crid, utm_central(33), geo::kUtmFalseEast},
          {geo::kWgs84A, geo::kWgs84E2, Geodesia().crid, utm_central(34), geo::kUtmFalseEast}},
      gb_back_{{geo::kHayfordA, geo::kHayfordE2, Geodesia().crid, dasar(geo::kWestMeridian),
                geo::kWestFalseEast},
               {geo::kHayfordA, geo::kHayfordE2, Geodesia().crid, dasar(geo::kEastMeridian),
                geo::kEastFalseEast}}
{}

void cad::WayBack::to_roma40(double east, double north, double &lon, double &lat)
{
    geo::CassiniLine line;
    to_roma40(east, north, lon, lat, line);
}

void cad::WayBack::to_roma40(double east, double north, double &lon, double &lat,
                             geo::CassiniLine &line)
{
    geo::cassini_to_roma40_lean(frame_, work_, north, east, line);
    lat = dasasd(daras(line.fiH));
    lon = dasasd(daras(line.laH));
}

void cad::WayBack::to_gauss_boaga(GaussBoagaZone zone, double east, double north, double &east_gb,
                                  double &north_gb)
{
    geo::CassiniLine line;
    geo::cassini_to_roma40_lean(frame_, work_, north, east, line);
    gb_.NEgb(daras(line.fiH), daras(line.laH), false);  // longitude east of Greenwich
    east_gb = zone == GaussBoagaZone::west ? gb_.EstFO : gb_.EstFE;
    north_gb = zone == GaussBoagaZone::west ? gb_.NordFO : gb_.NordFE;
}

bool cad::WayBack::to_etrf2000(const GRI_HDR *hdr, double east, double north, double &lon,
                               double &lat)
{
    to_roma40(east, north, lon, lat);
    GRI_COORD c = {lon, lat};
    if (gri_forward(hdr, 1.0, 1, &c) != 1) return false;
    lon = c[GRI_COORD_LON];
    lat = c[GRI_COORD_LAT];
    return true;
}

bool cad::WayBack::to_utm(const GRI_HDR *hdr, int zone, double east, double north, double &east_utm,
                          double &north_utm)
{
    double lon, lat;
    const bool shifted = to_etrf2000(hdr, east, north, lon, lat);
    utm_in_zone(lat, lon, zone, east_utm, north_utm);
    return shifted;
}

// The line from Monte Mario on Hayford, turned back by the cadastral
// rotation and laid off from the origin on Bessel, gives the Bessel point
// P0; measuring a line and laying it off again by the series errs by about
// the same twice over, once each way, so the error of laying off the line
// of P0 again from the origin is taken off twice.  Then the plane
// coordinates of the point by the projection's series.
void cad::WayBack::roma40_estimate(double lon, double lat, double &east, double &north) const
{
    double s, az, fi, la;
    geo::line_from_monte_mario(frame_, radians(lat), radians(lon), s, az);
    geo::end_from_origin(frame_, s, az + geo::kCadastralRotationArcsec * ARCS, fi, la);
    double s_again, az_again, fi_again, la_again;
    geo::line_from_origin(frame_, fi, la, s_again, az_again);
    geo::end_from_origin(frame_, s_again, az_again, fi_again, la_again);
    cassini_.plane(fi - 2 * (fi_again - fi), la - 2 * (la_again - la), east, north);
}

void cad::WayBack::etrf2000_estimate(const GRI_HDR *hdr, double lon, double lat, double &east,
                                     double &north) const
{
    // A point the grid's inverse leaves alone goes on as it is: the check
    // against the forward chain finds whether the grid covers the result.
    GRI_COORD c = {lon, lat};
    gri_inverse(hdr, 1.0, 1, &c);
    roma40_estimate(c[GRI_COORD_LON], c[GRI_COORD_LAT], east, north);
}

void cad::WayBack::utm_estimate(int zone, double east_utm, double north_utm, double &lon,
                                double &lat) const
{
    double fi, la;
    utm_back_[zone - kFirstZone].at(east_utm, north_utm, fi, la);
    lon = degrees(la);
    lat = degrees(fi);
}

// UTM of n points (longitude, latitude) in their zones, kSideBySide at a
// time side by side: what utm_in_zone gives each, as it does point by point
// in a build that keeps the plain loops alone.
void cad::WayBack::utm_group(int n, const int *zone, const double (*lonlat)[2],
                             double (*en)[2]) const
{
    if (!geo::kSideBySidePaths) {
        for (int k = 0; k < n; k++)
            utm_in_zone(lonlat[k][1], lonlat[k][0], zone[k], en[k][0], en[k][1]);
        return;
    }
    constexpr int kSide = geo::UtmProjection::kGroup;
    for (int j0 = 0; j0 < n; j0 += kSide) {
        const int m = std::min(kSide, n - j0);
        double lat[kSide], lon[kSide], north[kSide], east[kSide];
        int own[kSide] = {};  // none outside the three zones
        for (int j = 0; j < kSide; j++) {
            const int k = j0 + (j < m ? j : 0);
            lat[j] = dasdas(lonlat[k][1]);
            lon[j] = dasdas(lonlat[k][0]);
        }
        utm_.project_group(lat, lon, own, north, east);
        for (int j = 0; j < m; j++) {
            const int k = j0 + j;
            if (own[j] == zone[k]) {
                en[k][0] = east[j];
                en[k][1] = north[j];
            } else {
                utm_in_zone(lonlat[k][1], lonlat[k][0], zone[k], en[k][0], en[k][1]);
            }
        }
    }
}

// ETRF2000 from UTM for the points which of p: the series' inverse,
// corrected once against the projection, which it matches to a fraction of
// a millimetre.
void cad::WayBack::utm_legs(int m, const int *which, const int *zone, const double (*p)[2],
                            GRI_COORD *c) const
{
    double e0[kBackBlock][2], en[kBackBlock][2];
    int zones[kBackBlock];
    for (int j = 0; j < m; j++) {
        const int k = which[j];
        zones[j] = zone[k];
        utm_estimate(zones[j], p[k][0], p[k][1], e0[j][0], e0[j][1]);
    }
    utm_group(m, zones, e0, en);
    for (int j = 0; j < m; j++) {
        double e1[2];
        utm_estimate(zones[j], en[j][0], en[j][1], e1[0], e1[1]);
        c[j][GRI_COORD_LON] = e0[j][0] + (e0[j][0] - e1[0]);
        c[j][GRI_COORD_LAT] = e0[j][1] + (e0[j][1] - e1[1]);
    }
}

int cad::WayBack::tell_zone(double east_utm, double north_utm) const
{
    const double lat0 = dasasd(geo::kMonteMarioLat), lon0 = dasasd(geo::kMonteMarioLon);
    int zone = 0;
    double nearest = kZoneReach / kMetresPerDegree;  // degrees on the ground
    for (int z = kFirstZone; z <= kLastZone; z++) {
        double lon, lat;
        utm_estimate(z, east_utm, north_utm, lon, lat);
        const double across = (lon - lon0) * std::cos(radians(lat0));
        const double d = std::hypot(across, lat - lat0);
        if (d <= nearest) {
            nearest = d;
            zone = z;
        }
    }
    return zone;
}

cad::BackStatus cad::WayBack::from_roma40(double lon, double lat, double &east, double &north)
{
    const double p[2] = {lon, lat};
    return solve(
        p,
        [&](const double q[2], double f[2]) {
            to_roma40(q[0], q[1], f[0], f[1]);
            return true;
        },
        [&](const double t[2], double q[2]) { roma40_estimate(t[0], t[1], q[0], q[1]); },
        angular_distance, east, north);
}

cad::BackStatus cad::WayBack::from_gauss_boaga(GaussBoagaZone zone, double east_gb, double north_gb,
                                               double &east, double &north)
{
    const double p[2] = {east_gb, north_gb};
    const geo::TmInverse &back = gb_back_[zone == GaussBoagaZone::west ? 0 : 1];
    return solve(
        p,
        [&](const double q[2], double f[2]) {
            to_gauss_boaga(zone, q[0], q[1], f[0], f[1]);
            return true;
        },
        [&](const double t[2], double q[2]) {
            double fi, la;
            back.at(t[0], t[1], fi, la);
            roma40_estimate(degrees(la), degrees(fi), q[0], q[1]);
        },
        plane_distance, east, north);
}

// The derivatives of the Cassini-Soldner step at a point, from its line:
// the step keeps the line's length and turns it, so near its ends it turns
// the ground by the difference omega of the line's azimuths at the ends,
// and the plane's own directions at the point lie gamma off the meridian
// (the convergence along the leg at right angles), the north one shortened
// by the convergence of those legs, cos(east / R).  The inverse gives the
// plane step (east, north) for a step (lon, lat) in radians; within a few
// parts in a million, so that a step from within a millimetre of the point
// lands within a nanometre.
void cad::WayBack::plane_step(const geo::CassiniLine &line, double east, double d_lon, double d_lat,
                              double &d_east, double &d_north) const
{
    const Geodesia &o = frame_.origin, &mm = frame_.monte_mario;
    const double conv_p = (line.laP - o._lambda) * std::sin((o.fi + line.fiP) / 2);
    const double conv_h = (line.laH - mm._lambda) * std::sin((mm.fi + line.fiH) / 2);
    const double omega = geo::kCadastralRotationArcsec * ARCS + conv_p - conv_h;
    const double gamma = (line.laP - o._lambda) * std::sin(line.fiP);
    const double sf = std::sin(line.fiH), cf = std::cos(line.fiH);
    const double W = std::sqrt(1 - mm.ecc * sf * sf);
    const double N = mm.semiasse / W, rho = mm.semiasse * (1 - mm.ecc) / (W * W * W);
    const double shrink = 1 - east * east / (2 * rho * N);
    const double sg = std::sin(gamma), cg = std::cos(gamma);
    const double so = std::sin(omega), co = std::cos(omega);
    // Ground north and east at the point per metre east and north of the
    // plane, turned by -omega, per radian of latitude and longitude.
    const double pn_e = -sg, pn_n = shrink * cg, pe_e = cg, pe_n = shrink * sg;
    const double lat_e = (co * pn_e + so * pe_e) / rho, lat_n = (co * pn_n + so * pe_n) / rho;
    const double lon_e = (co * pe_e - so * pn_e) / (N * cf);
    const double lon_n = (co * pe_n - so * pn_n) / (N * cf);
    const double det = lon_e * lat_n - lon_n * lat_e;
    d_east = (lat_n * d_lon - lon_n * d_lat) / det;
    d_north = (lon_e * d_lat - lat_e * d_lon) / det;
}

// The forward Cassini-Soldner step of up to kSideBySide points at once,
// their computations overlapping: each point gets what to_roma40 gives it,
// as it does point by point in a build that keeps the plain loops alone.
// Lanes past n repeat the first point.
void cad::WayBack::roma40_group(int n, const double (*q)[2], double (*f)[2],
                                geo::CassiniLine line[geo::kSideBySide])
{
    if (!geo::kSideBySidePaths) {
        for (int j = 0; j < n; j++) to_roma40(q[j][0], q[j][1], f[j][0], f[j][1], line[j]);
        return;
    }
    double x[geo::kSideBySide], y[geo::kSideBySide];
    for (int j = 0; j < geo::kSideBySide; j++) {
        const int k = j < n ? j : 0;
        x[j] = q[k][1];  // north along the meridian, east at right angles
        y[j] = q[k][0];
    }
    geo::cassini_to_roma40_group(frame_, group_work_, x, y, line);
    for (int j = 0; j < n; j++) {
        f[j][1] = dasasd(daras(line[j].fiH));
        f[j][0] = dasasd(daras(line[j].laH));
    }
}

// Each point from the estimate of r, then one Newton step with the
// derivatives above, kSideBySide points at a time; a point the step does
// not settle (one on a whole second of arc, which the packed form rounds)
// is corrected further against the step's estimate.
void cad::WayBack::roma40_legs(int n, const double (*r)[2], double (*q)[2], double (*f)[2])
{
    const auto forward = [&](const double x[2], double out[2]) {
        to_roma40(x[0], x[1], out[0], out[1]);
        return true;
    };
    const auto estimate = [&](const double t[2], double x[2]) {
        roma40_estimate(t[0], t[1], x[0], x[1]);
    };
    for (int k0 = 0; k0 < n; k0 += geo::kSideBySide) {
        const int m = std::min(geo::kSideBySide, n - k0);
        double q0[geo::kSideBySide][2];
        for (int j = 0; j < m; j++) {
            estimate(r[k0 + j], q0[j]);
            q[k0 + j][0] = q0[j][0];
            q[k0 + j][1] = q0[j][1];
        }
        geo::CassiniLine line[geo::kSideBySide];
        roma40_group(m, q + k0, f + k0, line);
        bool settled[geo::kSideBySide];
        for (int j = 0; j < m; j++) {
            const int k = k0 + j;
            settled[j] = !(angular_distance(f[k], r[k]) > kSettled);
            if (settled[j]) continue;
            double de, dn;
            plane_step(line[j], q[k][0], radians(r[k][0] - f[k][0]), radians(r[k][1] - f[k][1]), de,
                       dn);
            q[k][0] += de;
            q[k][1] += dn;
        }
        double f1[geo::kSideBySide][2];
        roma40_group(m, q + k0, f1, line);
        for (int j = 0; j < m; j++) {
            const int k = k0 + j;
            if (settled[j]) continue;
            f[k][0] = f1[j][0];
            f[k][1] = f1[j][1];
            if (!(angular_distance(f[k], r[k]) > kSettled)) continue;
            correct(r[k], q0[j], q[k], forward, estimate, angular_distance, f[k]);
        }
    }
}

// The ETRF2000 points c of the points which of a block through the grid's
// inverse in one call, and the legs from the Roma 40 points it gives: q and
// f of each of those points, by its place in the block.
void cad::WayBack::grid_legs(const GRI_HDR *hdr, int m, const int *which, GRI_COORD *c,
                             double (*q)[2], double (*f)[2])
{
    gri_inverse(hdr, 1.0, m, c);
    double r[kBackBlock][2], qm[kBackBlock][2], fm[kBackBlock][2];
    for (int j = 0; j < m; j++) {
        r[j][0] = c[j][GRI_COORD_LON];
        r[j][1] = c[j][GRI_COORD_LAT];
    }
    roma40_legs(m, r, qm, fm);
    for (int j = 0; j < m; j++) {
        const int k = which[j];
        q[k][0] = qm[j][0];
        q[k][1] = qm[j][1];
        f[k][0] = fm[j][0];
        f[k][1] = fm[j][1];
    }
}

// The Roma 40 points go through the grid in one call; only when some are
// left out is the block redone point by point to learn which.  A point
// whose chain misses p by more than the chain's own rounding (one on a
// whole second of arc, which the packed form rounds) is corrected against
// the whole chain from there.  Off the grid, a point is not found.
template <class End, class Whole, class Estimate, class Distance>
void cad::WayBack::check_ends(const GRI_HDR *hdr, int n, const bool *active, const double (*p)[2],
                              double (*q)[2], double (*f)[2], End end, Whole whole,
                              Estimate estimate, Distance distance, double *east, double *north,
                              BackStatus *status)
{
    GRI_COORD c[kBackBlock];
    int which[kBackBlock];
    int m = 0;
    for (int k = 0; k < n; k++) {
        east[k] = north[k] = kNaN;
        status[k] = BackStatus::failed;
        if (!active[k]) continue;
        c[m][GRI_COORD_LON] = f[k][0];
        c[m][GRI_COORD_LAT] = f[k][1];
        which[m++] = k;
    }
    bool covered[kBackBlock];
    const bool all = gri_forward(hdr, 1.0, m, c) == m;
    for (int j = 0; j < m; j++) {
        if (all) {
            covered[j] = true;
            continue;
        }
        GRI_COORD one = {f[which[j]][0], f[which[j]][1]};
        covered[j] = gri_forward(hdr, 1.0, 1, &one) == 1;
    }
    double shifted[kBackBlock][2], out[kBackBlock][2];
    for (int j = 0; j < m; j++) {
        shifted[j][0] = c[j][GRI_COORD_LON];
        shifted[j][1] = c[j][GRI_COORD_LAT];
    }
    end(m, which, shifted, out);
    for (int j = 0; j < m; j++) {
        const int k = which[j];
        if (!covered[j]) continue;
        double d = distance(out[j], p[k]);
        if (!(d <= kSettled)) {
            const auto whole_k = [&](const double x[2], double o[2]) { return whole(k, x, o); };
            const auto estimate_k = [&](const double t[2], double x[2]) { estimate(k, t, x); };
            double q0[2], f_best[2];
            estimate_k(p[k], q0);
            d = correct(p[k], q0, q[k], whole_k, estimate_k, distance, f_best);
        }
        if (!(d <= kFoundWithin)) continue;
        east[k] = q[k][0];
        north[k] = q[k][1];
        status[k] = BackStatus::found;
    }
}

void cad::WayBack::from_etrf2000(const GRI_HDR *hdr, int n, const double *lon, const double *lat,
                                 double *east, double *north, BackStatus *status)
{
    bool active[kBackBlock];
    double p[kBackBlock][2], q[kBackBlock][2], f[kBackBlock][2];
    GRI_COORD c[kBackBlock];
    int which[kBackBlock];
    int m = 0;
    for (int k = 0; k < n; k++) {
        p[k][0] = lon[k];
        p[k][1] = lat[k];
        active[k] = std::isfinite(lon[k]) && std::isfinite(lat[k]);
        if (!active[k]) continue;
        c[m][GRI_COORD_LON] = lon[k];
        c[m][GRI_COORD_LAT] = lat[k];
        which[m++] = k;
    }
    grid_legs(hdr, m, which, c, q, f);
    check_ends(
        hdr, n, active, p, q, f,
        [](int m, const int *, const double (*e)[2], double (*out)[2]) {
            std::copy(&e[0][0], &e[0][0] + 2 * m, &out[0][0]);
        },
        [&](int, const double x[2], double out[2]) {
            return to_etrf2000(hdr, x[0], x[1], out[0], out[1]);
        },
        [&](int, const double t[2], double x[2]) {
            etrf2000_estimate(hdr, t[0], t[1], x[0], x[1]);
        },
        angular_distance, east, north, status);
}

void cad::WayBack::from_utm(const GRI_HDR *hdr, int n, const int *zone_given,
                            const double *east_utm, const double *north_utm, double *east,
                            double *north, BackStatus *status)
{
    bool active[kBackBlock];
    int zone[kBackBlock];
    double p[kBackBlock][2], q[kBackBlock][2], f[kBackBlock][2];
    GRI_COORD c[kBackBlock];
    int which[kBackBlock];
    int m = 0;
    for (int k = 0; k < n; k++) {
        p[k][0] = east_utm[k];
        p[k][1] = north_utm[k];
        active[k] = std::isfinite(east_utm[k]) && std::isfinite(north_utm[k]);
        zone[k] = zone_given[k];
        if (active[k] && zone[k] == kTellZone) zone[k] = tell_zone(p[k][0], p[k][1]);
        if (active[k] && (zone[k] < kFirstZone || zone[k] > kLastZone)) active[k] = false;
        if (active[k]) which[m++] = k;
    }
    utm_legs(m, which, zone, p, c);
    grid_legs(hdr, m, which, c, q, f);
    check_ends(
        hdr, n, active, p, q, f,
        [&](int m, const int *which, const double (*e)[2], double (*out)[2]) {
            int zones[kBackBlock];
            for (int j = 0; j < m; j++) zones[j] = zone[which[j]];
            utm_group(m, zones, e, out);
        },
        [&](int k, const double x[2], double out[2]) {
            return to_utm(hdr, zone[k], x[0], x[1], out[0], out[1]);
        },
        [&](int k, const double t[2], double x[2]) {
            double lon, lat;
            utm_estimate(zone[k], t[0], t[1], lon, lat);
            etrf2000_estimate(hdr, lon, lat, x[0], x[1]);
        },
        plane_distance, east, north, status);
    for (int k = 0; k < n; k++) {
        const bool told = zone[k] >= kFirstZone && zone[k] <= kLastZone;
        if (!told && std::isfinite(p[k][0]) && std::isfinite(p[k][1]))
            status[k] = BackStatus::zone_unknown;
    }
}
