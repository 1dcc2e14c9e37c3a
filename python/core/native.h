// Calling the native code from the module's entries: the interpreter lock
// released for a scope, and C++ exceptions turned into Python ones.
#ifndef PYVORTIGA_NATIVE_H
#define PYVORTIGA_NATIVE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace core {

// Releases the interpreter lock for its scope and takes it back on leaving
// it, also when an exception leaves it.  Nothing in the scope may touch a
// Python object.
class Unlocked {
public:
    Unlocked() : state_(PyEval_SaveThread()) {}
    ~Unlocked() { PyEval_RestoreThread(state_); }
    Unlocked(const Unlocked &) = delete;
    Unlocked &operator=(const Unlocked &) = delete;

private:
    PyThreadState *state_;
};

// Sets the Python exception for the C++ exception being handled: MemoryError
// for std::bad_alloc, RuntimeError for any other; returns null.  Call it
// only from a catch block.
PyObject *raise_native_error() noexcept;

// A function or method of the module as the interpreter calls it: no C++
// exception of the body leaves it, each becomes a Python exception.
template <PyObject *(*Body)(PyObject *, PyObject *)>
PyObject *entry(PyObject *self, PyObject *args) noexcept
{
    try {
        return Body(self, args);
    } catch (...) {
        return raise_native_error();
    }
}

// The same for a function taking keywords.
template <PyObject *(*Body)(PyObject *, PyObject *, PyObject *)>
PyObject *entry(PyObject *self, PyObject *args, PyObject *kwargs) noexcept
{
    try {
        return Body(self, args, kwargs);
    } catch (...) {
        return raise_native_error();
    }
}

}  // namespace core

#endif
