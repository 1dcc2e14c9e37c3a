// The way back: points in UTM, ETRF2000, Roma 40 or Gauss-Boaga carried to
// the cadastral Cassini-Soldner plane.  Each is the inverse of the chain the
// library runs forward (cassini_roma40.h, utm_chain.h): an estimate made
// step by step is corrected against that chain until it gives the point
// back.
#ifndef VORTIGA_WAY_BACK_H
#define VORTIGA_WAY_BACK_H

#include "cassini_roma40.h"
#include "geodesia.h"
#include "interpola.h"
#include "tm_inverse.h"
#include "utm_projection.h"

namespace cad {

// What became of one point.
enum class BackStatus {
    found = 1,         // the forward chain gives the point back from the result
    failed = 0,        // not a number, off the grid or no convergence: the result is NaN
    zone_unknown = -1  // no UTM zone places the point near the cadastral origin
};

// For a point found, the forward chain of the result lies this close to
// the point given, metres (on the ground for angles).
constexpr double kFoundWithin = 1e-4;

// The UTM zone given as this is told from the point: the one of 32, 33, 34
// whose reading of the plane coordinates lies nearest the cadastral origin,
// and no farther than kZoneReach.  Readings of one point in neighbouring
// zones lie some 450 km apart or more, so at most one is that near.
constexpr int kTellZone = 0;
constexpr double kZoneReach = 200000;  // m

// The Gauss-Boaga zones by their cadastral numbers (FUSO_OVEST, FUSO_EST).
enum class GaussBoagaZone { west = 1, east = 2 };

// The Cassini-Soldner plane coordinates of a point on Bessel about the
// cadastral origin by the closed series of the projection: within about a
// millimetre of the chain's own construction (a leg along the meridian, a
// leg at right angles) over a sheet; the last step of the estimate.
class CassiniSeries {
public:
    explicit CassiniSeries(const Geodesia &origin);
    // fi, la in radians, la from the origin's meridian reference; metres.
    void plane(double fi, double la, double &east, double &north) const;

private:
    geo::MeridianArc arc_;
    double a_, e2_, second_e2_;  // second eccentricity squared
    double la0_, arc0_;          // the origin's longitude and meridian arc
};

// Points of a block: as many as one call of the block methods takes.
constexpr int kBackBlock = 64;

// One calculator of the way back and of the forward chain it inverts; one
// per thread.  Angles in decimal degrees east of Greenwich, lengths in
// metres, plane coordinates east first.
class WayBack {
public:
    WayBack();

    BackStatus from_roma40(double lon, double lat, double &east, double &north);
    BackStatus from_gauss_boaga(GaussBoagaZone zone, double east_gb, double north_gb, double &east,
                                double &north);
    // n <= kBackBlock points at once: the grid is asked for all of them in
    // one call each way.  status receives BackStatus values.
    void from_etrf2000(const GRI_HDR *hdr, int n, const double *lon, const double *lat,
                       double *east, double *north, BackStatus *status);
    // zone of each point: 32, 33, 34 or kTellZone.
    void from_utm(const GRI_HDR *hdr, int n, const int *zone, const double *east_utm,
                  const double *north_utm, double *east, double *north, BackStatus *status);

    // The forward chain as the package runs it, to the last bit: Roma 40 as
    // calcolo gives it; Gauss-Boaga of one zone; ETRF2000 through the grid
    // and UTM in the given zone (false where the grid does not shift the
    // point).
    void to_roma40(double east, double north, double &lon, double &lat);
    void to_gauss_boaga(GaussBoagaZone zone, double east, double north, double &east_gb,
                        double &north_gb);
    bool to_etrf2000(const GRI_HDR *hdr, double east, double north, double &lon, double &lat);
    bool to_utm(const GRI_HDR *hdr, int zone, double east, double north, double &east_utm,
                double &north_utm);

    // The zone kTellZone stands for, or 0 when none can be told.
    int tell_zone(double east_utm, double north_utm) const;

private:
    // Estimates of the way back, each a close inverse of its forward step.
    void roma40_estimate(double lon, double lat, double &east, double &north) const;
    void etrf2000_estimate(const GRI_HDR *hdr, double lon, double lat, double &east,
                           double &north) const;
    void utm_estimate(int zone, double east_utm, double north_utm, double &lon, double &lat) const;
    void to_roma40(double east, double north, double &lon, double &lat, geo::CassiniLine &line);
    void plane_step(const geo::CassiniLine &line, double east, double d_lon, double d_lat,
                    double &d_east, double &d_north) const;
    void utm_group(int n, const int *zone, const double (*lonlat)[2], double (*en)[2]) const;
    void utm_legs(int m, const int *which, const int *zone, const double (*p)[2],
                  GRI_COORD *c) const;
    // The points of the cadastral plane whose Roma 40 points are r (lon,
    // lat pairs): the Cassini-Soldner step corrected against its forward
    // step alone; f receives the forward step of each result.
    void roma40_legs(int n, const double (*r)[2], double (*q)[2], double (*f)[2]);
    void roma40_group(int n, const double (*q)[2], double (*f)[2],
                      geo::CassiniLine line[geo::kSideBySide]);
    // The legs of the points which of a block from their ETRF2000 points c
    // (overwritten) through the grid's inverse.
    void grid_legs(const GRI_HDR *hdr, int m, const int *which, GRI_COORD *c, double (*q)[2],
                   double (*f)[2]);
    // The results q of the legs with their Roma 40 points f, carried
    // through the grid to the whole chain's end and checked against p.
    template <class End, class Whole, class Estimate, class Distance>
    void check_ends(const GRI_HDR *hdr, int n, const bool *active, const double (*p)[2],
                    double (*q)[2], double (*f)[2], End end, Whole whole, Estimate estimate,
                    Distance distance, double *east, double *north, BackStatus *status);

    const geo::CassiniFrame &frame_;
    CassiniSeries cassini_;
    geo::UtmProjection utm_;
    geo::TmInverse utm_back_[3];             // zones 32, 33, 34
    geo::TmInverse gb_back_[2];              // west and east
    Geodesia work_;                          // the foot point on Bessel
    Geodesia group_work_[geo::kSideBySide];  // the foot points of a group
    Geodesia gb_;                            // Gauss-Boaga, from Monte Mario at every call
};

}  // namespace cad

#endif
