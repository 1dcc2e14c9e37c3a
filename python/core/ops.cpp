#include "ops.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "angles.h"
#include "cadastre.h"
#include "geodesia.h"
#include "cassini_roma40.h"
#include "geodesia_internal.h"
#include "gri_internal.h"
#include "utm_chain.h"
#include "way_back.h"

namespace core {

namespace {

// Points a library call takes at most: it counts them in an int.
constexpr std::size_t kMaxCallPoints = std::size_t(1) << 30;

// Radians to decimal degrees, as Python's math.degrees computes it.
double degrees(double rad) { return rad * (180.0 / PI); }

void one(int op, const double *const *in, double *const *out, std::size_t i)
{
    switch (op) {
    case kGaussBoaga: {
        Geodesia g;
        g.NEgb(dasdas(in[0][i]), dasdas(in[1][i]), false);
        out[0][i] = g.EstFO;
        out[1][i] = g.NordFO;
        out[2][i] = g.EstFE;
        out[3][i] = g.NordFE;
        return;
    }
    case kUtm: {
        Geodesia g;
        int zone = 0;
        g.NEutm(dasdas(in[0][i]), dasdas(in[1][i]), zone);
        out[0][i] = g.EstUTM;
        out[1][i] = g.NordUTM;
        out[2][i] = zone;
        return;
    }
    case kRoma40ToWgs84: {
        Geodesia g;
        g.convFiLa_da_h_a_wgs84(dasdas(in[0][i]), dasdas(in[1][i]), in[2][i]);
        out[0][i] = degrees(g.fi);
        out[1][i] = degrees(g._lambda);
        return;
    }
    case kWgs84ToRoma40: {
        Geodesia g;
        g.convFiLa_da_wgs84_a_h(dasdas(in[0][i]), dasdas(in[1][i]), in[2][i]);
        out[0][i] = degrees(g.fi);
        out[1][i] = degrees(g._lambda);
        out[2][i] = g.quota;
        return;
    }
    case kGaussBoagaInverse: {
        Geodesia g;
        double lat = 0, lon = 0;
        g.FiLagb(in[0][i], in[1][i], lat, lon);
        out[0][i] = degrees(lat);
        out[1][i] = degrees(lon);
        return;
    }
    case kUtmInZone:
        if (!cad::project_utm_in_zone(dasdas(in[0][i]), dasdas(in[1][i]),
                                      static_cast<int>(in[2][i]), out[1][i], out[0][i]))
            out[0][i] = out[1][i] = std::numeric_limits<double>::quiet_NaN();
        return;
    default:
        out[0][i] = kAngles[op - kAngleFirst].function(in[0][i]);
    }
}

// Transforms a slice of points in as few library calls as it takes: a long
// call takes the library's fast paths, and the results do not depend on how
// the points are grouped into calls.
void transform_slice(const GRI_HDR *hdr, bool forward, const Arrays &a, std::size_t begin,
                     std::size_t end)
{
    const auto call = forward ? gri_forward_arrays : gri_inverse_arrays;
    for (std::size_t b = begin; b < end; b += kMaxCallPoints) {
        const int m = static_cast<int>(std::min(kMaxCallPoints, end - b));
        call(hdr, m, a.in[0] + b, a.in[1] + b, a.out[0] + b, a.out[1] + b, a.status + b);
    }
}

// calcolaunpunto's chain, prepared once for a block of points: the same
// numbers as a fresh chain per point, to the last bit.
void cassini_to_utm_block(const GRI_HDR *hdr, const double *const *in, double *const *out,
                          std::size_t begin, std::size_t end)
{
    cad::UtmChain chain;
    // Casting away const: the chain only reads a handle it is given.
    GRI_HDR *grid = const_cast<GRI_HDR *>(hdr);
    for (std::size_t i = begin; i < end; i++) {
        double north = 0, east = 0;
        int zone = 0;
        if (chain.convert(grid, in[0][i], in[1][i], north, east, zone) == cad::PairStatus::no_grid)
            north = east = std::numeric_limits<double>::quiet_NaN();
        out[0][i] = east;
        out[1][i] = north;
        out[2][i] = zone;
    }
}

// calcolo's Cassini-Soldner step from the prepared frame of the cadastral
// origin, one calculator for a block of points; then Roma 40 as calcolo gives
// it, or Gauss-Boaga in both zones: the same numbers as calcolo, to the last
// bit.
void cassini_block(int op, const double *const *in, double *const *out, std::size_t begin,
                   std::size_t end)
{
    const geo::CassiniFrame &frame = geo::cadastral_frame();
    Geodesia work;
    Geodesia gb;  // NEgb starts every call from Hayford at Monte Mario
    for (std::size_t i = begin; i < end; i++) {
        geo::CassiniLine line;
        geo::cassini_to_roma40(frame, work, in[0][i], in[1][i], line);
        const double lat = daras(line.fiH), lon = daras(line.laH);  // packed sexagesimal
        if (op == kCassiniToRoma40) {
            out[0][i] = dasasd(lat);
            out[1][i] = dasasd(lon);
            continue;
        }
        gb.NEgb(lat, lon, false);  // longitude east of Greenwich
        out[0][i] = gb.EstFO;
        out[1][i] = gb.NordFO;
        out[2][i] = gb.EstFE;
        out[3][i] = gb.NordFE;
    }
}

// The way back, one calculator for the range; points through the grid go
// in blocks.
void way_back_block(int op, const GRI_HDR *hdr, const double *const *in, double *const *out,
                    std::size_t begin, std::size_t end)
{
    cad::WayBack back;
    if (op == kRoma40ToCassini || op == kGaussBoagaToCassini) {
        for (std::size_t i = begin; i < end; i++) {
            if (op == kRoma40ToCassini) {
                back.from_roma40(in[0][i], in[1][i], out[0][i], out[1][i]);
                continue;
            }
            const auto zone = static_cast<cad::GaussBoagaZone>(static_cast<int>(in[2][i]));
            back.from_gauss_boaga(zone, in[0][i], in[1][i], out[0][i], out[1][i]);
        }
        return;
    }
    for (std::size_t b = begin; b < end; b += cad::kBackBlock) {
        const int m = static_cast<int>(std::min<std::size_t>(cad::kBackBlock, end - b));
        cad::BackStatus status[cad::kBackBlock];
        if (op == kEtrf2000ToCassini) {
            back.from_etrf2000(hdr, m, in[0] + b, in[1] + b, out[0] + b, out[1] + b, status);
        } else {
            int zone[cad::kBackBlock];
            for (int k = 0; k < m; k++) zone[k] = static_cast<int>(in[2][b + k]);
            back.from_utm(hdr, m, zone, in[0] + b, in[1] + b, out[0] + b, out[1] + b, status);
        }
        for (int k = 0; k < m; k++) out[2][b + k] = static_cast<int>(status[k]);
    }
}

}  // namespace

const OpEntry kOps[] = {
    {"FORWARD", kForward, {2, 3, true, true}},
    {"INVERSE", kInverse, {2, 3, true, true}},
    {"CASSINI_TO_ROMA40", kCassiniToRoma40, {2, 2, false, false}},
    {"CASSINI_TO_GAUSS_BOAGA", kCassiniToGaussBoaga, {2, 4, false, false}},
    {"CASSINI_TO_UTM", kCassiniToUtm, {2, 3, true, false}},
    {"GAUSS_BOAGA", kGaussBoaga, {2, 4, false, false}},
    {"UTM", kUtm, {2, 3, false, false}},
    {"ROMA40_TO_WGS84", kRoma40ToWgs84, {3, 2, false, false}},
    {"WGS84_TO_ROMA40", kWgs84ToRoma40, {3, 3, false, false}},
    {"GAUSS_BOAGA_INVERSE", kGaussBoagaInverse, {2, 2, false, false}},
    {"UTM_IN_ZONE", kUtmInZone, {3, 2, false, false}},
    {"ROMA40_TO_CASSINI", kRoma40ToCassini, {2, 2, false, false}},
    {"GAUSS_BOAGA_TO_CASSINI", kGaussBoagaToCassini, {3, 2, false, false}},
    {"ETRF2000_TO_CASSINI", kEtrf2000ToCassini, {2, 3, true, false}},
    {"UTM_TO_CASSINI", kUtmToCassini, {3, 3, true, false}},
};
const std::size_t kOpCount = sizeof kOps / sizeof kOps[0];

const AngleEntry kAngles[kAngleCount] = {
    {"dasag", dasag},   {"dagas", dagas},   {"dasar", dasar},
    {"dagar", dagar},   {"daras", daras},   {"darag", darag},
    {"dasdas", dasdas}, {"dasasd", dasasd}, {"adjang400", adjang400},
};

bool op_shape(int op, OpShape &shape)
{
    if (op >= kAngleFirst && op < kAngleFirst + kAngleCount) {
        shape = {1, 1, false, false};
        return true;
    }
    for (const OpEntry &e : kOps) {
        if (e.code != op) continue;
        shape = e.shape;
        return true;
    }
    return false;
}

void apply(int op, const GRI_HDR *hdr, const Arrays &a, std::size_t begin, std::size_t end)
{
    if (op == kForward || op == kInverse) {
        transform_slice(hdr, op == kForward, a, begin, end);
        return;
    }
    if (op == kCassiniToRoma40 || op == kCassiniToGaussBoaga) {
        cassini_block(op, a.in, a.out, begin, end);
        return;
    }
    if (op == kCassiniToUtm) {
        cassini_to_utm_block(hdr, a.in, a.out, begin, end);
        return;
    }
    if (op >= kRoma40ToCassini && op <= kUtmToCassini) {
        way_back_block(op, hdr, a.in, a.out, begin, end);
        return;
    }
    for (std::size_t i = begin; i < end; i++) one(op, a.in, a.out, i);
}

}  // namespace core
