// Cadastral conversion: point record, batch class, cadastral constants and
// the grid-file path (the last variable linked into `cvar`).
%{
#include "cadastre.h"
%}

// The Gauss-Boaga form of calcolaunpunto is for native callers only.
%ignore calcolaunpunto(double, double, int, double &, double &);

REFUSE_NULL_SELF(vortiga)
REFUSE_NULL_SELF(_POINT)

%include "cadastre.h"
