// Shift interpolation and the forward and inverse NTv2 transformations.
//
// A point's shift is interpolated bilinearly between the four nodes of the
// cell that holds it, in the sub-grid found by the search.  Node values come
// from memory when the data were loaded, otherwise from the open binary file,
// one 4-byte float per positioned read under the handle's lock.  Node
// reads are bounded by the record's node array and the file: a node outside
// them, or one that cannot be read, counts as zero.
#include "gri_internal.h"

#include <cmath>
#include <cstdint>

namespace {

const double SECONDS_PER_DEGREE = 3600.0;

// Inverse iteration: fixed-point steps and their absolute stop tolerance
// in degrees (2^-50).
const int INVERSE_MAX_STEPS = 50;
const double INVERSE_TOLERANCE = 8.881784197001252e-16;

// Binary data record: 16 bytes, latitude shift at byte 0, longitude shift
// at byte 4 (then the two accuracies).
const int64_t NODE_RECORD_BYTES = 16;
const int64_t LAT_SHIFT_BYTE = 0;
const int64_t LON_SHIFT_BYTE = 4;

// Cell coordinates beyond this magnitude cannot come from a usable record
// (zero or absurd increments) and are not turned into node indices.
const double MAX_CELL_INDEX = 1.0e9;

const int NO_SIDE = 0;

bool record_untrimmed(const GRI_REC *rec)
{
    return rec->sskip == 0 && rec->nskip == 0 && rec->wskip == 0 && rec->eskip == 0;
}

// Shifts can be had for a record: from memory, or read on demand from a
// binary file.  A text file loaded without its data has no node layout to
// read from.
bool has_shift_source(const GRI_HDR *hdr, const GRI_REC *rec)
{
    return rec->shifts || hdr->file_type == GRI_FILE_TYPE_BIN;
}

} // namespace

double gri_get_shift_from_data(const GRI_HDR *, const GRI_REC *rec, int col, int row, int comp)
{
    const long node = gri_node_index(rec, row, col);
    if (node < 0 || !rec->shifts)
        return 0.0;
    return rec->shifts[node][comp == GRI_COORD_LAT ? GRI_COORD_LAT : GRI_COORD_LON];
}

double gri_get_shift_from_file(GRI_HDR *hdr, GRI_REC *rec, int col, int row, int comp)
{
    if (!hdr || !rec || !hdr->fp || hdr->file_type != GRI_FILE_TYPE_BIN)
        return 0.0;
    // A node of the record's kept grid; in a record that no extent cut, also
    // one of the GS_COUNT records the file holds for it.
    if (row < 0 || col < 0 || row >= rec->nrows || col >= rec->ncols)
        return 0.0;
    if (record_untrimmed(rec) && gri_node_index(rec, row, col) < 0)
        return 0.0;

    // Columns of the record as stored: kept columns plus those an extent cut
    // off at the west and east ends of every row.  64-bit arithmetic, so
    // that records lying beyond 2 GiB into the file are addressed exactly.
    const int64_t file_cols = rec->ncols + ((int64_t)rec->wskip + rec->eskip) / NODE_RECORD_BYTES;
    const int64_t node = (int64_t)row * file_cols + col;
    const int64_t pos = (int64_t)rec->offset + rec->sskip + NODE_RECORD_BYTES * node + rec->eskip +
                        (comp == GRI_COORD_LAT ? LAT_SHIFT_BYTE : LON_SHIFT_BYTE);
    if (pos < 0)
        return 0.0;

    float value = 0.0f;
    bool ok;
    gri_mutex_enter(hdr->mutex);
    // A failed earlier read (or a load that stopped at a short END record)
    // leaves the stream in a failed state; every read starts afresh.
    hdr->fp->clear();
    ok = hdr->fp->seekg((std::streamoff)pos, std::ios::beg) &&
         hdr->fp->read(reinterpret_cast<char *>(&value), sizeof value);
    gri_mutex_leave(hdr->mutex);
    if (!ok)
        return 0.0;
    if (hdr->swap_data)
        gri_swap_flt(&value, 1);
    return value;
}

