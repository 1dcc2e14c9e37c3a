// ASCII NTv2 reader: the text form of a grid file into the same handle and
// records as the binary reader.  A line's position, not its keyword, says
// which header field it fills; data lines hold two or four numbers.
#include "gri_internal.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <new>

namespace {

constexpr int HDR_TOKENS = 2;                 // keyword, then the rest of the line
constexpr int DATA_TOKENS = GRI_NODE_VALUES;  // lat shift, lon shift [, lat accuracy, lon accuracy]
constexpr int END_TOKENS = 1;                 // the whole line
constexpr size_t MAX_LINE = 255;              // longest line of the format
constexpr size_t READ_BUF = 4096;             // room to notice a line that is too long
// Fewest bytes a subfile can take: eleven header lines of one character
// and one data line "0 0", each with its line end.
constexpr long MIN_DATA_LINE_BYTES = 4;
constexpr long MIN_SUBFILE_BYTES = GRI_HDR_FIELDS * 2 + MIN_DATA_LINE_BYTES;

struct ascii_in {
    GRI_HDR *hdr;
    std::istream *fp;
    long size;  // bytes in the file
    gri_token tok;
    char line[READ_BUF];
};

// Next meaningful line, tokenized.  GRI_ERR_UNEXPECTED_EOF at the end of the
// file, GRI_ERR_INVALID_LINE for a line longer than the format allows.
int next_line(ascii_in &in, int max)
{
    const char *text = gri_read_line(in.fp, in.line, sizeof in.line);
    if (!text) return GRI_ERR_UNEXPECTED_EOF;
    if (strlen(text) > MAX_LINE) return GRI_ERR_INVALID_LINE;
    gri_str_tokenize(&in.tok, text, nullptr, max);
    return GRI_ERR_OK;
}

long bytes_left(ascii_in &in)
{
    std::streamoff pos = in.fp->tellg();
    if (pos < 0) return 0;
    return in.size - (long)pos;
}

long file_size(std::istream *fp)
{
    fp->seekg(0, std::ios::end);
    std::streamoff end = fp->tellg();
    fp->clear();
    fp->seekg(0, std::ios::beg);
    return end < 0 ? 0 : (long)end;
}

// A token that holds a number starts with an optional sign and then a digit,
// or a point followed by a digit.  Anything else is not a number at all.
bool starts_numeric(const char *s, bool integer)
{
    if (*s == '+' || *s == '-') s++;
    if (isdigit((unsigned char)*s)) return true;
    return !integer && *s == '.' && isdigit((unsigned char)s[1]);
}

// Header integer: a line with a keyword but no value reads as 0, like a
// real value; a value that is no number or out of range is refused.
int read_int(const char *tok, int *out)
{
    *out = 0;
    if (!tok) return GRI_ERR_OK;
    if (!starts_numeric(tok, true)) return GRI_ERR_INVALID_LINE;
    errno = 0;
    long v = strtol(tok, nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return GRI_ERR_INVALID_LINE;
    *out = (int)v;
    return GRI_ERR_OK;
}

// Header real: a missing value reads as 0; a value that is no number, or no
// finite one, is refused.
int read_real(char *tok, double *out)
{
    *out = 0.0;
    if (!tok) return GRI_ERR_OK;
    if (!starts_numeric(tok, false)) return GRI_ERR_INVALID_LINE;
    double v = gri_atod(tok);
    if (!std::isfinite(v)) return GRI_ERR_INVALID_LINE;
    *out = v;
    return GRI_ERR_OK;
}

// Node value: must be a number that a float holds.
int read_node_value(char *tok, float *out)
{
    double v;
    int rc = read_real(tok, &v);
    if (rc) return rc;
    if (std::fabs(v) > FLT_MAX) return GRI_ERR_INVALID_LINE;
    *out = (float)v;
    return GRI_ERR_OK;
}

// One header line: keyword into its 8-character field, the value returned.
int header_line(ascii_in &in, char *keyword, char **value)
{
    int rc = next_line(in, HDR_TOKENS);
    if (rc) return rc;
    gri_strcpy_pad(keyword, in.tok.num_toks > 0 ? in.tok.toks[0] : nullptr);
    *value = in.tok.num_toks > 1 ? in.tok.toks[1] : nullptr;
    return GRI_ERR_OK;
}

// The lines of one header, in the order of its table: keyword, then the
// value of the field's kind; a count out of range stops at once.
int read_fields(ascii_in &in, void *header, const gri_field *fields)
{
    for (int k = 0; k < GRI_HDR_FIELDS; k++) {
        const gri_field &f = fields[k];
        char *value;
        int rc = header_line(in, gri_field_name(header, f), &value);
        if (rc) return rc;
        switch (f.kind) {
        case gri_kind::text:
            gri_strcpy_pad(gri_field_chars(header, f), value);
            break;
        case gri_kind::integer:
            rc = read_int(value, gri_field_int(header, f));
            break;
        default:
            rc = read_real(value, gri_field_real(header, f));
            break;
        }
        if (rc) return rc;
        if ((rc = gri_check_field(header, f))) return rc;
    }
    return GRI_ERR_OK;
}

int read_overview(ascii_in &in, GRI_FILE_OV *ov)
{
    int rc = read_fields(in, ov, GRI_OV_FIELDS);
    if (rc) return rc;
    in.hdr->num_recs = ov->i_num_file;
    return gri_set_units(in.hdr, ov);
}

// The num data lines of one record (num is positive: GS_COUNT was checked).
// A count the rest of the file cannot hold fails before anything is
// allocated.
int read_data(ascii_in &in, GRI_REC *rec, GRI_BOOL read_data)
{
    if (rec->num > bytes_left(in) / MIN_DATA_LINE_BYTES + 1) return GRI_ERR_UNEXPECTED_EOF;

    if (read_data) {
        int rc = gri_new_nodes(in.hdr, rec);
        if (rc) return rc;
    }

    for (int k = 0; k < rec->num; k++) {
        int rc = next_line(in, DATA_TOKENS);
        if (rc) return rc;
        int n = in.tok.num_toks;
        if (n != 2 && n != 4) return GRI_ERR_INVALID_LINE;

        float v[GRI_NODE_VALUES] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int t = 0; t < n; t++)
            if ((rc = read_node_value(in.tok.toks[t], &v[t]))) return rc;
        if (rec->shifts) {
            rec->shifts[k][GRI_COORD_LAT] = v[GRI_NODE_LAT_SHIFT];
            rec->shifts[k][GRI_COORD_LON] = v[GRI_NODE_LON_SHIFT];
        }
        if (rec->accurs) {
            rec->accurs[k][GRI_COORD_LAT] = v[GRI_NODE_LAT_ACCURACY];
            rec->accurs[k][GRI_COORD_LON] = v[GRI_NODE_LON_ACCURACY];
        }
    }
    return GRI_ERR_OK;
}

// A missing or different end line is repaired, never fatal.
void read_end(ascii_in &in)
{
    int rc = next_line(in, END_TOKENS);
    if (rc || in.tok.num_toks != 1 || gri_strcmp_i(in.tok.toks[0], GRI_END_LINE) != 0)
        in.hdr->fixed |= GRI_FIX_END_REC_NOT_FOUND;
}

int load(ascii_in &in, GRI_BOOL read_data_flag)
{
    GRI_HDR *hdr = in.hdr;
    GRI_FILE_OV ov;
    memset(&ov, 0, sizeof ov);
    int rc = read_overview(in, &ov);
    if (rc) return rc;
    if (hdr->num_recs > bytes_left(in) / MIN_SUBFILE_BYTES + 1) return GRI_ERR_UNEXPECTED_EOF;

    hdr->num_parents = 0;
    if ((rc = gri_new_headers(hdr, &ov))) return rc;

    for (int i = 0; i < hdr->num_recs; i++) {
        GRI_FILE_SF sf;
        memset(&sf, 0, sizeof sf);
        if ((rc = read_fields(in, &sf, GRI_SF_FIELDS))) return rc;
        gri_convert_subfile(hdr, &sf, i, (long)in.fp->tellg());
        if ((rc = read_data(in, &hdr->recs[i], read_data_flag))) return rc;
    }
    read_end(in);
    return gri_fix_ptrs(hdr);
}

}  // namespace

int gri_load_ascii(GRI_HDR *hdr, GRI_BOOL keep_orig, GRI_BOOL read_data)
{
    if (!hdr || !hdr->fp) return GRI_ERR_NULL_HDR;
    hdr->keep_orig = keep_orig ? TRUE : FALSE;

    // The reader's line buffers live on the heap, not on the caller's stack.
    std::unique_ptr<ascii_in> in(new (std::nothrow) ascii_in);
    if (!in) return GRI_ERR_NO_MEMORY;
    in->hdr = hdr;
    in->fp = hdr->fp;
    in->size = file_size(hdr->fp);
    return load(*in, read_data);
}
