// Grid writers: a loaded grid back to disk in the binary NTv2 form (any byte
// order, always padded) or in the ASCII form, from the kept header copies
// after their silent repair and from the node values in memory.
#include "gri_internal.h"

#include <cstring>
#include <vector>

namespace {

const int HDR_BYTES = 176;  // a padded overview or subfile header
const int NODE_BYTES = 16;  // one data record: four floats
const int NODES_PER_WRITE = 4096;
const int NUM_TEXT_LEN = 32;
const int ASCII_COLUMN = 16;
const char END_NAME[] = "END     ";

// ---------------------------------------------------------------------------
// Shared by both forms

using record_writer = void (*)(FILE *fp, GRI_HDR *hdr, const GRI_REC *rec, bool swap);

// Parents before their children, depth first, siblings in list order.  The
// walk never visits more records than the handle holds.
void write_subtree(FILE *fp, GRI_HDR *hdr, const GRI_REC *rec, bool swap, record_writer put,
                   int &budget)
{
    for (; rec && budget > 0; rec = rec->next) {
        budget--;
        gri_validate_sf(hdr, nullptr, rec->rec_num, GRI_ERR_OK);
        put(fp, hdr, rec, swap);
        write_subtree(fp, hdr, rec->sub, swap, put, budget);
    }
}

void write_tree(FILE *fp, GRI_HDR *hdr, bool swap, record_writer put)
{
    int budget = hdr->num_recs;
    write_subtree(fp, hdr, hdr->first_parent, swap, put, budget);
}

// Every record that will be written must have its node values in memory.
bool tree_has_data(const GRI_REC *rec, int &budget)
{
    for (; rec && budget > 0; rec = rec->next) {
        budget--;
        if (!rec->shifts || rec->num < 0) return false;
        if (!tree_has_data(rec->sub, budget)) return false;
    }
    return true;
}

int close_output(FILE *fp)
{
    bool failed = ferror(fp) != 0;
    if (fclose(fp) != 0) failed = true;
    return failed ? GRI_ERR_IOERR : GRI_ERR_OK;
}

// ---------------------------------------------------------------------------
// Binary form

// One 176-byte header assembled field by field in the file's layout.
struct header_bytes {
    unsigned char b[HDR_BYTES];
    size_t n = 0;
    bool swap;
    explicit header_bytes(bool s) : swap(s) { memset(b, 0, sizeof b); }

