// Dump and listing reports (not built yet).
#include "interpola.h"

void gri_dump(const GRI_HDR *, FILE *, int) {}
void gri_list(const GRI_HDR *, FILE *, int, GRI_BOOL) {}
