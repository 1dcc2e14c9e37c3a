/*
 * Turns the C++ exception being handled into the matching Python exception, which is left set in
 * the interpreter.
 */
#include "native.h"

#include <exception>
#include <new>

namespace core {

PyObject *raise_native_error() noexcept
{
    try {
        // Rethrowing the current exception lets the catch clauses below sort it by type.
        throw;
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_Format(PyExc_RuntimeError, "native error: %s", e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "native error of an unknown kind");
    }
    // The error is already set, so null tells the interpreter the call failed.
    return nullptr;
}

}  // namespace core
