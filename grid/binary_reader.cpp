// NTv2 binary form: overview and subfile headers in either byte order, with
// or without the pads after integer values, the end record, and the data
// records of the active (possibly trimmed) sub-grids.
//
// Every count read from a header is checked against the bytes the file can
// still hold before anything is allocated for it, so a damaged header fails
// as a short read (GRI_ERR_IOERR) instead of asking for absurd memory.
#include <climits>
#include <cstring>

#include "gri_internal.h"

namespace {

constexpr long DATA_CHUNK = 1024;  // data records read at a time

struct bin_reader {
    GRI_HDR *hdr;
    std::ifstream *fp;
    long long file_len;
};

bool read_raw(bin_reader &r, void *buf, std::streamsize n)
{
    r.fp->read((char *)buf, n);
    return r.fp->gcount() == n;
}

long long bytes_left(bin_reader &r)
{
    long long pos = (long long)r.fp->tellg();
    return pos < 0 ? 0 : r.file_len - pos;
}

bool read_name(bin_reader &r, char *field) { return read_raw(r, field, GRI_NAME_LEN); }

bool read_double(bin_reader &r, double *v)
{
    if (!read_raw(r, v, sizeof *v)) return false;
    if (r.hdr->swap_data) gri_swap_dbl(v, 1);
    return true;
}

// An integer value in the file's byte order, then its pad if the file has pads.
bool read_int(bin_reader &r, int *v)
{
    char pad[GRI_INT_PAD_LEN];
    if (!read_raw(r, v, sizeof *v)) return false;
    if (r.hdr->swap_data) gri_swap_int(v, 1);
    return !r.hdr->pads_present || read_raw(r, pad, GRI_INT_PAD_LEN);
}

// One header line: keyword, then the value of its kind.
bool read_field(bin_reader &r, void *header, const gri_field &f)
{
    if (!read_name(r, gri_field_name(header, f))) return false;
    switch (f.kind) {
    case gri_kind::integer:
        return read_int(r, gri_field_int(header, f));
    case gri_kind::text:
        return read_name(r, gri_field_chars(header, f));
    default:
        return read_double(r, gri_field_real(header, f));
    }
}

// Header lines from `first` on; a short read is GRI_ERR_IOERR, a count out
// of range stops at once with its code.
int read_fields(bin_reader &r, void *header, const gri_field *fields, int first)
{
    for (int k = first; k < GRI_HDR_FIELDS; k++) {
        if (!read_field(r, header, fields[k])) return GRI_ERR_IOERR;
        int rc = gri_check_field(header, fields[k]);
        if (rc != GRI_ERR_OK) return rc;
    }
    return GRI_ERR_OK;
}

// The overview decides the byte order (NUM_OREC must read 11) and whether
// integer values carry pads (the 4 bytes after NUM_OREC are zero).
int read_overview(bin_reader &r, GRI_FILE_OV *ov)
{
    GRI_HDR *hdr = r.hdr;
    const gri_field &num_orec = GRI_OV_FIELDS[0];
    int pad = 0;
    std::memset(ov, 0, sizeof *ov);

    int *n = gri_field_int(ov, num_orec);
    if (!read_name(r, gri_field_name(ov, num_orec)) || !read_raw(r, n, sizeof *n))
        return GRI_ERR_IOERR;
    if (gri_check_field(ov, num_orec) != GRI_ERR_OK) {
        hdr->swap_data = TRUE;
        gri_swap_int(n, 1);
        int rc = gri_check_field(ov, num_orec);
        if (rc != GRI_ERR_OK) return rc;
    }
    if (!read_raw(r, &pad, GRI_INT_PAD_LEN)) return GRI_ERR_IOERR;
    if (pad == 0)
        hdr->pads_present = TRUE;
    else
        r.fp->seekg(-GRI_INT_PAD_LEN, std::ios::cur);

    int rc = read_fields(r, ov, GRI_OV_FIELDS, 1);
    if (rc != GRI_ERR_OK) return rc;
    hdr->num_recs = ov->i_num_file;
    return gri_set_units(hdr, ov);
}

int read_subfile(bin_reader &r, GRI_FILE_SF *sf)
{
    std::memset(sf, 0, sizeof *sf);
    return read_fields(r, sf, GRI_SF_FIELDS, 0);
}

// Rows or columns of nodes spanning `span` at spacing `inc`, rounded.
int node_count(double span, double inc)
{
    int n = gri_dtoi(span / inc);
    return n == INT_MAX ? INT_MAX : n + 1;
}

}  // namespace

