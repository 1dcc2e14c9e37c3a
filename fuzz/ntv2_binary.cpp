// libFuzzer harness: the input is a binary NTv2 file.  It is loaded in every
// combination of keeping the header copies and reading the data, and each
// handle goes through reports, transforms (in memory or read on demand from
// the file), validation and both writers.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fz::fuzz_grid_file("in.gsb", data, size);
}
