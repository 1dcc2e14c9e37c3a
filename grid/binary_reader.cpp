// NTv2 binary form (in progress).
#include "gri_internal.h"

int gri_load_binary(GRI_HDR *, GRI_BOOL, GRI_BOOL, GRI_EXTENT *) { return GRI_ERR_IOERR; }
