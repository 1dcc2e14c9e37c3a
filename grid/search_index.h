// A map of the sub-grid search for one transform call.
//
// The area of the top-level parents and their margins is cut into bins.  A
// bin in which every point gets the same record and status from the search
// (proven by the search's own box, see gri_search_box_reach) holds them, so
// that a point falling in it needs no search; any other point, and every
// point of a bin cut by a record limit, goes to the full search.  The map is
// made from the records' limits as they are at the start of the call and is
// owned by the caller for that call only: the handle is not changed.
#ifndef GRI_SEARCH_INDEX_H
#define GRI_SEARCH_INDEX_H

#include "gri_internal.h"

#include <cstdint>
#include <vector>

namespace gri_search_index {

// Calls with fewer points search every point: the map would cost more than
// it saves.  An inverse point searches about once per iteration, from
// several times as long as a forward point's, and pays off sooner.
constexpr int MIN_FORWARD_POINTS = 16384;
constexpr int MIN_INVERSE_POINTS = 4096;

class SearchIndex {
public:
    // Maps the search of hdr for a call of n points; nothing when n is
    // below min_points, when the search is a single test (one record
    // without sub-grids) or when the grid's area is unusable.
    SearchIndex(const GRI_HDR *hdr, int n, int min_points);

    // A map was made (else find always says false).
    bool mapped() const { return !bins_.empty(); }

    // True when the point lies in a bin with one answer: its record (null
    // when no record holds the point) and status, and when box is not null
    // the bin's box, in which every point gets them too.  False: the search
    // must decide.
    inline bool find(double lon, double lat, const GRI_REC **rec, int *status,
                     GRI_SEARCH_BOX *box) const;

private:
    // One bin: the number of its answer, or UNDECIDED.
    using Bin = std::uint8_t;
    static constexpr Bin UNDECIDED = 0;
    static constexpr int MAX_ANSWERS = 255;
    struct Answer {
        const GRI_REC *rec;  // null: no record holds the point
        int status;
    };

    bool frame(const GRI_HDR *hdr);
    void fill(const GRI_HDR *hdr, int i0, int i1, int j0, int j1);
    Bin decide(const GRI_HDR *hdr, int i0, int i1, int j0, int j1);
    Bin answer_number(const GRI_REC *rec, int status);
    GRI_SEARCH_BOX bin_box(int i, int j) const;
    // The bin of a point, or -1 outside the map.
    inline long bin_of(double lon, double lat, int *i, int *j) const;

    double lon0_ = 0.0, lat0_ = 0.0;  // south-west corner of the map
    double lon_step_ = 0.0, lat_step_ = 0.0;
    double lon_scale_ = 0.0, lat_scale_ = 0.0;  // bins per degree
    double slack_ = 0.0;                        // kept around each bin when proving it
    int ncols_ = 0, nrows_ = 0;
    std::vector<Bin> bins_;        // row by row from the south, west to east
    std::vector<Answer> answers_;  // answer k is answers_[k - 1]
};

inline long SearchIndex::bin_of(double lon, double lat, int *i, int *j) const
{
    const double u = (lon - lon0_) * lon_scale_;
    const double v = (lat - lat0_) * lat_scale_;
    if (!(u >= 0 && u < ncols_ && v >= 0 && v < nrows_)) return -1;
    *i = (int)u;
    *j = (int)v;
    return (long)*j * ncols_ + *i;
}

inline bool SearchIndex::find(double lon, double lat, const GRI_REC **rec, int *status,
                              GRI_SEARCH_BOX *box) const
{
    int i, j;
    const long at = bin_of(lon, lat, &i, &j);
    if (at < 0 || bins_[at] == UNDECIDED) return false;
    const Answer &a = answers_[bins_[at] - 1];
    *rec = a.rec;
    *status = a.status;
    if (box) *box = bin_box(i, j);
    return true;
}

}  // namespace gri_search_index

#endif
