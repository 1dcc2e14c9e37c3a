// Shift interpolation and the forward and inverse NTv2 transformations.
//
// A point's shift is interpolated bilinearly between the four nodes of the
// cell that holds it, in the sub-grid found by the search.  Node values come
// from memory when the data were loaded, otherwise from the open binary file
// by positioned reads under the handle's lock.  Node reads are bounded by the
// record's node array and the file: a node outside them, or one that cannot
// be read, counts as zero.
#include "gri_internal.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
#define ALWAYS_INLINE inline __attribute__((always_inline))
#define NEVER_INLINE __attribute__((noinline))
#else
#define ALWAYS_INLINE inline
#define NEVER_INLINE
#endif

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

// Degrees from caller units and back; a factor of 1 changes nothing, and
// skipping the division then saves time without changing a bit.
inline double to_degrees(double x, double f) { return x * f; }
inline double from_degrees(double x, double f) { return f == 1.0 ? x : x / f; }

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

namespace {

// Byte position of node (col, row) of a binary record in its file, or -1 for
// a node outside the record.  The record's stored rows hold its kept columns
// plus those an extent cut off at the west and east ends; the arithmetic is
// 64-bit, so that records lying beyond 2 GiB into the file are addressed
// exactly.
int64_t node_position(const GRI_HDR *hdr, const GRI_REC *rec, int col, int row)
{
    if (!hdr || !rec || !hdr->fp || hdr->file_type != GRI_FILE_TYPE_BIN)
        return -1;
    // A node of the record's kept grid; in a record that no extent cut, also
    // one of the GS_COUNT records the file holds for it.
    if (row < 0 || col < 0 || row >= rec->nrows || col >= rec->ncols)
        return -1;
    if (record_untrimmed(rec) && gri_node_index(rec, row, col) < 0)
        return -1;
    const int64_t file_cols = rec->ncols + ((int64_t)rec->wskip + rec->eskip) / NODE_RECORD_BYTES;
    const int64_t node = (int64_t)row * file_cols + col;
    const int64_t pos = (int64_t)rec->offset + rec->sskip + NODE_RECORD_BYTES * node + rec->eskip;
    return pos < 0 ? -1 : pos;
}

// Reads up to `len` bytes at `pos` as one unit under the handle's lock;
// returns the number of bytes read.  A failed earlier read (or a load that
// stopped at a short END record) leaves the stream in a failed state, so
// every read starts afresh.
std::streamsize read_at(const GRI_HDR *hdr, int64_t pos, char *buf, std::streamsize len)
{
    std::streamsize got = 0;
    gri_mutex_enter(hdr->mutex);
    hdr->fp->clear();
    if (hdr->fp->seekg((std::streamoff)pos, std::ios::beg)) {
        hdr->fp->read(buf, len);
        got = hdr->fp->gcount();
    }
    gri_mutex_leave(hdr->mutex);
    return got;
}

float stored_float(const GRI_HDR *hdr, const char *bytes)
{
    float value;
    std::memcpy(&value, bytes, sizeof value);
    if (hdr->swap_data)
        gri_swap_flt(&value, 1);
    return value;
}

// The two shifts of a node from the bytes read at its data record; a file
// that ends inside them yields those read in full.
void stored_pair(const GRI_HDR *hdr, const char *bytes, std::streamsize got, double &lon,
                 double &lat)
{
    const std::streamsize value_len = sizeof(float);
    lat = got >= LAT_SHIFT_BYTE + value_len ? stored_float(hdr, bytes + LAT_SHIFT_BYTE) : 0.0;
    lon = got >= LON_SHIFT_BYTE + value_len ? stored_float(hdr, bytes + LON_SHIFT_BYTE) : 0.0;
}

// Bytes of a data record that hold the two shifts.
const int64_t SHIFT_PAIR_BYTES = LON_SHIFT_BYTE + sizeof(float);

// Longest stretch of the file fetched by one read.  Each read costs a seek
// and a system call; up to a few kilobytes the copy of the bytes between
// the nodes wanted costs less than a second read, so the two rows of a cell
// come in one read in all but the widest records.
const int64_t STRETCH_MAX = 4096;

// The shifts of up to four nodes at file positions `pos` (ascending, -1 for
// a node outside the record, whose shifts are 0), by as few positioned reads
// as the stretch limit allows.
void file_nodes(const GRI_HDR *hdr, const int64_t pos[], int n, double lon[], double lat[])
{
    char bytes[STRETCH_MAX];
    int k = 0;
    while (k < n) {
        if (pos[k] < 0) {
            lon[k] = lat[k] = 0.0;
            k++;
            continue;
        }
        const int64_t start = pos[k];
        int end = k + 1;
        while (end < n && pos[end] >= start && pos[end] + SHIFT_PAIR_BYTES - start <= STRETCH_MAX)
            end++;
        const std::streamsize len = pos[end - 1] + SHIFT_PAIR_BYTES - start;
        const std::streamsize got = read_at(hdr, start, bytes, len);
        for (; k < end; k++)
            stored_pair(hdr, bytes + (pos[k] - start), got - (pos[k] - start), lon[k], lat[k]);
    }
}

void memory_pair(const GRI_HDR *, const GRI_REC *rec, int row, int col, double &lon, double &lat)
{
    const long node = gri_node_index(rec, row, col);
    lon = node < 0 ? 0.0 : rec->shifts[node][GRI_COORD_LON];
    lat = node < 0 ? 0.0 : rec->shifts[node][GRI_COORD_LAT];
}

// The four nodes around a point: A = (col, row), B one column west, C one
// row north, D north-west of A.
struct Corners {
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
};

const unsigned NODE_A = 1, NODE_B = 2, NODE_C = 4, NODE_D = 8;

// The nodes that exist for a point of this status.
unsigned nodes_read(int status)
{
    switch (status) {
    case GRI_STATUS_CONTAINED:
    case GRI_STATUS_OUTSIDE_CELL: return NODE_A | NODE_B | NODE_C | NODE_D;
    case GRI_STATUS_NORTH: return NODE_A | NODE_B;
    case GRI_STATUS_WEST: return NODE_A | NODE_C;
    case GRI_STATUS_NORTH_WEST: return NODE_A;
    default: return 0;
    }
}

// Fills the corners that were not read: on an edge the missing row or column
// repeats the one that exists; in the margin the side beyond the grid counts
// as zero, so that the shift fades linearly from the edge value to nothing
// one increment outside.
inline void complete(int status, int col_side, int row_side, Corners &k)
{
    switch (status) {
    case GRI_STATUS_NORTH:
        k.c = k.a;
        k.d = k.b;
        break;
    case GRI_STATUS_WEST:
        k.b = k.a;
        k.d = k.c;
        break;
    case GRI_STATUS_NORTH_WEST:
        k.b = k.c = k.d = k.a;
        break;
    case GRI_STATUS_OUTSIDE_CELL:
        if (col_side == -1) {
            k.a = k.b; k.c = k.d; k.b = 0.0; k.d = 0.0;
        } else if (col_side == +1) {
            k.b = k.a; k.d = k.c; k.a = 0.0; k.c = 0.0;
        }
        if (row_side == -1) {
            k.c = k.a; k.d = k.b; k.a = 0.0; k.b = 0.0;
        } else if (row_side == +1) {
            k.a = k.c; k.b = k.d; k.c = 0.0; k.d = 0.0;
        }
        break;
    default:
        break;
    }
}

// Bilinear interpolation at fractions (x, y) of the cell, evaluated in this
// order so that results are reproducible to the last bit; in degrees.
inline double interpolate(const GRI_HDR *hdr, const Corners &k, double x, double y)
{
    double p = (k.b - k.a) * x;
    p = p + k.a;
    p = p + (k.c - k.a) * y;
    double q = ((k.d - k.b) - (k.c - k.a)) * x;
    q = q * y;
    const double v = q + p;
    return hdr->dat_conv * v / SECONDS_PER_DEGREE;
}

} // namespace

