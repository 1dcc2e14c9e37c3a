// Coordinate pairs of the CXF batch converted on every processor.  The pairs
// are taken in blocks, in input order, as the record walk finds them, by
// worker threads that each run their own chain, at most a ring of blocks
// ahead of the thread that writes the results; that thread, when the block
// it needs is not ready, converts the next free block itself.  Nothing here
// writes to a stream.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cxf_internal.h"
#include "environment.h"

namespace {

// Pairs a thread converts at a time: the unit of sharing and waiting.
constexpr size_t kBlockPairs = 256;
// Blocks converted ahead of the writer, at most: bounds the buffer of results.
constexpr size_t kRingBlocks = 64;
// Fewer pairs than this per thread are converted by fewer threads: starting
// a thread costs about as much as converting some tens of pairs.
constexpr size_t kMinPairsPerThread = 1024;
constexpr unsigned kMaxThreads = 256;
constexpr size_t kNoBlock = static_cast<size_t>(-1);
// How long a wait lasts before the run's stop flag is looked at again.
constexpr std::chrono::milliseconds kStopCheck(20);
constexpr int kGroup = cad::UtmChain::kGroup;

}  // namespace

unsigned cxf::configured_threads()
{
    const char *text = gri_env::value(gri_env::THREADS);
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

void cxf::PairSource::read(size_t k, double &nord, double &est) const
{
    const size_t line = first_lines[k];
    bool plain[2] = {true, true};
    const double first = read_number(lines[line], check ? &plain[0] : nullptr);
    const double second = read_number(lines[line + 1], check ? &plain[1] : nullptr);
    if (!plain[0]) check->note(line);
    if (!plain[1]) check->note(line + 1);
    nord = order == AxisOrder::north_east ? first : second;
    est = order == AxisOrder::north_east ? second : first;
}

namespace {

cxf::PairFate fate_of(cad::PairStatus status)
{
    switch (status) {
    case cad::PairStatus::converted:
        return cxf::PairFate::converted;
    case cad::PairStatus::not_shifted:
        return cxf::PairFate::outside;
    case cad::PairStatus::no_grid:
        break;
    }
    return cxf::PairFate::no_grid;
}

// The zone of a pair as the output is counted: none for a pair not converted.
signed char zone_met(cxf::PairFate fate, int zone)
{
    return static_cast<signed char>(fate == cxf::PairFate::no_grid ? 0 : zone);
}

// Pairs converted eight side by side, unless the build keeps to the plain
// one-pair path.
constexpr bool kGroups = geo::kSideBySidePaths;

// Calls work(begin, end) on [0, n) cut into slices of at most `threads`
// threads (the calling thread included; fewer for few items), and rethrows
// on the calling thread the first exception a slice threw.
template <class Work> void for_slices(size_t n, unsigned threads, Work work)
{
    const size_t slices = std::clamp<size_t>(n / kMinPairsPerThread, 1,
                                             std::max<unsigned>(threads, 1));
    const size_t step = (n + slices - 1) / slices;
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> failures(slices);
    auto run_slice = [&](size_t s) {
        try {
            work(s * step, std::min(n, (s + 1) * step));
        } catch (...) {
            failures[s] = std::current_exception();
        }
    };
    size_t s = 1;
    for (; s < slices && s * step < n; s++) {
        try {
            pool.emplace_back(run_slice, s);
        } catch (const std::system_error &) {
            break;  // no more threads to be had: the calling thread does the rest
        }
    }
    run_slice(0);
    for (size_t rest = s; rest < slices && rest * step < n; rest++) run_slice(rest);
    for (std::thread &t : pool) t.join();
    for (const std::exception_ptr &failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace

struct cxf::PairStream::Shared {
    Shared(const Run &run, const PairSource &source, size_t max_pairs)
        : source(source), hdr(run.hdr), stop_flag(run.stop), grid_step(run.grid_step),
          fallback(run.fallback_grid),
          ring_blocks(
              std::clamp<size_t>((max_pairs + kBlockPairs - 1) / kBlockPairs, 1, kRingBlocks)),
          results(new PairResult[ring_blocks * kBlockPairs]), ready(ring_blocks, kNoBlock),
          own_chain(grid_step, fallback)
    {}

    bool run_stopped() const { return stop_flag && stop_flag->load(std::memory_order_relaxed); }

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
        if (kGroups && hdr)  // a group at a time, their computations overlapping
            for (; k + kGroup <= end; k += kGroup) convert_group(chain, k, &slot[k - begin]);
        for (; k < end; k++) convert_pair(chain, k, slot[k - begin]);
        lock.lock();
        ready[b % ring_blocks] = b;
        block_ready.notify_all();
    }

    // The output lines UTM east, then north.
    void convert_pair(cad::UtmChain &chain, size_t k, PairResult &r)
    {
        double nord, est;
        source.read(k, nord, est);
        int fuso = 0;
        r.fate = fate_of(chain.convert(hdr, nord, est, r.nordUTM, r.estUTM, fuso));
        if (r.fate == PairFate::no_grid) r.nordUTM = r.estUTM = kUnconvertedValue;
        r.zone = zone_met(r.fate, fuso);
        r.east_len = static_cast<unsigned char>(pair_line(r.estUTM, r.east));
        r.north_len = static_cast<unsigned char>(pair_line(r.nordUTM, r.north));
    }

    // The pairs from k on, a group of them, with the loaded grid.
    void convert_group(cad::UtmChain &chain, size_t k, PairResult *r)
    {
        double nord[kGroup], est[kGroup], nordUTM[kGroup], estUTM[kGroup];
        int fuso[kGroup] = {};
        cad::PairStatus status[kGroup];
        for (int j = 0; j < kGroup; j++) source.read(k + j, nord[j], est[j]);
        chain.convert_group(hdr, nord, est, nordUTM, estUTM, fuso, status);
        for (int j = 0; j < kGroup; j++) {
            r[j].fate = fate_of(status[j]);
            r[j].zone = zone_met(r[j].fate, fuso[j]);
            r[j].nordUTM = nordUTM[j];
            r[j].estUTM = estUTM[j];
            r[j].east_len = static_cast<unsigned char>(pair_line(estUTM[j], r[j].east));
            r[j].north_len = static_cast<unsigned char>(pair_line(nordUTM[j], r[j].north));
        }
    }

    // A worker thread: blocks until none is left or the stream stops; a
    // failure stops the stream and is handed to the writer.
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        try {
            cad::UtmChain chain(grid_step, fallback);
            for (;;) {
                size_t b;
                if (stop || run_stopped() || (complete && next >= blocks())) return;
                if (take(b))
                    convert(chain, b, lock);
                else
                    room.wait_for(lock, kStopCheck);
            }
        } catch (...) {
            if (!lock.owns_lock()) lock.lock();
            failure = std::current_exception();
            stop = true;
            block_ready.notify_all();
        }
    }

    const PairSource source;
    GRI_HDR *const hdr;
    const std::atomic<bool> *const stop_flag;  // the run's, or none
    const cad::GridStep grid_step;
    const std::string *const fallback;
    const size_t ring_blocks;  // up to kRingBlocks, fewer for fewer pairs
    // A ring of ring_blocks blocks, each written before it is marked ready:
    // left uninitialised, so that places never used cost nothing.
    std::unique_ptr<PairResult[]> results;
    std::vector<size_t> ready;  // the block whose results each place of the ring holds

    std::mutex mutex;
    std::condition_variable block_ready;  // a block became ready, or a worker failed
    std::condition_variable room;         // the writer released a block, or the stream stops
    size_t next = 0;                      // the first block not taken
    size_t released = 0;                  // blocks the writer is done with
    size_t found = 0;                     // pairs the walk has found
    bool complete = false;                // the walk is over: found is every pair
    bool stop = false;
    std::exception_ptr failure;  // what stopped a worker
    cad::UtmChain own_chain;     // the writer's, for the blocks it converts
};

cxf::PairStream::PairStream(const Run &run, const PairSource &source, size_t max_pairs)
    : shared_(std::make_unique<Shared>(run, source, max_pairs)),
      // Without a loaded grid every pair loads the grid file itself: one thread.
      threads_(run.hdr ? std::max(1u, run.threads) : 1)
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
        if (s.failure) std::rethrow_exception(s.failure);
        if (s.run_stopped()) throw Cancelled();
        size_t free_block;
        if (s.take(free_block))
            s.convert(s.own_chain, free_block, lock);
        else
            s.block_ready.wait_for(lock, kStopCheck);
    }
    ready_block_ = b;
    return s.results[place];
}

