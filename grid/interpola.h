/*
 * NTv2 grid-shift files: the in-memory model, published constants, error
 * codes and the public functions of the gri library.
 *
 * A loaded file is one handle (gri_hdr) owning an array of sub-grid records
 * (gri_rec) linked into a tree of parents and children, and optional copies
 * of the header records exactly as the file stored them.  In memory all
 * angles are degrees with longitudes positive east; shift values stay in the
 * file's GS_TYPE unit.
 */
#ifndef GRI_INTERPOLA_H
#define GRI_INTERPOLA_H

#include <cstdio>
#include <fstream>

using std::ifstream;

#if defined(SWIG)
#define GRI_API
#elif defined(__GNUC__)
#define GRI_API __attribute__((visibility("default")))
#else
#define GRI_API
#endif

/* ------------------------------------------------------------------ */
/* Version and general values                                           */

#define GRI_VERSION_MAJOR 1
#define GRI_VERSION_MINOR 0
#define GRI_VERSION_RELEASE 0
#define GRI_VERSION_STR "1.0.1"

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
#define GRI_NULL 0

#define GRI_MAX_PATH_LEN 1024
#define GRI_MAX_ERR_LEN 32

#define GRI_COORD_LON 0
#define GRI_COORD_LAT 1
#define GRI_COORD_LAM 0
#define GRI_COORD_PHI 1

#define GRI_NAME_LEN 8

#define GRI_FILE_BIN_EXTENSION "gsb"
#define GRI_FILE_ASC_EXTENSION "gsa"

#define GRI_FILE_TYPE_UNK 0
#define GRI_FILE_TYPE_BIN 1
#define GRI_FILE_TYPE_ASC 2

/* ------------------------------------------------------------------ */
/* Error codes: 200..299 header values validation finds wrong,          */
/* 300 and above conditions that stop the operation.                    */

#define GRI_ERR_OK 0
#define GRI_ERR_NO_MEMORY 1
#define GRI_ERR_IOERR 2
#define GRI_ERR_NULL_HDR 3
#define GRI_ERR_FILE_NEEDS_FIXING 101
#define GRI_ERR_START 200
#define GRI_ERR_INVALID_LAT_MIN_MAX 201
#define GRI_ERR_INVALID_LON_MIN_MAX 202
#define GRI_ERR_INVALID_LAT_MIN 203
#define GRI_ERR_INVALID_LAT_MAX 204
#define GRI_ERR_INVALID_LAT_INC 205
#define GRI_ERR_INVALID_LON_INC 206
#define GRI_ERR_INVALID_LON_MIN 207
#define GRI_ERR_INVALID_LON_MAX 208
#define GRI_ERR_UNRECOVERABLE_START 300
#define GRI_ERR_INVALID_NUM_OREC 301
#define GRI_ERR_INVALID_NUM_SREC 302
#define GRI_ERR_INVALID_NUM_FILE 303
#define GRI_ERR_INVALID_GS_TYPE 304
#define GRI_ERR_INVALID_GS_COUNT 305
#define GRI_ERR_INVALID_DELTA 306
#define GRI_ERR_INVALID_PARENT_NAME 307
#define GRI_ERR_PARENT_NOT_FOUND 308
#define GRI_ERR_NO_TOP_LEVEL_PARENT 309
#define GRI_ERR_PARENT_LOOP 310
#define GRI_ERR_PARENT_OVERLAP 311
#define GRI_ERR_SUBFILE_OVERLAP 312
#define GRI_ERR_INVALID_EXTENT 313
#define GRI_ERR_HDRS_NOT_READ 314
#define GRI_ERR_UNKNOWN_FILE_TYPE 315
#define GRI_ERR_FILE_NOT_BINARY 316
#define GRI_ERR_FILE_NOT_ASCII 317
#define GRI_ERR_NULL_PATH 318
#define GRI_ERR_ORIG_DATA_NOT_KEPT 319
#define GRI_ERR_DATA_NOT_READ 320
#define GRI_ERR_CANNOT_OPEN_FILE 321
#define GRI_ERR_UNEXPECTED_EOF 322
#define GRI_ERR_INVALID_LINE 323

