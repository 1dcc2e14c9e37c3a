// libFuzzer harness: the input is a CXF sheet, converted by the batch with
// the demo grid; output and log go to files in memory.
#include <fcntl.h>
#include <unistd.h>

#include "cadastre.h"
#include "fuzz_common.h"

#ifndef VORTIGA_ROOT
#define VORTIGA_ROOT "."
#endif

// Output formats of a batch run, o_u_s .. o_u_p.
static const int kFormats = 5;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string in = fz::scratch_path("in.cxf");
    static std::string out = fz::scratch_path("out.ctf");
    static std::string log = fz::scratch_path("out.log");
    static std::string grid = VORTIGA_ROOT "/data/grids/R40_F00_approx_demo.gsb";
    static const bool quiet = [] {  // the batch's echo goes nowhere
        int fd = open("/dev/null", O_WRONLY);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        return true;
    }();
    (void)quiet;
    if (!fz::put_file(in, data, size)) return 0;
    vortiga run;
    run.calcolaCXF(&in[0], &out[0], &log[0], &grid[0], (int)(size % kFormats));
    return 0;
}
