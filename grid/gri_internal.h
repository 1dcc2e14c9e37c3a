/*
 * Internals shared by the units of the gri library.  Nothing declared here
 * is exported from the shared object.
 */
#ifndef GRI_INTERNAL_H
#define GRI_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <istream>

#include "interpola.h"
#include "ntv2_layout.h"

/* The fast paths of the transforms and the search: packed SSE2 pairs, the
 * search map of long calls, the blocked forward, the inverse's iterations
 * stepped side by side and the cell an iteration holds between its steps.
 * A build with VORTIGA_SCALAR_ONLY=1 keeps the plain loops alone, which give
 * the same results to the last bit. */
#if defined(VORTIGA_SCALAR_ONLY) && VORTIGA_SCALAR_ONLY
#define GRI_FAST_PATHS 0
#else
#define GRI_FAST_PATHS 1
#endif
#if GRI_FAST_PATHS && defined(__SSE2__)
#define GRI_SSE2 1
#else
#define GRI_SSE2 0
#endif

/* ------------------------------------------------------------------ */
/* Text, number and byte-order helpers                                  */

/* One tokenized line: the tokens point into the private copy buf. */
inline constexpr int GRI_TOKEN_BUF_LEN = 256;
inline constexpr int GRI_MAX_TOKENS = 64;
struct gri_token {
    char buf[GRI_TOKEN_BUF_LEN];
    char *toks[GRI_MAX_TOKENS];
    int num_toks;
};

/* Longest text gri_dtoa writes, without its terminator, and the buffer
 * the library gives a number's text (gri_dtoa's or a formatted int). */
inline constexpr int GRI_DTOA_MAX_LEN = 24;
inline constexpr int GRI_NUM_TEXT_LEN = 32;
/* Size of a buffer for gri_printable: two characters per byte, terminator. */
inline constexpr int GRI_PRINTABLE_LEN = 2 * GRI_NAME_LEN + 1;

/* Recursive lock serialising positioned reads on a handle's stream
 * (mutex.cpp).  Every function accepts null and then does nothing. */
void *gri_mutex_create(void);
void gri_mutex_enter(void *m);
void gri_mutex_leave(void *m);
void gri_mutex_delete(void *m);

/* Bounded cache of blocks of a binary grid file for reads on demand
 * (file_blocks.cpp), owned by the handle's lock record and used only under
 * that lock.  gri_blocks_open opens its own descriptor of the file (null
 * when it cannot); limit is the most memory its blocks may take, 0 for
 * reads straight from the file; gri_blocks_set_limit changes it (and drops
 * the blocks held).  The default limit is 16 MB, or the megabytes the
 * environment variable VORTIGA_GRID_CACHE_MB gives.  gri_blocks_read copies up to len bytes at
 * pos and returns how many the file had there (0 when unreadable). */
struct gri_blocks;
size_t gri_blocks_default_limit(void);
gri_blocks *gri_blocks_open(const char *path, size_t limit);
void gri_blocks_set_limit(gri_blocks *b, size_t limit);
long gri_blocks_read(gri_blocks *b, int64_t pos, char *out, long len);
void gri_blocks_delete(gri_blocks *b);
/* The cache slot of a lock record (null for a null lock); deleting the lock
 * deletes its cache. */
gri_blocks **gri_mutex_blocks(void *m);

/* 8-character field strings (strings.cpp).  White space is that of the C
 * locale: blank, tab, newline, vertical tab, form feed, carriage return. */
int gri_is_white(int c);
char *gri_strip(char *s);
char *gri_strip_buf(char *s);
int gri_strcmp_i(const char *a, const char *b);
int gri_strncpy(char *dst, const char *src, int n);
char *gri_strcpy_pad(char *dst, const char *src);
char *gri_printable(char *out, const char *field);
int gri_cleanup_str(GRI_HDR *hdr, char *dst, const char *src, int text);

/* An 8-character field as C text: up to its first NUL, without the blanks
 * around it (how writers and reports show a keyword or a text value). */
struct gri_field_text {
    char buf[GRI_NAME_LEN + 1];
    const char *text;
    explicit gri_field_text(const char *field);
};

