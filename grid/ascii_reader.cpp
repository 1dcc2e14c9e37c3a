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
#include <new>

namespace {

const int HDR_TOKENS = 2;      // keyword, then the rest of the line
const int DATA_TOKENS = 4;     // lat shift, lon shift [, lat accuracy, lon accuracy]
const int END_TOKENS = 1;      // the whole line
const size_t MAX_LINE = 255;   // longest line of the format
const size_t READ_BUF = 4096;  // room to notice a line that is too long
// Fewest bytes a subfile can take: eleven header lines of one character
// and one data line "0 0", each with its line end.
const long MIN_SUBFILE_BYTES = 11 * 2 + 4;
const long MIN_DATA_LINE_BYTES = 4;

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

int text_line(ascii_in &in, char *keyword, char *field)
{
    char *value;
    int rc = header_line(in, keyword, &value);
    if (rc == GRI_ERR_OK) gri_strcpy_pad(field, value);
    return rc;
}

int real_line(ascii_in &in, char *keyword, double *field)
{
    char *value;
    int rc = header_line(in, keyword, &value);
    return rc ? rc : read_real(value, field);
}

int int_line(ascii_in &in, char *keyword, int *field, int *pad)
{
    char *value;
    *pad = 0;
    int rc = header_line(in, keyword, &value);
    return rc ? rc : read_int(value, field);
}

int read_overview(ascii_in &in, GRI_FILE_OV *ov)
{
    int rc;
    if ((rc = int_line(in, ov->n_num_orec, &ov->i_num_orec, &ov->p_num_orec))) return rc;
    if (ov->i_num_orec != 11) return GRI_ERR_INVALID_NUM_OREC;
    if ((rc = int_line(in, ov->n_num_srec, &ov->i_num_srec, &ov->p_num_srec))) return rc;
    if (ov->i_num_srec != 11) return GRI_ERR_INVALID_NUM_SREC;
    if ((rc = int_line(in, ov->n_num_file, &ov->i_num_file, &ov->p_num_file))) return rc;
    if (ov->i_num_file <= 0) return GRI_ERR_INVALID_NUM_FILE;
    in.hdr->num_recs = ov->i_num_file;

    if ((rc = text_line(in, ov->n_gs_type, ov->s_gs_type))) return rc;
    if ((rc = text_line(in, ov->n_version, ov->s_version))) return rc;
    if ((rc = text_line(in, ov->n_system_f, ov->s_system_f))) return rc;
    if ((rc = text_line(in, ov->n_system_t, ov->s_system_t))) return rc;
    if ((rc = real_line(in, ov->n_major_f, &ov->d_major_f))) return rc;
    if ((rc = real_line(in, ov->n_minor_f, &ov->d_minor_f))) return rc;
    if ((rc = real_line(in, ov->n_major_t, &ov->d_major_t))) return rc;
    if ((rc = real_line(in, ov->n_minor_t, &ov->d_minor_t))) return rc;

    GRI_HDR *hdr = in.hdr;
    gri_cleanup_str(hdr, hdr->gs_type, ov->s_gs_type, FALSE);
    hdr->gs_type[GRI_NAME_LEN] = '\0';
    return gri_set_units(hdr);
}

int read_subfile(ascii_in &in, GRI_FILE_SF *sf)
{
    int rc;
    if ((rc = text_line(in, sf->n_sub_name, sf->s_sub_name))) return rc;
    if ((rc = text_line(in, sf->n_parent, sf->s_parent))) return rc;
    if ((rc = text_line(in, sf->n_created, sf->s_created))) return rc;
    if ((rc = text_line(in, sf->n_updated, sf->s_updated))) return rc;
    if ((rc = real_line(in, sf->n_s_lat, &sf->d_s_lat))) return rc;
    if ((rc = real_line(in, sf->n_n_lat, &sf->d_n_lat))) return rc;
    if ((rc = real_line(in, sf->n_e_lon, &sf->d_e_lon))) return rc;
    if ((rc = real_line(in, sf->n_w_lon, &sf->d_w_lon))) return rc;
    if ((rc = real_line(in, sf->n_lat_inc, &sf->d_lat_inc))) return rc;
    if ((rc = real_line(in, sf->n_lon_inc, &sf->d_lon_inc))) return rc;
    return int_line(in, sf->n_gs_count, &sf->i_gs_count, &sf->p_gs_count);
}

// The num data lines of one record.  A count the rest of the file cannot
// hold fails before anything is allocated.
int read_data(ascii_in &in, GRI_REC *rec, GRI_BOOL keep_orig, GRI_BOOL read_data)
{
    if (rec->num <= 0) return GRI_ERR_INVALID_GS_COUNT;
    if (rec->num > bytes_left(in) / MIN_DATA_LINE_BYTES + 1) return GRI_ERR_UNEXPECTED_EOF;

    if (read_data) {
        rec->shifts = gri_new_shifts(rec->num);
        if (!rec->shifts) return GRI_ERR_NO_MEMORY;
        if (keep_orig) {
            rec->accurs = gri_new_shifts(rec->num);
            if (!rec->accurs) return GRI_ERR_NO_MEMORY;
        }
    }

    for (int k = 0; k < rec->num; k++) {
        int rc = next_line(in, DATA_TOKENS);
        if (rc) return rc;
        int n = in.tok.num_toks;
        if (n != 2 && n != 4) return GRI_ERR_INVALID_LINE;

        float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int t = 0; t < n; t++)
            if ((rc = read_node_value(in.tok.toks[t], &v[t]))) return rc;
        if (rec->shifts) {
            rec->shifts[k][GRI_COORD_LAT] = v[0];
            rec->shifts[k][GRI_COORD_LON] = v[1];
        }
        if (rec->accurs) {
            rec->accurs[k][GRI_COORD_LAT] = v[2];
            rec->accurs[k][GRI_COORD_LON] = v[3];
        }
    }
    return GRI_ERR_OK;
}

