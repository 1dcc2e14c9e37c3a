// Constants (in the order the header defines them), record classes and the
// library functions.

REFUSE_NULL_SELF(gri_extent)
REFUSE_NULL_SELF(gri_file_ov)
REFUSE_NULL_SELF(gri_file_sf)
REFUSE_NULL_SELF(gri_file_end)
REFUSE_NULL_SELF(gri_file_gs)
REFUSE_NULL_SELF(gri_rec)
REFUSE_NULL_SELF(gri_hdr)

// The file stream of a handle is an opaque `ifstream *` to Python.
%warnfilter(315) ifstream;

%include "interpola.h"