/* Lines and tokens of the ASCII form (tokens.cpp).  gri_read_line cuts a
 * line longer than len - 1 characters and drops the rest of it. */
int gri_str_tokenize(gri_token *tok, const char *line, const char *sep, int max);
char *gri_read_line(std::istream *fp, char *buf, size_t len);
int gri_read_toks(std::istream *fp, gri_token *tok, int max);

/* Byte order (byteorder.cpp). */
int gri_is_big_endian(void);
int gri_is_ltl_endian(void);
void gri_swap_int(int *v, int n);
void gri_swap_flt(float *v, int n);
void gri_swap_dbl(double *v, int n);

/* Numbers in the current locale (numbers.cpp).  gri_dtoi gives 0 for NaN
 * and saturates at INT_MIN / INT_MAX; gri_dtoa writes "inf", "-inf" and
 * "nan" for the non-finite values. */
double gri_atod(char *s);
int gri_dtoi(double x);
const char *gri_dtoa(char *out, double x);

/* Tolerant comparison of doubles (numbers.cpp): a and b are nearly equal
 * when a == b or |a - b| <= 2^-50 * ((|a| + |b|) / 2 + 1).  The ordered
 * tests exclude (lt, gt) or include (le, ge) nearly equal values. */
/* 2^-50, also the stop tolerance of the inverse transform. */
inline constexpr double GRI_NEAR_EPS = 8.881784197001252e-16;
int gri_near_eq(double a, double b);
int gri_near_lt(double a, double b);
int gri_near_gt(double a, double b);
int gri_near_le(double a, double b);
int gri_near_ge(double a, double b);

/* ------------------------------------------------------------------ */
/* Binary reader, tree and extent selection                             */

/* What a handle owns, allocated the way gri_delete releases it, zero-filled
 * (loader.cpp).  Both readers allocate through gri_new_headers (the records
 * of hdr->num_recs subfiles and, with keep_orig, the header copies, the
 * overview stored) and gri_new_nodes (a record's shifts and, with
 * keep_orig, its accuracies); each gives GRI_ERR_NO_MEMORY or GRI_ERR_OK.
 * gri_open_input opens a file for binary reading (null when it cannot),
 * gri_open_binary_input likewise without a stream buffer, for binary
 * grids; gri_close_input closes and releases hdr->fp and clears it. */
int gri_new_headers(GRI_HDR *hdr, const GRI_FILE_OV *ov);
int gri_new_nodes(const GRI_HDR *hdr, GRI_REC *rec);
std::ifstream *gri_open_input(const char *path);
std::ifstream *gri_open_binary_input(const char *path);
void gri_close_input(GRI_HDR *hdr);

/* Binary form: headers, extent selection and data into a handle made by
 * gri_create (binary_reader.cpp). */
int gri_load_binary(GRI_HDR *hdr, GRI_BOOL keep_orig, GRI_BOOL read_data, GRI_EXTENT *extent);

/* Shared by both readers (binary_reader.cpp): subfile header i into recs[i]
 * (names cleaned, degrees, longitudes positive east, node counts, handle
 * bounds widened) and into subfiles[i] when the header copies are kept. */
void gri_convert_subfile(GRI_HDR *hdr, const GRI_FILE_SF *sf, int i, long offset);

/* Sub-grid tree over the active records (tree.cpp). */
int gri_fix_ptrs(GRI_HDR *hdr);

/* Extent selection (extent.cpp). */
int gri_extent_is_empty(const GRI_EXTENT *e);
int gri_process_extent(GRI_HDR *hdr, GRI_EXTENT *e);
int gri_inactivate(GRI_HDR *hdr, GRI_REC *rec, int count);

/* Index into shifts/accurs of node (row, col) of a record, or -1 when the
 * node lies outside the record or beyond the num pairs stored.  A record
 * whose rows x columns differ from its GS_COUNT stores exactly num pairs,
 * so every lookup must go through this test (or an equivalent one). */
inline long gri_node_index(const GRI_REC *rec, int row, int col)
{
    if (!rec || row < 0 || col < 0 || row >= rec->nrows || col >= rec->ncols) return -1;
    long idx = (long)row * rec->ncols + col;
    return idx < rec->num ? idx : -1;
}

