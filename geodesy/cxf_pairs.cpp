// Coordinate pairs of the CXF batch converted on every processor.  The pairs
// are taken in blocks, in input order, as the record walk finds them, by
// worker threads that each run their own chain, at most a ring of blocks
// ahead of the thread that writes the results; that thread, when the block
// it needs is not ready, converts the next free block itself.  Nothing here
// writes to a stream.
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cxf_internal.h"

namespace {

// Pairs a thread converts at a time: the unit of sharing and waiting.
constexpr size_t kBlockPairs = 256;
// Blocks converted ahead of the writer, at most: bounds the buffer of results.
constexpr size_t kRingBlocks = 64;
// Fewer pairs than this per thread are converted by fewer threads: starting
// a thread costs about as much as converting some tens of pairs.
constexpr size_t kMinPairsPerThread = 1024;
constexpr unsigned kMaxThreads = 256;
constexpr const char *kThreadsVariable = "VORTIGA_THREADS";
constexpr size_t kNoBlock = static_cast<size_t>(-1);
constexpr int kGroup = cad::UtmChain::kGroup;

}  // namespace

unsigned cxf::configured_threads()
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

struct cxf::PairStream::Shared {
    Shared(const std::vector<std::string_view> &lines, const size_t *first_lines, size_t max_pairs,
           GRI_HDR *hdr)
        : lines(lines), first_lines(first_lines), hdr(hdr),
          ring_blocks(
              std::clamp<size_t>((max_pairs + kBlockPairs - 1) / kBlockPairs, 1, kRingBlocks)),
          results(new PairResult[ring_blocks * kBlockPairs]), ready(ring_blocks, kNoBlock)
    {}

    // Under the lock: blocks that may be converted, the last one partly
    // filled only once every pair is found.
    size_t blocks() const
    {
        return complete ? (found + kBlockPairs - 1) / kBlockPairs : found / kBlockPairs;
    }

    // Under the lock: the next block, when one may be taken now.
    bool take(size_t &block)
    {
        if (next >= blocks() || next >= released + ring_blocks) return false;
        block = next++;
        return true;
    }

    // Converts block b into its place in the ring (without the lock), then
    // marks it ready.
    void convert(cad::UtmChain &chain, size_t b, std::unique_lock<std::mutex> &lock)
    {
        const size_t begin = b * kBlockPairs;
        const size_t end = std::min(found, begin + kBlockPairs);
        lock.unlock();
        PairResult *slot = &results[(b % ring_blocks) * kBlockPairs];
        size_t k = begin;
        if (hdr)  // a group at a time, their computations overlapping
            for (; k + kGroup <= end; k += kGroup) convert_group(chain, k, &slot[k - begin]);
        for (; k < end; k++) convert_pair(chain, k, slot[k - begin]);
        lock.lock();
        ready[b % ring_blocks] = b;
        block_ready.notify_all();
    }

    // Two lines: CS north, then CS east; the output lines UTM east, then north.
    void convert_pair(cad::UtmChain &chain, size_t k, PairResult &r)
    {
        const size_t line = first_lines[k];
        const double nord = read_number(lines[line]);
        const double est = read_number(lines[line + 1]);
        int fuso = 0;
        r.status = chain.convert(hdr, nord, est, r.nordUTM, r.estUTM, fuso);
        if (r.status == cad::PairStatus::no_grid) r.nordUTM = r.estUTM = kUnconvertedValue;
        r.east_len = static_cast<unsigned char>(pair_line(r.estUTM, r.east));
        r.north_len = static_cast<unsigned char>(pair_line(r.nordUTM, r.north));
    }

