// Sub-grid search: which record of a loaded NTv2 file supplies the shifts
// for a point, and where the point lies in it.
//
// The top-level parents are tried first (with a one-cell margin around
// them, across which the shift fades to zero); the chosen parent is then
// descended level by level into the densest sub-grid holding the point.
// Every comparison of the point with a record limit is tolerant, so that a
// point that differs from a limit by rounding only lies on that limit.
#include "gri_internal.h"

#include <cmath>
#include <cstddef>
#if GRI_SSE2
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define SEARCH_INLINE inline __attribute__((always_inline))
#else
#define SEARCH_INLINE inline
#endif

namespace {

// Tolerant comparisons with an exact fast path.  The tolerance of
// gri_near_* never exceeds 2^-50 x (max(|a|, |b|) + 1); values further apart
// than 2^-40 x (|a| + |b| + 1) therefore compare the same with or without
// it, and only values close to each other go to the tolerant test.
constexpr double CLEAR_GAP = 9.094947017729282e-13;  // 2^-40

inline bool clearly_apart(double a, double b)
{
    return std::fabs(a - b) > CLEAR_GAP * (std::fabs(a) + std::fabs(b) + 1);
}
inline bool near_eq(double a, double b) { return !clearly_apart(a, b) && gri_near_eq(a, b); }
inline bool near_lt(double a, double b) { return clearly_apart(a, b) ? a < b : gri_near_lt(a, b); }
inline bool near_le(double a, double b) { return clearly_apart(a, b) ? a < b : gri_near_le(a, b); }

// A point with the window around each coordinate outside which no limit can
// be nearly equal to it: nearly equal values differ by at most about
// 2^-50 x (|x| + 1), far less than the window's half-width 2^-40 x (|x| + 1).
// Records clearly away from the point, or clearly around it, are then told
// by exact comparisons alone.
struct Point {
    double lon, lat;
    double lon_lo, lon_hi, lat_lo, lat_hi;
};

Point make_point(double lon, double lat)
{
    const double lon_room = CLEAR_GAP * (std::fabs(lon) + 1);
    const double lat_room = CLEAR_GAP * (std::fabs(lat) + 1);
    return {lon, lat, lon - lon_room, lon + lon_room, lat - lat_room, lat + lat_room};
}

// Tested without branches: most records a search visits are of this kind.
inline bool clearly_outside(const GRI_REC *r, const Point &pt)
{
    return (r->lat_min > pt.lat_hi) | (r->lat_max < pt.lat_lo) | (r->lon_min > pt.lon_hi) |
           (r->lon_max < pt.lon_lo);
}

#if GRI_SSE2
// The same test with one packed comparison per pair of limits, for the
// sibling lists, whose every member is visited for every point that enters
// the level.  With the upper limit negated, lat_min > lat_hi and
// lat_max < lat_lo become one "greater than" of (lat_min, -lat_max) against
// (lat_hi, -lat_lo); negation is exact and keeps a NaN a NaN, so the outcome
// is that of the plain comparisons.
static_assert(offsetof(GRI_REC, lat_max) == offsetof(GRI_REC, lat_min) + sizeof(double),
              "latitude limits side by side");
static_assert(offsetof(GRI_REC, lon_max) == offsetof(GRI_REC, lon_min) + sizeof(double),
              "longitude limits side by side");

struct Window {
    __m128d lat, lon, flip;
};

inline Window make_window(const Point &pt)
{
    return {_mm_set_pd(-pt.lat_lo, pt.lat_hi), _mm_set_pd(-pt.lon_lo, pt.lon_hi),
            _mm_set_pd(-0.0, 0.0)};
}

inline bool clearly_outside(const GRI_REC *r, const Window &w)
{
    const __m128d lat = _mm_xor_pd(_mm_loadu_pd(&r->lat_min), w.flip);
    const __m128d lon = _mm_xor_pd(_mm_loadu_pd(&r->lon_min), w.flip);
    return _mm_movemask_pd(_mm_or_pd(_mm_cmpgt_pd(lat, w.lat), _mm_cmpgt_pd(lon, w.lon))) != 0;
}
#else
typedef Point Window;
inline const Window &make_window(const Point &pt) { return pt; }
#endif

inline bool clearly_inside(const GRI_REC *r, const Point &pt)
{
    return (r->lat_min < pt.lat_lo) & (r->lat_max > pt.lat_hi) & (r->lon_min < pt.lon_lo) &
           (r->lon_max > pt.lon_hi);
}

// Record limits the search compared a point with, as they narrow the open
// box around the point that none of them falls in: every point of that box
// compares the same with each of them.  NoLimits keeps nothing, for the
// plain search.
struct NoLimits {
    void record(const GRI_REC *) {}
    void beside(const GRI_REC *) {}
    void margin(const GRI_REC *) {}
};

// Beyond any coordinate in degrees; sums of two such values stay finite.
constexpr double BOX_LIMIT_MAX = 1.0e300;
// A sub-grid further than twice the box's reach from the point is left out
// of the box, which then reaches at most that far from the point: every
// point of the box finds that sub-grid clearly outside, like the point
// itself.  The default reach is enough for the steps of an inverse iteration
// in the cell of its first estimate.
constexpr double BOX_REACH = 1.0 / 64;

#if GRI_SSE2
// Both limits of one axis at once, without branches: the search visits many
// records, and whether a limit lies below or above the point is a coin toss
// for a branch predictor.  Lanes: (min, max) of the axis.
struct AxisLimits {
    __m128d at, lo, hi, ok;