/* Repair bits collected in gri_hdr.fixed */
#define GRI_FIX_UNPRINTABLE_CHAR 1
#define GRI_FIX_NAME_LOWERCASE 2
#define GRI_FIX_NAME_NOT_ALPHA 4
#define GRI_FIX_BLANK_PARENT_NAME 8
#define GRI_FIX_BLANK_SUBFILE_NAME 16
#define GRI_FIX_END_REC_NOT_FOUND 32
#define GRI_FIX_END_REC_NAME_NOT_ALPHA 64
#define GRI_FIX_END_REC_PAD_NOT_ZERO 128

/* Byte order asked of the binary writer */
#define GRI_ENDIAN_INP_FILE 0
#define GRI_ENDIAN_BIG 1
#define GRI_ENDIAN_LITTLE 2
#define GRI_ENDIAN_NATIVE 3

/* Report selection bits of the dump */
#define GRI_DUMP_HDRS_EXT 1
#define GRI_DUMP_HDRS_INT 2
#define GRI_DUMP_HDRS_BOTH 3
#define GRI_DUMP_HDRS_SUMMARY 4
#define GRI_DUMP_DATA 16
#define GRI_DUMP_DATA_ACC 48

/* Where a point lies relative to the sub-grid the search found */
#define GRI_STATUS_NOTFOUND 0
#define GRI_STATUS_CONTAINED 1
#define GRI_STATUS_NORTH 2
#define GRI_STATUS_WEST 3
#define GRI_STATUS_NORTH_WEST 4
#define GRI_STATUS_OUTSIDE_CELL 5

/* Transform direction */
#define GRI_CVT_FORWARD 1
#define GRI_CVT_INVERSE 0

/* ------------------------------------------------------------------ */
/* Types                                                                */

typedef int GRI_BOOL;
typedef double GRI_COORD[2]; /* [GRI_COORD_LON], [GRI_COORD_LAT] */
typedef float GRI_SHIFT[2];  /* node values indexed like GRI_COORD */

/* A geographic window, degrees, longitudes positive east */
struct gri_extent {
    double wlon;
    double slat;
    double elon;
    double nlat;
};
typedef struct gri_extent GRI_EXTENT;

/* NTv2 overview header: eleven 16-byte keyword/value pairs */
struct gri_file_ov {
    char n_num_orec[GRI_NAME_LEN];
    int i_num_orec;
    int p_num_orec;
    char n_num_srec[GRI_NAME_LEN];
    int i_num_srec;
    int p_num_srec;
    char n_num_file[GRI_NAME_LEN];
    int i_num_file;
    int p_num_file;
    char n_gs_type[GRI_NAME_LEN];
    char s_gs_type[GRI_NAME_LEN];
    char n_version[GRI_NAME_LEN];
    char s_version[GRI_NAME_LEN];
    char n_system_f[GRI_NAME_LEN];
    char s_system_f[GRI_NAME_LEN];
    char n_system_t[GRI_NAME_LEN];
    char s_system_t[GRI_NAME_LEN];
    char n_major_f[GRI_NAME_LEN];
    double d_major_f;
    char n_minor_f[GRI_NAME_LEN];
    double d_minor_f;
    char n_major_t[GRI_NAME_LEN];
    double d_major_t;
    char n_minor_t[GRI_NAME_LEN];
    double d_minor_t;
};
typedef struct gri_file_ov GRI_FILE_OV;

