// The search map of one transform call (search_index.h).
//
// Blocks of bins are proven from the largest down: the search at a block's
// centre, with a box allowed to reach past the block, answers for the whole
// block when its box holds the block with room to spare; otherwise the
// block is split in two, down to single bins, and a bin that still cannot be
// proven stays undecided.  Most of the area is proven in large blocks, so the
// searches made grow with the length of the record limits, not the area.
#include "search_index.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace gri_search_index {

namespace {

// Bins of the map: about one for every POINTS_PER_BIN points of the call,
// within [MIN_BINS, MAX_BINS], a byte each.
constexpr int POINTS_PER_BIN = 4;
constexpr int MIN_BINS = 256;
constexpr int MAX_BINS = 1 << 16;

// Widest map in degrees on either axis: beyond it the limits are not those of
// a usable grid.
constexpr double MAX_SPAN = 1000.0;

// Room kept around each bin when proving it, relative to the map's
// coordinates: far more than the rounding of a point's bin number, far less
// than any bin.
constexpr double SLACK = 9.313225746154785e-10;  // 2^-30

// The box's reach past the half-size of the block it must hold.
constexpr double REACH_SPARE = 1.0 + 1.0 / 1024;

}  // namespace

SearchIndex::SearchIndex(const GRI_HDR *hdr, int n, int min_points)
{
    if (!hdr || n < min_points) return;
    const GRI_REC *first = hdr->first_parent;
    if (first && !first->next && !first->sub) return;
    if (!frame(hdr)) return;
    const int wanted = std::clamp(n / POINTS_PER_BIN, MIN_BINS, MAX_BINS);
    const double width = ncols_ * lon_step_, height = nrows_ * lat_step_;
    const double side = std::sqrt(width * height / wanted);
    ncols_ = (int)std::clamp(std::ceil(width / side), 1.0, (double)wanted);
    nrows_ = (int)std::clamp(std::ceil(height / side), 1.0, (double)(wanted / ncols_));
    lon_step_ = width / ncols_;
    lat_step_ = height / nrows_;
    lon_scale_ = ncols_ / width;
    lat_scale_ = nrows_ / height;
    try {
        bins_.assign((std::size_t)ncols_ * nrows_, UNDECIDED);
        fill(hdr, 0, ncols_, 0, nrows_);
    } catch (const std::bad_alloc &) {
        // No memory for the map: the call searches every point, with the
        // same results.
        bins_.clear();
        answers_.clear();
    }
}

// The area of the top-level parents with their one-increment margins, as a
// single bin; false when a limit is not a usable number.
bool SearchIndex::frame(const GRI_HDR *hdr)
{
    double west = HUGE_VAL, east = -HUGE_VAL, south = HUGE_VAL, north = -HUGE_VAL;
    int parents = 0;
    for (const GRI_REC *p = hdr->first_parent; p; p = p->next) {
        if (++parents > hdr->num_recs) return false;
        west = std::min(west, p->lon_min - std::fabs(p->lon_inc));
        east = std::max(east, p->lon_max + std::fabs(p->lon_inc));
        south = std::min(south, p->lat_min - std::fabs(p->lat_inc));
        north = std::max(north, p->lat_max + std::fabs(p->lat_inc));
    }
    const double width = east - west, height = north - south;
    if (!(width > 0 && width < MAX_SPAN && height > 0 && height < MAX_SPAN)) return false;
    if (!(std::fabs(west) < MAX_SPAN && std::fabs(south) < MAX_SPAN)) return false;
    lon0_ = west;
    lat0_ = south;
    lon_step_ = width;
    lat_step_ = height;
    ncols_ = nrows_ = 1;
    slack_ = SLACK * (std::max(std::fabs(west), std::fabs(east)) +
                      std::max(std::fabs(south), std::fabs(north)) + 1);
    return true;
}

GRI_SEARCH_BOX SearchIndex::bin_box(int i, int j) const
{
    return {lon0_ + i * lon_step_, lon0_ + (i + 1) * lon_step_, lat0_ + j * lat_step_,
            lat0_ + (j + 1) * lat_step_};
}

// The number of an answer, given one on first use; UNDECIDED when no
// number is left.
SearchIndex::Bin SearchIndex::answer_number(const GRI_REC *rec, int status)
{
    for (std::size_t k = 0; k < answers_.size(); k++)
        if (answers_[k].rec == rec && answers_[k].status == status) return (Bin)(k + 1);
    if ((int)answers_.size() == MAX_ANSWERS) return UNDECIDED;
    answers_.push_back({rec, status});
    return (Bin)answers_.size();
}

// The answer of the search for every point of bins [i0, i1) x [j0, j1) and
// their surroundings up to the slack, when one answer holds for all.
SearchIndex::Bin SearchIndex::decide(const GRI_HDR *hdr, int i0, int i1, int j0, int j1)
{
    const double west = lon0_ + i0 * lon_step_ - slack_, east = lon0_ + i1 * lon_step_ + slack_;
    const double south = lat0_ + j0 * lat_step_ - slack_, north = lat0_ + j1 * lat_step_ + slack_;
    const double lon = 0.5 * (west + east), lat = 0.5 * (south + north);
    const double reach = REACH_SPARE * 0.5 * std::max(east - west, north - south);
    int status;
    GRI_SEARCH_BOX box;
    const GRI_REC *rec = gri_search_box_reach(hdr, lon, lat, reach, &status, &box);
    if (!(box.lon_lo < west && east < box.lon_hi && box.lat_lo < south && north < box.lat_hi))
        return UNDECIDED;
    // Edge statuses never come with a box; only these three can hold.
    if (rec ? status != GRI_STATUS_CONTAINED && status != GRI_STATUS_OUTSIDE_CELL
            : status != GRI_STATUS_NOTFOUND)
        return UNDECIDED;
    return answer_number(rec, status);
}

void SearchIndex::fill(const GRI_HDR *hdr, int i0, int i1, int j0, int j1)
{
    const Bin entry = decide(hdr, i0, i1, j0, j1);
    if (entry != UNDECIDED) {
        for (int j = j0; j < j1; j++)
            std::fill(bins_.begin() + (std::size_t)j * ncols_ + i0,
                      bins_.begin() + (std::size_t)j * ncols_ + i1, entry);
        return;
    }
    if (i1 - i0 == 1 && j1 - j0 == 1) return;
    if (i1 - i0 >= j1 - j0) {
        const int mid = i0 + (i1 - i0) / 2;
        fill(hdr, i0, mid, j0, j1);
        fill(hdr, mid, i1, j0, j1);
    } else {
        const int mid = j0 + (j1 - j0) / 2;
        fill(hdr, i0, i1, j0, mid);
        fill(hdr, i0, i1, mid, j1);
    }
}

}  // namespace gri_search_index