// ------------------------------------------------------------------ one zone

cxf::StagedPairs::StagedPairs(const Run &run, const PairSource &source, size_t pairs)
    : pairs_(pairs)
{
    shift(run, source);
    zone_ = choose_zone(run.zone);
    project(run);
}

void cxf::StagedPairs::shift(const Run &run, const PairSource &source)
{
    GRI_HDR *const hdr = run.hdr;
    const unsigned threads = hdr ? run.threads : 1;
    for_slices(pairs_.size(), threads, [&](size_t begin, size_t end) {
        cad::UtmChain chain(run.grid_step, run.fallback_grid);
        for (size_t block = begin; block < end; block += kBlockPairs) {
            run.check_stop();
            const size_t stop = std::min(end, block + kBlockPairs);
            size_t k = block;
            if (kGroups && hdr) {
                for (; k + kGroup <= stop; k += kGroup) {
                    double nord[kGroup], est[kGroup], lat[kGroup], lon[kGroup];
                    cad::PairStatus status[kGroup];
                    for (int j = 0; j < kGroup; j++) source.read(k + j, nord[j], est[j]);
                    chain.shift_group(hdr, nord, est, lat, lon, status);
                    for (int j = 0; j < kGroup; j++) {
                        const PairFate fate = fate_of(status[j]);
                        pairs_[k + j] = {lat[j], lon[j], fate,
                                         zone_met(fate, cad::utm_zone_of(lon[j]))};
                    }
                }
            }
            for (; k < stop; k++) {
                double nord, est, lat = 0, lon = 0;
                source.read(k, nord, est);
                const PairFate fate = fate_of(chain.shift(hdr, nord, est, lat, lon));
                pairs_[k] = {lat, lon, fate, zone_met(fate, cad::utm_zone_of(lon))};
            }
        }
    });
}

