// Steps of the cadastral conversion shared by the point chain and the CXF batch.
#ifndef VORTIGA_CADASTRE_INTERNAL_H
#define VORTIGA_CADASTRE_INTERNAL_H

#include "cadastre.h"
#include "geodesia.h"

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
