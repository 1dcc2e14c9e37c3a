// Header validation and repair: the keyword and name texts of the kept
// headers, the numbers of every sub-grid and the geometry of the sub-grid tree.
#include "gri_internal.h"

#include <cstring>

namespace {

// The overview's keywords are checked, and reported, with the two major
// semi-axes first: MAJOR_F, MAJOR_T, MINOR_F, MINOR_T (docs/behaviour.md).
constexpr int OV_KEYWORD_ORDER[GRI_HDR_FIELDS] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 10};

// Report lines of the repair bits, lowest bit first.
constexpr struct {
    // One GRI_FIX_ flag of hdr->fixed; report_fixes prints the line of each flag that is set, in
    // the order of this table.
    int bit;
    // Written as it stands by fputs, so each entry carries its own two-blank indent and newline.
    const char *line;
} FIX_LINES[] = {
    {GRI_FIX_UNPRINTABLE_CHAR, "  fix: name contains unprintable character\n"},
    {GRI_FIX_NAME_LOWERCASE, "  fix: name contains lowercase letter\n"},
    {GRI_FIX_NAME_NOT_ALPHA, "  fix: name contains non-alphameric character\n"},
    {GRI_FIX_BLANK_PARENT_NAME, "  fix: parent name blank\n"},
    {GRI_FIX_BLANK_SUBFILE_NAME, "  fix: subfile name blank\n"},
    {GRI_FIX_END_REC_NOT_FOUND, "  fix: end record not found\n"},
    {GRI_FIX_END_REC_NAME_NOT_ALPHA, "  fix: end record name not all alphameric\n"},
    {GRI_FIX_END_REC_PAD_NOT_ZERO, "  fix: end record pad not all zeros\n"},
};

// The first problem of a report names the file.
void report_start(const GRI_HDR *hdr, FILE *fp, int err)
{
    // Callers pass the running error code, and it is zero only until the first problem is
    // recorded, so the path heading is printed once per report.
    if (fp && err == 0) fprintf(fp, "%s:\n", hdr->path);
}

// Formats x through gri_dtoa into a local buffer; the label is left-justified in 11 columns so the
// equals signs line up under a fault title.
void value_line(FILE *fp, const char *label, double x)
{
    char text[GRI_NUM_TEXT_LEN];
    fprintf(fp, "    %-11s = %s\n", label, gri_dtoa(text, x));
}

// Integer counterpart of value_line with the same 11-column label layout.
void count_line(FILE *fp, const char *label, int n) { fprintf(fp, "    %-11s = %d\n", label, n); }

// One record fault: file line, record title, then the caller's value lines.
bool record_fault(const GRI_HDR *hdr, FILE *fp, const GRI_REC *rec, const char *what, int err)
{
    // With no stream, false tells the caller to skip its value lines; the caller still sets its
    // error code.
    if (!fp) return false;
    report_start(hdr, fp, err);
    // rec_num is the record's index as gri_fix_ptrs assigns it.
    fprintf(fp, "  record %3d: %s\n", rec->rec_num, what);
    return true;
}

// Shared by the overview and subfile field checks: compare, report, repair.
int check_field(GRI_HDR *hdr, FILE *fp, int rec, char *field, const char *expected, int err)
{
    // Holds the cleaned form of the field when the caller gives no expected text; the extra byte
    // is for the terminator.
    char cleaned[GRI_NAME_LEN + 1];
    // A null expected text means the field is compared with gri_cleanup_str's version of itself,
    // as check_header's second pass does for text values.
    if (!expected) {
        gri_cleanup_str(hdr, cleaned, field, TRUE);
        cleaned[GRI_NAME_LEN] = '\0';
        expected = cleaned;
    }
    // Exact byte comparison over GRI_NAME_LEN bytes, so a keyword that differs only in letter case
    // still fails; a match returns err unchanged.
    if (memcmp(field, expected, GRI_NAME_LEN) == 0) return err;

    if (fp) {
        char shown[GRI_PRINTABLE_LEN];
        char wanted[GRI_NAME_LEN + 1];
        // expected is only read for GRI_NAME_LEN bytes, so it is copied and terminated before %s
        // prints it.
        memcpy(wanted, expected, GRI_NAME_LEN);
        wanted[GRI_NAME_LEN] = '\0';
        report_start(hdr, fp, err);
        // A negative rec marks the overview header, which gri_validate_ov passes as -1.
        if (rec < 0)
            fprintf(fp, "  overview record: \"%s\" should be \"%s\"\n", gri_printable(shown, field),
                    wanted);
        else
            fprintf(fp, "  subfile rec %3d: \"%s\" should be \"%s\"\n", rec,
                    gri_printable(shown, field), wanted);
    }
    // Only the first problem sets FILE_NEEDS_FIXING; a code already set is kept.
    if (err == 0) err = GRI_ERR_FILE_NEEDS_FIXING;
    // The field is repaired in place whether or not a report stream was given.
    memcpy(field, expected, GRI_NAME_LEN);
    return err;
}