double gri_get_shift(const GRI_HDR *hdr, const GRI_REC *rec, int row, int col, int comp)
{
    if (rec->shifts)
        return gri_get_shift_from_data(hdr, rec, col, row, comp);
    return gri_get_shift_from_file(const_cast<GRI_HDR *>(hdr), const_cast<GRI_REC *>(rec), col, row,
                                   comp);
}

double gri_calculate_one_shift(const GRI_HDR *hdr, const GRI_REC *rec, int status, int col, int row,
                               int col_side, int row_side, double x, double y, int comp)
{
    // A = (col, row); B one column west; C one row north; D north-west.
    double a, b, c, d;
    switch (status) {
    case GRI_STATUS_CONTAINED:
        a = gri_get_shift(hdr, rec, row, col, comp);
        b = gri_get_shift(hdr, rec, row, col + 1, comp);
        c = gri_get_shift(hdr, rec, row + 1, col, comp);
        d = gri_get_shift(hdr, rec, row + 1, col + 1, comp);
        break;
    case GRI_STATUS_NORTH:
        a = gri_get_shift(hdr, rec, row, col, comp);
        b = gri_get_shift(hdr, rec, row, col + 1, comp);
        c = a;
        d = b;
        break;
    case GRI_STATUS_WEST:
        a = gri_get_shift(hdr, rec, row, col, comp);
        c = gri_get_shift(hdr, rec, row + 1, col, comp);
        b = a;
        d = c;
        break;
    case GRI_STATUS_NORTH_WEST:
        a = gri_get_shift(hdr, rec, row, col, comp);
        b = c = d = a;
        break;
    case GRI_STATUS_OUTSIDE_CELL:
        a = gri_get_shift(hdr, rec, row, col, comp);
        b = gri_get_shift(hdr, rec, row, col + 1, comp);
        c = gri_get_shift(hdr, rec, row + 1, col, comp);
        d = gri_get_shift(hdr, rec, row + 1, col + 1, comp);
        // The side beyond the grid counts as zero: the shift fades linearly
        // from the edge value to nothing one increment outside.
        if (col_side == -1) {
            a = b; c = d; b = 0.0; d = 0.0;
        } else if (col_side == +1) {
            b = a; d = c; a = 0.0; c = 0.0;
        }
        if (row_side == -1) {
            c = a; d = b; a = 0.0; b = 0.0;
        } else if (row_side == +1) {
            a = c; b = d; c = 0.0; d = 0.0;
        }
        break;
    default:
        return 0.0;
    }

    // Bilinear interpolation, evaluated in this order so that results are
    // reproducible to the last bit.
    double p = (b - a) * x;
    p = p + a;
    p = p + (c - a) * y;
    double q = ((d - b) - (c - a)) * x;
    q = q * y;
    const double v = q + p;
    return hdr->dat_conv * v / SECONDS_PER_DEGREE;
}

bool gri_calculate_shifts(const GRI_HDR *hdr, const GRI_REC *rec, double lon, double lat, int status,
                          double *dlon, double *dlat)
{
    if (!has_shift_source(hdr, rec))
        return false;

    // Columns count westward from lon_max, rows northward from lat_min.
    const double col = (rec->lon_max - lon) / rec->lon_inc;
    const double row = (lat - rec->lat_min) / rec->lat_inc;
    if (!(std::fabs(col) < MAX_CELL_INDEX) || !(std::fabs(row) < MAX_CELL_INDEX))
        return false;

    int ci = (int)col;
    int ri = (int)row;
    const bool margin = status == GRI_STATUS_OUTSIDE_CELL;
    if (margin && col < 0)
        ci = -1;
    if (margin && row < 0)
        ri = -1;
    // A point on the north or west edge lies on a node row or column; its
    // cell index may come out one short by rounding, so it is taken as the
    // nearest whole row or column (the fraction plays no part there).
    if (status == GRI_STATUS_NORTH || status == GRI_STATUS_NORTH_WEST)
        ri = (int)std::lround(row);
    if (status == GRI_STATUS_WEST || status == GRI_STATUS_NORTH_WEST)
        ci = (int)std::lround(col);

    const double x = col - ci;
    const double y = row - ri;

    int col_side = NO_SIDE;
    int row_side = NO_SIDE;
    if (margin) {
        col_side = ci < 0 ? +1 : (ci >= rec->ncols - 1 ? -1 : NO_SIDE);
        row_side = ri < 0 ? -1 : (ri >= rec->nrows - 1 ? +1 : NO_SIDE);
        if (ci < 0)
            ci = 0;
        else if (ci >= rec->ncols - 1)
            ci = rec->ncols - 2;
        if (ri < 0)
            ri = 0;
        else if (ri >= rec->nrows - 1)
            ri = rec->nrows - 2;
    }

    // Stored longitude shifts are positive west; the result is positive east.
    *dlon = -gri_calculate_one_shift(hdr, rec, status, ci, ri, col_side, row_side, x, y,
                                     GRI_COORD_LON);
    *dlat = gri_calculate_one_shift(hdr, rec, status, ci, ri, col_side, row_side, x, y,
                                    GRI_COORD_LAT);
    return true;
}

