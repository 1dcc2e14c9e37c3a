// Constants (in the order the header defines them), record classes and the
// library functions.
%include "interpola.h"
