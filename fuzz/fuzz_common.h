// Shared pieces of the fuzz harnesses: inputs handed to the library through
// files in memory (tmpfs), a sink for reports, and the walk every loaded grid
// goes through (reports, transforms, validation, both writers).
#ifndef VORTIGA_FUZZ_COMMON_H
#define VORTIGA_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "interpola.h"

namespace fz {

// Private folder in /dev/shm (or TMPDIR) for this process, removed at exit.
const std::string &scratch_dir();

// Path of a scratch file; name carries the extension that selects a reader.
std::string scratch_path(const char *name);

// Replaces the file's contents with the bytes given; false on failure.
bool put_file(const std::string &path, const uint8_t *data, size_t size);

// An open stream to /dev/null for the reports.
FILE *null_stream();

// Points around each active record (corners, centre, just outside) of the
// first few records.
std::vector<double> probe_points(const GRI_HDR *hdr);

// Everything done with a loaded handle: dump in several selections,
// listings, forward and inverse transforms, validation (which may repair),
// then both writers into out_stem.gsb / out_stem.gsa.  Reports go to out.
// Fingerprints of the library's outputs use the same walk.
// Handles storing more than max_nodes nodes skip the data dumps and the
// writers, so that one input's work stays small.
// parts selects the steps (WALK_ALL by default).
const long kMaxNodeWork = 4096;
enum { WALK_REPORTS = 1, WALK_TRANSFORMS = 2, WALK_CHECK_WRITE = 4, WALK_ALL = 7 };
void exercise_grid(GRI_HDR *hdr, FILE *out, const std::string &out_stem, int endian,
                   long max_nodes = kMaxNodeWork, int parts = WALK_ALL);

// Nodes stored in the active records of a handle.
long stored_nodes(const GRI_HDR *hdr);

// One fuzz input as a grid file named `name` (its extension picks the
// reader), loaded in every combination of keeping the header copies and
// reading the data, each handle walked as far as its mode allows.
int fuzz_grid_file(const char *name, const uint8_t *data, size_t size);

}  // namespace fz

#endif
