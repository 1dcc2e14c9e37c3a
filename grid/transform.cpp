// Shift interpolation and the forward and inverse NTv2 transformations.
//
// A point's shift is interpolated bilinearly between the four nodes of the
// cell that holds it, in the sub-grid found by the search.  Node values come
// through the node lookups (nodes.h), from memory or from the file.
#include "nodes.h"
#include "ntv2_layout.h"
#include "search_index.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define ALWAYS_INLINE inline __attribute__((always_inline))
#define NEVER_INLINE __attribute__((noinline))
#else
#define ALWAYS_INLINE inline
#define NEVER_INLINE
#endif

namespace {

// Inverse iteration: fixed-point steps; the absolute stop tolerance in
// degrees is GRI_NEAR_EPS (2^-50).
constexpr int INVERSE_MAX_STEPS = 50;

// Cell coordinates beyond this magnitude cannot come from a usable record
// (zero or absurd increments) and are not turned into node indices.
constexpr double MAX_CELL_INDEX = 1.0e9;

constexpr int NO_SIDE = 0;

// Degrees from caller units and back; a factor of 1 changes nothing, and
// skipping the division then saves time without changing a bit.
inline double to_degrees(double x, double f) { return x * f; }
inline double from_degrees(double x, double f) { return f == 1.0 ? x : x / f; }

using gri_nodes::Corners;
using gri_nodes::FileCell;
using gri_nodes::NODE_A;
using gri_nodes::NODE_B;
using gri_nodes::NODE_C;
using gri_nodes::NODE_D;
using gri_search_index::SearchIndex;

// The map of a long call's search, or none: the calls without one are
// compiled without its lookups.
struct NoIndex {
    bool find(double, double, const GRI_REC **, int *, GRI_SEARCH_BOX *) const { return false; }
};

// The nodes that exist for a point of this status.
unsigned nodes_read(int status)
{
    switch (status) {
    case GRI_STATUS_CONTAINED:
    case GRI_STATUS_OUTSIDE_CELL:
        return NODE_A | NODE_B | NODE_C | NODE_D;
    case GRI_STATUS_NORTH:
        return NODE_A | NODE_B;
    case GRI_STATUS_WEST:
        return NODE_A | NODE_C;
    case GRI_STATUS_NORTH_WEST:
        return NODE_A;
    default:
        return 0;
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
            k.a = k.b;
            k.c = k.d;
            k.b = 0.0;
            k.d = 0.0;
        } else if (col_side == +1) {
            k.b = k.a;
            k.d = k.c;
            k.a = 0.0;
            k.c = 0.0;
        }
        if (row_side == -1) {
            k.c = k.a;
            k.d = k.b;
            k.a = 0.0;
            k.b = 0.0;
        } else if (row_side == +1) {
            k.a = k.c;
            k.b = k.d;
            k.c = 0.0;
            k.d = 0.0;
        }
        break;
    default:
        break;
    }
}

// The terms of the bilinear form of one cell: the value at A, its rise
// across the cell westward and northward, and the twist.
struct Bilinear {
    double a, ba, ca, twist;
};

inline Bilinear bilinear(const Corners &k)
{
    return {k.a, k.b - k.a, k.c - k.a, (k.d - k.b) - (k.c - k.a)};
}

// Bilinear interpolation at fractions (x, y) of the cell, evaluated in this
// order so that results are reproducible to the last bit; in degrees.
inline double interpolate(double dat_conv, const Bilinear &t, double x, double y)
{
    double p = t.ba * x;
    p = p + t.a;
    p = p + t.ca * y;
    double q = t.twist * x;
    q = q * y;
    const double v = q + p;
    return dat_conv * v / GRI_SECONDS_PER_DEGREE;
}

inline double interpolate(const GRI_HDR *hdr, const Corners &k, double x, double y)
{
    return interpolate(hdr->dat_conv, bilinear(k), x, y);
}

}  // namespace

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