double gri_get_shift_from_file(GRI_HDR *hdr, GRI_REC *rec, int col, int row, int comp)
{
    const int64_t pos = node_position(hdr, rec, col, row);
    if (pos < 0)
        return 0.0;
    char bytes[sizeof(float)];
    const int64_t at = pos + (comp == GRI_COORD_LAT ? LAT_SHIFT_BYTE : LON_SHIFT_BYTE);
    if (read_at(hdr, at, bytes, sizeof bytes) != (std::streamsize)sizeof bytes)
        return 0.0;
    return stored_float(hdr, bytes);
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
    const unsigned which = nodes_read(status);
    if (!which)
        return 0.0;
    Corners k;
    if (which & NODE_A)
        k.a = gri_get_shift(hdr, rec, row, col, comp);
    if (which & NODE_B)
        k.b = gri_get_shift(hdr, rec, row, col + 1, comp);
    if (which & NODE_C)
        k.c = gri_get_shift(hdr, rec, row + 1, col, comp);
    if (which & NODE_D)
        k.d = gri_get_shift(hdr, rec, row + 1, col + 1, comp);
    complete(status, col_side, row_side, k);
    return interpolate(hdr, k, x, y);
}

namespace {

// Both interpolated components at once: each node is looked up once for its
// pair of shifts (from memory, or by one read of the file), with the same
// values and the same arithmetic as one component at a time.
template <typename ReadPair>
void gather(const GRI_HDR *hdr, const GRI_REC *rec, unsigned which, int col, int row,
            const ReadPair &read_pair, Corners &lo, Corners &la)
{
    if (which & NODE_A)
        read_pair(hdr, rec, row, col, lo.a, la.a);
    if (which & NODE_B)
        read_pair(hdr, rec, row, col + 1, lo.b, la.b);
    if (which & NODE_C)
        read_pair(hdr, rec, row + 1, col, lo.c, la.c);
    if (which & NODE_D)
        read_pair(hdr, rec, row + 1, col + 1, lo.d, la.d);
}

// The whole cell (col..col+1, row..row+1) lies among the nodes held in memory.
bool cell_in_memory(const GRI_REC *rec, int col, int row)
{
    return col >= 0 && row >= 0 && col + 1 < rec->ncols && row + 1 < rec->nrows &&
           (long)(row + 1) * rec->ncols + col + 1 < rec->num;
}

// Readers of one node's pair of shifts, as function objects so that each
// gathering loop is compiled with its reader inline.
struct DirectPair {
    void operator()(const GRI_HDR *, const GRI_REC *rec, int row, int col, double &lon,
                    double &lat) const
    {
        const GRI_SHIFT &node = rec->shifts[(long)row * rec->ncols + col];
        lon = node[GRI_COORD_LON];
        lat = node[GRI_COORD_LAT];
    }
};
struct MemoryPair {
    void operator()(const GRI_HDR *hdr, const GRI_REC *rec, int row, int col, double &lon,
                    double &lat) const
    {
        memory_pair(hdr, rec, row, col, lon, lat);
    }
};

// The corner nodes of one cell last read from the file during one transform
// call, as stored: later points in the same cell, and the steps of an
// inverse iteration that stay in it, read nothing again.  It lives on the
// caller's stack for that call only; the handle is not changed.
struct FileCell {
    const GRI_REC *rec = nullptr;
    int col = 0, row = 0;
    unsigned held = 0; // NODE_* bits of the corners read
    Corners lo, la;
};

// Reads the corners `which` of cell (col, row) not yet held into the cell
// and copies them out.  The corners in file order: A, B one data record
// further, C one file row after A, D one record after C.
void gather_from_file(const GRI_HDR *hdr, const GRI_REC *rec, unsigned which, int col, int row,
                      FileCell &cell, Corners &lo, Corners &la)
{
    if (cell.rec != rec || cell.col != col || cell.row != row) {
        cell = FileCell();
        cell.rec = rec;
        cell.col = col;
        cell.row = row;
    }
    double *const held_lon[] = {&cell.lo.a, &cell.lo.b, &cell.lo.c, &cell.lo.d};
    double *const held_lat[] = {&cell.la.a, &cell.la.b, &cell.la.c, &cell.la.d};
    const unsigned bits[] = {NODE_A, NODE_B, NODE_C, NODE_D};
    const unsigned missing = which & ~cell.held;
    if (missing) {
        int64_t pos[4];
        double lon[4], lat[4];
        int slot[4], n = 0;
        for (int k = 0; k < 4; k++) {
            if (!(missing & bits[k]))
                continue;
            pos[n] = node_position(hdr, rec, col + (k & 1), row + (k >> 1));
            slot[n++] = k;
        }
        file_nodes(hdr, pos, n, lon, lat);
        for (int m = 0; m < n; m++) {
            *held_lon[slot[m]] = lon[m];
            *held_lat[slot[m]] = lat[m];
        }
        cell.held |= missing;
    }
    if (which & NODE_A) { lo.a = cell.lo.a; la.a = cell.la.a; }
    if (which & NODE_B) { lo.b = cell.lo.b; la.b = cell.la.b; }
    if (which & NODE_C) { lo.c = cell.lo.c; la.c = cell.la.c; }
    if (which & NODE_D) { lo.d = cell.lo.d; la.d = cell.la.d; }
}

// The two shifts of a point, in degrees, as stored (longitude west-positive).
struct ShiftPair {
    double lon, lat;
};

// Both interpolated components at once: each node is looked up once for its
// pair of shifts (from memory, or by one read of the file), with the same
// values and the same arithmetic as one component at a time.
ShiftPair calculate_pair(const GRI_HDR *hdr, const GRI_REC *rec, int status, int col, int row,
                         int col_side, int row_side, double x, double y, FileCell &cell)
{
    const unsigned which = nodes_read(status);
    if (!which)
        return {0.0, 0.0};
    Corners lo, la;
    if (!rec->shifts)
        gather_from_file(hdr, rec, which, col, row, cell, lo, la);
    else if (cell_in_memory(rec, col, row))
        gather(hdr, rec, which, col, row, DirectPair(), lo, la);
    else
        gather(hdr, rec, which, col, row, MemoryPair(), lo, la);
    complete(status, col_side, row_side, lo);
    complete(status, col_side, row_side, la);
    return {interpolate(hdr, lo, x, y), interpolate(hdr, la, x, y)};
}

// Both shifts of a point in degrees; `cell` keeps the nodes last read from
// the file for the next point of the same call.  Compiled into each
// transform loop, so that the two shifts reach it in registers: handed back
// through memory they are stored one by one and then loaded again as one
// packed pair, a load that stalls until both stores have completed.
ALWAYS_INLINE bool shifts_at(const GRI_HDR *hdr, const GRI_REC *rec, double lon, double lat,
                             int status, FileCell &cell, double *dlon, double *dlat)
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
    const ShiftPair shift = calculate_pair(hdr, rec, status, ci, ri, col_side, row_side, x, y, cell);
    *dlon = -shift.lon;
    *dlat = shift.lat;
    return true;
}

