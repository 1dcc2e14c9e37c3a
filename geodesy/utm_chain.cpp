// One coordinate pair from the cadastral Cassini-Soldner plane to UTM.
#include "utm_chain.h"

#include <cstring>

#include "angles.h"
#include "cadastre.h"
#include "cadastre_internal.h"
#include "cassini_roma40.h"
#include "driver.h"
#include "geodesia_internal.h"
#include "utm_projection.h"

namespace {

// The loaded grid cannot serve when the load failed or its stream broke.
// The UTM step: Geodesia::NEutm on WGS84, prepared once.
const geo::UtmProjection &utm_projection()
{
    static const geo::UtmProjection projection;
    return projection;
}

bool grid_unusable(GRI_HDR *hdr) { return !hdr || (hdr->fp && hdr->fp->fail()); }

}  // namespace

cad::PairStatus cad::UtmChain::convert(GRI_HDR *hdr, double nord, double est, double &nordUTM,
                                       double &estUTM, int &fuso)
{
    GRI_HDR *own = nullptr;
    if (!hdr) {
        if (nomefilegriglia.empty()) return PairStatus::no_grid;
        own = gri_load_file(nomefilegriglia.c_str(), FALSE, TRUE, nullptr, nullptr);
        if (grid_unusable(own)) {
            gri_delete(own);
            return PairStatus::no_grid;
        }
        hdr = own;
    }
    geo::CassiniLine line;
    geo::cassini_to_roma40(geo::cadastral_frame(), work_, nord, est, line);
    namespace u = geo::units;
    double lat = u::dasasd(u::daras(line.fiH)), lon = u::dasasd(u::daras(line.laH));
    const double lat40 = lat, lon40 = lon;
    process_lat_lon(hdr, lat, lon);  // unchanged when the grid cannot shift it
    gri_delete(own);
    int zone = 0;  // none outside the three zones
    utm_projection().project(u::dasdas(lat), u::dasdas(lon), zone, nordUTM, estUTM);
    fuso = zone;
    // Compared bit for bit, so that a pair that is not a number, which no
    // grid shifts, is reported as such.
    return geo::same_bits(lat, lat40) && geo::same_bits(lon, lon40) ? PairStatus::not_shifted
                                                                    : PairStatus::converted;
}

void cad::UtmChain::convert_group(GRI_HDR *hdr, const double nord[kGroup], const double est[kGroup],
                                  double nordUTM[kGroup], double estUTM[kGroup], int fuso[kGroup],
                                  PairStatus status[kGroup])
{
    namespace u = geo::units;
    geo::CassiniLine line[kGroup];
    if (!group_work_) group_work_.reset(new Geodesia[kGroup]);
    geo::cassini_to_roma40_group(geo::cadastral_frame(), group_work_.get(), nord, est, line);
    double lat[kGroup], lon[kGroup], lat40[kGroup], lon40[kGroup];
    for (int k = 0; k < kGroup; k++) {
        lat40[k] = lat[k] = u::dasasd(u::daras(line[k].fiH));
        lon40[k] = lon[k] = u::dasasd(u::daras(line[k].laH));
    }
    for (int k = 0; k < kGroup; k++) process_lat_lon(hdr, lat[k], lon[k]);
    double lat_packed[kGroup], lon_packed[kGroup];
    for (int k = 0; k < kGroup; k++) {
        lat_packed[k] = u::dasdas(lat[k]);
        lon_packed[k] = u::dasdas(lon[k]);
    }
    int zone[kGroup] = {};  // none outside the three zones
    utm_projection().project_group(lat_packed, lon_packed, zone, nordUTM, estUTM);
    for (int k = 0; k < kGroup; k++) {
        fuso[k] = zone[k];
        status[k] = geo::same_bits(lat[k], lat40[k]) && geo::same_bits(lon[k], lon40[k])
                        ? PairStatus::not_shifted
                        : PairStatus::converted;
    }
}

bool calcolaunpunto(GRI_HDR *hdr, double nord, double est, double &nordUTM, double &estUTM,
                    int &fuso)
{
    double n, e;
    int z;
    if (cad::UtmChain().convert(hdr, nord, est, n, e, z) == cad::PairStatus::no_grid) return false;
    nordUTM = n;
    estUTM = e;
    fuso = z;
    return true;
}