namespace {

// The two shifts of a point, in degrees, as stored (longitude west-positive).
struct ShiftPair {
    double lon, lat;
};

// Both interpolated components at once: each node is looked up once for its
// pair of shifts (from memory, or by one read of the file), with the same
// values and the same arithmetic as one component at a time.
ALWAYS_INLINE ShiftPair calculate_pair(const GRI_HDR *hdr, const GRI_REC *rec, int status, int col,
                                       int row, int col_side, int row_side, double x, double y,
                                       FileCell &cell)
{
    const unsigned which = nodes_read(status);
    if (!which) return {0.0, 0.0};
    Corners lo, la;
    gri_nodes::cell_shifts(hdr, rec, which, col, row, cell, lo, la);
    complete(status, col_side, row_side, lo);
    complete(status, col_side, row_side, la);
    return {interpolate(hdr, lo, x, y), interpolate(hdr, la, x, y)};
}

// Where a point lies among the nodes of its record: the cell (ci, ri) whose
// nodes are read, the fractions (x, y) within it, and in the margin the side
// of the grid the point lies beyond.
struct CellPos {
    int ci, ri, col_side, row_side;
    double x, y;
};

// False when the point is too far from the record to have a cell.
ALWAYS_INLINE bool cell_at(const GRI_REC *rec, double lon, double lat, int status, CellPos &c)
{
    // Columns count westward from lon_max, rows northward from lat_min.
    const double col = (rec->lon_max - lon) / rec->lon_inc;
    const double row = (lat - rec->lat_min) / rec->lat_inc;
    if (!(std::fabs(col) < MAX_CELL_INDEX) || !(std::fabs(row) < MAX_CELL_INDEX)) return false;

    int ci = (int)col;
    int ri = (int)row;
    const bool margin = status == GRI_STATUS_OUTSIDE_CELL;
    if (margin && col < 0) ci = -1;
    if (margin && row < 0) ri = -1;
    // A point on the north or west edge lies on a node row or column; its
    // cell index may come out one short by rounding, so it is taken as the
    // nearest whole row or column (the fraction plays no part there).
    if (status == GRI_STATUS_NORTH || status == GRI_STATUS_NORTH_WEST) ri = (int)std::lround(row);
    if (status == GRI_STATUS_WEST || status == GRI_STATUS_NORTH_WEST) ci = (int)std::lround(col);

    c.x = col - ci;
    c.y = row - ri;

    c.col_side = NO_SIDE;
    c.row_side = NO_SIDE;
    if (margin) {
        c.col_side = ci < 0 ? +1 : (ci >= rec->ncols - 1 ? -1 : NO_SIDE);
        c.row_side = ri < 0 ? -1 : (ri >= rec->nrows - 1 ? +1 : NO_SIDE);
        if (ci < 0)
            ci = 0;
        else if (ci >= rec->ncols - 1)
            ci = rec->ncols - 2;
        if (ri < 0)
            ri = 0;
        else if (ri >= rec->nrows - 1)
            ri = rec->nrows - 2;
    }
    c.ci = ci;
    c.ri = ri;
    return true;
}

// Both shifts of a point in degrees; `cell` keeps the nodes last read from
// the file for the next point of the same call.  Compiled into each
// transform loop, so that the two shifts reach it in registers: handed back
// through memory they are stored one by one and then loaded again as one
// packed pair, a load that stalls until both stores have completed.
ALWAYS_INLINE bool shifts_at(const GRI_HDR *hdr, const GRI_REC *rec, double lon, double lat,
                             int status, FileCell &cell, double *dlon, double *dlat)
{
    if (!gri_nodes::has_shift_source(hdr, rec)) return false;
    CellPos c;
    if (!cell_at(rec, lon, lat, status, c)) return false;

    // Stored longitude shifts are positive west; the result is positive east.
    const ShiftPair shift = calculate_pair(hdr, rec, status, c.ci, c.ri, c.col_side, c.row_side,
                                           c.x, c.y, cell);
    *dlon = -shift.lon;
    *dlat = shift.lat;
    return true;
}

// What one step of the inverse iteration found, kept for the steps after it:
// the record and status of the search, the box in which every estimate gets
// them again, and the cell with its corner values completed as the status
// wants.  An estimate in that box and in that cell (same indices, same sides)
// reads the same nodes and is interpolated from them with its own fractions,
// exactly as a new search and lookup would.  Held only for the statuses whose
// cell follows from the indices alone (inside and in the margin); on the
// edges the box is empty anyway.
struct StepCell {
    const GRI_REC *rec = nullptr;  // null: nothing held
    int status = GRI_STATUS_NOTFOUND;
    GRI_SEARCH_BOX box = {0.0, 0.0, 0.0, 0.0};
    int ci = 0, ri = 0, col_side = NO_SIDE, row_side = NO_SIDE;
    double dat_conv = 0.0;
    Bilinear lo = {}, la = {};
    // The same cell in pairs (longitude, latitude) for the quick step, set
    // when the estimate lay inside the record (the cell follows from the
    // indices alone); quick is false otherwise.
    bool quick = false;
    alignas(16) double box_lo[2] = {}, box_hi[2] = {};  // the box
    alignas(16) double origin[2] = {}, inc[2] = {};     // (lon_max, lat_min), increments
    alignas(16) double a[2] = {}, ba[2] = {}, ca[2] = {}, twist[2] = {};
    alignas(16) double conv[2] = {};   // dat_conv twice
    alignas(16) int32_t cell[4] = {};  // ci, ri, 0, 0
};

// Stores a pair as the quick step loads it: whole, since a load of two
// values that were stored one by one waits until both stores are done.
inline void store_pair(double *to, double first, double second)
{
#if defined(__SSE2__)
    _mm_store_pd(to, _mm_set_pd(second, first));
#else
    to[0] = first;
    to[1] = second;
#endif
}

// Fills the pairs of the quick step from the cell held.
void pack_quick(StepCell &h)
{
    h.quick = h.status == GRI_STATUS_CONTAINED;
    store_pair(h.box_lo, h.box.lon_lo, h.box.lat_lo);
    store_pair(h.box_hi, h.box.lon_hi, h.box.lat_hi);
    store_pair(h.origin, h.rec->lon_max, h.rec->lat_min);
    store_pair(h.inc, h.rec->lon_inc, h.rec->lat_inc);
    store_pair(h.a, h.lo.a, h.la.a);
    store_pair(h.ba, h.lo.ba, h.la.ba);
    store_pair(h.ca, h.lo.ca, h.la.ca);
    store_pair(h.twist, h.lo.twist, h.la.twist);
    store_pair(h.conv, h.dat_conv, h.dat_conv);
#if defined(__SSE2__)
    _mm_store_si128(reinterpret_cast<__m128i *>(h.cell), _mm_setr_epi32(h.ci, h.ri, 0, 0));
#else
    h.cell[0] = h.ci;
    h.cell[1] = h.ri;
    h.cell[2] = h.cell[3] = 0;
#endif
}

// Holds cell c with its completed corners: the terms of both bilinear forms,
// also in pairs for the quick step.
void hold_terms(StepCell &h, const CellPos &c, const Corners &lo, const Corners &la)
{
    h.ci = c.ci;
    h.ri = c.ri;
    h.col_side = c.col_side;
    h.row_side = c.row_side;
    h.lo = bilinear(lo);
    h.la = bilinear(la);
    pack_quick(h);
}

// Holds cell c of a record inside it, its four nodes all in memory.
void hold_memory_cell(StepCell &h, const GRI_REC *rec, const CellPos &c)
{
    Corners lo, la;
    gri_nodes::gather(rec, NODE_A | NODE_B | NODE_C | NODE_D, c.ci, c.ri, gri_nodes::DirectPair(),
                      lo, la);
    hold_terms(h, c, lo, la);
}

// The shifts of an estimate by a new search: out of line, as most steps
// of an iteration stay in the cell of the step before.
template <typename Index>
NEVER_INLINE bool searched_shifts(const GRI_HDR *hdr, const Index &index, double lon, double lat,
                                  FileCell &cell, StepCell &held, double *dlon, double *dlat)
{
    int status;
    GRI_SEARCH_BOX box;
    const GRI_REC *rec;
    if (!index.find(lon, lat, &rec, &status, &box))
        rec = gri_search_box(hdr, lon, lat, &status, &box);
    held.rec = nullptr;
    held.quick = false;
    if (!rec || !gri_nodes::has_shift_source(hdr, rec)) return false;
    CellPos c;
    if (!cell_at(rec, lon, lat, status, c)) return false;
    const unsigned which = nodes_read(status);
    if (!which) {
        *dlon = -0.0;
        *dlat = 0.0;
        return true;
    }
    Corners lo, la;
    gri_nodes::cell_shifts(hdr, rec, which, c.ci, c.ri, cell, lo, la);
    complete(status, c.col_side, c.row_side, lo);
    complete(status, c.col_side, c.row_side, la);
    if (status == GRI_STATUS_CONTAINED || status == GRI_STATUS_OUTSIDE_CELL) {
        held.rec = rec;
        held.status = status;
        held.box = box;
        held.dat_conv = hdr->dat_conv;
        hold_terms(held, c, lo, la);
    }
    *dlon = -interpolate(hdr, lo, c.x, c.y);
    *dlat = interpolate(hdr, la, c.x, c.y);
    return true;
}

// An estimate in the held box but in another cell: the record and status
// stand, the corners of the new cell are looked up and held.
NEVER_INLINE void hold_cell(const GRI_HDR *hdr, const CellPos &c, FileCell &cell, StepCell &held)
{
    Corners lo, la;
    gri_nodes::cell_shifts(hdr, held.rec, nodes_read(held.status), c.ci, c.ri, cell, lo, la);
    complete(held.status, c.col_side, c.row_side, lo);
    complete(held.status, c.col_side, c.row_side, la);
    hold_terms(held, c, lo, la);
}

// The shifts of one estimate of the inverse iteration, from the record held
// when the estimate is in its box (and from the cell held when in that
// cell), by a new search otherwise.
template <typename Index>
ALWAYS_INLINE bool step_shifts(const GRI_HDR *hdr, const Index &index, double lon, double lat,
                               FileCell &cell, StepCell &held, double *dlon, double *dlat)
{
    if (held.rec && gri_in_search_box(&held.box, lon, lat)) {
        CellPos c;
        if (cell_at(held.rec, lon, lat, held.status, c)) {
            if (c.ci != held.ci || c.ri != held.ri || c.col_side != held.col_side ||
                c.row_side != held.row_side)
                hold_cell(hdr, c, cell, held);
            *dlon = -interpolate(held.dat_conv, held.lo, c.x, c.y);
            *dlat = interpolate(held.dat_conv, held.la, c.x, c.y);
            return true;
        }
    }
    return searched_shifts(hdr, index, lon, lat, cell, held, dlon, dlat);
}

}  // namespace