    explicit AxisLimits(double x)
        : at(_mm_set1_pd(x)), lo(_mm_set1_pd(-BOX_LIMIT_MAX)), hi(_mm_set1_pd(BOX_LIMIT_MAX)),
          ok(_mm_castsi128_pd(_mm_set1_epi32(-1)))
    {}
    // A limit on the point's own value, a NaN or a limit of absurd
    // magnitude (whose comparisons could overflow) leaves no box.
    void narrow(__m128d limits)
    {
        const __m128d below = _mm_cmplt_pd(limits, at);
        const __m128d above = _mm_cmpgt_pd(limits, at);
        const __m128d size = _mm_andnot_pd(_mm_set1_pd(-0.0), limits);
        lo = _mm_max_pd(lo, _mm_or_pd(_mm_and_pd(below, limits),
                                      _mm_andnot_pd(below, _mm_set1_pd(-BOX_LIMIT_MAX))));
        hi = _mm_min_pd(hi, _mm_or_pd(_mm_and_pd(above, limits),
                                      _mm_andnot_pd(above, _mm_set1_pd(BOX_LIMIT_MAX))));
        ok = _mm_and_pd(ok, _mm_and_pd(_mm_or_pd(below, above),
                                       _mm_cmplt_pd(size, _mm_set1_pd(BOX_LIMIT_MAX))));
    }
    // The open range left, or none (lo = hi = the point).
    void range(double x, double &out_lo, double &out_hi) const
    {
        double l[2], h[2];
        _mm_storeu_pd(l, lo);
        _mm_storeu_pd(h, hi);
        if (_mm_movemask_pd(ok) != 3) {
            out_lo = out_hi = x;
            return;
        }
        out_lo = l[0] > l[1] ? l[0] : l[1];
        out_hi = h[0] < h[1] ? h[0] : h[1];
    }
};
inline __m128d pair(double a, double b) { return _mm_set_pd(b, a); }
#else
// Both limits of one axis, the lower first.
struct Pair {
    double v[2];
};
struct AxisLimits {
    double at, lo, hi;
    bool ok = true;

    explicit AxisLimits(double x) : at(x), lo(-BOX_LIMIT_MAX), hi(BOX_LIMIT_MAX) {}
    void narrow1(double limit)
    {
        if (!(std::fabs(limit) < BOX_LIMIT_MAX) || !(limit < at || limit > at))
            ok = false;
        else if (limit < at)
            lo = limit > lo ? limit : lo;
        else
            hi = limit < hi ? limit : hi;
    }
    void narrow(const Pair &limits)
    {
        narrow1(limits.v[0]);
        narrow1(limits.v[1]);
    }
    void range(double x, double &out_lo, double &out_hi) const
    {
        out_lo = ok ? lo : x;
        out_hi = ok ? hi : x;
    }
};
inline Pair pair(double a, double b) { return {{a, b}}; }
#endif

// The window of a point widened by `far_away` on every side.
Window far_window(double lon, double lat, double far_away)
{
    Point pt = make_point(lon, lat);
    pt.lon_lo -= far_away;
    pt.lon_hi += far_away;
    pt.lat_lo -= far_away;
    pt.lat_hi += far_away;
    return make_window(pt);
}

struct BoxLimits {
    double lon, lat, reach;
    AxisLimits lons, lats;
    Window far;
    bool left_out = false;  // a sub-grid was left out as far away

    BoxLimits(double x, double y, double r)
        : lon(x), lat(y), reach(r), lons(x), lats(y), far(far_window(x, y, 2 * r))
    {}

    // A sub-grid clearly outside the point's window: only when it is near.
    void beside(const GRI_REC *r)
    {
        if (!clearly_outside(r, far))
            record(r);
        else
            left_out = true;
    }