// The same, out of line, for the inverse iteration: each of its steps waits
// for the one before, so its loop gains nothing from a copy of the shift
// computation and runs faster without one.
NEVER_INLINE bool step_shifts(const GRI_HDR *hdr, const GRI_REC *rec, double lon, double lat,
                              int status, FileCell &cell, double *dlon, double *dlat)
{
    return shifts_at(hdr, rec, lon, lat, status, cell, dlon, dlat);
}

} // namespace

bool gri_calculate_shifts(const GRI_HDR *hdr, const GRI_REC *rec, double lon, double lat, int status,
                          double *dlon, double *dlat)
{
    FileCell cell;
    return shifts_at(hdr, rec, lon, lat, status, cell, dlon, dlat);
}

int gri_forward(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[])
{
    if (!hdr || !coords || n <= 0)
        return 0;
    const double f = deg_factor <= 0 ? 1.0 : deg_factor;

    FileCell cell;
    int count = 0;
    for (int i = 0; i < n; i++) {
        const double lon = to_degrees(coords[i][GRI_COORD_LON], f);
        const double lat = to_degrees(coords[i][GRI_COORD_LAT], f);
        int status;
        const GRI_REC *rec = gri_search(hdr, lon, lat, &status);
        double dlon, dlat;
        if (!rec || !shifts_at(hdr, rec, lon, lat, status, cell, &dlon, &dlat))
            continue;
        coords[i][GRI_COORD_LON] = from_degrees(dlon + lon, f);
        coords[i][GRI_COORD_LAT] = from_degrees(dlat + lat, f);
        count++;
    }
    return count;
}

