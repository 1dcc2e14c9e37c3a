// Grid writers: a loaded grid back to disk in the binary NTv2 form (any byte
// order, always padded) or in the ASCII form, from the kept header copies
// after their silent repair and from the node values in memory.
#include "gri_internal.h"

#include <cstring>
#include <vector>

namespace {

constexpr int NODES_PER_WRITE = 4096;
constexpr int ASCII_COLUMN = 16;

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

// One padded header assembled field by field in the file's layout.
struct header_bytes {
    unsigned char b[GRI_BIN_HDR_LEN];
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
        n += GRI_INT_PAD_LEN;  // the pad stays zero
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

// A header as its table lists it: each keyword as stored, then its value.
void put_header_bin(FILE *fp, const void *header, const gri_field *fields, bool swap)
{
    header_bytes h(swap);
    for (int k = 0; k < GRI_HDR_FIELDS; k++) {
        const gri_field &f = fields[k];
        h.text(gri_field_name(header, f));
        switch (f.kind) {
        case gri_kind::integer:
            h.integer(gri_field_int(header, f));
            break;
        case gri_kind::text:
            h.text(gri_field_chars(header, f));
            break;
        default:
            h.real(gri_field_real(header, f));
            break;
        }
    }
    h.write(fp);
}

// Data records: latitude shift, longitude shift, latitude and longitude
// accuracy (zero when the accuracies were not kept).
void put_nodes_bin(FILE *fp, const GRI_REC *rec, bool swap)
{
    std::vector<float> chunk;
    chunk.reserve((size_t)NODES_PER_WRITE * GRI_NODE_VALUES);
    for (int k = 0; k < rec->num; k++) {
        const float *s = rec->shifts[k];
        const float *a = rec->accurs ? rec->accurs[k] : nullptr;
        float node[GRI_NODE_VALUES];
        node[GRI_NODE_LAT_SHIFT] = s[GRI_COORD_LAT];
        node[GRI_NODE_LON_SHIFT] = s[GRI_COORD_LON];
        node[GRI_NODE_LAT_ACCURACY] = a ? a[GRI_COORD_LAT] : 0.0f;
        node[GRI_NODE_LON_ACCURACY] = a ? a[GRI_COORD_LON] : 0.0f;
        if (swap) gri_swap_flt(node, GRI_NODE_VALUES);
        chunk.insert(chunk.end(), node, node + GRI_NODE_VALUES);
        if (chunk.size() == (size_t)NODES_PER_WRITE * GRI_NODE_VALUES || k + 1 == rec->num) {
            fwrite(chunk.data(), sizeof(float), chunk.size(), fp);
            chunk.clear();
        }
    }
}

void put_record_bin(FILE *fp, GRI_HDR *hdr, const GRI_REC *rec, bool swap)
{
    put_header_bin(fp, &hdr->subfiles[rec->rec_num], GRI_SF_FIELDS, swap);
    put_nodes_bin(fp, rec, swap);
}

int write_binary(GRI_HDR *hdr, const char *path, int endian)
{
    FILE *fp = fopen(path, "wb");
    if (!fp) return GRI_ERR_CANNOT_OPEN_FILE;
    bool swap = swap_wanted(hdr, endian);

    gri_validate_ov(hdr, nullptr, GRI_ERR_OK);
    put_header_bin(fp, hdr->overview, GRI_OV_FIELDS, swap);
    write_tree(fp, hdr, swap, put_record_bin);

    unsigned char end[GRI_BIN_REC_LEN] = {0};
    memcpy(end, GRI_END_NAME, GRI_NAME_LEN);
    fwrite(end, 1, sizeof end, fp);
    return close_output(fp);
}

// ---------------------------------------------------------------------------
// ASCII form

// A header as its table lists it, one line per field: the standard label,
// then the value (a text value up to its first NUL, without blanks around it).
void put_header_asc(FILE *fp, const void *header, const gri_field *fields)
{
    char num[GRI_NUM_TEXT_LEN];
    for (int k = 0; k < GRI_HDR_FIELDS; k++) {
        const gri_field &f = fields[k];
        switch (f.kind) {
        case gri_kind::integer:
            fprintf(fp, "%s%d\n", f.label, gri_field_int(header, f));
            break;
        case gri_kind::text:
            fprintf(fp, "%s%s\n", f.label, gri_field_text(gri_field_chars(header, f)).text);
            break;
        default:
            fprintf(fp, "%s%s\n", f.label, gri_dtoa(num, gri_field_real(header, f)));
            break;
        }
    }
}

// A value in its 16-character column.  A text that fills the column still
// gets a blank after it, so that the numbers of a line never run together
// (docs/behaviour.md, "The ASCII writer's extra blank").
void put_column(FILE *fp, double x)
{
    char num[GRI_NUM_TEXT_LEN];
    const char *text = gri_dtoa(num, x);
    fprintf(fp, "%-*s", ASCII_COLUMN, text);
    if (strlen(text) >= (size_t)ASCII_COLUMN) fputc(' ', fp);
}

void put_record_asc(FILE *fp, GRI_HDR *hdr, const GRI_REC *rec, bool)
{
    fputc('\n', fp);
    put_header_asc(fp, &hdr->subfiles[rec->rec_num], GRI_SF_FIELDS);
    fputc('\n', fp);

    char num[GRI_NUM_TEXT_LEN];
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
    put_header_asc(fp, hdr->overview, GRI_OV_FIELDS);
    write_tree(fp, hdr, false, put_record_asc);
    fprintf(fp, "\n%s\n", GRI_END_LINE);
    return close_output(fp);
}

}  // namespace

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
