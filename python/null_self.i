// Entries given None instead of their object.  A method or getter would work
// on a null object: it is refused with the ValueError of a null reference.
// A setter stores nothing and returns None; a destructor does nothing.
%{
#include <cstring>

static bool vortiga_entry_ends_with(const char *entry, const char *suffix)
{
    size_t n = std::strlen(entry), k = std::strlen(suffix);
    return n > k && std::strcmp(entry + n - k, suffix) == 0;
}
%}

%define REFUSE_NULL_SELF(TYPE)
%typemap(check, noblock=1) TYPE *self {
  if (!$1 && std::strncmp("$symname", "delete_", 7) != 0) {
    if (vortiga_entry_ends_with("$symname", "_set")) return SWIG_Py_Void();
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type '$1_type'");
  }
}
%enddef
