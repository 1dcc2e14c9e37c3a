/*
 * Keeps a per-thread stack of snapshots of the library's two variables. Each RunEnvironment copies
 * them when it is built and becomes the innermost one, and its destructor restores the one before
 * it. value() answers from the innermost snapshot or falls back to getenv. Objects must end in
 * reverse order of creation on their thread, as scoped objects do.
 */
#include "environment.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace gri_env {

namespace {

thread_local const RunEnvironment *innermost = nullptr;

}  // namespace

RunEnvironment::RunEnvironment()
    : kept_{{THREADS, false, {}}, {GRID_CACHE_MB, false, {}}}, outer_(innermost)
{
    try {
        for (Kept &k : kept_) {
            const char *text = std::getenv(k.name);
            k.set = text != nullptr;
            if (text) k.text = text;
        }
        whole_ = true;
    } catch (const std::bad_alloc &) {
        // Not kept: the run reads the environment itself, as C++ callers do.
    }
    innermost = this;
}

RunEnvironment::~RunEnvironment() { innermost = outer_; }

bool RunEnvironment::kept(const char *name, const char *&text) const
{
    // A snapshot cut short by a failed allocation answers for no name, so value() reads the
    // environment instead.
    if (!whole_) return false;
    for (const Kept &k : kept_) {
        if (std::strcmp(k.name, name) != 0) continue;
        text = k.set ? k.text.c_str() : nullptr;
        return true;
    }
    return false;
}

const char *value(const char *name)
{
    const char *text;
    if (innermost && innermost->kept(name, text)) return text;
    return std::getenv(name);
}

}  // namespace gri_env
