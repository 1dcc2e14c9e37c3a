// Sub-grid search (not built yet).
#include "interpola.h"

GRI_REC *gri_find_rec(const GRI_HDR *, double, double, int *status)
{
    if (status) *status = GRI_STATUS_NOTFOUND;
    return nullptr;
}
