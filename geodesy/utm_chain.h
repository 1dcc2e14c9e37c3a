// Cassini-Soldner (north, east) of the cadastral system to UTM on WGS84,
// through Roma 40 and an NTv2 grid: the conversion of one coordinate pair of
// the CXF batch and of calcolaunpunto.
#ifndef VORTIGA_UTM_CHAIN_H
#define VORTIGA_UTM_CHAIN_H

#include <memory>
#include <string>

#include "cassini_roma40.h"
#include "geodesia.h"
#include "interpola.h"

namespace cad {

enum class PairStatus { converted, not_shifted, no_grid };

// How the grid shifts a Roma 40 point: by the settings of the command-line
// tool (its direction and angle factor, as the flat entries do), or forward
// in degrees whatever those settings are (a run that keeps no process-wide
// state).  With the tool's default settings both give the same bits.
enum class GridStep { tool_settings, forward };

// The steps of the point chain, the Cassini-Soldner step from the prepared
// frame of the cadastral origin (cassini_roma40.h); one chain serves a whole
// run with the same results to the last bit, one chain per thread.  The
// Gauss-Boaga step and the measure back from Monte Mario, not needed for
// UTM, are left out.  The chain in two stages: shift gives the point's
// WGS84 latitude and longitude (packed sexagesimal), project_utm or
// project_utm_in_zone its UTM coordinates; convert is the two in a row.
class UtmChain {
public:
    // With no grid given to a call, the grid file *fallback is loaded for it
    // (none: the grid file the flat batch chose last, nomefilegriglia).
    explicit UtmChain(GridStep step = GridStep::tool_settings,
                      const std::string *fallback = nullptr);

    PairStatus convert(GRI_HDR *hdr, double nord, double est, double &nordUTM, double &estUTM,
                       int &fuso);

    // Roma 40 through the grid: lat, lon on WGS84, packed sexagesimal (the
    // Roma 40 values when the grid cannot shift the point).
    PairStatus shift(GRI_HDR *hdr, double nord, double est, double &lat, double &lon);

    // Pairs converted at once by convert_group and shift_group.
    static constexpr int kGroup = geo::kSideBySide;

    // kGroup pairs side by side with a loaded grid, each step taken for all
    // before the next so that their computations overlap; each pair's
    // results are those convert (shift) gives it.
    void convert_group(GRI_HDR *hdr, const double nord[kGroup], const double est[kGroup],
                       double nordUTM[kGroup], double estUTM[kGroup], int fuso[kGroup],
                       PairStatus status[kGroup]);
    void shift_group(GRI_HDR *hdr, const double nord[kGroup], const double est[kGroup],
                     double lat[kGroup], double lon[kGroup], PairStatus status[kGroup]);

private:
    // lat, lon (decimal degrees) moved by the grid as this chain's step says.
    void grid_step(GRI_HDR *hdr, double &lat, double &lon) const;

    GridStep step_;
    const std::string *fallback_;  // not owned
    Geodesia work_;                // the foot point on Bessel
    // The foot points of a group, made at the first group: a chain that
    // converts one pair (calcolaunpunto) makes one calculator only.
    std::unique_ptr<Geodesia[]> group_work_;
};

// UTM of a WGS84 point (packed sexagesimal) in the zone of its longitude,
// as Geodesia::NEutm gives it; fuso is written only for 6 < lon <= 24.
void project_utm(double lat, double lon, int &fuso, double &nordUTM, double &estUTM);
void project_utm_group(const double lat[UtmChain::kGroup], const double lon[UtmChain::kGroup],
                       int fuso[UtmChain::kGroup], double nordUTM[UtmChain::kGroup],
                       double estUTM[UtmChain::kGroup]);

// UTM of a WGS84 point (packed sexagesimal) in zone (1 to 60), its own or
// another.  In its own zone as project_utm gives it; otherwise NEutm's
// formulas about that zone's central meridian: the offset from it projected
// as a longitude from Greenwich (NEutm's zone-less case) and mirrored when it
// lies west.  False, with nothing written, for a point more than 6 degrees
// from that meridian.
bool project_utm_in_zone(double lat, double lon, int zone, double &nordUTM, double &estUTM);

// The UTM zone of a packed longitude: 32, 33, 34, or 0 outside 6..24 degrees.
int utm_zone_of(double lon);

}  // namespace cad

#endif
