// Dump and listing reports of a loaded grid file.
#include "gri_internal.h"

#include <cstring>

namespace {

// A header as stored, one line per field of its table: the keyword, then
// the value; angles also in degrees (conv).
void header_pairs(FILE *fp, const void *header, const gri_field *fields, double conv)
{
    // Separate buffers for the two numbers that the angle case formats within a single fprintf
    // call.
    char num[GRI_NUM_TEXT_LEN], deg[GRI_NUM_TEXT_LEN];
    // Reads exactly GRI_HDR_FIELDS entries of the given table, so both the overview table and the
    // sub-file table passed in must hold at least that many.
    for (int k = 0; k < GRI_HDR_FIELDS; k++) {
        const gri_field &f = fields[k];
        gri_field_text key(gri_field_name(header, f));
        switch (f.kind) {
        case gri_kind::integer:
            fprintf(fp, "%-8s %d\n", key.text, gri_field_int(header, f));
            break;
        case gri_kind::text:
            fprintf(fp, "%-8s %s\n", key.text, gri_field_text(gri_field_chars(header, f)).text);
            break;
        case gri_kind::real:
            fprintf(fp, "%-8s %s\n", key.text, gri_dtoa(num, gri_field_real(header, f)));
            break;
        case gri_kind::angle: {
            double value = gri_field_real(header, f);
            // The stored value is printed first, then the same value times conv in brackets, both
            // through gri_dtoa.
            fprintf(fp, "%-8s %-14s [ %13s ]\n", key.text, gri_dtoa(num, value),
                    gri_dtoa(deg, value * conv));
            break;
        }
        }
    }
}

// A record is shown only when the record array exists and its entry is active; i is not
// range-checked here, so callers keep it below num_recs.
bool record_shown(const GRI_HDR *hdr, int i) { return hdr->recs && hdr->recs[i].active; }

}  // namespace

// Prints only when extended headers are requested and an overview was loaded; unlike the other
// dumps, the summary flag does not suppress it.
void gri_dump_ov(const GRI_HDR *hdr, FILE *fp, int flags)
{
    const GRI_FILE_OV *ov = hdr->overview;
    if (!(flags & GRI_DUMP_HDRS_EXT) || !ov) return;

    fprintf(fp, "filename %s\n", hdr->path);
    fputs("========  hdr ===================================\n", fp);
    header_pairs(fp, ov, GRI_OV_FIELDS, hdr->hdr_conv);
    fputc('\n', fp);
}

void gri_dump_hdr(const GRI_HDR *hdr, FILE *fp, int flags)
{
    char num[GRI_NUM_TEXT_LEN];
    // The summary flag overrides the request for internal headers.
    if (!(flags & GRI_DUMP_HDRS_INT) || (flags & GRI_DUMP_HDRS_SUMMARY)) return;

    // With extended headers the filename line belongs to gri_dump_ov, which prints it only when an
    // overview is loaded.
    if (!(flags & GRI_DUMP_HDRS_EXT)) {
        fprintf(fp, "filename    %s\n", hdr->path);
        fputs("========  overview ==============\n", fp);
    }
    fprintf(fp, "num-recs    %6d\n", hdr->num_recs);
    fprintf(fp, "num-parents %6d\n", hdr->num_parents);
    if (hdr->num_parents > 0) {
        const char *label = "parents  ";
        // The label is "parents" on the first line and empty afterwards, so the names line up
        // under one heading; the loop follows the next chain, not num_parents.
        for (const GRI_REC *p = hdr->first_parent; p; p = p->next, label = "")
            fprintf(fp, "%-11s %4d [ %s ]\n", label, p->rec_num, p->record_name);
    }
    fprintf(fp, "conversion  %s  [ %s ]\n", gri_dtoa(num, hdr->hdr_conv), hdr->gs_type);
    fputc('\n', fp);
}