// The record checks: limits, increments and node count of one sub-grid.
int validate_record(GRI_HDR *hdr, FILE *fp, const GRI_REC *r, int err)
{
    // Written as !(x > 0) so that a NaN increment fails too, since every comparison with NaN is
    // false.
    if (!(r->lat_inc > 0.0)) {
        if (record_fault(hdr, fp, r, "LAT_INC <= 0", err)) value_line(fp, "LAT_INC", r->lat_inc);
        err = GRI_ERR_INVALID_LAT_INC;
    }
    // Equal limits fail as well as reversed ones.
    if (!(r->lat_min < r->lat_max)) {
        if (record_fault(hdr, fp, r, "LAT_MIN >= LAT_MAX", err)) {
            value_line(fp, "LAT_MIN", r->lat_min);
            value_line(fp, "LAT_MAX", r->lat_max);
        }
        err = GRI_ERR_INVALID_LAT_MIN_MAX;
    }
    if (!(r->lon_inc > 0.0)) {
        if (record_fault(hdr, fp, r, "LON_INC <= 0", err)) value_line(fp, "LON_INC", r->lon_inc);
        err = GRI_ERR_INVALID_LON_INC;
    }
    if (!(r->lon_min < r->lon_max)) {
        if (record_fault(hdr, fp, r, "LON_MIN >= LON_MAX", err)) {
            value_line(fp, "LON_MIN", r->lon_min);
            value_line(fp, "LON_MAX", r->lon_max);
        }
        err = GRI_ERR_INVALID_LON_MIN_MAX;
    }
    // Each failing check overwrites err, so the caller sees the code of the last fault found.
    if (r->num <= 0) {
        if (record_fault(hdr, fp, r, "GS_COUNT <= 0", err)) count_line(fp, "num", r->num);
        err = GRI_ERR_INVALID_GS_COUNT;
    }

    // The last row and column must fall on the north and east edges.
    double t = r->lat_inc * (r->nrows - 1) + r->lat_min;
    // Example: lat_min 40, lat_inc 0.25, nrows 9 gives t = 40 + 0.25 * 8 = 42, which must equal
    // lat_max within gri_near_eq.
    if (!gri_near_eq(t, r->lat_max)) {
        if (record_fault(hdr, fp, r, "LAT range not a multiple of LAT_INC", err)) {
            value_line(fp, "LAT_MIN", r->lat_min);
            value_line(fp, "LAT_MAX", r->lat_max);
            value_line(fp, "range", r->lat_max - r->lat_min);
            value_line(fp, "LAT_INC", r->lat_inc);
            // n is the number of increments between the first and last row, one less than the row
            // count.
            count_line(fp, "n", r->nrows - 1);
            value_line(fp, "t", t);
        }
        // Shares its code with a non-positive increment, so only the report text tells the two
        // apart.
        err = GRI_ERR_INVALID_LAT_INC;
    }
    t = r->lon_inc * (r->ncols - 1) + r->lon_min;
    if (!gri_near_eq(t, r->lon_max)) {
        if (record_fault(hdr, fp, r, "LON range not a multiple of LON_INC", err)) {
            value_line(fp, "LON_MIN", r->lon_min);
            value_line(fp, "LON_MAX", r->lon_max);
            value_line(fp, "range", r->lon_max - r->lon_min);
            value_line(fp, "LON_INC", r->lon_inc);
            count_line(fp, "n", r->ncols - 1);
            value_line(fp, "t", t);
        }
        err = GRI_ERR_INVALID_LON_INC;
    }

    // The product is taken in long long so that large row and column counts cannot overflow int
    // before the comparison.
    if ((long long)r->nrows * r->ncols != r->num) {
        if (record_fault(hdr, fp, r, "NROWS * NCOLS != COUNT", err)) {
            count_line(fp, "nrows", r->nrows);
            count_line(fp, "ncols", r->ncols);
            count_line(fp, "num", r->num);
        }
        err = GRI_ERR_INVALID_DELTA;
    }
    return err;
}