// A subfile header as a record: degrees, longitudes turned positive east.
void gri_convert_subfile(GRI_HDR *hdr, const GRI_FILE_SF *sf, int i, long offset)
{
    GRI_REC *rec = &hdr->recs[i];
    const double c = hdr->hdr_conv;

    gri_cleanup_str(hdr, rec->record_name, sf->s_sub_name, TRUE);
    rec->record_name[GRI_NAME_LEN] = '\0';
    gri_cleanup_str(hdr, rec->parent_name, sf->s_parent, TRUE);
    rec->parent_name[GRI_NAME_LEN] = '\0';
    rec->active = TRUE;
    rec->parent = rec->sub = rec->next = nullptr;
    rec->num_subs = 0;
    rec->rec_num = i;
    rec->offset = offset;
    rec->sskip = rec->nskip = rec->wskip = rec->eskip = 0;
    rec->shifts = rec->accurs = nullptr;
    if (hdr->subfiles) hdr->subfiles[i] = *sf;

    rec->lat_min = sf->d_s_lat * c;
    rec->lat_max = sf->d_n_lat * c;
    rec->lat_inc = sf->d_lat_inc * c;
    rec->lon_max = -sf->d_e_lon * c;
    rec->lon_min = -sf->d_w_lon * c;
    rec->lon_inc = sf->d_lon_inc * c;
    rec->num = sf->i_gs_count;
    rec->nrows = node_count(rec->lat_max - rec->lat_min, rec->lat_inc);
    rec->ncols = node_count(rec->lon_max - rec->lon_min, rec->lon_inc);

    if (rec->lon_min < hdr->lon_min) hdr->lon_min = rec->lon_min;
    if (rec->lat_min < hdr->lat_min) hdr->lat_min = rec->lat_min;
    if (rec->lon_max > hdr->lon_max) hdr->lon_max = rec->lon_max;
    if (rec->lat_max > hdr->lat_max) hdr->lat_max = rec->lat_max;
}

