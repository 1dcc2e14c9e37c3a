// Node access from the file, and the public node entries over it.
#include "nodes.h"
#include "ntv2_layout.h"

#include <cstring>

namespace gri_nodes {

namespace {

// Where the two shifts lie in a binary data record.
constexpr int64_t NODE_RECORD_BYTES = GRI_BIN_REC_LEN;
constexpr long VALUE_BYTES = sizeof(float);
constexpr int64_t LAT_SHIFT_BYTE = GRI_NODE_LAT_SHIFT * VALUE_BYTES;
constexpr int64_t LON_SHIFT_BYTE = GRI_NODE_LON_SHIFT * VALUE_BYTES;
// Bytes of a data record that hold the two shifts.
constexpr long SHIFT_PAIR_BYTES = LON_SHIFT_BYTE + VALUE_BYTES;

bool record_untrimmed(const GRI_REC *rec)
{
    return rec->sskip == 0 && rec->nskip == 0 && rec->wskip == 0 && rec->eskip == 0;
}

// Byte position of node (col, row) of a binary record in its file, or -1 for
// a node outside the record.  The record's stored rows hold its kept columns
// plus those an extent cut off at the west and east ends; the arithmetic is
// 64-bit, so that records lying beyond 2 GiB into the file are addressed
// exactly.
int64_t node_position(const GRI_HDR *hdr, const GRI_REC *rec, int col, int row)
{
    if (!hdr || !rec || !hdr->fp || hdr->file_type != GRI_FILE_TYPE_BIN) return -1;
    // A node of the record's kept grid; in a record that no extent cut, also
    // one of the GS_COUNT records the file holds for it.
    if (row < 0 || col < 0 || row >= rec->nrows || col >= rec->ncols) return -1;
    if (record_untrimmed(rec) && gri_node_index(rec, row, col) < 0) return -1;
    const int64_t file_cols = rec->ncols + ((int64_t)rec->wskip + rec->eskip) / NODE_RECORD_BYTES;
    const int64_t node = (int64_t)row * file_cols + col;
    const int64_t pos = (int64_t)rec->offset + rec->sskip + NODE_RECORD_BYTES * node + rec->eskip;
    return pos < 0 ? -1 : pos;
}

// Reads up to `len` bytes at `pos`; the caller holds the handle's lock.
// Through the handle's block cache; a handle without one (its descriptor
// could not be opened) reads from its stream, clearing a failed state left
// by an earlier read first.
long read_at(const GRI_HDR *hdr, int64_t pos, char *buf, long len)
{
    if (gri_blocks **blocks = gri_mutex_blocks(hdr->mutex))
        if (*blocks) return gri_blocks_read(*blocks, pos, buf, len);
    hdr->fp->clear();
    if (!hdr->fp->seekg((std::streamoff)pos, std::ios::beg)) return 0;
    hdr->fp->read(buf, len);
    return (long)hdr->fp->gcount();
}

float stored_float(const GRI_HDR *hdr, const char *bytes)
{
    float value;
    std::memcpy(&value, bytes, sizeof value);
    if (hdr->swap_data) gri_swap_flt(&value, 1);
    return value;
}

// The two shifts of a node from the `got` bytes read at its data record; a
// file that ends inside them yields those read in full.
void stored_pair(const GRI_HDR *hdr, const char *bytes, long got, double &lon, double &lat)
{
    lat = got >= LAT_SHIFT_BYTE + VALUE_BYTES ? stored_float(hdr, bytes + LAT_SHIFT_BYTE) : 0.0;
    lon = got >= LON_SHIFT_BYTE + VALUE_BYTES ? stored_float(hdr, bytes + LON_SHIFT_BYTE) : 0.0;
}

// The shifts of up to four nodes at file positions `pos` (-1 for a node
// outside the record, whose shifts are 0), under one hold of the lock.  Two
// nodes side by side in the file (A and B, C and D) come in one read.
void file_nodes(const GRI_HDR *hdr, const int64_t pos[], int n, double lon[], double lat[])
{
    gri_mutex_enter(hdr->mutex);
    for (int k = 0; k < n;) {
        char bytes[NODE_RECORD_BYTES + SHIFT_PAIR_BYTES];
        if (pos[k] < 0) {
            lon[k] = lat[k] = 0.0;
            k++;
        } else if (k + 1 < n && pos[k + 1] == pos[k] + NODE_RECORD_BYTES) {
            const long got = read_at(hdr, pos[k], bytes, sizeof bytes);
            stored_pair(hdr, bytes, got, lon[k], lat[k]);
            stored_pair(hdr, bytes + NODE_RECORD_BYTES, got - NODE_RECORD_BYTES, lon[k + 1],
                        lat[k + 1]);
            k += 2;
        } else {
            const long got = read_at(hdr, pos[k], bytes, SHIFT_PAIR_BYTES);
            stored_pair(hdr, bytes, got, lon[k], lat[k]);
            k++;
        }
    }
    gri_mutex_leave(hdr->mutex);
}

}  // namespace

double file_node_shift(const GRI_HDR *hdr, const GRI_REC *rec, int row, int col, int comp)
{
    const int64_t pos = node_position(hdr, rec, col, row);
    if (pos < 0) return 0.0;
    char bytes[VALUE_BYTES];
    const int64_t at = pos + (comp == GRI_COORD_LAT ? LAT_SHIFT_BYTE : LON_SHIFT_BYTE);
    gri_mutex_enter(hdr->mutex);
    const long got = read_at(hdr, at, bytes, VALUE_BYTES);
    gri_mutex_leave(hdr->mutex);
    return got == VALUE_BYTES ? stored_float(hdr, bytes) : 0.0;
}

double node_shift(const GRI_HDR *hdr, const GRI_REC *rec, int row, int col, int comp)
{
    if (!rec->shifts) return file_node_shift(hdr, rec, row, col, comp);
    const long node = gri_node_index(rec, row, col);
    if (node < 0) return 0.0;
    return rec->shifts[node][comp == GRI_COORD_LAT ? GRI_COORD_LAT : GRI_COORD_LON];
}

// Reads the corners `which` of cell (col, row) not yet held into the cell
// and copies them out.
void file_cell_shifts(const GRI_HDR *hdr, const GRI_REC *rec, unsigned which, int col, int row,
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
            if (!(missing & bits[k])) continue;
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
    if (which & NODE_A) {
        lo.a = cell.lo.a;
        la.a = cell.la.a;
    }
    if (which & NODE_B) {
        lo.b = cell.lo.b;
        la.b = cell.la.b;
    }
    if (which & NODE_C) {
        lo.c = cell.lo.c;
        la.c = cell.la.c;
    }
    if (which & NODE_D) {
        lo.d = cell.lo.d;
        la.d = cell.la.d;
    }
}

}  // namespace gri_nodes

// The public node entries: thin wrappers over the lookups above.

double gri_get_shift_from_data(const GRI_HDR *, const GRI_REC *rec, int col, int row, int comp)
{
    if (!rec || !rec->shifts) return 0.0;
    return gri_nodes::node_shift(nullptr, rec, row, col, comp);
}

double gri_get_shift_from_file(GRI_HDR *hdr, GRI_REC *rec, int col, int row, int comp)
{
    return gri_nodes::file_node_shift(hdr, rec, row, col, comp);
}

double gri_get_shift(const GRI_HDR *hdr, const GRI_REC *rec, int row, int col, int comp)
{
    return gri_nodes::node_shift(hdr, rec, row, col, comp);
}
