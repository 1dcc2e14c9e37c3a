#include "handle.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "native.h"

namespace core {

// Who uses a grid: any number of calls sharing it, or one call alone.  A
// call that must be alone goes before shared calls that come after it, so
// that a stream of transforms cannot keep a writer waiting for ever.  The
// mutex is only ever held for a moment, never while waiting for the
// interpreter lock.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int shared = 0;
    bool alone = false;
    int alone_waiting = 0;

    bool free_for(bool take_alone) const
    {
        return take_alone ? !alone && shared == 0 : !alone && alone_waiting == 0;
    }

    void take(bool take_alone)
    {
        if (take_alone)
            alone = true;
        else
            shared++;
    }

    // Waits until the grid is free for this use, then takes it.
    void wait_and_take(std::unique_lock<std::mutex> &lock, bool take_alone)
    {
        if (take_alone) alone_waiting++;
        changed.wait(lock, [&] { return take_alone ? !alone && shared == 0 : free_for(false); });
        if (take_alone) alone_waiting--;
        take(take_alone);
    }

    void give_back()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (alone)
                alone = false;
            else
                shared--;
        }
        changed.notify_all();
    }
};

namespace {

void release(Handle *h)
{
    if (h->hdr && h->users == 0) {
        gri_delete(h->hdr);
        h->hdr = nullptr;
    }
}

PyObject *handle_close(PyObject *self, PyObject *)
{
    Handle *h = reinterpret_cast<Handle *>(self);
    h->closed = true;
    release(h);
    Py_RETURN_NONE;
}

PyObject *handle_closed(PyObject *self, void *)
{
    return PyBool_FromLong(reinterpret_cast<Handle *>(self)->closed);
}

void handle_dealloc(PyObject *self)
{
    Handle *h = reinterpret_cast<Handle *>(self);
    h->closed = true;
    release(h);
    delete h->gate;
    Py_TYPE(self)->tp_free(self);
}

PyMethodDef kMethods[] = {
    {"close", handle_close, METH_NOARGS, "Releases the grid; closing twice is harmless."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetSet[] = {
    {"closed", handle_closed, nullptr, "Whether the grid has been closed.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject make_type()
{
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = "pyvortiga._core.Handle";
    t.tp_basicsize = sizeof(Handle);
    t.tp_dealloc = handle_dealloc;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_doc = "A loaded NTv2 grid.";
    t.tp_methods = kMethods;
    t.tp_getset = kGetSet;
    return t;
}

// Enters the gate for one call; waits without the interpreter lock when the
// grid is not free for this use.  The handle counts the call meanwhile, so
// that closing it cannot release the grid under a waiting call.
void enter(Handle *h, bool alone)
{
    Gate &gate = *h->gate;
    {
        const std::lock_guard<std::mutex> lock(gate.mutex);
        if (gate.free_for(alone)) {
            gate.take(alone);
            return;
        }
    }
    const Unlocked unlocked;
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.wait_and_take(lock, alone);
    lock.unlock();  // before the interpreter lock is taken back
}

GRI_HDR *use(PyObject *obj, bool alone)
{
    if (!PyObject_TypeCheck(obj, &HandleType)) {
        PyErr_SetString(PyExc_TypeError, "expected a grid handle");
        return nullptr;
    }
    Handle *h = reinterpret_cast<Handle *>(obj);
    if (h->closed || !h->hdr) {
        PyErr_SetString(PyExc_ValueError, "operation on a closed grid");
        return nullptr;
    }
    h->users++;
    enter(h, alone);
    if (h->closed) {  // closed while this call waited
        handle_done(obj);
        PyErr_SetString(PyExc_ValueError, "operation on a closed grid");
        return nullptr;
    }
    return h->hdr;
}

}  // namespace

PyTypeObject HandleType = make_type();

PyObject *handle_new(GRI_HDR *hdr)
{
    Gate *gate = new (std::nothrow) Gate;
    Handle *h = gate ? PyObject_New(Handle, &HandleType) : nullptr;
    if (!h) {
        delete gate;
        gri_delete(hdr);
        return gate ? nullptr : PyErr_NoMemory();
    }
    h->hdr = hdr;
    h->users = 0;
    h->closed = false;
    h->gate = gate;
    return reinterpret_cast<PyObject *>(h);
}

GRI_HDR *handle_use(PyObject *obj) { return use(obj, false); }
GRI_HDR *handle_use_alone(PyObject *obj) { return use(obj, true); }

void handle_done(PyObject *obj)
{
    Handle *h = reinterpret_cast<Handle *>(obj);
    h->gate->give_back();
    h->users--;
    if (h->closed) release(h);
}

}  // namespace core