    void text(const char *field)
    {
        memcpy(b + n, field, GRI_NAME_LEN);
        n += GRI_NAME_LEN;
    }
    void integer(int v)
    {
        if (swap) gri_swap_int(&v, 1);
        memcpy(b + n, &v, sizeof v);
        n += sizeof v;
        n += sizeof v;  // the pad stays zero
    }
    void real(double v)
    {
        if (swap) gri_swap_dbl(&v, 1);
        memcpy(b + n, &v, sizeof v);
        n += sizeof v;
    }
    void write(FILE *fp) const { fwrite(b, 1, n, fp); }
};

bool swap_wanted(const GRI_HDR *hdr, int endian)
{
    switch (endian) {
    case GRI_ENDIAN_NATIVE:
        return false;
    case GRI_ENDIAN_BIG:
        return !gri_is_big_endian();
    case GRI_ENDIAN_LITTLE:
        return gri_is_big_endian() != 0;
    default:  // the input file's order
        return hdr->swap_data != 0;
    }
}

void put_overview_bin(FILE *fp, const GRI_FILE_OV *ov, bool swap)
{
    header_bytes h(swap);
    h.text(ov->n_num_orec);
    h.integer(ov->i_num_orec);
    h.text(ov->n_num_srec);
    h.integer(ov->i_num_srec);
    h.text(ov->n_num_file);
    h.integer(ov->i_num_file);
    h.text(ov->n_gs_type);
    h.text(ov->s_gs_type);
    h.text(ov->n_version);
    h.text(ov->s_version);
    h.text(ov->n_system_f);
    h.text(ov->s_system_f);
    h.text(ov->n_system_t);
    h.text(ov->s_system_t);
    h.text(ov->n_major_f);
    h.real(ov->d_major_f);
    h.text(ov->n_minor_f);
    h.real(ov->d_minor_f);
    h.text(ov->n_major_t);
    h.real(ov->d_major_t);
    h.text(ov->n_minor_t);
    h.real(ov->d_minor_t);
    h.write(fp);
}

void put_subfile_bin(FILE *fp, const GRI_FILE_SF *sf, bool swap)
{
    header_bytes h(swap);
    h.text(sf->n_sub_name);
    h.text(sf->s_sub_name);
    h.text(sf->n_parent);
    h.text(sf->s_parent);
    h.text(sf->n_created);
    h.text(sf->s_created);
    h.text(sf->n_updated);
    h.text(sf->s_updated);
    h.text(sf->n_s_lat);
    h.real(sf->d_s_lat);
    h.text(sf->n_n_lat);
    h.real(sf->d_n_lat);
    h.text(sf->n_e_lon);
    h.real(sf->d_e_lon);
    h.text(sf->n_w_lon);
    h.real(sf->d_w_lon);
    h.text(sf->n_lat_inc);
    h.real(sf->d_lat_inc);
    h.text(sf->n_lon_inc);
    h.real(sf->d_lon_inc);
    h.text(sf->n_gs_count);
    h.integer(sf->i_gs_count);
    h.write(fp);
}

// Data records: latitude shift, longitude shift, latitude and longitude
// accuracy (zero when the accuracies were not kept).
void put_nodes_bin(FILE *fp, const GRI_REC *rec, bool swap)
{
    std::vector<float> chunk;
    chunk.reserve((size_t)NODES_PER_WRITE * 4);
    for (int k = 0; k < rec->num; k++) {
        const float *s = rec->shifts[k];
        const float *a = rec->accurs ? rec->accurs[k] : nullptr;
        float node[4] = {s[GRI_COORD_LAT], s[GRI_COORD_LON], a ? a[GRI_COORD_LAT] : 0.0f,
                         a ? a[GRI_COORD_LON] : 0.0f};
        if (swap) gri_swap_flt(node, 4);
        chunk.insert(chunk.end(), node, node + 4);
        if (chunk.size() == (size_t)NODES_PER_WRITE * 4 || k + 1 == rec->num) {
            fwrite(chunk.data(), sizeof(float), chunk.size(), fp);
            chunk.clear();
        }
    }
}

void put_record_bin(FILE *fp, GRI_HDR *hdr, const GRI_REC *rec, bool swap)
{
    put_subfile_bin(fp, &hdr->subfiles[rec->rec_num], swap);
    put_nodes_bin(fp, rec, swap);
}

int write_binary(GRI_HDR *hdr, const char *path, int endian)
{
    FILE *fp = fopen(path, "wb");
    if (!fp) return GRI_ERR_CANNOT_OPEN_FILE;
    bool swap = swap_wanted(hdr, endian);

    gri_validate_ov(hdr, nullptr, GRI_ERR_OK);
    put_overview_bin(fp, hdr->overview, swap);
    write_tree(fp, hdr, swap, put_record_bin);

    unsigned char end[NODE_BYTES] = {0};
    memcpy(end, END_NAME, GRI_NAME_LEN);
    fwrite(end, 1, sizeof end, fp);
    return close_output(fp);
}

// ---------------------------------------------------------------------------
// ASCII form

// An 8-character string value as written: up to its first NUL, no blanks
// around it.
struct value_text {
    char buf[GRI_NAME_LEN + 1];
    const char *text;
    explicit value_text(const char *field)
    {
        gri_strncpy(buf, field, GRI_NAME_LEN + 1);
        text = gri_strip(buf);
    }
};

void put_text(FILE *fp, const char *label, const char *field)
{
    value_text v(field);
    fprintf(fp, "%s%s\n", label, v.text);
}

void put_real(FILE *fp, const char *label, double x)
{
    char num[NUM_TEXT_LEN];
    fprintf(fp, "%s%s\n", label, gri_dtoa(num, x));
}

// A value in its 16-character column.  A text that fills the column still
// gets a blank after it, so that the numbers of a line never run together.
void put_column(FILE *fp, double x)
{
    char num[NUM_TEXT_LEN];
    const char *text = gri_dtoa(num, x);
    fprintf(fp, "%-*s", ASCII_COLUMN, text);
    if (strlen(text) >= (size_t)ASCII_COLUMN) fputc(' ', fp);
}

void put_overview_asc(FILE *fp, const GRI_FILE_OV *ov)
{
    fprintf(fp, "NUM_OREC %d\n", ov->i_num_orec);
    fprintf(fp, "NUM_SREC %d\n", ov->i_num_srec);
    fprintf(fp, "NUM_FILE %d\n", ov->i_num_file);
    put_text(fp, "GS_TYPE  ", ov->s_gs_type);
    put_text(fp, "VERSION  ", ov->s_version);
    put_text(fp, "SYSTEM_F ", ov->s_system_f);
    put_text(fp, "SYSTEM_T ", ov->s_system_t);
    put_real(fp, "MAJOR_F  ", ov->d_major_f);
    put_real(fp, "MINOR_F  ", ov->d_minor_f);
    put_real(fp, "MAJOR_T  ", ov->d_major_t);
    put_real(fp, "MINOR_T  ", ov->d_minor_t);
}

void put_record_asc(FILE *fp, GRI_HDR *hdr, const GRI_REC *rec, bool)
{
    const GRI_FILE_SF *sf = &hdr->subfiles[rec->rec_num];
    fputc('\n', fp);
    put_text(fp, "SUB_NAME ", sf->s_sub_name);
    put_text(fp, "PARENT   ", sf->s_parent);
    put_text(fp, "CREATED  ", sf->s_created);
    put_text(fp, "UPDATED  ", sf->s_updated);
    put_real(fp, "S_LAT    ", sf->d_s_lat);
    put_real(fp, "N_LAT    ", sf->d_n_lat);
    put_real(fp, "E_LONG   ", sf->d_e_lon);
    put_real(fp, "W_LONG   ", sf->d_w_lon);
    put_real(fp, "LAT_INC  ", sf->d_lat_inc);
    put_real(fp, "LONG_INC ", sf->d_lon_inc);
    fprintf(fp, "GS_COUNT %d\n", sf->i_gs_count);
    fputc('\n', fp);

    char num[NUM_TEXT_LEN];
    for (int k = 0; k < rec->num; k++) {
        const float *s = rec->shifts[k];
        const float *a = rec->accurs ? rec->accurs[k] : nullptr;
        put_column(fp, s[GRI_COORD_LAT]);
        put_column(fp, s[GRI_COORD_LON]);
        put_column(fp, a ? a[GRI_COORD_LAT] : 0.0);
        fprintf(fp, "%s\n", gri_dtoa(num, a ? a[GRI_COORD_LON] : 0.0));
    }
}

int write_ascii(GRI_HDR *hdr, const char *path)
{
    FILE *fp = fopen(path, "w");
    if (!fp) return GRI_ERR_CANNOT_OPEN_FILE;

    gri_validate_ov(hdr, nullptr, GRI_ERR_OK);
    put_overview_asc(fp, hdr->overview);
    write_tree(fp, hdr, false, put_record_asc);
    fputs("\nEND\n", fp);
    return close_output(fp);
}

} // namespace

int gri_write_file(GRI_HDR *hdr, const char *path, int endian)
{
    if (!hdr) return GRI_ERR_NULL_HDR;
    if (!path || !*path) return GRI_ERR_NULL_PATH;
    if (hdr->num_recs <= 0 || !hdr->recs || !hdr->first_parent) return GRI_ERR_HDRS_NOT_READ;
    if (!hdr->keep_orig || !hdr->overview || !hdr->subfiles) return GRI_ERR_ORIG_DATA_NOT_KEPT;
    int budget = hdr->num_recs;
    if (!tree_has_data(hdr->first_parent, budget)) return GRI_ERR_DATA_NOT_READ;

    switch (gri_filetype(path)) {
    case GRI_FILE_TYPE_BIN:
        return write_binary(hdr, path, endian);
    case GRI_FILE_TYPE_ASC:
        return write_ascii(hdr, path);
    default:
        return GRI_ERR_UNKNOWN_FILE_TYPE;
    }
}