    void record(const GRI_REC *r)
    {
        lons.narrow(pair(r->lon_min, r->lon_max));
        lats.narrow(pair(r->lat_min, r->lat_max));
    }
    // The widened limits of the margin test, computed as that test does.
    void margin(const GRI_REC *r)
    {
        lons.narrow(pair(r->lon_min - r->lon_inc, r->lon_max + r->lon_inc));
        lats.narrow(pair(r->lat_min - r->lat_inc, r->lat_max + r->lat_inc));
    }
    GRI_SEARCH_BOX box() const
    {
        GRI_SEARCH_BOX b;
        lons.range(lon, b.lon_lo, b.lon_hi);
        lats.range(lat, b.lat_lo, b.lat_hi);
        if (left_out) {
            b.lon_lo = b.lon_lo > lon - reach ? b.lon_lo : lon - reach;
            b.lon_hi = b.lon_hi < lon + reach ? b.lon_hi : lon + reach;
            b.lat_lo = b.lat_lo > lat - reach ? b.lat_lo : lat - reach;
            b.lat_hi = b.lat_hi < lat + reach ? b.lat_hi : lat + reach;
        }
        return b;
    }
};

// Status worse than every published one: the start of both status ladders.
constexpr int STATUS_NONE = GRI_STATUS_OUTSIDE_CELL + 1;

// Where a point lies relative to one record's closed rectangle.  The four
// positions inside the rectangle do not overlap; MARGIN_OR_BEYOND is any
// point outside it.
enum Position { INSIDE, ON_NORTH_EDGE, ON_WEST_EDGE, ON_NORTH_WEST_CORNER, MARGIN_OR_BEYOND };

// Inside means lat_min <= lat < lat_max and lon_min < lon <= lon_max: the
// south and east edges belong to the record, the north and west edges are
// shared with the neighbours that own them.
SEARCH_INLINE Position locate(const GRI_REC *r, const Point &pt)
{
    if (clearly_outside(r, pt)) return MARGIN_OR_BEYOND;
    if (clearly_inside(r, pt)) return INSIDE;
    const double lon = pt.lon;
    const double lat = pt.lat;
    const bool lat_from_south = near_le(r->lat_min, lat);
    const bool lat_below_north = near_lt(lat, r->lat_max);
    const bool lon_from_west = near_lt(r->lon_min, lon);
    const bool lon_to_east = near_le(lon, r->lon_max);

    if (lat_from_south && lat_below_north && lon_from_west && lon_to_east) return INSIDE;
    const bool on_north = near_eq(lat, r->lat_max);
    if (on_north && lon_from_west && lon_to_east) return ON_NORTH_EDGE;
    const bool on_west = near_eq(lon, r->lon_min);
    if (on_west && lat_from_south && lat_below_north) return ON_WEST_EDGE;
    if (on_west && on_north) return ON_NORTH_WEST_CORNER;
    return MARGIN_OR_BEYOND;
}

// Status that an edge position gives; INSIDE gives CONTAINED.
int edge_status(Position pos)
{
    switch (pos) {
    case INSIDE:
        return GRI_STATUS_CONTAINED;
    case ON_NORTH_EDGE:
        return GRI_STATUS_NORTH;
    case ON_WEST_EDGE:
        return GRI_STATUS_WEST;
    case ON_NORTH_WEST_CORNER:
        return GRI_STATUS_NORTH_WEST;
    default:
        return STATUS_NONE;
    }
}

// Margin weight of a point lying less than one increment outside a top-level
// parent: 2 beside an edge, 1 beyond a corner, 0 when farther away.
SEARCH_INLINE int margin_count(const GRI_REC *r, double lon, double lat)
{
    const bool lon_near = near_lt(r->lon_min - r->lon_inc, lon) &&
                          near_lt(lon, r->lon_max + r->lon_inc);
    const bool lat_near = near_lt(r->lat_min - r->lat_inc, lat) &&
                          near_lt(lat, r->lat_max + r->lat_inc);
    if (!lon_near || !lat_near) return 0;
    int count = 1;
    if (near_le(r->lon_min, lon) && near_le(lon, r->lon_max)) count++;
    if (near_le(r->lat_min, lat) && near_le(lat, r->lat_max)) count++;
    return count;
}

// Phase 1: the top-level parent that holds the point, on an edge of it or in
// its margin.  A containing parent wins at once; otherwise the best edge
// status wins (first parent on ties); margins come last, the larger count
// winning and the later parent on equal counts.
template <typename Limits>
SEARCH_INLINE GRI_REC *choose_parent(const GRI_HDR *hdr, const Point &pt, int *status,
                                     Limits &limits)
{
    GRI_REC *chosen = nullptr;
    int top_status = STATUS_NONE;
    int best_count = 0;

    for (GRI_REC *p = hdr->first_parent; p; p = p->next) {
        limits.record(p);
        const Position pos = locate(p, pt);
        if (pos == INSIDE) {
            *status = GRI_STATUS_CONTAINED;
            return p;
        }
        if (pos != MARGIN_OR_BEYOND) {
            const int st = edge_status(pos);
            if (top_status > st) {
                chosen = p;
                top_status = st;
            }
            continue;
        }
        limits.margin(p);
        const int count = margin_count(p, pt.lon, pt.lat);
        if (count == 0 || top_status < GRI_STATUS_OUTSIDE_CELL) continue;
        top_status = GRI_STATUS_OUTSIDE_CELL;
        if (count >= best_count) {
            chosen = p;
            best_count = count;
        }
    }
    *status = chosen ? top_status : GRI_STATUS_NOTFOUND;
    return chosen;
}

// Phase 2: descend from the parent into its sub-grids.  The sub-grid status
// is kept across all levels, so the status never gets worse on the way
// down; a containing sibling ends its level at once, otherwise the last
// sibling with an acceptable edge status is taken.
template <typename Limits>
SEARCH_INLINE GRI_REC *descend(GRI_REC *current, const Point &pt, int *status, Limits &limits)
{
    int sub_status = STATUS_NONE;
    bool taken = true;
    const Window window = make_window(pt);

    while (current->sub && taken) {
        taken = false;
        GRI_REC *const level = current;
        for (GRI_REC *s = level->sub; s; s = s->next) {
            if (clearly_outside(s, window)) {
                limits.beside(s);
                continue;
            }
            limits.record(s);
            const Position pos = locate(s, pt);
            if (pos == MARGIN_OR_BEYOND) continue;
            const int st = edge_status(pos);
            if (st > sub_status) continue;
            current = s;
            sub_status = st;
            *status = st;
            taken = true;
            if (pos == INSIDE) break;
        }
    }
    return current;
}

}  // namespace