namespace {

bool within_tolerance(double err)
{
    return err == 0 || std::fabs(err) <= INVERSE_TOLERANCE;
}

// One estimate of the iteration, compared bit for bit: a step depends on
// nothing but its estimate, so an estimate seen before repeats its sequence.
struct Estimate {
    double lon, lat;
};

bool same_estimate(const Estimate &a, const Estimate &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Fixed-point iteration for the point whose forward image is (tlon, tlat).
// Returns the number of correction steps made (0 when the target itself
// already maps onto itself), or -1 when no estimate could be checked because
// the target lies outside the grid.
//
// Near the 2^-50 tolerance the corrections fall below one unit in the last
// place, and the estimates settle on one value or alternate between two
// without meeting it.  From then on every step is known: the result is the
// estimate the last step would reach, and the steps are counted as made.
int invert_point(const GRI_HDR *hdr, double tlon, double tlat, FileCell &cell, double *lon_out,
                 double *lat_out)
{
    Estimate cur = {tlon, tlat};
    Estimate prev = cur; // the estimate before cur, once step > 0
    int steps = -1;
    for (int step = 0; step < INVERSE_MAX_STEPS; step++) {
        int status;
        const GRI_REC *rec = gri_search(hdr, cur.lon, cur.lat, &status);
        double dlon, dlat;
        if (!rec || !step_shifts(hdr, rec, cur.lon, cur.lat, status, cell, &dlon, &dlat))
            break;
        steps = step;
        const double elon = (dlon + cur.lon) - tlon;
        const double elat = (dlat + cur.lat) - tlat;
        if (within_tolerance(elon) && within_tolerance(elat))
            break;
        const Estimate next = {cur.lon - elon, cur.lat - elat};
        steps = step + 1;
        const bool fixed = same_estimate(next, cur);
        const bool two_cycle = step > 0 && same_estimate(next, prev);
        if (fixed || two_cycle) {
            // From here on the estimates alternate between next and cur (one
            // value when fixed); the last step leaves next when an even
            // number of steps remain after this one.
            if ((INVERSE_MAX_STEPS - (step + 1)) % 2 == 0)
                cur = next;
            steps = INVERSE_MAX_STEPS;
            break;
        }
        prev = cur;
        cur = next;
    }
    *lon_out = cur.lon;
    *lat_out = cur.lat;
    return steps;
}

} // namespace

int gri_inverse(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[])
{
    if (!hdr || !coords || n <= 0)
        return 0;
    const double f = deg_factor <= 0 ? 1.0 : deg_factor;

    FileCell cell;
    int count = 0;
    for (int i = 0; i < n; i++) {
        double lon, lat;
        const int steps = invert_point(hdr, to_degrees(coords[i][GRI_COORD_LON], f),
                                       to_degrees(coords[i][GRI_COORD_LAT], f), cell, &lon, &lat);
        if (steps < 0)
            continue;
        // A target that already maps onto itself (no shift there) has been
        // inverted too: it keeps its value and is counted.
        if (steps > 0) {
            coords[i][GRI_COORD_LON] = from_degrees(lon, f);
            coords[i][GRI_COORD_LAT] = from_degrees(lat, f);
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
