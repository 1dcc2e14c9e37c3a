// Method-table entry of the proxy layer: SWIG_PyInstanceMethod_New turns a
// flat function into an instance method.  Listed first in the table, as the
// proxy generators that rely on it expect.
%{
static PyObject *vortiga_instance_method(PyObject *func)
{
    return PyInstanceMethod_New(func);
}
%}
%rename(SWIG_PyInstanceMethod_New) vortiga_instance_method;
PyObject *vortiga_instance_method(PyObject *func);