GRI_REC *gri_find_rec(const GRI_HDR *hdr, double lon, double lat, int *status)
{
    int dropped;
    return gri_search(hdr, lon, lat, status ? status : &dropped);
}

namespace {

template <typename Limits>
SEARCH_INLINE GRI_REC *search(const GRI_HDR *hdr, double lon, double lat, int *status,
                              Limits &limits)
{
    *status = GRI_STATUS_NOTFOUND;
    if (!hdr) return nullptr;

    const Point pt = make_point(lon, lat);
    GRI_REC *parent = choose_parent(hdr, pt, status, limits);
    if (!parent || !parent->sub || *status == GRI_STATUS_OUTSIDE_CELL) return parent;
    return descend(parent, pt, status, limits);
}

// Room kept between the box and the limits around it: 2^-30 x (|limit| + 1).
// A point of the box then lies further from each limit than the 2^-40 room
// of the exact fast paths above, so every comparison with a limit is decided
// exactly and comes out as it did for the searched point.
constexpr double BOX_ROOM = 9.313225746154785e-10;  // 2^-30

double inside_lower(double lo) { return lo + BOX_ROOM * (std::fabs(lo) + 1); }
double inside_upper(double hi) { return hi - BOX_ROOM * (std::fabs(hi) + 1); }

}  // namespace

GRI_REC *gri_search(const GRI_HDR *hdr, double lon, double lat, int *status)
{
    NoLimits none;
    return search(hdr, lon, lat, status, none);
}

GRI_REC *gri_search_box(const GRI_HDR *hdr, double lon, double lat, int *status,
                        GRI_SEARCH_BOX *box)
{
    return gri_search_box_reach(hdr, lon, lat, BOX_REACH, status, box);
}

GRI_REC *gri_search_box_reach(const GRI_HDR *hdr, double lon, double lat, double reach, int *status,
                              GRI_SEARCH_BOX *box)
{
    BoxLimits limits(lon, lat, reach);
    GRI_REC *rec = search(hdr, lon, lat, status, limits);
    const GRI_SEARCH_BOX open = limits.box();
    GRI_SEARCH_BOX b = {inside_lower(open.lon_lo), inside_upper(open.lon_hi),
                        inside_lower(open.lat_lo), inside_upper(open.lat_hi)};
    // The searched point must itself keep that room; otherwise no box.
    if (!gri_in_search_box(&b, lon, lat)) b = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    *box = b;
    return rec;
}
