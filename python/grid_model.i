// Constants (in the order the header defines them), record classes and the
// library functions.

// Accessors given None as the record: a getter refuses it instead of reading
// through a null pointer; a setter stores nothing and returns None (also for
// text fields, whose generated setters would otherwise write through it).
%define GRI_ACCESSORS_NEED_OBJECT(TYPE)
%typemap(check) TYPE *self %{
  if (!$1 && sizeof("$symname") > 4) {
    const char *gri_suffix = "$symname" + sizeof("$symname") - 5;
    if (strcmp(gri_suffix, "_get") == 0)
      SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type '$1_type'");
    if (strcmp(gri_suffix, "_set") == 0)
      return SWIG_Py_Void();
  }
%}
%enddef
GRI_ACCESSORS_NEED_OBJECT(gri_extent)
GRI_ACCESSORS_NEED_OBJECT(gri_file_ov)
GRI_ACCESSORS_NEED_OBJECT(gri_file_sf)
GRI_ACCESSORS_NEED_OBJECT(gri_file_end)
GRI_ACCESSORS_NEED_OBJECT(gri_file_gs)
GRI_ACCESSORS_NEED_OBJECT(gri_rec)
GRI_ACCESSORS_NEED_OBJECT(gri_hdr)

%include "interpola.h"
