// Header validation and repair (not built yet).
#include "interpola.h"

int gri_validate(GRI_HDR *, FILE *) { return GRI_ERR_OK; }
