// Grid-shift library: constants, record classes and functions, then the
// command-line driver with its settings, which create and fill `cvar`.
%{
#include "interpola.h"
#include "driver.h"
%}

%include "grid_tools.i"
%include "grid_model.i"
%include "grid_driver.i"