void gri_dump_sf(const GRI_HDR *hdr, FILE *fp, int i, int flags)
{
    // Extended sub-file headers, again suppressed by the summary flag.
    if (!(flags & GRI_DUMP_HDRS_EXT) || (flags & GRI_DUMP_HDRS_SUMMARY)) return;
    // Needs both the loaded sub-file headers and a shown record, so an inactive record prints no
    // banner.
    if (!hdr->subfiles || !record_shown(hdr, i)) return;
    fprintf(fp, "======== %4d ===================================\n", i);
    header_pairs(fp, &hdr->subfiles[i], GRI_SF_FIELDS, hdr->hdr_conv);
    fputc('\n', fp);
}

void gri_dump_rec(const GRI_HDR *hdr, FILE *fp, int i, int flags)
{
    char num[GRI_NUM_TEXT_LEN];
    if (!(flags & GRI_DUMP_HDRS_INT) || (flags & GRI_DUMP_HDRS_SUMMARY)) return;
    if (!record_shown(hdr, i)) return;
    const GRI_REC *r = &hdr->recs[i];

    // Under extended headers the banner from gri_dump_sf already numbers the record, so none is
    // printed here.
    if (!(flags & GRI_DUMP_HDRS_EXT)) fprintf(fp, "======== sub-file %d ==============\n", i);
    fprintf(fp, "name        %s\n", r->record_name);
    fprintf(fp, "parent      %s", r->parent_name);
    // The parent's name is always printed, but its record number only when the parent link is set.
    if (r->parent) fprintf(fp, "  [ %d ]", r->parent->rec_num);
    fputc('\n', fp);
    fprintf(fp, "num subs    %d\n", r->num_subs);
    const char *label = "sub files";
    // Same labelling as the parents list: "sub files" on the first sub-grid only, following the
    // sub chain.
    for (const GRI_REC *s = r->sub; s; s = s->next, label = "")
        fprintf(fp, "%-11s %4d [ %s ]\n", label, s->rec_num, s->record_name);
    fprintf(fp, "num recs    %d\n", r->num);
    fprintf(fp, "num cols    %d\n", r->ncols);
    fprintf(fp, "num rows    %d\n", r->nrows);
    fprintf(fp, "lat min     %s\n", gri_dtoa(num, r->lat_min));
    fprintf(fp, "lat max     %s\n", gri_dtoa(num, r->lat_max));
    fprintf(fp, "lat inc     %s\n", gri_dtoa(num, r->lat_inc));
    fprintf(fp, "lon min     %s\n", gri_dtoa(num, r->lon_min));
    fprintf(fp, "lon max     %s\n", gri_dtoa(num, r->lon_max));
    fprintf(fp, "lon inc     %s\n", gri_dtoa(num, r->lon_inc));
    fputc('\n', fp);
}

// Every node, row by row from the south, each row from the east.  Nodes
// beyond the stored count are never read, and no row is written without a
// stored node in it: a record without columns (a reversed or empty span)
// places no node at a row and column and writes no data section.
void gri_dump_data(const GRI_HDR *hdr, FILE *fp, int i, int flags)
{
    if (!(flags & GRI_DUMP_DATA) || !hdr->recs) return;
    const GRI_REC *r = &hdr->recs[i];
    if (!r->shifts || r->ncols <= 0) return;
    // Accuracy columns need every bit of GRI_DUMP_DATA_ACC and loaded accuracies; otherwise each
    // node's coordinates are computed and printed beside its shifts.
    bool acc = (flags & GRI_DUMP_DATA_ACC) == GRI_DUMP_DATA_ACC && r->accurs;
    const char *titles =
        acc ? "   row     col       lat-shift       lon-shift    lat-accuracy    lon-accuracy\n"
            : "   row     col        latitude       longitude       lat-shift       lon-shift\n";

    // Example: with ncols 3, nrows 4 and num 7, rows 0 to 2 are written, row 2 holding only node
    // 6; row 3 starts at node 9, past num, and is skipped.
    for (int row = 0; row < r->nrows && (long)row * r->ncols < r->num; row++) {
        // The column titles and rule repeat before every row.
        fputs(titles, fp);
        fputs("------  ------  --------------  --------------  --------------  --------------\n",
              fp);
        for (int col = 0; col < r->ncols; col++) {
            long k = (long)row * r->ncols + col;
            if (k >= r->num) break;
            const float *s = r->shifts[k];
            if (acc) {
                const float *a = r->accurs[k];
                fprintf(fp, "%6d  %6d  %14.8f  %14.8f  %14.8f  %14.8f\n", row, col,
                        (double)s[GRI_COORD_LAT], (double)s[GRI_COORD_LON],
                        (double)a[GRI_COORD_LAT], (double)a[GRI_COORD_LON]);
            } else {
                // Latitude counts north from lat_min, while longitude counts west from lon_max,
                // matching the node order.
                fprintf(fp, "%6d  %6d  %14.8f  %14.8f  %14.8f  %14.8f\n", row, col,
                        r->lat_min + row * r->lat_inc, r->lon_max - col * r->lon_inc,
                        (double)s[GRI_COORD_LAT], (double)s[GRI_COORD_LON]);
            }
        }
        fputc('\n', fp);
    }
}

