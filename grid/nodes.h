// Node access: the shift values of a record's grid nodes, as the
// interpolation sees them.  Values come from memory when the data were
// loaded, otherwise from the open binary file through the handle's cache of
// file blocks, under the handle's lock.  A node outside the record's nodes or
// the file, or one that cannot be read, counts as zero.
//
// The interpolation sees two lookups: one component of one node
// (node_shift), and both components of the corners of one cell
// (cell_shifts).  The cell lookup from memory is inline, so that the
// transform loops are compiled with it; reads from the file are out of line.
#ifndef GRI_NODES_H
#define GRI_NODES_H

#include "gri_internal.h"

namespace gri_nodes {

// The four nodes around a point: A = (col, row), B one column west, C one
// row north, D north-west of A.
struct Corners {
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
};

constexpr unsigned NODE_A = 1, NODE_B = 2, NODE_C = 4, NODE_D = 8;

// The corner nodes of one cell last read from the file during one transform
// call, as stored: later points in the same cell, and the steps of an
// inverse iteration that stay in it, look nothing up again.  It lives on the
// caller's stack for that call only; the handle is not changed.
struct FileCell {
    const GRI_REC *rec = nullptr;
    int col = 0, row = 0;
    unsigned held = 0;  // NODE_* bits of the corners read
    Corners lo, la;
};

// Shifts can be had for a record: from memory, or read on demand from a
// binary file.  A text file loaded without its data has no node layout to
// read from.
inline bool has_shift_source(const GRI_HDR *hdr, const GRI_REC *rec)
{
    return rec->shifts || hdr->file_type == GRI_FILE_TYPE_BIN;
}

// One component (GRI_COORD_LON or GRI_COORD_LAT) of node (row, col), as stored.
double node_shift(const GRI_HDR *hdr, const GRI_REC *rec, int row, int col, int comp);

// The same, read from the file whatever the record holds in memory.
double file_node_shift(const GRI_HDR *hdr, const GRI_REC *rec, int row, int col, int comp);

// Both components of the corners `which` of cell (col, row) from the file.
void file_cell_shifts(const GRI_HDR *hdr, const GRI_REC *rec, unsigned which, int col, int row,
                      FileCell &cell, Corners &lo, Corners &la);

// Readers of one node's pair of shifts from memory, as function objects so
// that each gathering loop is compiled with its reader inline: Direct for a
// cell wholly among the nodes held, Bounded for any node.
struct DirectPair {
    void operator()(const GRI_REC *rec, int row, int col, double &lon, double &lat) const
    {
        const GRI_SHIFT &node = rec->shifts[(long)row * rec->ncols + col];
        lon = node[GRI_COORD_LON];
        lat = node[GRI_COORD_LAT];
    }
};
struct BoundedPair {
    void operator()(const GRI_REC *rec, int row, int col, double &lon, double &lat) const
    {
        const long node = gri_node_index(rec, row, col);
        lon = node < 0 ? 0.0 : rec->shifts[node][GRI_COORD_LON];
        lat = node < 0 ? 0.0 : rec->shifts[node][GRI_COORD_LAT];
    }
};

template <typename ReadPair>
inline void gather(const GRI_REC *rec, unsigned which, int col, int row, const ReadPair &read_pair,
                   Corners &lo, Corners &la)
{
    if (which & NODE_A) read_pair(rec, row, col, lo.a, la.a);
    if (which & NODE_B) read_pair(rec, row, col + 1, lo.b, la.b);
    if (which & NODE_C) read_pair(rec, row + 1, col, lo.c, la.c);
    if (which & NODE_D) read_pair(rec, row + 1, col + 1, lo.d, la.d);
}

// The whole cell (col..col+1, row..row+1) lies among the nodes held in memory.
inline bool cell_in_memory(const GRI_REC *rec, int col, int row)
{
    return col >= 0 && row >= 0 && col + 1 < rec->ncols && row + 1 < rec->nrows &&
           (long)(row + 1) * rec->ncols + col + 1 < rec->num;
}

// Both components of the corners `which` of cell (col, row): longitude shifts
// (positive west) in lo, latitude shifts in la, in the file's units.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void cell_shifts(const GRI_HDR *hdr, const GRI_REC *rec, unsigned which, int col, int row,
                        FileCell &cell, Corners &lo, Corners &la)
{
    if (!rec->shifts) {
        // The cell read last, and every corner wanted held: nothing to read.
        if (cell.rec == rec && cell.col == col && cell.row == row && !(which & ~cell.held)) {
            lo = cell.lo;
            la = cell.la;
        } else {
            file_cell_shifts(hdr, rec, which, col, row, cell, lo, la);
        }
    } else if (cell_in_memory(rec, col, row))
        gather(rec, which, col, row, DirectPair(), lo, la);
    else
        gather(rec, which, col, row, BoundedPair(), lo, la);
}

}  // namespace gri_nodes

#endif
