// The fast loops of the transforms: the forward of a long call in blocks of
// points with the map of the call, and the inverse, every value in memory,
// with its iterations stepped side by side.  Each point gets the same
// operations, in the same order, as in the plain loops of transform.cpp: only
// the order in which the work of different points is done changes.  Not
// built with VORTIGA_SCALAR_ONLY.
#include "transform_internal.h"

#if GRI_FAST_PATHS

namespace gri_transforms {

namespace {

// With a map, the points are taken in blocks, each phase (search, cell,
// shifts) for the whole block before the next, so that the lookups of
// several points overlap; every point gets the same operations as alone,
// and reads from the file come in the order of the points.
constexpr int FORWARD_BLOCK = 8;

}  // namespace

template <typename Points>
int forward_in_blocks(const GRI_HDR *hdr, const SearchIndex &index, int n, Points pts)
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
            lon[k] = pts.lon(i0 + k);
            lat[k] = pts.lat(i0 + k);
            if (!index.find(lon[k], lat[k], &rec[k], &status[k], nullptr))
                rec[k] = gri_search(hdr, lon[k], lat[k], &status[k]);
        }
        unsigned usable = 0;
        for (int k = 0; k < m; k++)
            if (rec[k] && gri_nodes::has_shift_source(hdr, rec[k]) &&
                cell_at(rec[k], lon[k], lat[k], status[k], c[k]))
                usable |= 1u << k;
        for (int k = 0; k < m; k++) {
            if (!((usable >> k) & 1)) {
                pts.keep(i0 + k);
                continue;
            }
            // Stored longitude shifts are positive west; the result is positive east.
            const ShiftPair shift = calculate_pair(hdr, rec[k], status[k], c[k].ci, c[k].ri,
                                                   c[k].col_side, c[k].row_side, c[k].x, c[k].y,
                                                   cell);
            const double dlon = -shift.lon, dlat = shift.lat;
            pts.put(i0 + k, dlon + lon[k], dlat + lat[k]);
            count++;
        }
    }
    return count;
}

namespace {

#if !GRI_SSE2
// Points iterated side by side: the steps of one point each wait for the one
// before, so the processor overlaps the independent steps of several points
// (two measured fastest: more lanes lose more work to each mispredicted end
// of an iteration).
constexpr int LANES = 2;

// The same results as the plain loop, LANES points at a time, a step of
// each in turn; a lane whose point has ended takes the next point.
template <typename Points, typename Index>
int inverse_in_lanes(const GRI_HDR *hdr, const Index &index, int n, Points pts)
{
    FileCell cell;  // unused: every value is in memory
    Iteration lane[LANES];
    int point[LANES];
    int next = 0, busy = 0, count = 0;
    for (int k = 0; k < LANES; k++) {
        point[k] = next < n ? next++ : -1;
        if (point[k] >= 0) {
            lane[k].start(pts.lon(point[k]), pts.lat(point[k]));
            busy++;
        }
    }
    while (busy) {
        for (int k = 0; k < LANES; k++) {
            if (point[k] < 0 || !lane[k].advance(hdr, index, cell)) continue;
            count += store(lane[k], pts, point[k]);
            if (next < n) {
                point[k] = next++;
                lane[k].start(pts.lon(point[k]), pts.lat(point[k]));
            } else {
                point[k] = -1;
                busy--;
            }
        }
    }
    return count;
}
#else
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

template <typename Points, typename Index>
int inverse_in_groups(const GRI_HDR *hdr, const Index &index, int n, Points pts)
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
            lane[k].start(pts.lon(point[k]), pts.lat(point[k]));
            if (lane[k].prime(hdr, index) || !lane[k].advance(hdr, index, cell)) return true;
            count += store(lane[k], pts, point[k]);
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
            lane[k].start(pts.lon(point[k]), pts.lat(point[k]));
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
            count += store(lane[k], pts, point[k]);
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
            if (taken & (1u << k)) count += store(lane[k], pts, point[k]);
    }
    return count;
}

#endif

}  // namespace

template <typename Points, typename Index>
int inverse_side_by_side(const GRI_HDR *hdr, const Index &index, int n, Points pts)
{
#if GRI_SSE2
    return inverse_in_groups(hdr, index, n, pts);
#else
    return inverse_in_lanes(hdr, index, n, pts);
#endif
}

template int forward_in_blocks(const GRI_HDR *, const SearchIndex &, int, CoordRows);
template int forward_in_blocks(const GRI_HDR *, const SearchIndex &, int, PointArrays);
template int inverse_side_by_side(const GRI_HDR *, const SearchIndex &, int, CoordRows);
template int inverse_side_by_side(const GRI_HDR *, const NoIndex &, int, CoordRows);
template int inverse_side_by_side(const GRI_HDR *, const SearchIndex &, int, PointArrays);
template int inverse_side_by_side(const GRI_HDR *, const NoIndex &, int, PointArrays);

}  // namespace gri_transforms

#endif
