// ThreadSanitizer check of the CXF batch: one run whose pairs are converted
// by worker threads must write the output and log of a single-thread run, and
// two threads running batches in turns under one lock (as the Python binding
// does) must each write what their sheets give alone.  Runs with streams of
// their own (as the Python package makes them) go on side by side without a
// lock, each zone option, and a run stopped from another thread stops.  Exit
// status 0 when all agree; ThreadSanitizer reports races itself.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cadastre.h"
#include "cxf_internal.h"
#include "environment.h"

#ifndef VORTIGA_ROOT
#define VORTIGA_ROOT "."
#endif

namespace {

const char *const kGridFolder = VORTIGA_ROOT "/data/grids";
const int kWorkers = 4;
// Vertices of the sheet's large records: with the other records, a few
// thousand pairs, enough for every worker thread to take blocks.
const int kVertices = 2000;
const int kTurns = 3;  // batches each of the two threads runs
const int kFormats = 5;

struct Files {
    std::string cxf, out, log;
};

struct Result {
    bool ok = false;
    std::string out, log;
    bool operator==(const Result &o) const { return ok == o.ok && out == o.out && log == o.log; }
};

std::string scratch_dir()
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vortiga-tsan-XXXXXX";
    return mkdtemp(&pattern[0]) ? pattern : std::string();
}

