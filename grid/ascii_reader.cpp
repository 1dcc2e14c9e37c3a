// ASCII NTv2 reader (not built yet).
#include "gri_internal.h"

int gri_load_ascii(GRI_HDR *, GRI_BOOL, GRI_BOOL) { return GRI_ERR_UNKNOWN_FILE_TYPE; }
