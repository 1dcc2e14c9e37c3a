// Extent selection: sub-grids that do not overlap a geographic window are
// deactivated with their descendants, the others trimmed to whole cells of
// their parent grid around it, so that loading reads only the kept nodes.
#include <climits>
#include <cmath>

#include "gri_internal.h"

int gri_extent_is_empty(const GRI_EXTENT *e)
{
    return !e || gri_near_eq(e->wlon, e->elon) || gri_near_eq(e->slat, e->nlat);
}

// Deactivates rec and every active descendant; walks the tree without
// recursion, so deep chains of sub-grids cannot exhaust the stack.
int gri_inactivate(GRI_HDR *, GRI_REC *rec, int count)
{
    if (!rec || !rec->active) return count;
    rec->active = FALSE;
    count--;
    GRI_REC *node = rec->sub;
    while (node) {
        bool descend = false;
        if (node->active) {
            node->active = FALSE;
            count--;
            descend = node->sub != nullptr;
        }
        if (descend) {
            node = node->sub;
            continue;
        }
        while (node && node != rec && !node->next) node = node->parent;
        if (!node || node == rec) break;
        node = node->next;
    }
    return count;
}

namespace {

// Whole cells of the coarser step between an extent edge and a record edge,
// in cells of the record: ratio x floor(distance / step), kept inside int.
long long cells_to_cut(double distance, double step, int ratio)
{
    double cut = (double)ratio * std::floor(distance / step);
    if (!(cut >= 1.0)) return 0;
    return cut >= (double)INT_MAX ? INT_MAX : (long long)cut;
}

bool overlaps(const GRI_REC *rec, const GRI_EXTENT *e)
{
    return gri_near_lt(e->wlon, rec->lon_max) && gri_near_lt(e->slat, rec->lat_max) &&
           gri_near_gt(e->elon, rec->lon_min) && gri_near_gt(e->nlat, rec->lat_min);
}

bool covers(const GRI_REC *rec, const GRI_EXTENT *e)
{
    return !gri_near_gt(e->wlon, rec->lon_min) && !gri_near_gt(e->slat, rec->lat_min) &&
           !gri_near_lt(e->elon, rec->lon_max) && !gri_near_lt(e->nlat, rec->lat_max);
}

// Trims one overlapping record; returns false when nothing is left of it.
bool trim(GRI_HDR *hdr, GRI_REC *rec, const GRI_EXTENT *e)
{
    // The nodes of a record whose rows x columns differ from its GS_COUNT
    // cannot be addressed by row and column: it is kept whole.
    const long long cols = rec->ncols;
    if ((long long)rec->nrows * cols != rec->num) return true;

    double lat_step = rec->lat_inc, lon_step = rec->lon_inc;
    int lat_ratio = 1, lon_ratio = 1;
    if (rec->parent) {
        lat_step = rec->parent->lat_inc;
        lon_step = rec->parent->lon_inc;
        lat_ratio = gri_dtoi(rec->parent->lat_inc / rec->lat_inc);
        lon_ratio = gri_dtoi(rec->parent->lon_inc / rec->lon_inc);
    }

    long long west = 0, east = 0, south = 0, north = 0;
    if (gri_near_gt(e->wlon, rec->lon_min))
        west = cells_to_cut(e->wlon - rec->lon_min, lon_step, lon_ratio);
    if (gri_near_lt(e->elon, rec->lon_max))
        east = cells_to_cut(rec->lon_max - e->elon, lon_step, lon_ratio);
    if (gri_near_gt(e->slat, rec->lat_min))
        south = cells_to_cut(e->slat - rec->lat_min, lat_step, lat_ratio);
    if (gri_near_lt(e->nlat, rec->lat_max))
        north = cells_to_cut(rec->lat_max - e->nlat, lat_step, lat_ratio);
    const long long ncols = cols - west - east, nrows = rec->nrows - south - north;
    if (ncols < 1 || nrows < 1) return false;
    if (!west && !east && !south && !north) return true;
    // Byte skips are ints: a record too large to address that way stays whole.
    if (south * cols * GRI_BIN_REC_LEN > INT_MAX || north * cols * GRI_BIN_REC_LEN > INT_MAX)
        return true;

    rec->lon_min += rec->lon_inc * (double)west;
    rec->lon_max -= rec->lon_inc * (double)east;
    rec->lat_min += rec->lat_inc * (double)south;
    rec->lat_max -= rec->lat_inc * (double)north;
    rec->ncols = (int)ncols;
    rec->nrows = (int)nrows;
    // Fewer nodes than GS_COUNT, so the products below fit an int.
    rec->num = (int)(nrows * ncols);
    rec->sskip = (int)(south * cols * GRI_BIN_REC_LEN);
    rec->nskip = (int)(north * cols * GRI_BIN_REC_LEN);
    rec->wskip = (int)(west * GRI_BIN_REC_LEN);
    rec->eskip = (int)(east * GRI_BIN_REC_LEN);
    if (hdr->subfiles) {
        GRI_FILE_SF *sf = &hdr->subfiles[rec->rec_num];
        sf->i_gs_count = rec->num;
        sf->d_s_lat = rec->lat_min / hdr->hdr_conv;
        sf->d_n_lat = rec->lat_max / hdr->hdr_conv;
        sf->d_e_lon = -rec->lon_max / hdr->hdr_conv;
        sf->d_w_lon = -rec->lon_min / hdr->hdr_conv;
    }
    return true;
}

}  // namespace

int gri_process_extent(GRI_HDR *hdr, GRI_EXTENT *e)
{
    if (gri_extent_is_empty(e)) return GRI_ERR_OK;
    if (!hdr || !hdr->recs) return GRI_ERR_HDRS_NOT_READ;
    int count = hdr->num_recs;
    for (int i = 0; i < hdr->num_recs; i++) {
        GRI_REC *rec = &hdr->recs[i];
        if (!rec->active) continue;
        if (!overlaps(rec, e)) {
            count = gri_inactivate(hdr, rec, count);
            continue;
        }
        if (covers(rec, e)) continue;
        if (!trim(hdr, rec, e)) count = gri_inactivate(hdr, rec, count);
    }
    if (count == hdr->num_recs) return GRI_ERR_OK;
    if (count <= 0) return GRI_ERR_INVALID_EXTENT;
    if (hdr->overview) hdr->overview->i_num_file = count;
    return gri_fix_ptrs(hdr);
}
