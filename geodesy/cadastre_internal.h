// Steps of the cadastral conversion shared by the point chain and the CXF batch.
#ifndef VORTIGA_CADASTRE_INTERNAL_H
#define VORTIGA_CADASTRE_INTERNAL_H

#include "cadastre.h"
#include "geodesia.h"
#include "geodesia_internal.h"

static_assert(geo::kPacked == i_u_s && geo::kRadians == i_u_r && geo::kGon == i_u_c &&
                  geo::kDegrees == i_u_d,
              "geodetic unit codes differ from the published ones");

namespace cad {

// WGS84 latitude / longitude of the point (packed sexagesimal) to UTM on the
// calculator g, which is left on WGS84; a batch keeps one g for a whole run.
inline void project_utm(Geodesia &g, _POINT &p)
{
    g.SetEllWgs84();
    int zone = 0;
    g.NEutm(p.fi2000, p.lo2000, zone);
    p.nordUTM = g.NordUTM;
    p.estUTM = g.EstUTM;
    p.fuso = zone;
}

}  // namespace cad

#endif
