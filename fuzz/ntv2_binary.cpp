// libFuzzer harness: the input is a binary NTv2 file.  It is loaded in every
// combination of keeping the header copies and reading the data, and each
// handle goes through reports, transforms (in memory or read on demand from
// the file), validation and both writers.
#include "fuzz_common.h"

// Steps per load mode [keep_orig][read_data]: the whole walk for the full
// load; transforms read from the file without data; reports without header
// copies; validation and writers (which refuse) without data.
static const int kWalks[2][2] = {{fz::WALK_TRANSFORMS, fz::WALK_REPORTS},
                                 {fz::WALK_CHECK_WRITE | fz::WALK_REPORTS, fz::WALK_ALL}};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string in = fz::scratch_path("in.gsb");
    static const std::string out = fz::scratch_path("out");
    if (!fz::put_file(in, data, size)) return 0;
    for (int keep_orig = 0; keep_orig <= 1; keep_orig++)
        for (int read_data = 0; read_data <= 1; read_data++) {
            int rc = 0;
            GRI_HDR *hdr = gri_load_file(in.c_str(), keep_orig, read_data, nullptr, &rc);
            if (!hdr) continue;
            fz::exercise_grid(hdr, fz::null_stream(), out, (int)(size % 4), fz::kMaxNodeWork,
                              kWalks[keep_orig][read_data]);
            gri_delete(hdr);
        }
    return 0;
}
