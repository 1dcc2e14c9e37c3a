// Bounded cache of blocks of a binary grid file, for shift values read on
// demand.  Blocks are read whole by positioned reads (pread) from a file
// descriptor of the handle's own, opened when the handle is loaded, and kept
// in a direct-mapped table: block b goes to slot b mod slots, replacing what
// was there.  The table's memory never exceeds the handle's bound (16 MB by
// default), rounded down to a power of two blocks; a bound below one block
// reads straight from the file.  Blocks are allocated when first read, so a
// small grid costs no more than its size.
//
// Ownership: the cache belongs to the handle's lock record (mutex.cpp) and is
// used only under that lock.  A file cut short after loading yields the
// bytes it still has; a failed read yields none and is not kept, so that a
// later read tries again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "environment.h"
#include "gri_internal.h"

namespace {

// Bytes of one block.  Measured on the published grids, points in random
// order, 4, 16 and 64 KB: 16 KB was fastest once the blocks are held (about
// twice 4 KB), and about as fast as 4 KB with a bound below the grid's size,
// where 64 KB was several times slower.
constexpr long BLOCK_BYTES = 16384;

// Default bound of one handle's cache, and the variable that sets another
// (megabytes, fractions allowed; 0 reads every value straight from the file).
constexpr double DEFAULT_LIMIT_MB = 16.0;
constexpr double BYTES_PER_MB = 1024.0 * 1024.0;
constexpr double MAX_LIMIT_MB = 1.0e6;

constexpr int64_t NO_BLOCK = -1;

struct Slot {
    int64_t block = NO_BLOCK;
    long held = 0;  // bytes of the block the file had
    std::unique_ptr<char[]> bytes;
};

// Reads up to len bytes at pos, retrying after interruptions and partial
// reads; the number read, or -1 on an error.
long read_fully(int fd, int64_t pos, char *out, long len)
{
    long got = 0;
    while (got < len) {
        const ssize_t n = ::pread(fd, out + got, (size_t)(len - got), (off_t)(pos + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

}  // namespace

// Slots are a power of two in number, so that a block's slot is a mask of
// its number.
struct gri_blocks {
    int fd = -1;
    int64_t file_blocks = 0;  // blocks the file had when opened
    std::vector<Slot> slots;
    int64_t slot_mask = 0;
};

size_t gri_blocks_default_limit(void)
{
    const char *text = gri_env::value(gri_env::GRID_CACHE_MB);
    double mb = DEFAULT_LIMIT_MB;
    if (text && *text) {
        char *end = nullptr;
        const double value = std::strtod(text, &end);
        if (end != text && *end == '\0' && value >= 0.0 && value <= MAX_LIMIT_MB) mb = value;
    }
    return (size_t)(mb * BYTES_PER_MB);
}

gri_blocks *gri_blocks_open(const char *path, size_t limit)
{
    if (!path) return nullptr;
    try {
        std::unique_ptr<gri_blocks> b(new gri_blocks);
        b->fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (b->fd < 0) return nullptr;
        struct stat st;
        if (::fstat(b->fd, &st) == 0 && st.st_size > 0)
            b->file_blocks = ((int64_t)st.st_size + BLOCK_BYTES - 1) / BLOCK_BYTES;
        gri_blocks_set_limit(b.get(), limit);
        return b.release();
    } catch (...) {
        return nullptr;
    }
}

void gri_blocks_set_limit(gri_blocks *b, size_t limit)
{
    if (!b) return;
    b->slots.clear();
    // No more slots than the blocks the file had (rounded up to a power of
    // two), so that a large bound costs nothing on a small file.
    const size_t wanted = std::min<size_t>(limit / BLOCK_BYTES, (size_t)b->file_blocks);
    size_t count = wanted ? 1 : 0;
    while (count && count < wanted) count *= 2;
    if (count > limit / BLOCK_BYTES) count /= 2;
    try {
        b->slots.resize(count);
    } catch (...) {
        b->slots.clear();
    }
    b->slot_mask = b->slots.empty() ? 0 : (int64_t)b->slots.size() - 1;
}

void gri_blocks_delete(gri_blocks *b)
{
    if (!b) return;
    if (b->fd >= 0) ::close(b->fd);
    delete b;
}

namespace {

// The slot holding block `block`, read from the file if it is not held;
// null when it cannot be read.
const Slot *held_block(gri_blocks *b, int64_t block)
{
    Slot &s = b->slots[(size_t)(block & b->slot_mask)];
    if (s.block == block) return &s;
    if (!s.bytes) {
        s.bytes.reset(new (std::nothrow) char[BLOCK_BYTES]);
        if (!s.bytes) return nullptr;
    }
    s.block = NO_BLOCK;
    const long got = read_fully(b->fd, block * BLOCK_BYTES, s.bytes.get(), BLOCK_BYTES);
    if (got < 0) return nullptr;
    s.block = block;
    s.held = got;
    return &s;
}

}  // namespace

long gri_blocks_read(gri_blocks *b, int64_t pos, char *out, long len)
{
    if (!b || pos < 0 || len <= 0) return 0;
    if (b->slots.empty()) {
        const long got = read_fully(b->fd, pos, out, len);
        return got < 0 ? 0 : got;
    }
    long done = 0;
    while (done < len) {
        const int64_t at = pos + done;
        const Slot *s = held_block(b, at / BLOCK_BYTES);
        if (!s) break;
        const long from = (long)(at % BLOCK_BYTES);
        const long n = std::min(s->held - from, len - done);
        if (n <= 0) break;
        std::memcpy(out + done, s->bytes.get() + from, (size_t)n);
        done += n;
        if (s->held < BLOCK_BYTES) break;  // the file ends in this block
    }
    return done;
}