/* ------------------------------------------------------------------ */
/* ASCII form: loads the whole file into a handle made by gri_create. */
int gri_load_ascii(GRI_HDR *hdr, GRI_BOOL keep_orig, GRI_BOOL read_data);

/* Sub-grid search as gri_find_rec, for the library's own callers (no
 * exported-symbol indirection); status must not be null. */
GRI_REC *gri_search(const GRI_HDR *hdr, double lon, double lat, int *status);

/* An open box of longitudes and latitudes in degrees. */
struct GRI_SEARCH_BOX {
    double lon_lo, lon_hi, lat_lo, lat_hi;
};
inline bool gri_in_search_box(const GRI_SEARCH_BOX *b, double lon, double lat)
{
    return (b->lon_lo < lon) & (lon < b->lon_hi) & (b->lat_lo < lat) & (lat < b->lat_hi);
}
/* gri_search, which also gives a box around the point in which every point
 * gets the same record and status: each record limit the search compared
 * the point with lies outside it, well beyond the comparisons' tolerance.
 * The box is empty when the point lies that close to such a limit. */
GRI_REC *gri_search_box(const GRI_HDR *hdr, double lon, double lat, int *status,
                        GRI_SEARCH_BOX *box);
/* The same with a box that may reach `reach` degrees from the point on each
 * side before sub-grids further away than twice that are left out of it
 * (gri_search_box: 1/64 degree). */
GRI_REC *gri_search_box_reach(const GRI_HDR *hdr, double lon, double lat, double reach, int *status,
                              GRI_SEARCH_BOX *box);

/* Shift interpolation (transform unit).  Node indices: col counts west from
 * lon_max, row north from lat_min; comp is GRI_COORD_LON or GRI_COORD_LAT. */
double gri_get_shift_from_data(const GRI_HDR *hdr, const GRI_REC *rec, int col, int row, int comp);
double gri_get_shift(const GRI_HDR *hdr, const GRI_REC *rec, int row, int col, int comp);
double gri_calculate_one_shift(const GRI_HDR *hdr, const GRI_REC *rec, int status, int col, int row,
                               int col_side, int row_side, double x, double y, int comp);
/* Both shifts of a point in degrees, longitude shift positive east; false
 * when the record offers no shift values for the point. */
bool gri_calculate_shifts(const GRI_HDR *hdr, const GRI_REC *rec, double lon, double lat,
                          int status, double *dlon, double *dlat);
/* gri_forward and gri_inverse in degrees over separate arrays of n
 * longitudes and latitudes, for the package: every point is written to
 * out_lon and out_lat (as given when not transformed) and done[i] says
 * whether point i was transformed, the point gri_forward or gri_inverse
 * would count; the same results, to the last bit.  Returns the count. */
int gri_forward_arrays(const GRI_HDR *hdr, int n, const double *lon, const double *lat,
                       double *out_lon, double *out_lat, bool *done);
int gri_inverse_arrays(const GRI_HDR *hdr, int n, const double *lon, const double *lat,
                       double *out_lon, double *out_lat, bool *done);

/* Header validation (validate.cpp).  The writers run the text checks of
 * the kept headers with a null stream to repair them before writing. */
int gri_validate_ov(GRI_HDR *hdr, FILE *fp, int err);
int gri_validate_sf(GRI_HDR *hdr, FILE *fp, int rec, int err);
int gri_overlap(GRI_REC *a, GRI_REC *b);
int gri_validate_subfile(GRI_HDR *hdr, GRI_REC *parent, GRI_REC *sub, FILE *fp, int err);

/* Sections of the dump (reports.cpp). */
void gri_dump_ov(const GRI_HDR *hdr, FILE *fp, int flags);
void gri_dump_hdr(const GRI_HDR *hdr, FILE *fp, int flags);
void gri_dump_sf(const GRI_HDR *hdr, FILE *fp, int i, int flags);
void gri_dump_rec(const GRI_HDR *hdr, FILE *fp, int i, int flags);
void gri_dump_data(const GRI_HDR *hdr, FILE *fp, int i, int flags);

#endif
