// What the transform loops share: interpolation of a cell, where a point
// lies among a record's nodes, one step of the inverse iteration, and the
// points of one call.  The plain loops (transform.cpp) and the blocked and
// grouped ones (transform_blocked.cpp) are compiled from these same inline
// pieces, so that every path makes the same operations in the same order and
// gives the same bits.
#ifndef GRI_TRANSFORM_INTERNAL_H
#define GRI_TRANSFORM_INTERNAL_H

#include "nodes.h"
#include "ntv2_layout.h"
#include "search_index.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if GRI_SSE2
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define ALWAYS_INLINE inline __attribute__((always_inline))
#define NEVER_INLINE inline __attribute__((noinline))
#else
#define ALWAYS_INLINE inline
#define NEVER_INLINE inline
#endif

namespace gri_transforms {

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

// ------------------------------------------------------------ points of a call
//
// The loops take their points by value: a copy of their own, which no store
// to the coordinates can reach, keeps its pointers and factor in registers.

// The rows of a public entry, in the caller's units, transformed in place: a
// point not transformed keeps its value.
struct CoordRows {
    GRI_COORD *coords;
    double f;  // degrees per caller unit

    double lon(int i) const { return to_degrees(coords[i][GRI_COORD_LON], f); }
    double lat(int i) const { return to_degrees(coords[i][GRI_COORD_LAT], f); }
    void put(int i, double lon_deg, double lat_deg) const
    {
        coords[i][GRI_COORD_LON] = from_degrees(lon_deg, f);
        coords[i][GRI_COORD_LAT] = from_degrees(lat_deg, f);
    }
    void keep(int) const {}
};

// Separate arrays of longitudes and latitudes in degrees: every point is
// written to the outputs, transformed or as given, with its status.
struct PointArrays {
    const double *in_lon, *in_lat;
    double *out_lon, *out_lat;
    bool *done;

    double lon(int i) const { return in_lon[i]; }
    double lat(int i) const { return in_lat[i]; }
    void put(int i, double lon_deg, double lat_deg) const
    {
        out_lon[i] = lon_deg;
        out_lat[i] = lat_deg;
        done[i] = true;
    }
    void keep(int i) const
    {
        out_lon[i] = in_lon[i];
        out_lat[i] = in_lat[i];
        done[i] = false;
    }
};

// The map of a long call's search, or none: the calls without one are
// compiled without its lookups.
struct NoIndex {
    bool find(double, double, const GRI_REC **, int *, GRI_SEARCH_BOX *) const { return false; }
};

// ------------------------------------------------------------ interpolation

// The nodes that exist for a point of this status.
inline unsigned nodes_read(int status)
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

// ------------------------------------------------------------ the cell held by an iteration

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
#if GRI_SSE2
    _mm_store_pd(to, _mm_set_pd(second, first));
#else
    to[0] = first;
    to[1] = second;
#endif
}

// Fills the pairs of the quick step from the cell held.
inline void pack_quick(StepCell &h)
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
#if GRI_SSE2
    _mm_store_si128(reinterpret_cast<__m128i *>(h.cell), _mm_setr_epi32(h.ci, h.ri, 0, 0));
#else
    h.cell[0] = h.ci;
    h.cell[1] = h.ri;
    h.cell[2] = h.cell[3] = 0;
#endif
}

// Holds cell c with its completed corners: the terms of both bilinear forms,
// also in pairs for the quick step.
inline void hold_terms(StepCell &h, const CellPos &c, const Corners &lo, const Corners &la)
{
    h.ci = c.ci;
    h.ri = c.ri;
    h.col_side = c.col_side;
    h.row_side = c.row_side;
    h.lo = bilinear(lo);
    h.la = bilinear(la);
    pack_quick(h);
}

// Holds cell c of a record inside it, its four nodes all in memory.  Out of
// line: called for every point readied, it would swell the grouped loop.
NEVER_INLINE void hold_memory_cell(StepCell &h, const GRI_REC *rec, const CellPos &c)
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

// The shifts of one estimate of the inverse iteration.  With the fast paths,
// from the record held when the estimate is in its box (and from the cell
// held when in that cell), by a new search otherwise; the plain build
// searches and looks up every estimate afresh.
template <typename Index>
ALWAYS_INLINE bool step_shifts(const GRI_HDR *hdr, const Index &index, double lon, double lat,
                               FileCell &cell, StepCell &held, double *dlon, double *dlat)
{
#if GRI_FAST_PATHS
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
#else
    (void)index;
    (void)held;
    int status;
    const GRI_REC *rec = gri_search(hdr, lon, lat, &status);
    return rec && shifts_at(hdr, rec, lon, lat, status, cell, dlon, dlat);
#endif
}

// ------------------------------------------------------------ the inverse iteration

inline bool within_tolerance(double err) { return err == 0 || std::fabs(err) <= GRI_NEAR_EPS; }

// One estimate of the iteration, compared bit for bit: a step depends on
// nothing but its estimate, so an estimate seen before repeats its sequence.
struct alignas(16) Estimate {
    double lon, lat;
};

inline bool same_estimate(const Estimate &a, const Estimate &b)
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
template <typename Points> inline bool store(const Iteration &it, Points pts, int i)
{
    if (it.steps <= 0) {
        pts.keep(i);
        return false;
    }
    pts.put(i, it.cur.lon, it.cur.lat);
    return true;
}

// ------------------------------------------------------------ the fast loops

// Forward, points taken in blocks with the map of the call
// (transform_blocked.cpp).
template <typename Points>
int forward_in_blocks(const GRI_HDR *hdr, const SearchIndex &index, int n, Points pts);

// Inverse, every value in memory: iterations stepped side by side, in
// groups with SSE2, else in lanes (transform_blocked.cpp).
template <typename Points, typename Index>
int inverse_side_by_side(const GRI_HDR *hdr, const Index &index, int n, Points pts);

}  // namespace gri_transforms

#endif