int cxf::StagedPairs::choose_zone(int asked) const
{
    if (asked != kZoneOfSheet) return asked;
    size_t count[kZoneCount] = {}, first[kZoneCount];
    std::fill(std::begin(first), std::end(first), pairs_.size());
    for (size_t k = 0; k < pairs_.size(); k++) {
        const int z = pairs_[k].zone - kFirstZone;
        if (z < 0 || z >= kZoneCount) continue;
        if (count[z]++ == 0) first[z] = k;
    }
    int best = -1;
    for (int z = 0; z < kZoneCount; z++)
        if (count[z] && (best < 0 || count[z] > count[best] ||
                         (count[z] == count[best] && first[z] < first[best])))
            best = z;
    return best < 0 ? kZonePerPoint : kFirstZone + best;
}

void cxf::StagedPairs::project_one(Staged &p) const
{
    if (p.fate == PairFate::no_grid) {
        p.a = p.b = kUnconvertedValue;
        return;
    }
    double nord, est;
    if (zone_ == kZonePerPoint) {
        int fuso = 0;
        cad::project_utm(p.a, p.b, fuso, nord, est);
    } else if (!cad::project_utm_in_zone(p.a, p.b, zone_, nord, est)) {
        p.fate = PairFate::off_zone;
        nord = est = kUnconvertedValue;
    }
    p.a = nord;
    p.b = est;
}

bool cxf::StagedPairs::project_group(Staged *p) const
{
    // Side by side only when each pair goes to the zone of its own longitude.
    double lat[kGroup], lon[kGroup], nord[kGroup], est[kGroup];
    for (int j = 0; j < kGroup; j++) {
        if (p[j].fate == PairFate::no_grid || (zone_ != kZonePerPoint && p[j].zone != zone_))
            return false;
        lat[j] = p[j].a;
        lon[j] = p[j].b;
    }
    int fuso[kGroup] = {};
    cad::project_utm_group(lat, lon, fuso, nord, est);
    for (int j = 0; j < kGroup; j++) {
        p[j].a = nord[j];
        p[j].b = est[j];
    }
    return true;
}

void cxf::StagedPairs::project(const Run &run)
{
    for_slices(pairs_.size(), run.threads, [&](size_t begin, size_t end) {
        for (size_t block = begin; block < end; block += kBlockPairs) {
            run.check_stop();
            const size_t stop = std::min(end, block + kBlockPairs);
            size_t k = block;
            if (kGroups)
                for (; k + kGroup <= stop; k += kGroup)
                    if (!project_group(&pairs_[k]))
                        for (int j = 0; j < kGroup; j++) project_one(pairs_[k + j]);
            for (; k < stop; k++) project_one(pairs_[k]);
        }
    });
}

const cxf::PairResult &cxf::StagedPairs::result(size_t k)
{
    const Staged &p = pairs_[k];
    scratch_.nordUTM = p.a;
    scratch_.estUTM = p.b;
    scratch_.fate = p.fate;
    scratch_.zone = p.zone;
    scratch_.east_len = scratch_.north_len = 0;  // the writer formats them
    return scratch_;
}
