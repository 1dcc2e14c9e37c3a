// The NTv2 header tables and the GS_TYPE units.
#include <climits>
#include <cstring>

#include "gri_internal.h"

// Expands to the two offsets a gri_field needs next, name_at then value_at, so each table row
// names its keyword and value members once.
#define OV(n, v) offsetof(GRI_FILE_OV, n), offsetof(GRI_FILE_OV, v)
#define SF(n, v) offsetof(GRI_FILE_SF, n), offsetof(GRI_FILE_SF, v)

// Overview lines in file order: NUM_OREC and NUM_SREC have min equal to max equal to
// GRI_HDR_FIELDS, so any count but 11 stops a load, and NUM_FILE must be at least 1. Rows with
// refuse 0 are never range checked.
const gri_field GRI_OV_FIELDS[GRI_HDR_FIELDS] = {
    {"NUM_OREC", "NUM_OREC ", gri_kind::integer, OV(n_num_orec, i_num_orec), GRI_HDR_FIELDS,
     GRI_HDR_FIELDS, GRI_ERR_INVALID_NUM_OREC},
    {"NUM_SREC", "NUM_SREC ", gri_kind::integer, OV(n_num_srec, i_num_srec), GRI_HDR_FIELDS,
     GRI_HDR_FIELDS, GRI_ERR_INVALID_NUM_SREC},
    {"NUM_FILE", "NUM_FILE ", gri_kind::integer, OV(n_num_file, i_num_file), 1, INT_MAX,
     GRI_ERR_INVALID_NUM_FILE},
    {"GS_TYPE ", "GS_TYPE  ", gri_kind::text, OV(n_gs_type, s_gs_type), 0, 0, 0},
    {"VERSION ", "VERSION  ", gri_kind::text, OV(n_version, s_version), 0, 0, 0},
    {"SYSTEM_F", "SYSTEM_F ", gri_kind::text, OV(n_system_f, s_system_f), 0, 0, 0},
    {"SYSTEM_T", "SYSTEM_T ", gri_kind::text, OV(n_system_t, s_system_t), 0, 0, 0},
    {"MAJOR_F ", "MAJOR_F  ", gri_kind::real, OV(n_major_f, d_major_f), 0, 0, 0},
    {"MINOR_F ", "MINOR_F  ", gri_kind::real, OV(n_minor_f, d_minor_f), 0, 0, 0},
    {"MAJOR_T ", "MAJOR_T  ", gri_kind::real, OV(n_major_t, d_major_t), 0, 0, 0},
    {"MINOR_T ", "MINOR_T  ", gri_kind::real, OV(n_minor_t, d_minor_t), 0, 0, 0},
};

// Subfile lines in file order; GS_COUNT, at least 1, is the only line checked.
const gri_field GRI_SF_FIELDS[GRI_HDR_FIELDS] = {
    {"SUB_NAME", "SUB_NAME ", gri_kind::text, SF(n_sub_name, s_sub_name), 0, 0, 0},
    {"PARENT  ", "PARENT   ", gri_kind::text, SF(n_parent, s_parent), 0, 0, 0},
    {"CREATED ", "CREATED  ", gri_kind::text, SF(n_created, s_created), 0, 0, 0},
    {"UPDATED ", "UPDATED  ", gri_kind::text, SF(n_updated, s_updated), 0, 0, 0},
    {"S_LAT   ", "S_LAT    ", gri_kind::angle, SF(n_s_lat, d_s_lat), 0, 0, 0},
    {"N_LAT   ", "N_LAT    ", gri_kind::angle, SF(n_n_lat, d_n_lat), 0, 0, 0},
    {"E_LONG  ", "E_LONG   ", gri_kind::angle, SF(n_e_lon, d_e_lon), 0, 0, 0},
    {"W_LONG  ", "W_LONG   ", gri_kind::angle, SF(n_w_lon, d_w_lon), 0, 0, 0},
    {"LAT_INC ", "LAT_INC  ", gri_kind::angle, SF(n_lat_inc, d_lat_inc), 0, 0, 0},
    {"LONG_INC", "LONG_INC ", gri_kind::angle, SF(n_lon_inc, d_lon_inc), 0, 0, 0},
    {"GS_COUNT", "GS_COUNT ", gri_kind::integer, SF(n_gs_count, i_gs_count), 1, INT_MAX,
     GRI_ERR_INVALID_GS_COUNT},
};

#undef OV
#undef SF

int gri_check_field(const void *h, const gri_field &f)
{
    // Text, real and angle lines, and integers without a refuse code, always pass.
    if (f.kind != gri_kind::integer || f.refuse == 0) return GRI_ERR_OK;
    int v = gri_field_int(h, f);
    // Example: NUM_OREC read as 10 is below its min of 11, so the load stops with
    // GRI_ERR_INVALID_NUM_OREC.
    return v < f.min || v > f.max ? f.refuse : GRI_ERR_OK;
}

int gri_set_units(GRI_HDR *hdr, const GRI_FILE_OV *ov)
{
    // hdr_conv turns header angles into degrees, dat_conv turns node values into seconds of arc:
    // under MINUTES a bound of 30 becomes 0.5 degrees and a shift of 2 becomes 120 seconds.
    static constexpr struct {
        const char *name;
        double hdr_conv, dat_conv;
    } units[] = {
        {"SECONDS ", 1.0 / GRI_SECONDS_PER_DEGREE, 1.0},
        {"MINUTES ", 1.0 / 60.0, 60.0},
        {"DEGREES ", 1.0, GRI_SECONDS_PER_DEGREE},
    };
    gri_cleanup_str(hdr, hdr->gs_type, ov->s_gs_type, FALSE);
    // Terminated here so the field is a bounded string whatever the cleaning copied.
    hdr->gs_type[GRI_NAME_LEN] = '\0';
    for (const auto &u : units) {
        // The match covers GRI_NAME_LEN bytes, so the trailing blank of each table name takes
        // part.
        if (std::memcmp(hdr->gs_type, u.name, GRI_NAME_LEN) == 0) {
            hdr->hdr_conv = u.hdr_conv;
            hdr->dat_conv = u.dat_conv;
            return GRI_ERR_OK;
        }
    }
    // An unknown unit leaves hdr_conv and dat_conv as they were.
    return GRI_ERR_INVALID_GS_TYPE;
}
