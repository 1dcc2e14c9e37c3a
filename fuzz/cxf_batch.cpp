// libFuzzer harness: the input is a CXF sheet, converted by the batch with
// the demo grid (output and log go to files in memory), then by a run with
// streams of its own (as the Python package makes them) under an axis order
// and a zone option taken from the input's size.
#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string_view>
#include <vector>

#include "cadastre.h"
#include "cxf_internal.h"
#include "fuzz_common.h"

#ifndef VORTIGA_ROOT
#define VORTIGA_ROOT "."
#endif

// Output formats of a batch run, o_u_s .. o_u_p.
static const int kFormats = 5;
// Zone options of a run of its own.
static const int kZones[] = {cxf::kZonePerPoint, cxf::kZoneOfSheet, 32, 33, 34};
static const int kZoneOptions = sizeof kZones / sizeof kZones[0];

// The sheet through a run with streams of its own, on two threads.
static void own_run(const std::string &text, GRI_HDR *hdr, size_t size)
{
    std::ostringstream out, log;
    cxf::Run run(out, log);
    run.hdr = hdr;
    run.grid_step = cad::GridStep::forward;
    run.threads = 2;
    run.zone = kZones[size % kZoneOptions];
    run.order = size / kZoneOptions % 2 ? cxf::AxisOrder::east_north : cxf::AxisOrder::north_east;
    std::vector<std::string_view> lines;
    cxf::split_lines(text, lines, run.threads);
    cxf::convert_sheet(run, text, lines);
}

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
    static GRI_HDR *const hdr = gri_load_file(grid.c_str(), TRUE, TRUE, nullptr, nullptr);
    own_run(std::string(reinterpret_cast<const char *>(data), size), hdr, size);
    return 0;
}
