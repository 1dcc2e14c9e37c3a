// A grid handle owned by Python: the loaded gri_hdr, released when the
// handle is closed or collected, and never while a call is using it.
#ifndef PYVORTIGA_HANDLE_H
#define PYVORTIGA_HANDLE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "interpola.h"

namespace core {

struct Gate;

struct Handle {
    PyObject_HEAD GRI_HDR *hdr;  // owned; null once released
    int users;                   // calls holding or waiting for hdr
    bool closed;
    Gate *gate;  // owned: who may use hdr now (see GridInUse)
};

extern PyTypeObject HandleType;

// A new handle owning hdr.
PyObject *handle_new(GRI_HDR *hdr);

// The handle's grid for one call, shared with other calls that read it; or
// null with ValueError when it is closed (TypeError when obj is no handle).
// Waits, without the interpreter lock, while a call holds the grid alone.
// Every successful use() is paired with done(), which releases a grid
// closed in between.
GRI_HDR *handle_use(PyObject *obj);
void handle_done(PyObject *obj);

// Like handle_use, but the grid is held alone: waits until no other call
// uses it, and calls coming meanwhile wait until this one is done.  For the
// calls that change the headers (repair) or must see them whole (writing).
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