bool gri_calculate_shifts(const GRI_HDR *hdr, const GRI_REC *rec, double lon, double lat,
                          int status, double *dlon, double *dlat)
{
    FileCell cell;
    return shifts_at(hdr, rec, lon, lat, status, cell, dlon, dlat);
}

namespace {

NEVER_INLINE int forward_points(const GRI_HDR *hdr, const NoIndex &, double f, int n,
                                GRI_COORD coords[])
{
    FileCell cell;
    int count = 0;
    for (int i = 0; i < n; i++) {
        const double lon = to_degrees(coords[i][GRI_COORD_LON], f);
        const double lat = to_degrees(coords[i][GRI_COORD_LAT], f);
        int status;
        const GRI_REC *rec = gri_search(hdr, lon, lat, &status);
        double dlon, dlat;
        if (!rec || !shifts_at(hdr, rec, lon, lat, status, cell, &dlon, &dlat)) continue;
        coords[i][GRI_COORD_LON] = from_degrees(dlon + lon, f);
        coords[i][GRI_COORD_LAT] = from_degrees(dlat + lat, f);
        count++;
    }
    return count;
}

// With a map, the points are taken in blocks, each phase (search, cell,
// shifts) for the whole block before the next, so that the lookups of
// several points overlap; every point gets the same operations as alone,
// and reads from the file come in the order of the points.
constexpr int FORWARD_BLOCK = 8;

NEVER_INLINE int forward_points(const GRI_HDR *hdr, const SearchIndex &index, double f, int n,
                                GRI_COORD coords[])
{
    FileCell cell;
    int count = 0;
    for (int i0 = 0; i0 < n; i0 += FORWARD_BLOCK) {
        const int m = n - i0 < FORWARD_BLOCK ? n - i0 : FORWARD_BLOCK;
        double lon[FORWARD_BLOCK], lat[FORWARD_BLOCK];
        const GRI_REC *rec[FORWARD_BLOCK];
        int status[FORWARD_BLOCK];
        CellPos c[FORWARD_BLOCK];
        for (int k = 0; k < m; k++) {
            lon[k] = to_degrees(coords[i0 + k][GRI_COORD_LON], f);
            lat[k] = to_degrees(coords[i0 + k][GRI_COORD_LAT], f);
            if (!index.find(lon[k], lat[k], &rec[k], &status[k], nullptr))
                rec[k] = gri_search(hdr, lon[k], lat[k], &status[k]);
        }
        unsigned usable = 0;
        for (int k = 0; k < m; k++)
            if (rec[k] && gri_nodes::has_shift_source(hdr, rec[k]) &&
                cell_at(rec[k], lon[k], lat[k], status[k], c[k]))
                usable |= 1u << k;
        for (int k = 0; k < m; k++) {
            if (!((usable >> k) & 1)) continue;
            // Stored longitude shifts are positive west; the result is positive east.
            const ShiftPair shift = calculate_pair(hdr, rec[k], status[k], c[k].ci, c[k].ri,
                                                   c[k].col_side, c[k].row_side, c[k].x, c[k].y,
                                                   cell);
            const double dlon = -shift.lon, dlat = shift.lat;
            coords[i0 + k][GRI_COORD_LON] = from_degrees(dlon + lon[k], f);
            coords[i0 + k][GRI_COORD_LAT] = from_degrees(dlat + lat[k], f);
            count++;
        }
    }
    return count;
}

}  // namespace

