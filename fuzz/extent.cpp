// libFuzzer harness: extent selection on real grids.  The input picks a grid
// and a load mode (first byte) and gives the window as four raw doubles
// (west, south, east, north; NaN, infinities and reversed bounds included).
// Each cut is loaded without its data; when the kept nodes are few enough it
// is loaded again with them, and sampled nodes read from memory must equal
// the same nodes read from the file.  The handle with the data (else the
// one without) then goes through the common walk.
#include <cstring>

#include "fuzz_common.h"

#ifndef VORTIGA_ROOT
#define VORTIGA_ROOT "."
#endif

namespace {

// Nodes kept by a cut above which the data are not read, and above which
// the handle is neither dumped node by node nor written (work per input).
const long kMaxLoadedNodes = 20000;
const long kMaxWrittenNodes = 256;

std::vector<std::string> grids()
{
    std::vector<std::string> paths;
    const std::string demo = VORTIGA_ROOT "/data/grids/R40_F00_approx_demo.gsb";
    paths.push_back(demo);
    // A 4 x 4 degree piece of the demo grid in ASCII form, written once (the
    // text reader reads every line whatever the extent).
    GRI_EXTENT piece = {10.0, 40.0, 14.0, 44.0};
    int rc = 0;
    if (GRI_HDR *h = gri_load_file(demo.c_str(), TRUE, TRUE, &piece, &rc)) {
        std::string asc = fz::scratch_path("demo.gsa");
        if (gri_write_file(h, asc.c_str(), GRI_ENDIAN_INP_FILE) == GRI_ERR_OK) paths.push_back(asc);
        gri_delete(h);
    }
    const char *shared[] = {"100800401.gsb",   "ntf_r93.gsb",  "SK83-98.GSB",
                            "rdtrans2018.gsb", "BC_27_05.GSB", "AT_GIS_GRID.gsb"};
    for (const char *name : shared) {
        std::string p = std::string(VORTIGA_ROOT "/../shared/grids/") + name;
        if (FILE *f = fopen(p.c_str(), "rb")) {
            fclose(f);
            paths.push_back(p);
        }
    }
    return paths;
}

// Records whose nodes are compared between memory and the file.
const int kComparedRecords = 8;

// Nodes of a complete record agree between memory and the file.
void compare_nodes(const GRI_HDR *mem, GRI_HDR *file)
{
    int compared = 0;
    for (int i = 0; i < mem->num_recs && i < file->num_recs && compared < kComparedRecords; i++) {
        const GRI_REC &r = mem->recs[i];
        if (!r.active || !r.shifts || (long)r.nrows * r.ncols != r.num) continue;
        compared++;
        const int cols[] = {0, r.ncols / 2, r.ncols - 1}, rows[] = {0, r.nrows / 2, r.nrows - 1};
        for (int col : cols)
            for (int row : rows) {
                const float *s = r.shifts[(long)row * r.ncols + col];
                for (int c = 0; c < 2; c++)
                    if ((float)gri_get_shift_from_file(file, &file->recs[i], col, row, c) != s[c])
                        __builtin_trap();
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<std::string> paths = grids();
    static const std::string out = fz::scratch_path("out");
    if (size < 1 + 4 * sizeof(double)) return 0;
    const std::string &path = paths[data[0] % paths.size()];
    const int keep_orig = (data[0] >> 4) & 1;
    GRI_EXTENT e;
    memcpy(&e, data + 1, sizeof e);

    int rc = 0;
    GRI_HDR *heads = gri_load_file(path.c_str(), keep_orig, FALSE, &e, &rc);
    if (!heads) return 0;
    const bool binary = gri_filetype(path.c_str()) == GRI_FILE_TYPE_BIN;
    GRI_HDR *full = nullptr;
    if (fz::stored_nodes(heads) <= kMaxLoadedNodes)
        full = gri_load_file(path.c_str(), keep_orig, TRUE, &e, &rc);
    if (full) {
        if (binary) compare_nodes(full, heads);
        fz::exercise_grid(full, fz::null_stream(), out, GRI_ENDIAN_INP_FILE, kMaxWrittenNodes);
        gri_delete(full);
    } else {
        fz::exercise_grid(heads, fz::null_stream(), out, GRI_ENDIAN_INP_FILE, kMaxWrittenNodes);
    }
    gri_delete(heads);
    return 0;
}
