// Python binding of the grid-shift library, the geodetic calculator and the
// cadastral conversion.  The order of the included interfaces fixes the order
// in which the module installs its constants and links its variables:
//   1. grid-library constants, functions and record classes;
//   2. the command-line settings, which create and fill `cvar`;
//   3. angle functions, the geodetic class and the cadastral constants;
//   4. the grid-file path of the batch conversion, linked last.
%module vortiga

%include "null_self.i"
%include "threads.i"
%include "grid.i"
%include "geodesy.i"
%include "cadastre.i"
