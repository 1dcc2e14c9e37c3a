// Handle lifecycle, error messages and the binary loader (not built yet).
#include "gri_internal.h"

const char *gri_errmsg(int, char *msg) { return msg ? msg : "?"; }
int gri_filetype(const char *) { return GRI_FILE_TYPE_UNK; }
GRI_HDR *gri_load_file(const char *, GRI_BOOL, GRI_BOOL, GRI_EXTENT *, int *rc)
{
    if (rc) *rc = GRI_ERR_NULL_PATH;
    return nullptr;
}
void gri_delete(GRI_HDR *) {}
GRI_HDR *gri_create(const char *, int, int *rc)
{
    if (rc) *rc = GRI_ERR_NULL_PATH;
    return nullptr;
}
