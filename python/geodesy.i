// Angle functions and the geodetic calculator.
%{
#include "angles.h"
#include "geodesia.h"
%}

// The three numbers are read-only facts of the geodetic code, not settings.
%ignore PI;
%ignore RGC;
%ignore ARCS;

%include "angles.h"

REFUSE_NULL_SELF(Geodesia)

%include "geodesia.h"
