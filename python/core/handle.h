// A grid handle owned by Python: the loaded gri_hdr, released when the
// handle is closed or collected, and never while a call is using it.
#ifndef PYVORTIGA_HANDLE_H
#define PYVORTIGA_HANDLE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "interpola.h"

namespace core {

struct Handle {
    PyObject_HEAD GRI_HDR *hdr;  // owned; null once released
    int users;                   // calls running on hdr with the interpreter lock released
    bool closed;
};

extern PyTypeObject HandleType;

// A new handle owning hdr.
PyObject *handle_new(GRI_HDR *hdr);

// The handle's grid for one call, or null with ValueError when it is closed
// (or TypeError when obj is no handle).  Every successful use() is paired
// with done(), which releases a grid closed in between.
GRI_HDR *handle_use(PyObject *obj);
void handle_done(PyObject *obj);

// Like handle_use, but also refuses a grid that other calls are using.
GRI_HDR *handle_use_alone(PyObject *obj);

// The grid of a handle for one call, given back when the scope ends, also
// by an exception; make and end it with the interpreter lock held.
class GridInUse {
public:
    enum Use { kShared, kAlone };

    // The grid of obj; get() is null, with the Python error set, when the
    // handle cannot be used.
    explicit GridInUse(PyObject *obj, Use use = kShared)
        : obj_(obj), hdr_(use == kAlone ? handle_use_alone(obj) : handle_use(obj))
    {}
    ~GridInUse()
    {
        if (hdr_) handle_done(obj_);
    }
    GridInUse(const GridInUse &) = delete;
    GridInUse &operator=(const GridInUse &) = delete;

    GRI_HDR *get() const { return hdr_; }

private:
    PyObject *obj_;
    GRI_HDR *hdr_;
};

}  // namespace core

#endif