// Title of a sub-grid check; the first check has a blank before its colon.
bool subfile_fault(const GRI_HDR *hdr, FILE *fp, const GRI_REC *par, const GRI_REC *sub, bool first,
                   const char *what, int err)
{
    // Only the first latitude check passes first as true, so only its title has the blank before
    // the colon.
    if (!fp) return false;
    report_start(hdr, fp, err);
    fprintf(fp, first ? "  record %3d : parent %3d: %s\n" : "  record %3d: parent %3d: %s\n",
            sub->rec_num, par->rec_num, what);
    return true;
}

// An edge of the sub-grid that must lie on a grid line of its parent:
// n whole parent cells from the parent's edge at `origin`, stepping by `step`.
struct grid_line {
    // The parent edge that the count of cells starts from.
    double origin;
    // The parent's increment, one cell wide.
    double step;
    // Whole parent cells from origin to the sub-grid edge, counted positive in the direction dir.
    int cells;
    // The parent grid line that lies cells steps from origin; an edge between two lines differs
    // from it.
    double should_be;
};

grid_line nearest_line(double origin, double inc, double edge, int dir)
{
    grid_line g;
    g.origin = origin;
    g.step = inc;
    // dir is -1 when counting down from a max edge so the count stays positive: origin 45, inc
    // 0.5, edge 44 gives (44 - 45) * -1 / 0.5 = 2 cells.
    g.cells = gri_dtoi(dir * (edge - origin) / inc);
    // Continuing that example, 45 + (-1) * 2 * 0.5 = 44, so the edge lies on a parent line.
    g.should_be = origin + dir * g.cells * inc;
    return g;
}

void line_report(FILE *fp, const char *par_edge, const char *par_inc, const char *sub_edge,
                 const grid_line &g, double edge)
{
    value_line(fp, par_edge, g.origin);
    value_line(fp, par_inc, g.step);
    count_line(fp, "num cells", g.cells);
    value_line(fp, sub_edge, edge);
    value_line(fp, "should be", g.should_be);
}

// Latitude checks of a sub-grid against its parent (checks 1 to 5).
int validate_sub_lat(GRI_HDR *hdr, const GRI_REC *P, const GRI_REC *S, FILE *fp, int err)
{
    // Example: parent 0.5 and sub 0.125 give n = 4 and 4 * 0.125 = 0.5, which passes; a sub
    // increment of 0.2 gives neither 2 * 0.2 nor 3 * 0.2 equal to 0.5.
    int n = gri_dtoi(P->lat_inc / S->lat_inc);
    if (!gri_near_eq(n * S->lat_inc, P->lat_inc)) {
        if (subfile_fault(hdr, fp, P, S, true, "subfile LAT_INC not a multiple of parent LAT_INC",
                          err)) {
            value_line(fp, "sub lat_inc", S->lat_inc);
            value_line(fp, "par lat_inc", P->lat_inc);
            count_line(fp, "num cells", n);
            value_line(fp, "should be", n * S->lat_inc);
        }
        err = GRI_ERR_INVALID_LAT_INC;
    }
    // A tolerant comparison, so an edge equal to the parent's edge within gri_near tolerance is
    // accepted.
    if (gri_near_lt(S->lat_min, P->lat_min)) {
        if (subfile_fault(hdr, fp, P, S, false, "subfile LAT_MIN < parent LAT_MIN", err)) {
            value_line(fp, "sub lat_min", S->lat_min);
            value_line(fp, "par lat_min", P->lat_min);
        }
        err = GRI_ERR_INVALID_LAT_MIN;
    }
    // Runs even when the bound check failed, so one edge can report two faults; the later code
    // replaces the earlier one.
    grid_line g = nearest_line(P->lat_min, P->lat_inc, S->lat_min, +1);
    if (!gri_near_eq(g.should_be, S->lat_min)) {
        if (subfile_fault(hdr, fp, P, S, false, "subfile LAT_MIN not on parent grid line", err))
            line_report(fp, "par LAT_MIN", "par LAT_INC", "sub LAT_MIN", g, S->lat_min);
        err = GRI_ERR_INVALID_LAT_MIN;
    }
    if (gri_near_gt(S->lat_max, P->lat_max)) {
        if (subfile_fault(hdr, fp, P, S, false, "subfile LAT_MAX > parent LAT_MAX", err)) {
            value_line(fp, "par lat_max", P->lat_max);
            value_line(fp, "sub lat_max", S->lat_max);
        }
        err = GRI_ERR_INVALID_LAT_MAX;
    }
    // Counted down from the parent's north edge, so a sub-grid whose top lies between parent lines
    // is caught here.
    g = nearest_line(P->lat_max, P->lat_inc, S->lat_max, -1);
    if (!gri_near_eq(g.should_be, S->lat_max)) {
        if (subfile_fault(hdr, fp, P, S, false, "subfile LAT_MAX not on parent grid line", err))
            line_report(fp, "par LAT_MAX", "par LAT_INC", "sub LAT_MAX", g, S->lat_max);
        err = GRI_ERR_INVALID_LAT_MAX;
    }
    return err;
}

