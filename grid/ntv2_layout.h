/*
 * The NTv2 file layout in one place: the fields of the overview and subfile
 * headers in file order, the sizes of the binary records, the end record,
 * the node values of a data record and the GS_TYPE units.
 *
 * The binary and ASCII readers, both writers, header validation and the dump
 * walk the two field tables; nothing else spells out a header field by field.
 */
#ifndef GRI_NTV2_LAYOUT_H
#define GRI_NTV2_LAYOUT_H

#include <cstddef>

#include "interpola.h"

/* ------------------------------------------------------------------ */
/* Records                                                              */

/* A header line (keyword and value) and a data record: 16 bytes each. */
inline constexpr int GRI_BIN_REC_LEN = 16;
/* Header lines of the overview and of each subfile header: the only
 * accepted values of NUM_OREC and NUM_SREC. */
inline constexpr int GRI_HDR_FIELDS = 11;
/* Pad after an integer value in files that carry pads. */
inline constexpr int GRI_INT_PAD_LEN = 4;
/* A binary header with pads (overview and subfile alike), and a subfile
 * header without them (one integer, GS_COUNT). */
inline constexpr int GRI_BIN_HDR_LEN = GRI_HDR_FIELDS * GRI_BIN_REC_LEN;
inline constexpr int GRI_BIN_SF_LEN_NOPAD = GRI_BIN_HDR_LEN - GRI_INT_PAD_LEN;

/* The end record: this name, then eight zero bytes; the ASCII form ends
 * with a line holding the name alone. */
inline constexpr char GRI_END_NAME[] = "END     ";
inline constexpr char GRI_END_LINE[] = "END";

/* A data record: four floats in this order. */
enum gri_node_value {
    GRI_NODE_LAT_SHIFT,
    GRI_NODE_LON_SHIFT,
    GRI_NODE_LAT_ACCURACY,
    GRI_NODE_LON_ACCURACY,
    GRI_NODE_VALUES
};

/* ------------------------------------------------------------------ */
/* Header fields                                                        */

/* What a header line holds after its keyword: an int (then its pad in a
 * padded binary file), a double, a double angle in GS_TYPE units (subfile
 * bounds and spacings, shown in degrees too by the dump), or 8 characters. */
enum class gri_kind { integer, real, angle, text };

/* One header line.  name_at and value_at are the offsets of the keyword
 * field (n_...) and of the value (i_, d_ or s_...) in GRI_FILE_OV or
 * GRI_FILE_SF.  An integer outside [min, max] stops a load with `refuse`;
 * refuse is 0 for fields without such a rule. */
struct gri_field {
    const char *keyword; /* 8 characters, blank padded, as the file has it */
    const char *label;   /* start of the line in the ASCII form */
    gri_kind kind;
    size_t name_at;
    size_t value_at;
    int min, max, refuse;
};

extern const gri_field GRI_OV_FIELDS[GRI_HDR_FIELDS];
extern const gri_field GRI_SF_FIELDS[GRI_HDR_FIELDS];

inline char *gri_field_name(void *h, const gri_field &f) { return (char *)h + f.name_at; }
inline const char *gri_field_name(const void *h, const gri_field &f)
{
    return (const char *)h + f.name_at;
}
inline char *gri_field_chars(void *h, const gri_field &f) { return (char *)h + f.value_at; }
inline const char *gri_field_chars(const void *h, const gri_field &f)
{
    return (const char *)h + f.value_at;
}
inline int *gri_field_int(void *h, const gri_field &f) { return (int *)((char *)h + f.value_at); }
inline int gri_field_int(const void *h, const gri_field &f)
{
    return *(const int *)((const char *)h + f.value_at);
}
inline double *gri_field_real(void *h, const gri_field &f)
{
    return (double *)((char *)h + f.value_at);
}
inline double gri_field_real(const void *h, const gri_field &f)
{
    return *(const double *)((const char *)h + f.value_at);
}

/* The load-stopping check of an integer field: GRI_ERR_OK, or the field's
 * refuse code when the value read is out of its range. */
int gri_check_field(const void *h, const gri_field &f);

/* ------------------------------------------------------------------ */
/* Units                                                                */

inline constexpr double GRI_SECONDS_PER_DEGREE = 3600.0;

/* GS_TYPE of the overview, cleaned into hdr->gs_type, sets hdr_conv (to
 * degrees, for header angles) and dat_conv (to seconds of arc, for node
 * values); GRI_ERR_INVALID_GS_TYPE for a unit that is none of SECONDS,
 * MINUTES and DEGREES. */
int gri_set_units(GRI_HDR *hdr, const GRI_FILE_OV *ov);

#endif
