// Handle lifecycle: the choice of reader by file name, creation and release
// of a handle and of everything it owns.
#include <cstring>
#include <memory>
#include <new>

#include "gri_internal.h"

int gri_filetype(const char *path)
{
    if (!path || !*path) return GRI_FILE_TYPE_UNK;
    const char *dot = std::strrchr(path, '.');
    if (!dot) return GRI_FILE_TYPE_UNK;
    if (gri_strcmp_i(dot + 1, GRI_FILE_BIN_EXTENSION) == 0) return GRI_FILE_TYPE_BIN;
    if (gri_strcmp_i(dot + 1, GRI_FILE_ASC_EXTENSION) == 0) return GRI_FILE_TYPE_ASC;
    return GRI_FILE_TYPE_UNK;
}

/* ---- what a handle owns, allocated as gri_delete releases it ---- */

namespace {

// The arrays of the handle's data model (recs, subfiles, shifts, accurs) are
// raw pointers that the handle owns and gri_delete releases with delete[]:
// they are all allocated here, zero-filled; null on failure or n <= 0.
template <class T> T *new_owned_array(long n)
{
    return n > 0 ? new (std::nothrow) T[n]() : nullptr;
}

}  // namespace

int gri_new_headers(GRI_HDR *hdr, const GRI_FILE_OV *ov)
{
    hdr->recs = new_owned_array<GRI_REC>(hdr->num_recs);
    if (!hdr->recs) return GRI_ERR_NO_MEMORY;
    if (hdr->keep_orig) {
        hdr->overview = new (std::nothrow) GRI_FILE_OV();
        hdr->subfiles = new_owned_array<GRI_FILE_SF>(hdr->num_recs);
        if (!hdr->overview || !hdr->subfiles) return GRI_ERR_NO_MEMORY;
        *hdr->overview = *ov;
    }
    return GRI_ERR_OK;
}

int gri_new_nodes(const GRI_HDR *hdr, GRI_REC *rec)
{
    rec->shifts = new_owned_array<GRI_SHIFT>(rec->num);
    if (!rec->shifts) return GRI_ERR_NO_MEMORY;
    if (hdr->keep_orig) {
        rec->accurs = new_owned_array<GRI_SHIFT>(rec->num);
        if (!rec->accurs) return GRI_ERR_NO_MEMORY;
    }
    return GRI_ERR_OK;
}

namespace {

// The stream becomes the handle's hdr->fp, released by gri_close_input.
std::ifstream *open_input(const char *path, bool buffered)
{
    try {
        auto fp = std::make_unique<std::ifstream>();
        if (!buffered) fp->rdbuf()->pubsetbuf(nullptr, 0);
        fp->open(path, std::ios::in | std::ios::binary);
        if (fp->is_open()) return fp.release();
    } catch (...) {}
    return nullptr;
}

}  // namespace

std::ifstream *gri_open_input(const char *path) { return open_input(path, true); }

// A binary grid is read in pieces of known size at known places: header
// fields, runs of data records, and single nodes on demand, each after a
// seek.  Unbuffered, every read fetches just those bytes, where a buffer
// would be refilled in full after every seek.
std::ifstream *gri_open_binary_input(const char *path) { return open_input(path, false); }

void gri_close_input(GRI_HDR *hdr)
{
    if (!hdr) return;
    if (gri_blocks **blocks = gri_mutex_blocks(hdr->mutex)) {
        gri_blocks_delete(*blocks);
        *blocks = nullptr;
    }
    if (!hdr->fp) return;
    hdr->fp->close();
    delete hdr->fp;
    hdr->fp = nullptr;
}

/* ---- handles ---- */

GRI_HDR *gri_create(const char *path, int file_type, int *rc)
{
    int local;
    if (!rc) rc = &local;
    *rc = GRI_ERR_OK;
    if (!path || !*path) {
        *rc = GRI_ERR_NULL_PATH;
        return nullptr;
    }
    // A path that does not fit would be reopened under another name later.
    if (std::strlen(path) >= GRI_MAX_PATH_LEN) {
        *rc = GRI_ERR_CANNOT_OPEN_FILE;
        return nullptr;
    }
    GRI_HDR *hdr = new (std::nothrow) GRI_HDR();
    if (!hdr) {
        *rc = GRI_ERR_NO_MEMORY;
        return nullptr;
    }
    gri_strncpy(hdr->path, path, GRI_MAX_PATH_LEN);
    hdr->file_type = file_type;
    hdr->lat_min = 90.0;
    hdr->lat_max = -90.0;
    hdr->lon_min = 360.0;
    hdr->lon_max = -360.0;

    hdr->fp = file_type == GRI_FILE_TYPE_BIN ? gri_open_binary_input(path) : gri_open_input(path);
    if (!hdr->fp) {
        delete hdr;
        *rc = GRI_ERR_CANNOT_OPEN_FILE;
        return nullptr;
    }
    if (file_type == GRI_FILE_TYPE_BIN) {
        hdr->mutex = gri_mutex_create();
        if (!hdr->mutex) {
            gri_delete(hdr);
            *rc = GRI_ERR_NO_MEMORY;
            return nullptr;
        }
    }
    return hdr;
}

void gri_delete(GRI_HDR *hdr)
{
    if (!hdr) return;
    gri_close_input(hdr);
    gri_mutex_delete(hdr->mutex);
    hdr->mutex = nullptr;
    if (hdr->recs) {
        for (int i = 0; i < hdr->num_recs; i++) {
            delete[] hdr->recs[i].shifts;
            delete[] hdr->recs[i].accurs;
        }
    }
    delete hdr->overview;
    delete[] hdr->subfiles;
    delete[] hdr->recs;
    delete hdr;
}

GRI_HDR *gri_load_file(const char *path, GRI_BOOL keep_orig, GRI_BOOL read_data, GRI_EXTENT *extent,
                       int *rc)
{
    int local;
    if (!rc) rc = &local;
    *rc = GRI_ERR_OK;
    if (!path || !*path) {
        *rc = GRI_ERR_NULL_PATH;
        return nullptr;
    }
    int type = gri_filetype(path);
    if (type == GRI_FILE_TYPE_UNK) {
        *rc = GRI_ERR_UNKNOWN_FILE_TYPE;
        return nullptr;
    }
    GRI_HDR *hdr = gri_create(path, type, rc);
    if (!hdr) return nullptr;
    hdr->keep_orig = keep_orig ? TRUE : FALSE;
    if (type == GRI_FILE_TYPE_BIN)
        *rc = gri_load_binary(hdr, hdr->keep_orig, read_data, extent);
    else
        *rc = gri_load_ascii(hdr, hdr->keep_orig, read_data);
    if (*rc != GRI_ERR_OK) {
        gri_delete(hdr);
        return nullptr;
    }
    return hdr;
}
