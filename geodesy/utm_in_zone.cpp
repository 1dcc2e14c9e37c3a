// UTM in a zone chosen by the caller, for points near a zone boundary that
// belong to a neighbouring zone's survey.
#include <cmath>
#include <limits>

#include "geodesia_internal.h"
#include "utm_projection.h"

namespace {

constexpr double kUtmFalseEast = 500000.0;  // m
constexpr double kMaxOffsetDeg = 6.0;       // the projection counts longitudes up to this

}  // namespace

// In its own zone the point is projected as it is.  Otherwise the offset
// from the zone's central meridian is projected as a longitude from
// Greenwich (the projection's zone-less case), the same formulas; the
// projection is symmetric about the central meridian, so a westward offset
// is projected eastward and mirrored.
void geo::utm_in_zone(const UtmProjection &utm, double lat_deg, double lon_deg, int want,
                      double &east, double &north)
{
    const double lat = dasdas(lat_deg), lon = dasdas(lon_deg);
    int zone = 0;
    utm.project(lat, lon, zone, north, east);
    if (zone == want) return;
    const double central = 6.0 * want - 183.0;  // degrees, whole: packed alike
    const double offset = dasag(std::fabs(lon)) / RGC - dasag(central) / RGC;  // radians
    const double packed = packed_from_radians(std::fabs(offset));
    if (want < 1 || want > 60 || !(packed <= kMaxOffsetDeg)) {
        east = north = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    int none = 0;
    double e = 0;
    utm.project(lat, packed, none, north, e);
    east = offset < 0 ? 2 * kUtmFalseEast - e : e;
}
