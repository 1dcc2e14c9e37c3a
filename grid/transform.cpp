// Shift interpolation and the forward and inverse NTv2 transformations: the
// public entries and the plain loops, one point after the other.
//
// A point's shift is interpolated bilinearly between the four nodes of the
// cell that holds it, in the sub-grid found by the search.  Node values come
// through the node lookups (nodes.h), from memory or from the file.  Long
// calls take the blocked and grouped loops of transform_blocked.cpp, which
// give the same bits; a build with VORTIGA_SCALAR_ONLY keeps these alone.
#include "transform_internal.h"

using namespace gri_transforms;

double gri_calculate_one_shift(const GRI_HDR *hdr, const GRI_REC *rec, int status, int col, int row,
                               int col_side, int row_side, double x, double y, int comp)
{
    const unsigned which = nodes_read(status);
    if (!which) return 0.0;
    Corners k;
    if (which & NODE_A) k.a = gri_nodes::node_shift(hdr, rec, row, col, comp);
    if (which & NODE_B) k.b = gri_nodes::node_shift(hdr, rec, row, col + 1, comp);
    if (which & NODE_C) k.c = gri_nodes::node_shift(hdr, rec, row + 1, col, comp);
    if (which & NODE_D) k.d = gri_nodes::node_shift(hdr, rec, row + 1, col + 1, comp);
    complete(status, col_side, row_side, k);
    return interpolate(hdr, k, x, y);
}

bool gri_calculate_shifts(const GRI_HDR *hdr, const GRI_REC *rec, double lon, double lat,
                          int status, double *dlon, double *dlat)
{
    FileCell cell;
    return shifts_at(hdr, rec, lon, lat, status, cell, dlon, dlat);
}

namespace {

// Every record's values are in memory.
bool all_in_memory(const GRI_HDR *hdr)
{
    for (int i = 0; i < hdr->num_recs; i++)
        if (hdr->recs[i].active && !hdr->recs[i].shifts) return false;
    return hdr->recs != nullptr;
}

// Forward, one point after the other: search, cell, shifts.
template <typename Points> NEVER_INLINE int forward_in_turn(const GRI_HDR *hdr, int n, Points pts)
{
    FileCell cell;
    int count = 0;
    for (int i = 0; i < n; i++) {
        const double lon = pts.lon(i);
        const double lat = pts.lat(i);
        int status;
        const GRI_REC *rec = gri_search(hdr, lon, lat, &status);
        double dlon, dlat;
        if (!rec || !shifts_at(hdr, rec, lon, lat, status, cell, &dlon, &dlat)) {
            pts.keep(i);
            continue;
        }
        pts.put(i, dlon + lon, dlat + lat);
        count++;
    }
    return count;
}

// Inverse, the points one after the other, each iteration to its end.  Used
// when values are read from the file, whose reads then come in the order of
// the points.
template <typename Points, typename Index>
NEVER_INLINE int inverse_in_turn(const GRI_HDR *hdr, const Index &index, int n, Points pts)
{
    FileCell cell;
    Iteration it;
    int count = 0;
    for (int i = 0; i < n; i++) {
        it.start(pts.lon(i), pts.lat(i));
        while (!it.advance(hdr, index, cell)) {}
        count += store(it, pts, i);
    }
    return count;
}

template <typename Points> int forward(const GRI_HDR *hdr, int n, Points pts)
{
#if GRI_FAST_PATHS
    const SearchIndex index(hdr, n, gri_search_index::MIN_FORWARD_POINTS);
    if (index.mapped()) return forward_in_blocks(hdr, index, n, pts);
#endif
    return forward_in_turn(hdr, n, pts);
}

template <typename Points> int inverse(const GRI_HDR *hdr, int n, Points pts)
{
#if GRI_FAST_PATHS
    const SearchIndex index(hdr, n, gri_search_index::MIN_INVERSE_POINTS);
    if (all_in_memory(hdr)) {
        if (index.mapped()) return inverse_side_by_side(hdr, index, n, pts);
        return inverse_side_by_side(hdr, NoIndex(), n, pts);
    }
    if (index.mapped()) return inverse_in_turn(hdr, index, n, pts);
#endif
    return inverse_in_turn(hdr, NoIndex(), n, pts);
}

}  // namespace

int gri_forward(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[])
{
    if (!hdr || !coords || n <= 0) return 0;
    return forward(hdr, n, CoordRows{coords, deg_factor <= 0 ? 1.0 : deg_factor});
}

int gri_inverse(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[])
{
    if (!hdr || !coords || n <= 0) return 0;
    return inverse(hdr, n, CoordRows{coords, deg_factor <= 0 ? 1.0 : deg_factor});
}

int gri_transform(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[], int direction)
{
    if (direction) return gri_forward(hdr, deg_factor, n, coords);
    return gri_inverse(hdr, deg_factor, n, coords);
}

namespace {

// A call on separate arrays: without a grid every point is kept as given.
int on_arrays(const GRI_HDR *hdr, int n, const PointArrays &pts, bool forward_call)
{
    if (n <= 0) return 0;
    if (!hdr) {
        for (int i = 0; i < n; i++) pts.keep(i);
        return 0;
    }
    return forward_call ? forward(hdr, n, pts) : inverse(hdr, n, pts);
}

}  // namespace

int gri_forward_arrays(const GRI_HDR *hdr, int n, const double *lon, const double *lat,
                       double *out_lon, double *out_lat, bool *done)
{
    return on_arrays(hdr, n, {lon, lat, out_lon, out_lat, done}, true);
}

int gri_inverse_arrays(const GRI_HDR *hdr, int n, const double *lon, const double *lat,
                       double *out_lon, double *out_lat, bool *done)
{
    return on_arrays(hdr, n, {lon, lat, out_lon, out_lat, done}, false);
}