// A missing or different end line is repaired, never fatal.
void read_end(ascii_in &in)
{
    int rc = next_line(in, END_TOKENS);
    if (rc || in.tok.num_toks != 1 || gri_strcmp_i(in.tok.toks[0], "END") != 0)
        in.hdr->fixed |= GRI_FIX_END_REC_NOT_FOUND;
}

int load(ascii_in &in, GRI_BOOL keep_orig, GRI_BOOL read_data_flag)
{
    GRI_HDR *hdr = in.hdr;
    GRI_FILE_OV ov;
    memset(&ov, 0, sizeof ov);
    int rc = read_overview(in, &ov);
    if (rc) return rc;
    if (hdr->num_recs > bytes_left(in) / MIN_SUBFILE_BYTES + 1) return GRI_ERR_UNEXPECTED_EOF;

    hdr->num_parents = 0;
    hdr->recs = gri_new_recs(hdr->num_recs);
    if (!hdr->recs) return GRI_ERR_NO_MEMORY;
    if (keep_orig) {
        hdr->overview = gri_new_overview();
        hdr->subfiles = gri_new_subfiles(hdr->num_recs);
        if (!hdr->overview || !hdr->subfiles) return GRI_ERR_NO_MEMORY;
        *hdr->overview = ov;
    }

    for (int i = 0; i < hdr->num_recs; i++) {
        GRI_FILE_SF sf;
        memset(&sf, 0, sizeof sf);
        if ((rc = read_subfile(in, &sf))) return rc;
        if (keep_orig) hdr->subfiles[i] = sf;
        gri_convert_subfile(hdr, &sf, i, (long)in.fp->tellg());
        if ((rc = read_data(in, &hdr->recs[i], keep_orig, read_data_flag))) return rc;
    }
    read_end(in);
    return gri_fix_ptrs(hdr);
}

} // namespace

int gri_load_ascii(GRI_HDR *hdr, GRI_BOOL keep_orig, GRI_BOOL read_data)
{
    if (!hdr || !hdr->fp) return GRI_ERR_NULL_HDR;
    hdr->keep_orig = keep_orig ? TRUE : FALSE;

    ascii_in *in = new (std::nothrow) ascii_in;
    if (!in) return GRI_ERR_NO_MEMORY;
    in->hdr = hdr;
    in->fp = hdr->fp;
    in->size = file_size(hdr->fp);
    int rc = load(*in, keep_orig, read_data);
    delete in;
    return rc;
}