int gri_forward(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[])
{
    if (!hdr || !coords || n <= 0) return 0;
    const double f = deg_factor <= 0 ? 1.0 : deg_factor;
    const SearchIndex index(hdr, n, gri_search_index::MIN_FORWARD_POINTS);
    if (index.mapped()) return forward_points(hdr, index, f, n, coords);
    return forward_points(hdr, NoIndex(), f, n, coords);
}

namespace {

bool within_tolerance(double err) { return err == 0 || std::fabs(err) <= GRI_NEAR_EPS; }

// One estimate of the iteration, compared bit for bit: a step depends on
// nothing but its estimate, so an estimate seen before repeats its sequence.
struct alignas(16) Estimate {
    double lon, lat;
};

bool same_estimate(const Estimate &a, const Estimate &b)
{
    uint64_t x[2], y[2];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// The fixed-point iteration for the point whose forward image is the target
// (tlon, tlat), one step at a time.  `steps` is the number of correction
// steps made (0 when the target itself already maps onto itself), or -1
// while no estimate could be checked (the target lies outside the grid).
//
// Near the 2^-50 tolerance the corrections fall below one unit in the last
// place, and the estimates settle on one value or alternate between two
// without meeting it.  From then on every step is known: the result is the
// estimate the last step would reach, and the steps are counted as made.
struct Iteration {
    alignas(16) double tlon = 0.0;  // the target, a pair with tlat
    double tlat = 0.0;
    Estimate cur = {0.0, 0.0}, prev = {0.0, 0.0};  // prev: the estimate before cur
    int step = 0, steps = -1;
    StepCell held;

    void start(double lon, double lat)
    {
        store_pair(&tlon, lon, lat);
        store_pair(&cur.lon, lon, lat);
        store_pair(&prev.lon, lon, lat);
        step = 0;
        steps = -1;
    }

    // One step; true when the iteration has ended, with its result in cur.
    template <typename Index>
    ALWAYS_INLINE bool advance(const GRI_HDR *hdr, const Index &index, FileCell &cell)
    {
        double dlon, dlat;
        if (!step_shifts(hdr, index, cur.lon, cur.lat, cell, held, &dlon, &dlat)) return true;
        steps = step;
        const double elon = (dlon + cur.lon) - tlon;
        const double elat = (dlat + cur.lat) - tlat;
        if (within_tolerance(elon) && within_tolerance(elat)) return true;
        const Estimate next = {cur.lon - elon, cur.lat - elat};
        steps = step + 1;
        if (same_estimate(next, cur) || same_estimate(next, prev)) {
            // From here on the estimates alternate between next and cur (one
            // value when fixed); the last step leaves next when an even
            // number of steps remain after this one.
            if ((INVERSE_MAX_STEPS - (step + 1)) % 2 == 0) cur = next;
            steps = INVERSE_MAX_STEPS;
            return true;
        }
        store_pair(&prev.lon, cur.lon, cur.lat);
        store_pair(&cur.lon, next.lon, next.lat);
        return ++step == INVERSE_MAX_STEPS;
    }

    // The estimate has gone to cell (ci, ri) of the record held, inside it:
    // that cell is held as hold_cell would hold it, when its nodes are all in
    // memory (false, nothing changed, otherwise).
    NEVER_INLINE bool take_cell(int ci, int ri)
    {
        const GRI_REC *rec = held.rec;
        if (!rec->shifts || !gri_nodes::cell_in_memory(rec, ci, ri)) return false;
        CellPos c = {};
        c.ci = ci;
        c.ri = ri;
        hold_memory_cell(held, rec, c);
        return true;
    }

    // Readies a just started iteration for the quick step without making
    // its first step: when the target lies inside a record, by the box held
    // or by the map, in a cell whose nodes are all in memory, that cell is
    // held as step_shifts would hold it.  False, with nothing held, when the
    // first step must be made in full.
    template <typename Index> bool prime(const GRI_HDR *hdr, const Index &index)
    {
        const GRI_REC *rec = find_record(index);
        CellPos c;
        if (!rec || !find_cell(rec, c)) return false;
        hold_found_cell(hdr, rec, c);
        return true;
    }

    // The record of a just started iteration's target when the target lies
    // inside it, by the box held or by the map (and then held); else null.
    template <typename Index> ALWAYS_INLINE const GRI_REC *find_record(const Index &index)
    {
        if (held.quick && gri_in_search_box(&held.box, cur.lon, cur.lat)) return held.rec;
        const GRI_REC *rec;
        int status;
        GRI_SEARCH_BOX box;
        if (!index.find(cur.lon, cur.lat, &rec, &status, &box) || status != GRI_STATUS_CONTAINED)
            return nullptr;
        held.rec = rec;
        held.status = status;
        held.box = box;
        return rec;
    }

    // The cell of the target in rec when its nodes are all in memory; else
    // false, with nothing held.
    ALWAYS_INLINE bool find_cell(const GRI_REC *rec, CellPos &c)
    {
        if (rec->shifts && cell_at(rec, cur.lon, cur.lat, GRI_STATUS_CONTAINED, c) &&
            gri_nodes::cell_in_memory(rec, c.ci, c.ri))
            return true;
        held.rec = nullptr;
        held.quick = false;
        return false;
    }

    // Holds cell c of rec found by find_cell, as step_shifts would hold it.
    ALWAYS_INLINE void hold_found_cell(const GRI_HDR *hdr, const GRI_REC *rec, const CellPos &c)
    {
        held.dat_conv = hdr->dat_conv;
        hold_memory_cell(held, rec, c);
    }
};

// Writes an ended iteration back to point i; true when it counts: a target
// outside the grid, or one that already maps onto itself (no shift there),
// keeps its value and is not counted.
bool store(const Iteration &it, double f, GRI_COORD &point)
{
    if (it.steps <= 0) return false;
    point[GRI_COORD_LON] = from_degrees(it.cur.lon, f);
    point[GRI_COORD_LAT] = from_degrees(it.cur.lat, f);
    return true;
}

// Every record's values are in memory.
bool all_in_memory(const GRI_HDR *hdr)
{
    for (int i = 0; i < hdr->num_recs; i++)
        if (hdr->recs[i].active && !hdr->recs[i].shifts) return false;
    return hdr->recs != nullptr;
}

// Points iterated side by side: the steps of one point each wait for the one
// before, so the processor overlaps the independent steps of several points
// (two measured fastest: more lanes lose more work to each mispredicted end
// of an iteration).
constexpr int LANES = 2;

// The points one after the other, each iteration to its end.  Used when
// values are read from the file, whose reads then come in the order of the
// points.
template <typename Index>
NEVER_INLINE int inverse_in_turn(const GRI_HDR *hdr, const Index &index, double f, int n,
                                 GRI_COORD coords[])
{
    FileCell cell;
    Iteration it;
    int count = 0;
    for (int i = 0; i < n; i++) {
        it.start(to_degrees(coords[i][GRI_COORD_LON], f), to_degrees(coords[i][GRI_COORD_LAT], f));
        while (!it.advance(hdr, index, cell)) {}
        count += store(it, f, coords[i]);
    }
    return count;
}

// The same results, LANES points at a time, a step of each in turn; a lane
// whose point has ended takes the next point.
template <typename Index>
NEVER_INLINE int inverse_in_lanes(const GRI_HDR *hdr, const Index &index, double f, int n,
                                  GRI_COORD coords[])
{
    FileCell cell;  // unused: every value is in memory
    Iteration lane[LANES];
    int point[LANES];
    int next = 0, busy = 0, count = 0;
    for (int k = 0; k < LANES; k++) {
        point[k] = next < n ? next++ : -1;
        if (point[k] >= 0) {
            lane[k].start(to_degrees(coords[point[k]][GRI_COORD_LON], f),
                          to_degrees(coords[point[k]][GRI_COORD_LAT], f));
            busy++;
        }
    }
    while (busy) {
        for (int k = 0; k < LANES; k++) {
            if (point[k] < 0 || !lane[k].advance(hdr, index, cell)) continue;
            count += store(lane[k], f, coords[point[k]]);
            if (next < n) {
                point[k] = next++;
                lane[k].start(to_degrees(coords[point[k]][GRI_COORD_LON], f),
                              to_degrees(coords[point[k]][GRI_COORD_LAT], f));
            } else {
                point[k] = -1;
                busy--;
            }
        }
    }
    return count;
}

#if defined(__SSE2__)
// advance() for the estimates of a group of iterations that stay in the
// cells held from points inside their records: both coordinates at once,
// the same operations in the same order (so the same bits), no branch on
// the outcome, which no predictor foresees, and each phase written for all
// the group's iterations before the next, so that their long chains of
// divisions run side by side.  Bit k of `out`: iteration k left its cell
// (or holds no such cell) and nothing of it changed; of `ended`: it has
// ended.  An iteration not in `live` keeps its result and count.
template <int G>
ALWAYS_INLINE void quick_round(Iteration (&it)[G], unsigned live, unsigned &ended, unsigned &out)
{
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d pos[G], shift[G];
    unsigned in_cell = 0;
#pragma GCC unroll 16
    for (int k = 0; k < G; k++) {
        // (col, row) = ((lon_max - lon) / lon_inc, (lat - lat_min) / lat_inc)
        const StepCell &h = it[k].held;
        const __m128d at = _mm_load_pd(&it[k].cur.lon);
        const __m128d origin = _mm_load_pd(h.origin);
        pos[k] = _mm_div_pd(_mm_sub_pd(_mm_move_sd(at, origin), _mm_move_sd(origin, at)),
                            _mm_load_pd(h.inc));
    }
#pragma GCC unroll 16
    for (int k = 0; k < G; k++) {
        // the estimate is in the box, its cell indices usable and those
        // held; an estimate gone to another cell of the record takes it
        const StepCell &h = it[k].held;
        const __m128i index = _mm_cvttpd_epi32(pos[k]);
        const __m128d at = _mm_load_pd(&it[k].cur.lon);
        const __m128d inside = _mm_and_pd(_mm_cmplt_pd(_mm_load_pd(h.box_lo), at),
                                          _mm_cmplt_pd(at, _mm_load_pd(h.box_hi)));
        const __m128d usable = _mm_cmplt_pd(_mm_andnot_pd(sign, pos[k]),
                                            _mm_set1_pd(MAX_CELL_INDEX));
        const int same_cell = _mm_movemask_epi8(
            _mm_cmpeq_epi32(index, _mm_load_si128(reinterpret_cast<const __m128i *>(h.cell))));
        bool here = h.quick & (_mm_movemask_pd(_mm_and_pd(inside, usable)) == 3);
        if (here && same_cell != 0xFFFF)
            here = it[k].take_cell(_mm_cvtsi128_si32(index),
                                   _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1)));
        in_cell |= unsigned(here) << k;

        // interpolate() on both components: x, y the fractions in the cell
        const __m128d frac = _mm_sub_pd(pos[k], _mm_cvtepi32_pd(index));
        const __m128d x = _mm_unpacklo_pd(frac, frac), y = _mm_unpackhi_pd(frac, frac);
        __m128d p = _mm_mul_pd(_mm_load_pd(h.ba), x);
        p = _mm_add_pd(p, _mm_load_pd(h.a));
        p = _mm_add_pd(p, _mm_mul_pd(_mm_load_pd(h.ca), y));
        __m128d q = _mm_mul_pd(_mm_load_pd(h.twist), x);
        q = _mm_mul_pd(q, y);
        const __m128d v = _mm_add_pd(q, p);
        shift[k] = _mm_div_pd(_mm_mul_pd(_mm_load_pd(h.conv), v),
                              _mm_set1_pd(GRI_SECONDS_PER_DEGREE));
    }
    ended = 0;
    out = ~in_cell & ((1u << G) - 1);
#pragma GCC unroll 16
    for (int k = 0; k < G; k++) {
        Iteration &i = it[k];
        const __m128d at = _mm_load_pd(&i.cur.lon);
        // longitude shift positive east
        const __m128d east = _mm_xor_pd(shift[k], _mm_set_pd(0.0, -0.0));
        const __m128d err = _mm_sub_pd(_mm_add_pd(east, at), _mm_load_pd(&i.tlon));
        const bool met = _mm_movemask_pd(_mm_cmple_pd(_mm_andnot_pd(sign, err),
                                                      _mm_set1_pd(GRI_NEAR_EPS))) == 3;
        const __m128d next = _mm_sub_pd(at, err);
        const __m128d was = _mm_load_pd(&i.prev.lon);
        const __m128i bits = _mm_castpd_si128(next);
        const bool repeats =
            (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_castpd_si128(at))) == 0xFFFF) |
            (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_castpd_si128(was))) == 0xFFFF);

        const bool here = (in_cell >> k) & 1;
        const bool moves = here & bool((live >> k) & 1);
        const bool go_on = !met & !repeats;
        const bool even_left = (INVERSE_MAX_STEPS - (i.step + 1)) % 2 == 0;
        const bool take_next = moves & (go_on | (!met & repeats & even_left));
        const __m128d keep = _mm_castsi128_pd(_mm_set1_epi64x(-(int64_t)take_next));
        const __m128d hold = _mm_castsi128_pd(_mm_set1_epi64x(-(int64_t)here));
        _mm_store_pd(&i.prev.lon, _mm_or_pd(_mm_and_pd(hold, at), _mm_andnot_pd(hold, was)));
        _mm_store_pd(&i.cur.lon, _mm_or_pd(_mm_and_pd(keep, next), _mm_andnot_pd(keep, at)));
        const int made = met ? i.step : (repeats ? INVERSE_MAX_STEPS : i.step + 1);
        i.steps = moves ? made : i.steps;
        i.step += here & go_on;
        ended |= unsigned(here & (!go_on | (i.step == INVERSE_MAX_STEPS))) << k;
    }
}

