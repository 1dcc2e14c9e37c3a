// Grid writers (not built yet).
#include "interpola.h"

int gri_write_file(GRI_HDR *hdr, const char *, int) { return hdr ? GRI_ERR_HDRS_NOT_READ : GRI_ERR_NULL_HDR; }
