// Error codes of the gri library and their message texts.
#include <cstdio>
#include <cstring>

#include "gri_internal.h"

namespace {

// The table is searched in order, so if a code appears twice, the first entry's text is used.
struct gri_err {
    int code;
    const char *text;
};

// Ends with code -1; the range markers 200 and 300 have no message.
constexpr gri_err gri_errlist[] = {
    {GRI_ERR_OK, "No error"},
    {GRI_ERR_NO_MEMORY, "No memory"},
    {GRI_ERR_IOERR, "I/O error"},
    {GRI_ERR_NULL_HDR, "NULL header"},
    {GRI_ERR_FILE_NEEDS_FIXING, "File needs fixing"},
    {GRI_ERR_INVALID_LAT_MIN_MAX, "LAT_MIN >= LAT_MAX"},
    {GRI_ERR_INVALID_LON_MIN_MAX, "LON_MIN >= LON_MAX"},
    {GRI_ERR_INVALID_LAT_MIN, "Invalid LAT_MIN"},
    {GRI_ERR_INVALID_LAT_MAX, "Invalid LAT_MAX"},
    {GRI_ERR_INVALID_LAT_INC, "Invalid LAT_INC"},
    {GRI_ERR_INVALID_LON_INC, "Invalid LON_INC"},
    {GRI_ERR_INVALID_LON_MIN, "Invalid LON_MIN"},
    {GRI_ERR_INVALID_LON_MAX, "Invalid LON_MAX"},
    {GRI_ERR_INVALID_NUM_OREC, "Invalid NUM_OREC"},
    {GRI_ERR_INVALID_NUM_SREC, "Invalid NUM_SREC"},
    {GRI_ERR_INVALID_NUM_FILE, "Invalid NUM_FILE"},
    {GRI_ERR_INVALID_GS_TYPE, "Invalid GS_TYPE"},
    {GRI_ERR_INVALID_GS_COUNT, "Invalid GS_COUNT"},
    {GRI_ERR_INVALID_DELTA, "Invalid lat/lon delta"},
    {GRI_ERR_INVALID_PARENT_NAME, "Invalid parent name"},
    {GRI_ERR_PARENT_NOT_FOUND, "Parent not found"},
    {GRI_ERR_NO_TOP_LEVEL_PARENT, "No top-level parent"},
    {GRI_ERR_PARENT_LOOP, "Parent loop"},
    {GRI_ERR_PARENT_OVERLAP, "Parent overlap"},
    {GRI_ERR_SUBFILE_OVERLAP, "Subfile overlap"},
    {GRI_ERR_INVALID_EXTENT, "Invalid extent"},
    {GRI_ERR_HDRS_NOT_READ, "Headers not read yet"},
    {GRI_ERR_UNKNOWN_FILE_TYPE, "Unknown file type"},
    {GRI_ERR_FILE_NOT_BINARY, "File not binary"},
    {GRI_ERR_FILE_NOT_ASCII, "File not ascii"},
    {GRI_ERR_NULL_PATH, "NULL pathname"},
    {GRI_ERR_ORIG_DATA_NOT_KEPT, "Original data not kept"},
    {GRI_ERR_DATA_NOT_READ, "Data not read yet"},
    {GRI_ERR_CANNOT_OPEN_FILE, "Cannot open file"},
    {GRI_ERR_UNEXPECTED_EOF, "Unexpected EOF"},
    {GRI_ERR_INVALID_LINE, "Invalid line"},
    {-1, nullptr},
};

}  // namespace

// With a buffer, the text is copied into it, bounded by GRI_MAX_ERR_LEN, and the buffer is
// returned. Without one, the table's constant text is returned and must not be changed.
const char *gri_errmsg(int code, char msg[GRI_MAX_ERR_LEN])
{
    // The scan stops at the -1 entry before reading it, so its null text is never returned, and
    // code -1 is treated as unknown.
    for (const gri_err *e = gri_errlist; e->code != -1; e++) {
        if (e->code != code) continue;
        if (!msg) return e->text;
        gri_strncpy(msg, e->text, GRI_MAX_ERR_LEN);
        return msg;
    }
    // An unknown code gives "?" without a buffer, or its decimal digits with one: 12345 gives
    // "12345".
    if (!msg) return "?";
    std::snprintf(msg, GRI_MAX_ERR_LEN, "%d", code);
    return msg;
}
