// The environment variables the library reads, and what a run sees of them.
//
// A run started from Python reads them while it holds the interpreter lock
// (os.environ changes them under that lock) and keeps them in a
// RunEnvironment for its length on its thread; the native code of the run
// then takes the values kept instead of calling getenv, which would race
// with a Python thread changing os.environ while the run has given up the
// lock.  Without a RunEnvironment in scope (C++ callers, the fuzz harnesses)
// the variables are read from the environment as they are needed.
#ifndef GRI_ENVIRONMENT_H
#define GRI_ENVIRONMENT_H

#include <string>

namespace gri_env {

// Threads of the CXF batch: a whole number from 1 up.
constexpr const char *THREADS = "VORTIGA_THREADS";
// Bound of a grid's cache of file blocks for values read on demand, megabytes.
constexpr const char *GRID_CACHE_MB = "VORTIGA_GRID_CACHE_MB";

// The value of a variable for the code running on this thread: the one kept
// by the innermost RunEnvironment alive on it, else the environment's.
// Null when the variable is not set.
const char *value(const char *name);

// The library's variables as they were when it was made, seen by the code
// its thread runs while it lives.  Make it where no other thread may change
// the environment meanwhile (from Python: with the interpreter lock held).
class RunEnvironment {
public:
    RunEnvironment();
    ~RunEnvironment();
    RunEnvironment(const RunEnvironment &) = delete;
    RunEnvironment &operator=(const RunEnvironment &) = delete;

    // The value kept for one of the library's variables; false for any
    // other name.
    bool kept(const char *name, const char *&text) const;

private:
    struct Kept {
        const char *name;
        bool set;
        std::string text;
    };
    Kept kept_[2];
    bool whole_ = false;  // every value could be kept
    const RunEnvironment *outer_;
};

}  // namespace gri_env

#endif