/* NTv2 subfile header: eleven 16-byte keyword/value pairs */
struct gri_file_sf {
    char n_sub_name[GRI_NAME_LEN];
    char s_sub_name[GRI_NAME_LEN];
    char n_parent[GRI_NAME_LEN];
    char s_parent[GRI_NAME_LEN];
    char n_created[GRI_NAME_LEN];
    char s_created[GRI_NAME_LEN];
    char n_updated[GRI_NAME_LEN];
    char s_updated[GRI_NAME_LEN];
    char n_s_lat[GRI_NAME_LEN];
    double d_s_lat;
    char n_n_lat[GRI_NAME_LEN];
    double d_n_lat;
    char n_e_lon[GRI_NAME_LEN];
    double d_e_lon;
    char n_w_lon[GRI_NAME_LEN];
    double d_w_lon;
    char n_lat_inc[GRI_NAME_LEN];
    double d_lat_inc;
    char n_lon_inc[GRI_NAME_LEN];
    double d_lon_inc;
    char n_gs_count[GRI_NAME_LEN];
    int i_gs_count;
    int p_gs_count;
};
typedef struct gri_file_sf GRI_FILE_SF;

/* NTv2 end record */
struct gri_file_end {
    char n_end[GRI_NAME_LEN];
    char filler[GRI_NAME_LEN];
};
typedef struct gri_file_end GRI_FILE_END;

/* NTv2 data record: one grid node */
struct gri_file_gs {
    float f_lat_shift;
    float f_lon_shift;
    float f_lat_accuracy;
    float f_lon_accuracy;
};
typedef struct gri_file_gs GRI_FILE_GS;

/* One sub-grid as the library uses it */
typedef struct gri_rec GRI_REC;
struct gri_rec {
    char record_name[GRI_NAME_LEN + 4];
    char parent_name[GRI_NAME_LEN + 4];
    GRI_REC *parent;
    GRI_REC *sub;
    GRI_REC *next;
    GRI_BOOL active;
    int num_subs;
    int rec_num;
    int num;
    int nrows;
    int ncols;
    double lat_min;
    double lat_max;
    double lat_inc;
    double lon_min;
    double lon_max;
    double lon_inc;
    long offset;
    int sskip;
    int nskip;
    int wskip;
    int eskip;
    GRI_SHIFT *shifts;
    GRI_SHIFT *accurs;
};

/* One loaded file */
struct gri_hdr {
    char path[GRI_MAX_PATH_LEN];
    int file_type;
    int num_recs;
    int num_parents;
    GRI_BOOL keep_orig;
    GRI_BOOL pads_present;
    GRI_BOOL swap_data;
    int fixed;
    double hdr_conv;
    double dat_conv;
    char gs_type[GRI_NAME_LEN + 4];
    double lat_min;
    double lat_max;
    double lon_min;
    double lon_max;
    GRI_REC *recs;
    GRI_REC *first_parent;
    ifstream *fp;
    void *mutex;
    GRI_FILE_OV *overview;
    GRI_FILE_SF *subfiles;
};
typedef struct gri_hdr GRI_HDR;

/* ------------------------------------------------------------------ */
/* Public functions, exported under their plain C names                 */

extern "C" {

GRI_API const char *gri_errmsg(int code, char msg[GRI_MAX_ERR_LEN]);

GRI_API int gri_filetype(const char *path);
GRI_API GRI_HDR *gri_load_file(const char *path, GRI_BOOL keep_orig, GRI_BOOL read_data,
                               GRI_EXTENT *extent, int *rc);
GRI_API void gri_delete(GRI_HDR *hdr);
GRI_API GRI_HDR *gri_create(const char *path, int file_type, int *rc);

GRI_API int gri_write_file(GRI_HDR *hdr, const char *path, int endian);
GRI_API int gri_validate(GRI_HDR *hdr, FILE *fp);
GRI_API void gri_dump(const GRI_HDR *hdr, FILE *fp, int flags);
GRI_API void gri_list(const GRI_HDR *hdr, FILE *fp, int flags, GRI_BOOL header);

GRI_API GRI_REC *gri_find_rec(const GRI_HDR *hdr, double lon, double lat, int *status);
GRI_API int gri_forward(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[]);
GRI_API int gri_inverse(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[]);
GRI_API int gri_transform(const GRI_HDR *hdr, double deg_factor, int n, GRI_COORD coords[],
                          int direction);
GRI_API double gri_get_shift_from_file(GRI_HDR *hdr, GRI_REC *rec, int col, int row, int comp);

} /* extern "C" */

#endif /* GRI_INTERPOLA_H */