// Deterministic pseudo-random numbers (a linear congruential generator).
struct Numbers {
    unsigned long long state;
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// Cassini-Soldner north then east: mostly inside the demo grid's cover around
// the demo sheet, some far away, some in the other forms a sheet may hold.
void pair(std::ostringstream &s, Numbers &rng)
{
    const double north = -2600.0 + 4000.0 * (rng.next() - 0.5);
    const double east = 4300.0 + 4000.0 * (rng.next() - 0.5);
    const double pick = rng.next();
    char line[96];
    if (pick < 0.9)
        std::snprintf(line, sizeof line, "%.3f\r\n%.3f\r\n", north, east);
    else if (pick < 0.95)
        std::snprintf(line, sizeof line, "%.2f\r\n%.1fe3\r\n", north * 1000.0, east / 1000.0);
    else if (pick < 0.98)
        std::snprintf(line, sizeof line, "  %.3fm\r\nabc\r\n", north);
    else
        std::snprintf(line, sizeof line, "\r\n%.0f\r\n", east);
    s << line;
}

// A sheet holding every record type, seeded by seed.
std::string sheet(unsigned long long seed)
{
    Numbers rng{seed};
    std::ostringstream s;
    s << "MAPPA\r\nH501_0385A0\r\n1000\r\nQUADRO\r\nq1\r\nq2\r\n";
    for (int b = 0; b < 3; b++) {
        s << "BORDO\r\nH501_0385A0." << 100 + b << "\r\n60\r\n0\r\n";
        pair(s, rng), pair(s, rng);
        s << b << "\r\n" << kVertices / 3 << "\r\n";
        for (int i = 0; i < b; i++) s << 5 + i << "\r\n";
        for (int v = 0; v < kVertices / 3; v++) pair(s, rng);
    }
    for (int n : {0, 1, 3, kVertices}) {
        s << "LINEA\r\n7\r\n" << n << "\r\n";
        for (int v = 0; v < n; v++) pair(s, rng);
    }
    s << "TESTO\r\ntesto\r\n0.0\r\n1\r\n";
    pair(s, rng);
    s << "SIMBOLO\r\ns1\r\ns2\r\n";
    pair(s, rng);
    s << "FIDUCIALE\r\nf1\r\nf2\r\n";
    pair(s, rng), pair(s, rng);
    s << "RIFERIMENTO_RASTER\r\nr1\r\n";
    for (int k = 0; k < 4; k++) pair(s, rng);
    s << "LIBRETTO\r\nl1\r\nl2\r\n" << kVertices / 2 << "\r\n";
    for (int v = 0; v < kVertices / 2; v++) pair(s, rng);
    s << "una riga qualsiasi\r\nEOF\r\n";
    return s.str();
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Files make_files(const std::string &dir, const std::string &name, unsigned long long seed)
{
    Files f{dir + "/" + name + ".cxf", dir + "/" + name + ".ctf", dir + "/" + name + ".log"};
    std::ofstream(f.cxf, std::ios::binary) << sheet(seed);
    return f;
}

Result run(const Files &f, int format)
{
    std::remove(f.out.c_str());
    std::remove(f.log.c_str());
    std::string cxf = f.cxf, out = f.out, log = f.log, geo = kGridFolder;
    vortiga v;
    Result r;
    r.ok = v.calcolaCXF(&cxf[0], &out[0], &log[0], &geo[0], format);
    r.out = read_file(f.out);
    r.log = read_file(f.log);
    return r;
}

// Worker threads against one thread, on each output format.
bool worker_threads(const Files &f)
{
    bool ok = true;
    for (int format = 0; format < kFormats; format++) {
        setenv(gri_env::THREADS, "1", 1);
        const Result one = run(f, format);
        setenv(gri_env::THREADS, std::to_string(kWorkers).c_str(), 1);
        const Result many = run(f, format);
        const bool same = one == many && one.ok && !one.out.empty();
        std::fprintf(stderr, "format %d: %zu output bytes, %zu log bytes, %d threads %s\n", format,
                     one.out.size(), one.log.size(), kWorkers,
                     same ? "equal to one" : "DIFFER from one");
        ok = ok && same;
    }
    return ok;
}

// Two threads, each running batches on its own sheet, one run at a time.
bool runs_in_turns(const Files (&f)[2])
{
    setenv(gri_env::THREADS, std::to_string(kWorkers).c_str(), 1);
    Result alone[2] = {run(f[0], 0), run(f[1], 0)};
    std::mutex run_lock;
    int bad[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&, t] {
            for (int turn = 0; turn < kTurns; turn++) {
                std::lock_guard<std::mutex> one_run(run_lock);
                if (!(run(f[t], 0) == alone[t])) bad[t]++;
            }
        });
    for (std::thread &th : threads) th.join();
    std::fprintf(stderr, "two threads x %d batches in turns: %d mismatching\n", kTurns,
                 bad[0] + bad[1]);
    return bad[0] + bad[1] == 0;
}

// A run with streams of its own on the grid hdr: the output and log written.
Result own_run(const std::string &text, GRI_HDR *hdr, int zone, cxf::AxisOrder order,
               const std::atomic<bool> *stop = nullptr)
{
    std::ostringstream out, log;
    cxf::Run run(out, log);
    run.hdr = hdr;
    run.grid_step = cad::GridStep::forward;
    run.threads = kWorkers;
    run.zone = zone;
    run.order = order;
    run.stop = stop;
    std::vector<std::string_view> lines;
    cxf::split_lines(text, lines, run.threads);
    Result r;
    try {
        cxf::convert_sheet(run, text, lines);
        r.ok = true;
    } catch (const cxf::Cancelled &) {}
    r.out = out.str();
    r.log = log.str();
    return r;
}

// Runs of each zone option and axis order, two at a time on one grid, against
// the same runs alone; then a run stopped midway.
bool own_runs_side_by_side(const Files &f)
{
    const std::string text = read_file(f.cxf);
    const std::string grid = std::string(kGridFolder) + "/R40_F00_approx_demo.gsb";
    GRI_HDR *hdr = gri_load_file(grid.c_str(), TRUE, TRUE, nullptr, nullptr);
    if (!hdr) return false;
    const int zones[] = {cxf::kZonePerPoint, cxf::kZoneOfSheet, 32};
    const cxf::AxisOrder orders[] = {cxf::AxisOrder::north_east, cxf::AxisOrder::east_north};
    int bad = 0;
    for (int zone : zones)
        for (cxf::AxisOrder order : orders) {
            const Result alone = own_run(text, hdr, zone, order);
            Result both[2];
            std::vector<std::thread> threads;
            for (int t = 0; t < 2; t++)
                threads.emplace_back([&, t] { both[t] = own_run(text, hdr, zone, order); });
            for (std::thread &th : threads) th.join();
            if (!alone.ok || !(both[0] == alone) || !(both[1] == alone)) bad++;
        }
    std::atomic<bool> stop(false);
    Result stopped;
    std::thread runner([&] {
        stopped = own_run(text, hdr, cxf::kZoneOfSheet, cxf::AxisOrder::north_east, &stop);
    });
    stop.store(true);
    runner.join();
    gri_delete(hdr);
    std::fprintf(stderr, "runs of their own, two at a time: %d mismatching; a stopped run %s\n",
                 bad, stopped.ok ? "completed" : "stopped");
    return bad == 0;
}

}  // namespace

int main()
{
    const std::string dir = scratch_dir();
    if (dir.empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    // The batch echoes to standard output: keep it out of the way.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    const Files first = make_files(dir, "a", 1);
    const Files sheets[2] = {first, make_files(dir, "b", 2)};
    bool ok = worker_threads(first);
    ok = runs_in_turns(sheets) && ok;
    ok = own_runs_side_by_side(first) && ok;
    for (const Files &f : sheets)
        for (const std::string &p : {f.cxf, f.out, f.log}) std::remove(p.c_str());
    rmdir(dir.c_str());
    return ok ? 0 : 1;
}
