// libFuzzer harness: the input is an NTv2 file in ASCII form.  It is loaded
// in every combination of keeping the header copies and reading the data, and
// each handle goes through reports, transforms, validation and both writers.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fz::fuzz_grid_file("in.gsa", data, size);
}
