/*
 * Internals shared by the units of the gri library.  Nothing declared here
 * is exported from the shared object.
 */
#ifndef GRI_INTERNAL_H
#define GRI_INTERNAL_H

#include "interpola.h"

/* ASCII form: loads the whole file into a handle made by gri_create. */
int gri_load_ascii(GRI_HDR *hdr, GRI_BOOL keep_orig, GRI_BOOL read_data);

#endif