// Points iterated in groups, the steps of all of them made together by the
// quick step while their estimates stay in their cells: with no branch on
// each step's outcome, the processor runs the steps of the group side by
// side.  A step that leaves its cell is made in full, and so is the first
// step of each point, with its search.  A group ends when all its points
// have ended; the next group takes the next points.
constexpr int GROUP = 8;

template <typename Index>
NEVER_INLINE int inverse_in_groups(const GRI_HDR *hdr, const Index &index, double f, int n,
                                   GRI_COORD coords[])
{
    FileCell cell;  // unused: every value is in memory
    Iteration lane[GROUP];
    int point[GROUP];
    int next = 0, count = 0;
    // Lane k takes points until one of them is left iterating after its
    // first step; false when the points have run out.
    auto take_point = [&](int k) {
        while (next < n) {
            point[k] = next++;
            lane[k].start(to_degrees(coords[point[k]][GRI_COORD_LON], f),
                          to_degrees(coords[point[k]][GRI_COORD_LAT], f));
            if (lane[k].prime(hdr, index) || !lane[k].advance(hdr, index, cell)) return true;
            count += store(lane[k], f, coords[point[k]]);
        }
        return false;
    };
    while (next < n) {
        // The group's points readied together, phase by phase: their
        // records, then their cells.  A point that cannot be readied takes
        // its first step in full; when that ends it, the lane takes more
        // points one at a time.
        unsigned taken = 0, ready = 0;
        const GRI_REC *rec[GROUP];
        for (int k = 0; k < GROUP && next < n; k++) {
            point[k] = next++;
            lane[k].start(to_degrees(coords[point[k]][GRI_COORD_LON], f),
                          to_degrees(coords[point[k]][GRI_COORD_LAT], f));
            taken |= 1u << k;
        }
        for (int k = 0; k < GROUP; k++)
            rec[k] = (taken >> k) & 1 ? lane[k].find_record(index) : nullptr;
        CellPos c[GROUP];
        for (int k = 0; k < GROUP; k++)
            if (rec[k] && lane[k].find_cell(rec[k], c[k])) ready |= 1u << k;
        for (int k = 0; k < GROUP; k++)
            if ((ready >> k) & 1) lane[k].hold_found_cell(hdr, rec[k], c[k]);
        for (unsigned m = taken & ~ready; m; m &= m - 1) {
            const int k = __builtin_ctz(m);
            if (!lane[k].advance(hdr, index, cell)) continue;
            count += store(lane[k], f, coords[point[k]]);
            if (!take_point(k)) taken &= ~(1u << k);
        }
        unsigned busy = taken;  // bit k: lane k still iterating
        while (busy) {
            unsigned ended, out;
            quick_round(lane, busy, ended, out);
            for (unsigned m = out & busy; m; m &= m - 1) {
                const int k = __builtin_ctz(m);
                if (lane[k].advance(hdr, index, cell)) ended |= 1u << k;
            }
            busy &= ~ended;
        }
        for (int k = 0; k < GROUP; k++)
            if (taken & (1u << k)) count += store(lane[k], f, coords[point[k]]);
    }
    return count;
}
#endif

}  // namespace

int gri_inverse(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[])
{
    if (!hdr || !coords || n <= 0) return 0;
    const double f = deg_factor <= 0 ? 1.0 : deg_factor;
    const SearchIndex index(hdr, n, gri_search_index::MIN_INVERSE_POINTS);
    if (all_in_memory(hdr)) {
#if defined(__SSE2__)
        if (index.mapped()) return inverse_in_groups(hdr, index, f, n, coords);
        return inverse_in_groups(hdr, NoIndex(), f, n, coords);
#else
        if (index.mapped()) return inverse_in_lanes(hdr, index, f, n, coords);
        return inverse_in_lanes(hdr, NoIndex(), f, n, coords);
#endif
    }
    if (index.mapped()) return inverse_in_turn(hdr, index, f, n, coords);
    return inverse_in_turn(hdr, NoIndex(), f, n, coords);
}

int gri_transform(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[], int direction)
{
    if (direction) return gri_forward(hdr, deg_factor, n, coords);
    return gri_inverse(hdr, deg_factor, n, coords);
}
