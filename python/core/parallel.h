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

// Calls work(begin, end) over [0, n) in at most `threads` contiguous slices.
// A slice whose thread cannot be started runs on the calling thread.
template <class Work> void parallel_for(std::size_t n, int threads, Work work)
{
    std::size_t wanted = static_cast<std::size_t>(std::max(threads, 1));
    std::size_t slices = std::max<std::size_t>(1, std::min(wanted, n / kMinItemsPerThread));
    std::size_t step = (n + slices - 1) / std::max<std::size_t>(slices, 1);
    std::vector<std::thread> pool;
    std::vector<std::size_t> left;  // slices the calling thread runs
    left.push_back(0);
    for (std::size_t s = 1; s < slices; s++) {
        std::size_t begin = s * step;
        if (begin >= n) break;
        try {
            pool.emplace_back(work, begin, std::min(n, begin + step));
        } catch (const std::exception &) {
            left.push_back(begin);
        }
    }
    for (std::size_t begin : left) work(begin, std::min(n, begin + step));
    for (auto &t : pool) t.join();
}

}  // namespace core

#endif
