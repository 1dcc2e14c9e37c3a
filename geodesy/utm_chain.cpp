// One coordinate pair from the cadastral Cassini-Soldner plane to UTM.
#include "utm_chain.h"

#include <cmath>
#include <cstring>

#include "angles.h"
#include "cadastre.h"
#include "cadastre_internal.h"
#include "cassini_roma40.h"
#include "driver.h"
#include "geodesia_internal.h"
#include "utm_projection.h"

namespace {

// NEutm counts a longitude from Greenwich up to this many degrees (packed).
constexpr double kMaxZoneOffset = 6.0;
// The angle factor of a grid step in degrees.
constexpr double kDegreeFactor = 1.0;

// The UTM step: Geodesia::NEutm on WGS84, prepared once.
const geo::UtmProjection &utm_projection()
{
    static const geo::UtmProjection projection;
    return projection;
}

// The loaded grid cannot serve when the load failed or its stream broke.
bool grid_unusable(GRI_HDR *hdr) { return !hdr || (hdr->fp && hdr->fp->fail()); }

// The pair's status from its latitude and longitude before and after the
// grid, compared bit for bit, so that a pair that is not a number, which no
// grid shifts, is reported as such.
cad::PairStatus shift_status(double lat, double lon, double lat40, double lon40)
{
    return geo::same_bits(lat, lat40) && geo::same_bits(lon, lon40) ? cad::PairStatus::not_shifted
                                                                    : cad::PairStatus::converted;
}

}  // namespace

cad::UtmChain::UtmChain(GridStep step, const std::string *fallback)
    : step_(step), fallback_(fallback ? fallback : &nomefilegriglia)
{}

void cad::UtmChain::grid_step(GRI_HDR *hdr, double &lat, double &lon) const
{
    if (step_ == GridStep::tool_settings) return process_lat_lon(hdr, lat, lon);
    GRI_COORD point;
    point[GRI_COORD_LON] = lon;
    point[GRI_COORD_LAT] = lat;
    if (gri_transform(hdr, kDegreeFactor, 1, &point, GRI_CVT_FORWARD) == 1) {
        lat = point[GRI_COORD_LAT];
        lon = point[GRI_COORD_LON];
    }
}

cad::PairStatus cad::UtmChain::shift(GRI_HDR *hdr, double nord, double est, double &lat,
                                     double &lon)
{
    GRI_HDR *own = nullptr;
    if (!hdr) {
        if (fallback_->empty()) return PairStatus::no_grid;
        own = gri_load_file(fallback_->c_str(), FALSE, TRUE, nullptr, nullptr);
        if (grid_unusable(own)) {
            gri_delete(own);
            return PairStatus::no_grid;
        }
        hdr = own;
    }
    geo::CassiniLine line;
    geo::cassini_to_roma40(geo::cadastral_frame(), work_, nord, est, line);
    namespace u = geo::units;
    double fi = u::dasasd(u::daras(line.fiH)), la = u::dasasd(u::daras(line.laH));
    const double fi40 = fi, la40 = la;
    grid_step(hdr, fi, la);  // unchanged when the grid cannot shift it
    gri_delete(own);
    lat = u::dasdas(fi);
    lon = u::dasdas(la);
    return shift_status(fi, la, fi40, la40);
}

cad::PairStatus cad::UtmChain::convert(GRI_HDR *hdr, double nord, double est, double &nordUTM,
                                       double &estUTM, int &fuso)
{
    double lat, lon;
    const PairStatus status = shift(hdr, nord, est, lat, lon);
    if (status == PairStatus::no_grid) return status;
    int zone = 0;  // none outside the three zones
    project_utm(lat, lon, zone, nordUTM, estUTM);
    fuso = zone;
    return status;
}

void cad::UtmChain::shift_group(GRI_HDR *hdr, const double nord[kGroup], const double est[kGroup],
                                double lat[kGroup], double lon[kGroup], PairStatus status[kGroup])
{
    namespace u = geo::units;
    geo::CassiniLine line[kGroup];
    if (!group_work_) group_work_.reset(new Geodesia[kGroup]);
    geo::cassini_to_roma40_group(geo::cadastral_frame(), group_work_.get(), nord, est, line);
    double fi[kGroup], la[kGroup], fi40[kGroup], la40[kGroup];
    for (int k = 0; k < kGroup; k++) {
        fi40[k] = fi[k] = u::dasasd(u::daras(line[k].fiH));
        la40[k] = la[k] = u::dasasd(u::daras(line[k].laH));
    }
    for (int k = 0; k < kGroup; k++) grid_step(hdr, fi[k], la[k]);
    for (int k = 0; k < kGroup; k++) {
        lat[k] = u::dasdas(fi[k]);
        lon[k] = u::dasdas(la[k]);
        status[k] = shift_status(fi[k], la[k], fi40[k], la40[k]);
    }
}

void cad::UtmChain::convert_group(GRI_HDR *hdr, const double nord[kGroup], const double est[kGroup],
                                  double nordUTM[kGroup], double estUTM[kGroup], int fuso[kGroup],
                                  PairStatus status[kGroup])
{
    double lat[kGroup], lon[kGroup];
    shift_group(hdr, nord, est, lat, lon, status);
    int zone[kGroup] = {};  // none outside the three zones
    project_utm_group(lat, lon, zone, nordUTM, estUTM);
    for (int k = 0; k < kGroup; k++) fuso[k] = zone[k];
}

void cad::project_utm(double lat, double lon, int &fuso, double &nordUTM, double &estUTM)
{
    utm_projection().project(lat, lon, fuso, nordUTM, estUTM);
}

void cad::project_utm_group(const double lat[UtmChain::kGroup], const double lon[UtmChain::kGroup],
                            int fuso[UtmChain::kGroup], double nordUTM[UtmChain::kGroup],
                            double estUTM[UtmChain::kGroup])
{
    utm_projection().project_group(lat, lon, fuso, nordUTM, estUTM);
}

bool cad::project_utm_in_zone(double lat, double lon, int zone, double &nordUTM, double &estUTM)
{
    if (utm_zone_of(lon) == zone) {
        int fuso = 0;
        project_utm(lat, lon, fuso, nordUTM, estUTM);
        return true;
    }
    namespace u = geo::units;
    const double central = 6.0 * zone - 183.0;  // degrees, whole: packed alike
    // The offset from the central meridian, radians.
    const double offset = u::dasag(std::fabs(lon)) / RGC - u::dasag(central) / RGC;
    const double packed = geo::packed_from_radians(std::fabs(offset));
    if (zone < 1 || zone > 60 || !(packed <= kMaxZoneOffset)) return false;
    int none = 0;
    double east;
    project_utm(lat, packed, none, nordUTM, east);
    estUTM = offset < 0 ? 2 * geo::kUtmFalseEast - east : east;
    return true;
}

int cad::utm_zone_of(double lon) { return geo::UtmProjection::zone_of(lon); }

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
