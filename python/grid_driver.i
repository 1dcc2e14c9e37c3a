// Command-line driver and the binding's own copies of its settings.
//
// The copies below are separate storage with the driver's defaults: values
// assigned through `cvar` stay here and never reach the driver, whose
// settings change only through its option parsing.  They are linked into
// `cvar` in the order of their declarations.
%{
#include "driver.h"

static const char *pgm = 0;
static const char *grifile = 0;
static const char *datafile = "-";
static const char *separator = " ";
static GRI_BOOL direction = GRI_CVT_FORWARD;
static GRI_BOOL reversed = FALSE;
static GRI_BOOL read_on_fly = FALSE;
static GRI_EXTENT s_extent = {0.0, 0.0, 0.0, 0.0};
static GRI_EXTENT *extptr = 0;
static double deg_factor = 1.0;
%}

// The driver functions: argv arrives as a char ** object, lat and lon of
// process_lat_lon as double * objects written in place.
%include "driver.h"

// Assigning a str to a text setting stores a new copy of it; the old text
// is kept (it may be a literal default).
%warnfilter(451) pgm;
%warnfilter(451) grifile;
%warnfilter(451) datafile;
%warnfilter(451) separator;
// Assigning a record to `extptr` stores its address only.
%warnfilter(454) extptr;

const char *pgm;
const char *grifile;
const char *datafile;
const char *separator;
GRI_BOOL direction;
GRI_BOOL reversed;
GRI_BOOL read_on_fly;
GRI_EXTENT s_extent;
GRI_EXTENT *extptr;
double deg_factor;
