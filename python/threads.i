// Long calls run without the interpreter lock, so that other Python threads
// run meanwhile.  Arguments are converted before the call and the result
// after it, with the lock held; the calls themselves touch no Python object.
// The caller keeps what it passed (arrays, handles, streams) alive and
// unchanged until the call returns.
//
// Batch conversions and runs of the command-line tool share process-wide
// state (the batch's output and log streams, the tool's settings, standard
// output): one process-wide lock makes such runs take turns, each complete.
//
// Entries that may load a grid or start the batch read the library's
// environment variables (VORTIGA_THREADS, VORTIGA_GRID_CACHE_MB) when they
// are called, while the lock is still held, so that a Python thread changing
// os.environ meanwhile cannot race with them.
%{
#include <mutex>

#include "environment.h"

namespace {

// Releases the interpreter lock for its lifetime, also when the call throws.
class UnlockedInterpreter {
  public:
    UnlockedInterpreter() : state_(PyEval_SaveThread()) {}
    ~UnlockedInterpreter() { PyEval_RestoreThread(state_); }
    UnlockedInterpreter(const UnlockedInterpreter &) = delete;
    UnlockedInterpreter &operator=(const UnlockedInterpreter &) = delete;

  private:
    PyThreadState *state_;
};

std::mutex &run_lock()
{
    static std::mutex lock;
    return lock;
}

} // namespace
%}

%define WITHOUT_INTERPRETER_LOCK(ENTRY)
%exception ENTRY {
    {
        UnlockedInterpreter unlocked;
        $action
    }
}
%enddef

%define READING_ENVIRONMENT_WITHOUT_INTERPRETER_LOCK(ENTRY)
%exception ENTRY {
    {
        gri_env::RunEnvironment environment;
        UnlockedInterpreter unlocked;
        $action
    }
}
%enddef

// The interpreter lock is given up while waiting for the run lock, so that
// a waiting run never holds up other threads; the environment is read once
// the run's turn has come.
%define ONE_RUN_AT_A_TIME(ENTRY)
%exception ENTRY {
    {
        {
            UnlockedInterpreter waiting;
            run_lock().lock();
        }
        std::lock_guard<std::mutex> one_run(run_lock(), std::adopt_lock);
        gri_env::RunEnvironment environment;
        UnlockedInterpreter unlocked;
        $action
    }
}
%enddef

READING_ENVIRONMENT_WITHOUT_INTERPRETER_LOCK(gri_load_file)
WITHOUT_INTERPRETER_LOCK(gri_write_file)
WITHOUT_INTERPRETER_LOCK(gri_validate)
WITHOUT_INTERPRETER_LOCK(gri_dump)
WITHOUT_INTERPRETER_LOCK(gri_list)
WITHOUT_INTERPRETER_LOCK(gri_forward)
WITHOUT_INTERPRETER_LOCK(gri_inverse)
WITHOUT_INTERPRETER_LOCK(gri_transform)

ONE_RUN_AT_A_TIME(main_routine)
ONE_RUN_AT_A_TIME(process_options)
ONE_RUN_AT_A_TIME(process_args)
ONE_RUN_AT_A_TIME(process_file)
ONE_RUN_AT_A_TIME(vortiga::calcolaCXF)
ONE_RUN_AT_A_TIME(vortiga::calcolaCXFC)
