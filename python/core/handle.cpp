#include "handle.h"

namespace core {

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
    if (alone && h->users > 0) {
        PyErr_SetString(PyExc_RuntimeError, "the grid is in use by another call");
        return nullptr;
    }
    h->users++;
    return h->hdr;
}

}  // namespace

PyTypeObject HandleType = make_type();

PyObject *handle_new(GRI_HDR *hdr)
{
    Handle *h = PyObject_New(Handle, &HandleType);
    if (!h) {
        gri_delete(hdr);
        return nullptr;
    }
    h->hdr = hdr;
    h->users = 0;
    h->closed = false;
    return reinterpret_cast<PyObject *>(h);
}

GRI_HDR *handle_use(PyObject *obj) { return use(obj, false); }
GRI_HDR *handle_use_alone(PyObject *obj) { return use(obj, true); }

void handle_done(PyObject *obj)
{
    Handle *h = reinterpret_cast<Handle *>(obj);
    h->users--;
    if (h->closed) release(h);
}

}  // namespace core
