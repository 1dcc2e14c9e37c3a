// Cadastral conversion: point record, batch class, cadastral constants and
// the grid-file path (the last variable linked into `cvar`).
%{
#include "cadastre.h"
%}

// The Gauss-Boaga form of calcolaunpunto is for native callers only.
%ignore calcolaunpunto(double, double, int, double &, double &);

// A method or getter given None instead of a record or run object would work
// on a null object: refuse it, as for the geodetic calculator.  Setters
// store nothing and destructors do nothing when given None.
%typemap(check, noblock=1) vortiga *self, _POINT *self {
  if (!$1 && !geodesia_null_self_allowed("$symname")) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type '$1_type'");
  }
}

%include "cadastre.h"