int gri_forward(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[])
{
    if (!hdr || !coords || n <= 0)
        return 0;
    const double f = deg_factor <= 0 ? 1.0 : deg_factor;

    int count = 0;
    for (int i = 0; i < n; i++) {
        const double lon = coords[i][GRI_COORD_LON] * f;
        const double lat = coords[i][GRI_COORD_LAT] * f;
        int status;
        const GRI_REC *rec = gri_find_rec(hdr, lon, lat, &status);
        double dlon, dlat;
        if (!rec || !gri_calculate_shifts(hdr, rec, lon, lat, status, &dlon, &dlat))
            continue;
        coords[i][GRI_COORD_LON] = (dlon + lon) / f;
        coords[i][GRI_COORD_LAT] = (dlat + lat) / f;
        count++;
    }
    return count;
}

namespace {

bool within_tolerance(double err)
{
    return err == 0 || std::fabs(err) <= INVERSE_TOLERANCE;
}

// Fixed-point iteration for the point whose forward image is (tlon, tlat).
// Returns the number of correction steps made (0 when the target itself
// already maps onto itself), or -1 when no estimate could be checked because
// the target lies outside the grid.
int invert_point(const GRI_HDR *hdr, double tlon, double tlat, double *lon_out, double *lat_out)
{
    double lon = tlon;
    double lat = tlat;
    int steps = -1;
    for (int step = 0; step < INVERSE_MAX_STEPS; step++) {
        int status;
        const GRI_REC *rec = gri_find_rec(hdr, lon, lat, &status);
        double dlon, dlat;
        if (!rec || !gri_calculate_shifts(hdr, rec, lon, lat, status, &dlon, &dlat))
            break;
        steps = step;
        const double elon = (dlon + lon) - tlon;
        const double elat = (dlat + lat) - tlat;
        if (within_tolerance(elon) && within_tolerance(elat))
            break;
        lon = lon - elon;
        lat = lat - elat;
        steps = step + 1;
    }
    *lon_out = lon;
    *lat_out = lat;
    return steps;
}

} // namespace

int gri_inverse(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[])
{
    if (!hdr || !coords || n <= 0)
        return 0;
    const double f = deg_factor <= 0 ? 1.0 : deg_factor;

    int count = 0;
    for (int i = 0; i < n; i++) {
        double lon, lat;
        const int steps = invert_point(hdr, coords[i][GRI_COORD_LON] * f,
                                       coords[i][GRI_COORD_LAT] * f, &lon, &lat);
        if (steps < 0)
            continue;
        // A target that already maps onto itself (no shift there) has been
        // inverted too: it keeps its value and is counted.
        if (steps > 0) {
            coords[i][GRI_COORD_LON] = lon / f;
            coords[i][GRI_COORD_LAT] = lat / f;
        }
        count++;
    }
    return count;
}

int gri_transform(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[], int direction)
{
    if (direction)
        return gri_forward(hdr, deg_factor, n, coords);
    return gri_inverse(hdr, deg_factor, n, coords);
}
