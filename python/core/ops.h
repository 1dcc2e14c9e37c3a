// Point operations applied element by element to arrays: each one calls the
// library entry it stands for on one point, so that an array gives the same
// numbers, to the last bit, as calling the entry once per point.  The grid
// transforms take whole slices of the arrays in one call, as the library's
// own long calls do, with the same results.
#ifndef PYVORTIGA_OPS_H
#define PYVORTIGA_OPS_H

#include <cstddef>

#include "interpola.h"

namespace core {

// Operation codes, published to the Python package by the module.
enum Op {
    kForward = 0,              // lon, lat (deg) -> lon, lat, ok
    kInverse = 1,              // lon, lat (deg) -> lon, lat, ok
    kCassiniToRoma40 = 2,      // north, east (m) -> lat, lon (deg)
    kCassiniToGaussBoaga = 3,  // north, east -> east W, north W, east E, north E (m)
    kCassiniToUtm = 4,         // north, east (m), grid -> east, north (m), zone
    kGaussBoaga = 5,           // lat, lon (deg) -> east W, north W, east E, north E (m)
    kUtm = 6,                  // lat, lon (deg) -> east, north (m), zone
    kRoma40ToWgs84 = 7,        // lat, lon (deg), height (m) -> lat, lon (deg)
    kWgs84ToRoma40 = 8,        // lat, lon (deg), height (m) -> lat, lon (deg), height (m)
    kGaussBoagaInverse = 9,    // north, east (m) -> lat, lon (deg)
    kAngleFirst = 10,          // angle functions of one value, in the order of kAngles
    kUtmInZone = 19,           // lat, lon (deg), zone -> east, north (m) in that zone
    // The way back to the cadastral plane, x first: east, north (m) out.
    kRoma40ToCassini = 20,      // lon, lat (deg) -> east, north (NaN: no convergence)
    kGaussBoagaToCassini = 21,  // east, north (m), zone 1 west / 2 east -> east, north
    kEtrf2000ToCassini = 22,    // lon, lat (deg), grid -> east, north, ok
    kUtmToCassini = 23,         // east, north (m), zone (0: tell), grid -> east, north, status
};

constexpr int kAngleCount = 9;

struct OpShape {
    int inputs;
    int outputs;
    bool needs_grid;
    bool status;  // the last output is a flag per point (bool), the others float64
};

// One named operation as the module publishes it.
struct OpEntry {
    const char *name;
    int code;
    OpShape shape;
};

extern const OpEntry kOps[];
extern const std::size_t kOpCount;
// The angle functions of one value; function k has code kAngleFirst + k.
struct AngleEntry {
    const char *name;
    double (*function)(double);
};
extern const AngleEntry kAngles[kAngleCount];

// Shape of an operation; false for an unknown code.
bool op_shape(int op, OpShape &shape);

// The arrays of one call: float64 inputs and outputs, and the flags of the
// last output when the operation has them.
struct Arrays {
    const double *const *in;
    double *const *out;
    bool *status;
};

// Applies op to items [begin, end) of the arrays.
void apply(int op, const GRI_HDR *hdr, const Arrays &a, std::size_t begin, std::size_t end);

}  // namespace core

#endif