// Longitude checks of a sub-grid against its parent (checks 6 to 10).
int validate_sub_lon(GRI_HDR *hdr, const GRI_REC *P, const GRI_REC *S, FILE *fp, int err)
{
    // Same five checks as latitude, with every title in the form without a blank before the colon.
    int n = gri_dtoi(P->lon_inc / S->lon_inc);
    if (!gri_near_eq(n * S->lon_inc, P->lon_inc)) {
        if (subfile_fault(hdr, fp, P, S, false, "subfile LON_INC not a multiple of parent LON_INC",
                          err)) {
            value_line(fp, "sub lon_inc", S->lon_inc);
            count_line(fp, "num cells", n);
            value_line(fp, "par lon_inc", P->lon_inc);
            value_line(fp, "should be", n * S->lon_inc);
        }
        err = GRI_ERR_INVALID_LON_INC;
    }
    if (gri_near_lt(S->lon_min, P->lon_min)) {
        if (subfile_fault(hdr, fp, P, S, false, "subfile LON_MIN < parent LON_MIN", err)) {
            value_line(fp, "par lon_min", P->lon_min);
            value_line(fp, "sub lon_min", S->lon_min);
        }
        err = GRI_ERR_INVALID_LON_MIN;
    }
    grid_line g = nearest_line(P->lon_min, P->lon_inc, S->lon_min, +1);
    if (!gri_near_eq(g.should_be, S->lon_min)) {
        if (subfile_fault(hdr, fp, P, S, false, "subfile LON_MIN not on parent grid line", err))
            line_report(fp, "par LON_MIN", "par LON_INC", "sub LON_MIN", g, S->lon_min);
        err = GRI_ERR_INVALID_LON_MIN;
    }
    if (gri_near_gt(S->lon_max, P->lon_max)) {
        if (subfile_fault(hdr, fp, P, S, false, "subfile LON_MAX > parent LON_MAX", err)) {
            value_line(fp, "par lon_max", P->lon_max);
            value_line(fp, "sub lon_max", S->lon_max);
        }
        err = GRI_ERR_INVALID_LON_MAX;
    }
    g = nearest_line(P->lon_max, P->lon_inc, S->lon_max, -1);
    if (!gri_near_eq(g.should_be, S->lon_max)) {
        if (subfile_fault(hdr, fp, P, S, false, "subfile LON_MAX not on parent grid line", err))
            line_report(fp, "par LON_MAX", "par LON_INC", "sub LON_MAX", g, S->lon_max);
        err = GRI_ERR_INVALID_LON_MAX;
    }
    return err;
}

// Prints when a stream is given and returns code, which replaces err; err is used only to decide
// whether the path heading is due.
int overlap_fault(GRI_HDR *hdr, FILE *fp, const GRI_REC *a, const GRI_REC *b, const char *what,
                  int code, int err)
{
    if (fp) {
        report_start(hdr, fp, err);
        fprintf(fp, "  record %d: record %3d: %s\n", a->rec_num, b->rec_num, what);
    }
    return code;
}

// Parents must not overlap each other, nor the direct sub-grids of a parent.
int validate_tree(GRI_HDR *hdr, FILE *fp, int err)
{
    // Each pair of top-level records is tested once, as q always starts after p.
    for (GRI_REC *p = hdr->first_parent; p; p = p->next)
        for (GRI_REC *q = p->next; q; q = q->next)
            if (gri_overlap(p, q))
                err = overlap_fault(hdr, fp, p, q, "parent overlap", GRI_ERR_PARENT_OVERLAP, err);

    // Only sub-grids directly under a top-level record are visited through the sub and next links.
    for (GRI_REC *p = hdr->first_parent; p; p = p->next)
        for (GRI_REC *s = p->sub; s; s = s->next) {
            // The sub-grid is checked against its parent's geometry, then against each later
            // sibling for overlap.
            err = gri_validate_subfile(hdr, p, s, fp, err);
            for (GRI_REC *t = s->next; t; t = t->next)
                if (gri_overlap(s, t))
                    err = overlap_fault(hdr, fp, s, t, "subfile overlap", GRI_ERR_SUBFILE_OVERLAP,
                                        err);
        }
    return err;
}

