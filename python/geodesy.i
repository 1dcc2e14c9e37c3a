// Angle functions and the geodetic calculator.
%{
#include <cstring>
#include "angles.h"
#include "geodesia.h"
%}

// The three numbers are read-only facts of the geodetic code, not settings.
%ignore PI;
%ignore RGC;
%ignore ARCS;

%include "angles.h"

// A calculator method or getter called with None instead of an object would
// work on a null object: refuse it.  Setters store nothing and the
// destructor does nothing when given None.
%{
static bool geodesia_null_self_allowed(const char *entry)
{
    size_t n = std::strlen(entry);
    return std::strncmp(entry, "delete_", 7) == 0 || (n > 4 && std::strcmp(entry + n - 4, "_set") == 0);
}
%}
%typemap(check, noblock=1) Geodesia *self {
  if (!$1 && !geodesia_null_self_allowed("$symname")) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type 'Geodesia *'");
  }
}

%include "geodesia.h"