// Null hdr or fp writes nothing; otherwise writes the file overview and header, then for each
// record its sub-file header, record fields and nodes, each part filtered by flags.
void gri_dump(const GRI_HDR *hdr, FILE *fp, int flags)
{
    if (!hdr || !fp) return;
    gri_dump_ov(hdr, fp, flags);
    gri_dump_hdr(hdr, fp, flags);
    // Without records only the file-level parts are written.
    if (!hdr->recs) return;
    for (int i = 0; i < hdr->num_recs; i++) {
        gri_dump_sf(hdr, fp, i, flags);
        gri_dump_rec(hdr, fp, i, flags);
        if (flags & GRI_DUMP_DATA) gri_dump_data(hdr, fp, i, flags);
    }
}

namespace {

// One table line per active record, with a total extent line when there are several records.
void list_records(const GRI_HDR *hdr, FILE *fp, GRI_BOOL header)
{
    if (header) {
        fputs("filename\n", fp);
        fputs("  num sub-file par  lon-min  lat-min  lon-max  lat-max  d-lon  d-lat nrow ncol\n",
              fp);
        fputs("  --- -------- --- -------- -------- -------- -------- ------ ------ ---- ----\n",
              fp);
    }
    fprintf(fp, "%s\n", hdr->path);
    for (int i = 0; hdr->recs && i < hdr->num_recs; i++) {
        const GRI_REC *r = &hdr->recs[i];
        if (!r->active) continue;
        char par[GRI_NUM_TEXT_LEN];
        // A parentless record shows " --", three characters wide like the %3d number.
        if (r->parent)
            snprintf(par, sizeof par, "%3d", r->parent->rec_num);
        else
            strcpy(par, " --");
        fprintf(fp, "  %3d %-8s %3s %8.3f %8.3f %8.3f %8.3f %6.3f %6.3f %4d %4d\n", i,
                r->record_name, par, r->lon_min, r->lat_min, r->lon_max, r->lat_max, r->lon_inc,
                r->lat_inc, r->nrows, r->ncols);
    }
    // The total line uses the header's own limits, not limits gathered from the records listed
    // above.
    if (hdr->num_recs > 1)
        fprintf(fp, "  %3s %-8s %3s %8.3f %8.3f %8.3f %8.3f\n", "tot", "--------", "   ",
                hdr->lon_min, hdr->lat_min, hdr->lon_max, hdr->lat_max);
    fputc('\n', fp);
}

// One line per file: path, record count and overall extent.
void list_summary(const GRI_HDR *hdr, FILE *fp, GRI_BOOL header)
{
    if (header) {
        fputs("filename                             num  lon-min  lat-min  lon-max  lat-max\n", fp);
        fputs("-----------------------------------  --- -------- -------- -------- --------\n", fp);
    }
    fprintf(fp, "%-36s %3d %8.3f %8.3f %8.3f %8.3f\n", hdr->path, hdr->num_recs, hdr->lon_min,
            hdr->lat_min, hdr->lon_max, hdr->lat_max);
}

}  // namespace

// The summary flag selects the one-line form; header adds column titles, so a caller listing
// several files can ask for them only once.
void gri_list(const GRI_HDR *hdr, FILE *fp, int flags, GRI_BOOL header)
{
    if (!hdr || !fp) return;
    if (flags & GRI_DUMP_HDRS_SUMMARY)
        list_summary(hdr, fp, header);
    else
        list_records(hdr, fp, header);
}