int report_fixes(GRI_HDR *hdr, FILE *fp, int err)
{
    // hdr->fixed gathers repair flags; gri_fix_ptrs, for one, sets the blank parent and blank
    // subfile name flags.
    if (hdr->fixed == 0) return err;
    if (fp) {
        report_start(hdr, fp, err);
        for (const auto &f : FIX_LINES)
            if (hdr->fixed & f.bit) fputs(f.line, fp);
    }
    // Repairs alone make the result FILE_NEEDS_FIXING; a code already set is kept.
    return err == 0 ? GRI_ERR_FILE_NEEDS_FIXING : err;
}

// Every keyword against the standard one (in the order given), then every
// text value against its cleaned form; rec is -1 for the overview.
int check_header(GRI_HDR *hdr, FILE *fp, int rec, void *header, const gri_field *fields,
                 const int *order, int err)
{
    // With an order table, position k checks field order[k]; with OV_KEYWORD_ORDER positions 8 and
    // 9 take fields 9 and 8, while subfiles pass no table and use array order.
    for (int k = 0; k < GRI_HDR_FIELDS; k++) {
        const gri_field &f = fields[order ? order[k] : k];
        // The keyword text of each field is compared with the standard f.keyword and overwritten
        // with it when they differ.
        err = check_field(hdr, fp, rec, gri_field_name(header, f), f.keyword, err);
    }
    // Second pass, always in array order, comparing each text value with its own cleaned form.
    for (int k = 0; k < GRI_HDR_FIELDS; k++)
        if (fields[k].kind == gri_kind::text)
            err = check_field(hdr, fp, rec, gri_field_chars(header, fields[k]), nullptr, err);
    return err;
}

}  // namespace


int gri_validate_ov(GRI_HDR *hdr, FILE *fp, int err)
{
    // With no overview header read, the code passed in is returned unchanged.
    if (!hdr || !hdr->overview) return err;
    return check_header(hdr, fp, -1, hdr->overview, GRI_OV_FIELDS, OV_KEYWORD_ORDER, err);
}

int gri_validate_sf(GRI_HDR *hdr, FILE *fp, int rec, int err)
{
    // A missing subfile array or an index outside recs leaves err unchanged.
    if (!hdr || !hdr->subfiles || rec < 0 || rec >= hdr->num_recs) return err;
    return check_header(hdr, fp, rec, &hdr->subfiles[rec], GRI_SF_FIELDS, nullptr, err);
}

// Rectangles that only share an edge or a corner do not overlap.
int gri_overlap(GRI_REC *a, GRI_REC *b)
{
    // Example: a spans latitude 40 to 42 and b spans 42 to 44; a->lat_max <= b->lat_min holds at
    // 42, so they share only an edge and 0 is returned.
    if (gri_near_ge(a->lat_min, b->lat_max) || gri_near_le(a->lat_max, b->lat_min) ||
        gri_near_ge(a->lon_min, b->lon_max) || gri_near_le(a->lon_max, b->lon_min))
        return 0;
    return 1;
}

int gri_validate_subfile(GRI_HDR *hdr, GRI_REC *parent, GRI_REC *sub, FILE *fp, int err)
{
    // Latitude first, then longitude, with the running code threaded through both.
    err = validate_sub_lat(hdr, parent, sub, fp, err);
    return validate_sub_lon(hdr, parent, sub, fp, err);
}

int gri_validate(GRI_HDR *hdr, FILE *fp)
{
    if (!hdr) return GRI_ERR_NULL_HDR;

    // The overview is checked first, starting from GRI_ERR_OK.
    int result = gri_validate_ov(hdr, fp, GRI_ERR_OK);
    if (hdr->recs)
        for (int i = 0; i < hdr->num_recs; i++) {
            // Every record in recs is checked, text then numbers, and checks go on after a fault
            // so one call reports all of them.
            result = gri_validate_sf(hdr, fp, i, result);
            result = validate_record(hdr, fp, &hdr->recs[i], result);
        }
    // A record fault makes the tree checks meaningless.
    if (result > GRI_ERR_START) return result;

    // Reached only when no code above GRI_ERR_START was set by the header and record checks.
    result = validate_tree(hdr, fp, result);
    // Repairs are reported after all faults, under the same path heading.
    result = report_fixes(hdr, fp, result);
    // A failed check always wrote to the stream, so a blank line ends that report.
    if (result != GRI_ERR_OK && fp) fputc('\n', fp);
    return result;
}