namespace {

// A missing or damaged end record is repaired, never fatal.
void read_end_record(bin_reader &r)
{
    char end[GRI_BIN_REC_LEN];
    if (!read_raw(r, end, GRI_BIN_REC_LEN)) {
        r.hdr->fixed |= GRI_FIX_END_REC_NOT_FOUND;
        return;
    }
    if (std::memcmp(end, GRI_END_NAME, GRI_NAME_LEN) != 0)
        r.hdr->fixed |= GRI_FIX_END_REC_NAME_NOT_ALPHA;
    for (int i = GRI_NAME_LEN; i < GRI_BIN_REC_LEN; i++)
        if (end[i] != 0) {
            r.hdr->fixed |= GRI_FIX_END_REC_PAD_NOT_ZERO;
            break;
        }
}

int header_pass(bin_reader &r)
{
    GRI_HDR *hdr = r.hdr;
    GRI_FILE_OV ov;
    int rc = read_overview(r, &ov);
    if (rc != GRI_ERR_OK) return rc;
    hdr->num_parents = 0;

    // Each subfile takes at least its header and one data record.
    const long long sf_len = hdr->pads_present ? GRI_BIN_HDR_LEN : GRI_BIN_SF_LEN_NOPAD;
    if ((long long)hdr->num_recs > bytes_left(r) / (sf_len + GRI_BIN_REC_LEN)) return GRI_ERR_IOERR;

    rc = gri_new_headers(hdr, &ov);
    if (rc != GRI_ERR_OK) return rc;

    for (int i = 0; i < hdr->num_recs; i++) {
        GRI_FILE_SF sf;
        rc = read_subfile(r, &sf);
        if (rc != GRI_ERR_OK) return rc;
        if ((long long)sf.i_gs_count > bytes_left(r) / GRI_BIN_REC_LEN) return GRI_ERR_IOERR;
        gri_convert_subfile(hdr, &sf, i, (long)r.fp->tellg());
        r.fp->seekg((std::streamoff)sf.i_gs_count * GRI_BIN_REC_LEN, std::ios::cur);
        if (!*r.fp) return GRI_ERR_IOERR;
    }
    read_end_record(r);
    return gri_fix_ptrs(hdr);
}

/* ---- data records ---- */

// Positions the stream at pos; a stream left failed by an end record that
// could not be read is opened again from the path.
bool seek_data(bin_reader &r, long long pos)
{
    r.fp->clear();
    r.fp->seekg((std::streamoff)pos, std::ios::beg);
    if (*r.fp) return true;
    gri_close_input(r.hdr);
    r.hdr->fp = r.fp = gri_open_binary_input(r.hdr->path);
    if (!r.fp) return false;
    r.fp->seekg((std::streamoff)pos, std::ios::beg);
    return (bool)*r.fp;
}

// Reads n consecutive data records into the record's arrays from index k.
bool read_nodes(bin_reader &r, GRI_REC *rec, long k, long n)
{
    float buf[DATA_CHUNK][GRI_NODE_VALUES];
    while (n > 0) {
        long m = n < DATA_CHUNK ? n : DATA_CHUNK;
        if (k + m > rec->num) return false;
        if (!read_raw(r, buf, (std::streamsize)m * GRI_BIN_REC_LEN)) return false;
        if (r.hdr->swap_data) gri_swap_flt(&buf[0][0], (int)(GRI_NODE_VALUES * m));
        for (long j = 0; j < m; j++, k++) {
            rec->shifts[k][GRI_COORD_LON] = buf[j][GRI_NODE_LON_SHIFT];
            rec->shifts[k][GRI_COORD_LAT] = buf[j][GRI_NODE_LAT_SHIFT];
            if (rec->accurs) {
                rec->accurs[k][GRI_COORD_LON] = buf[j][GRI_NODE_LON_ACCURACY];
                rec->accurs[k][GRI_COORD_LAT] = buf[j][GRI_NODE_LAT_ACCURACY];
            }
        }
        n -= m;
    }
    return true;
}

int read_record_data(bin_reader &r, GRI_REC *rec)
{
    int rc = gri_new_nodes(r.hdr, rec);
    if (rc != GRI_ERR_OK) return rc;
    if (!seek_data(r, (long long)rec->offset + rec->sskip)) return GRI_ERR_IOERR;

    // Untrimmed: the GS_COUNT records in file order, whatever rows x columns say.
    if (rec->sskip == 0 && rec->nskip == 0 && rec->wskip == 0 && rec->eskip == 0)
        return read_nodes(r, rec, 0, rec->num) ? GRI_ERR_OK : GRI_ERR_IOERR;

    // Trimmed (num is then nrows x ncols): the kept columns of each kept row.
    long k = 0;
    for (int row = 0; row < rec->nrows; row++) {
        if (rec->eskip > 0) r.fp->seekg(rec->eskip, std::ios::cur);
        if (!read_nodes(r, rec, k, rec->ncols)) return GRI_ERR_IOERR;
        k += rec->ncols;
        if (rec->wskip > 0) r.fp->seekg(rec->wskip, std::ios::cur);
    }
    return GRI_ERR_OK;
}

int data_pass(bin_reader &r)
{
    for (int i = 0; i < r.hdr->num_recs; i++) {
        GRI_REC *rec = &r.hdr->recs[i];
        if (!rec->active) continue;
        int rc = read_record_data(r, rec);
        if (rc != GRI_ERR_OK) return rc;
    }
    return GRI_ERR_OK;
}

}  // namespace

int gri_load_binary(GRI_HDR *hdr, GRI_BOOL keep_orig, GRI_BOOL read_data, GRI_EXTENT *extent)
{
    bin_reader r{hdr, hdr->fp, 0};
    if (!r.fp) return GRI_ERR_IOERR;
    hdr->keep_orig = keep_orig ? TRUE : FALSE;

    r.fp->seekg(0, std::ios::end);
    r.file_len = (long long)r.fp->tellg();
    r.fp->seekg(0, std::ios::beg);
    if (r.file_len < 0 || !*r.fp) return GRI_ERR_IOERR;

    int rc = header_pass(r);
    if (rc == GRI_ERR_OK && extent) rc = gri_process_extent(hdr, extent);
    if (rc != GRI_ERR_OK) return rc;

    if (read_data) {
        rc = data_pass(r);
        gri_close_input(hdr);
        return rc;
    }
    // Left open for reads on demand, which go through a cache of file
    // blocks read from a descriptor of its own, opened now so that it reads
    // the file that was loaded.
    hdr->fp->clear();
    if (gri_blocks **blocks = gri_mutex_blocks(hdr->mutex))
        *blocks = gri_blocks_open(hdr->path, gri_blocks_default_limit());
    return GRI_ERR_OK;
}
