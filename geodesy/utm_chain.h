// Cassini-Soldner (north, east) of the cadastral system to UTM on WGS84,
// through Roma 40 and an NTv2 grid: the conversion of one coordinate pair of
// the CXF batch and of calcolaunpunto.
#ifndef VORTIGA_UTM_CHAIN_H
#define VORTIGA_UTM_CHAIN_H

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

    // Two pairs side by side with a loaded grid, each step taken for both
    // before the next so that their computations overlap; each pair's
    // results are those convert gives it.
    void convert_pair(GRI_HDR *hdr, const double nord[2], const double est[2], double nordUTM[2],
                      double estUTM[2], int fuso[2], PairStatus status[2]);

private:
    Geodesia work_[2];  // the foot points on Bessel
};

}  // namespace cad

#endif