    // The pairs from k on, a group of them, with the loaded grid.
    void convert_group(cad::UtmChain &chain, size_t k, PairResult *r)
    {
        double nord[kGroup], est[kGroup], nordUTM[kGroup], estUTM[kGroup];
        int fuso[kGroup] = {};
        cad::PairStatus status[kGroup];
        for (int j = 0; j < kGroup; j++) {
            const size_t line = first_lines[k + j];
            nord[j] = read_number(lines[line]);
            est[j] = read_number(lines[line + 1]);
        }
        chain.convert_group(hdr, nord, est, nordUTM, estUTM, fuso, status);
        for (int j = 0; j < kGroup; j++) {
            r[j].status = status[j];
            r[j].nordUTM = nordUTM[j];
            r[j].estUTM = estUTM[j];
            r[j].east_len = static_cast<unsigned char>(pair_line(estUTM[j], r[j].east));
            r[j].north_len = static_cast<unsigned char>(pair_line(nordUTM[j], r[j].north));
        }
    }

    // A worker thread: blocks until none is left or the stream stops.
    void work()
    {
        cad::UtmChain chain;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            size_t b;
            if (stop || (complete && next >= blocks())) return;
            if (take(b))
                convert(chain, b, lock);
            else
                room.wait(lock);
        }
    }

    const std::vector<std::string_view> &lines;
    const size_t *const first_lines;  // the first `found` of them stay as they are
    GRI_HDR *const hdr;
    const size_t ring_blocks;  // up to kRingBlocks, fewer for fewer pairs
    // A ring of ring_blocks blocks, each written before it is marked ready:
    // left uninitialised, so that places never used cost nothing.
    std::unique_ptr<PairResult[]> results;
    std::vector<size_t> ready;  // the block whose results each place of the ring holds

    std::mutex mutex;
    std::condition_variable block_ready;  // a block became ready
    std::condition_variable room;         // the writer released a block, or the stream stops
    size_t next = 0;                      // the first block not taken
    size_t released = 0;                  // blocks the writer is done with
    size_t found = 0;                     // pairs the walk has found
    bool complete = false;                // the walk is over: found is every pair
    bool stop = false;
    cad::UtmChain own_chain;  // the writer's, for the blocks it converts
};

cxf::PairStream::PairStream(const std::vector<std::string_view> &lines, const size_t *first_lines,
                            size_t max_pairs, GRI_HDR *hdr)
    : shared_(std::make_unique<Shared>(lines, first_lines, max_pairs, hdr)),
      // Without a loaded grid every pair loads the grid file itself: one thread.
      threads_(hdr ? configured_threads() : 1)
{}

void cxf::PairStream::found(size_t pairs, bool complete)
{
    Shared &s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.found = pairs;
        s.complete = complete;
    }
    s.room.notify_all();
    // A thread for every kMinPairsPerThread pairs found, at least one, at
    // most threads_.
    const size_t useful = std::max<size_t>(1, pairs / kMinPairsPerThread);
    while (!out_of_threads_ && workers_.size() + 1 < std::min<size_t>(threads_, useful)) {
        try {
            workers_.emplace_back([sh = shared_.get()] { sh->work(); });
        } catch (const std::system_error &) {
            out_of_threads_ = true;  // no more threads to be had: those running share the work
        }
    }
}

cxf::PairStream::~PairStream()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->room.notify_all();
    for (std::thread &worker : workers_) worker.join();
}

const cxf::PairResult &cxf::PairStream::result(size_t k)
{
    Shared &s = *shared_;
    const size_t b = k / kBlockPairs;
    const size_t place = (b % s.ring_blocks) * kBlockPairs + k % kBlockPairs;
    if (b == ready_block_) return s.results[place];  // seen ready, and not released since
    std::unique_lock<std::mutex> lock(s.mutex);
    if (b > s.released) {  // the blocks before b are written
        s.released = b;
        s.room.notify_all();
    }
    while (s.ready[b % s.ring_blocks] != b) {
        size_t free_block;
        if (s.take(free_block))
            s.convert(s.own_chain, free_block, lock);
        else
            s.block_ready.wait(lock);
    }
    ready_block_ = b;
    return s.results[place];
}
