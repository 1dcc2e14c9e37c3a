// Splitting an index range over threads.
#ifndef PYVORTIGA_PARALLEL_H
#define PYVORTIGA_PARALLEL_H

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace core {

// Below this many items per thread a range stays on the calling thread.
constexpr std::size_t kMinItemsPerThread = 8192;

// Most threads a call may be given.
constexpr int kMaxThreads = 1024;

// Calls work(begin, end) over [0, n) in at most `threads` contiguous slices,
// one per thread; a slice whose thread cannot be started runs on the calling
// thread.  An exception of a slice is thrown again on the calling thread
// once every slice has ended (that of the first slice that failed).
template <class Work> void parallel_for(std::size_t n, int threads, Work work)
{
    const std::size_t wanted = static_cast<std::size_t>(std::clamp(threads, 1, kMaxThreads));
    const std::size_t slices = std::max<std::size_t>(1, std::min(wanted, n / kMinItemsPerThread));
    const std::size_t step = (n + slices - 1) / slices;
    // Every allocation is made before a thread starts: none can fail while
    // threads are running.
    std::vector<std::exception_ptr> failed(slices);
    std::vector<std::thread> pool;
    std::vector<std::size_t> left;  // slices the calling thread runs
    pool.reserve(slices);
    left.reserve(slices);
    auto run = [&](std::size_t s) {
        try {
            work(s * step, std::min(n, (s + 1) * step));
        } catch (...) {
            failed[s] = std::current_exception();
        }
    };
    left.push_back(0);
    for (std::size_t s = 1; s < slices && s * step < n; s++) {
        try {
            pool.emplace_back(run, s);
        } catch (const std::exception &) {
            left.push_back(s);
        }
    }
    for (std::size_t s : left) run(s);
    for (auto &t : pool) t.join();
    for (const auto &e : failed)
        if (e) std::rethrow_exception(e);
}

}  // namespace core

#endif
