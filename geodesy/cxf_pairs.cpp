// Coordinate pairs of the CXF batch converted on every processor: the pairs
// of a sheet are shared out in blocks among worker threads, each with its own
// chain, and the results land in a buffer in input order.  Nothing here
// writes to a stream; the record walk writes the results afterwards.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "cxf_internal.h"
#include "utm_chain.h"

namespace {

// Pairs a worker takes at a time: large enough that taking them costs
// nothing, small enough that the threads end together.
constexpr size_t kBlockPairs = 256;
// Fewer pairs than this per thread are converted by fewer threads: starting
// a thread costs about as much as converting some tens of pairs.
constexpr size_t kMinPairsPerThread = 1024;
constexpr unsigned kMaxThreads = 256;
const char *const kThreadsVariable = "VORTIGA_THREADS";

// VORTIGA_THREADS when it holds a whole number from 1 up, else the
// processors the process may run on.
unsigned configured_threads()
{
    const char *text = std::getenv(kThreadsVariable);
    if (text && *text) {
        char *end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (*end == '\0' && n >= 1) return static_cast<unsigned>(std::min<long>(n, kMaxThreads));
    }
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(std::min(CPU_COUNT(&set), static_cast<int>(kMaxThreads)));
    return std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
}

class PairWork {
public:
    PairWork(const std::vector<std::string_view> &lines, const size_t *first_lines, size_t n,
             GRI_HDR *hdr, cxf::PairResult *results)
        : lines_(lines), first_lines_(first_lines), n_(n), hdr_(hdr), results_(results) {}

    // Takes blocks until none is left.
    void run()
    {
        cad::UtmChain chain;
        for (;;) {
            const size_t begin = next_.fetch_add(kBlockPairs, std::memory_order_relaxed);
            if (begin >= n_) return;
            const size_t end = std::min(n_, begin + kBlockPairs);
            for (size_t k = begin; k < end; k++) convert(chain, k);
        }
    }

private:
    // Two lines: CS north, then CS east; the output lines UTM east, then north.
    void convert(cad::UtmChain &chain, size_t k)
    {
        const size_t line = first_lines_[k];
        const double nord = cxf::read_number(lines_[line]);
        const double est = cxf::read_number(lines_[line + 1]);
        cxf::PairResult &r = results_[k];
        int fuso = 0;
        r.status = chain.convert(hdr_, nord, est, r.nordUTM, r.estUTM, fuso);
        if (r.status == cad::PairStatus::no_grid) r.nordUTM = r.estUTM = cxf::kUnconvertedValue;
        r.east_len = format(r.estUTM, r.east);
        r.north_len = format(r.nordUTM, r.north);
    }

    // The output line of v in room, or 0 when it does not fit there.
    static unsigned char format(double v, char *room)
    {
        char line[cxf::kNumberLineMax];
        const size_t len = cxf::number_line(v, line);
        if (len > cxf::kPairLineRoom) return 0;
        std::memcpy(room, line, len);
        return static_cast<unsigned char>(len);
    }

    const std::vector<std::string_view> &lines_;
    const size_t *first_lines_;
    const size_t n_;
    GRI_HDR *hdr_;
    cxf::PairResult *results_;
    std::atomic<size_t> next_{0};
};

}  // namespace

unsigned cxf::pair_threads(size_t pairs, GRI_HDR *hdr)
{
    // Without a loaded grid every pair loads the grid file itself: one thread.
    if (!hdr) return 1;
    const unsigned configured = configured_threads();
    const size_t useful = std::max<size_t>(1, pairs / kMinPairsPerThread);
    return static_cast<unsigned>(std::min<size_t>(configured, useful));
}

void cxf::convert_pairs(const std::vector<std::string_view> &lines, const size_t *first_lines,
                        size_t n, GRI_HDR *hdr, PairResult *results)
{
    PairWork work(lines, first_lines, n, hdr, results);
    const unsigned threads = pair_threads(n, hdr);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; t++) {
        try {
            helpers.emplace_back([&work] { work.run(); });
        } catch (const std::system_error &) {
            break;  // no more threads to be had: those running share the work
        }
    }
    work.run();
    for (std::thread &helper : helpers) helper.join();
}
