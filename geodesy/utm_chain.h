// Cassini-Soldner (north, east) of the cadastral system to UTM on WGS84,
// through Roma 40 and an NTv2 grid: the conversion of one coordinate pair of
// the CXF batch and of calcolaunpunto.
#ifndef VORTIGA_UTM_CHAIN_H
#define VORTIGA_UTM_CHAIN_H

#include <memory>

#include "cassini_roma40.h"
#include "geodesia.h"
#include "interpola.h"

namespace cad {

enum class PairStatus { converted, not_shifted, no_grid };

// The steps of the point chain, the Cassini-Soldner step from the prepared
// frame of the cadastral origin (cassini_roma40.h); one chain serves a whole
// run with the same results to the last bit, one chain per thread.  The
// Gauss-Boaga step and the measure back from Monte Mario, not needed for
// UTM, are left out.
class UtmChain {
public:
    // With no grid given, the grid file nomefilegriglia is loaded for the call.
    PairStatus convert(GRI_HDR *hdr, double nord, double est, double &nordUTM, double &estUTM,
                       int &fuso);

    // Pairs converted at once by convert_group.
    static constexpr int kGroup = geo::kSideBySide;

    // kGroup pairs side by side with a loaded grid, each step taken for all
    // before the next so that their computations overlap; each pair's
    // results are those convert gives it.
    void convert_group(GRI_HDR *hdr, const double nord[kGroup], const double est[kGroup],
                       double nordUTM[kGroup], double estUTM[kGroup], int fuso[kGroup],
                       PairStatus status[kGroup]);

private:
    Geodesia work_;  // the foot point on Bessel
    // The foot points of a group, made at the first group: a chain that
    // converts one pair (calcolaunpunto) makes one calculator only.
    std::unique_ptr<Geodesia[]> group_work_;
};

}  // namespace cad

#endif
