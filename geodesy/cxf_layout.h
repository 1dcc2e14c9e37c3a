// Layout of the records of a CXF cadastral exchange file: the one table that
// the batch walker follows and that vortiga_ptr.cxf_record_layout() publishes
// to Python.  Header only, so that both modules compile the same table.
//
// A record starts at a line holding its keyword (or one of its other names).
// The lines after it, in order: copy n text lines; count: one text line
// holding a repeat count, kept under a one-letter name; pairs of two lines
// each, Cassini-Soldner north then east, n of them or as many as a count.
// Records are looked for in table order on the line where the walk stands.
#ifndef VORTIGA_CXF_LAYOUT_H
#define VORTIGA_CXF_LAYOUT_H

namespace cxf {

enum class StepKind { copy, count, pairs };

struct LayoutStep {
    StepKind kind;
    int lines;  // copy / pairs: a fixed number, when name is 0
    char name;  // count: the name it is kept under; copy / pairs: the count used, or 0
};

constexpr int kMaxSteps = 6;

struct RecordLayout {
    const char *keyword;
    const char *other_name;  // a keyword laid out the same way, looked for after it, or nullptr
    int nsteps;
    LayoutStep steps[kMaxSteps];
};

constexpr LayoutStep copy_lines(int n) { return {StepKind::copy, n, 0}; }
constexpr LayoutStep copy_lines(char count) { return {StepKind::copy, 0, count}; }
constexpr LayoutStep pairs(int n) { return {StepKind::pairs, n, 0}; }
constexpr LayoutStep pairs(char count) { return {StepKind::pairs, 0, count}; }
constexpr LayoutStep count(char name) { return {StepKind::count, 0, name}; }

// LINEA: the keyword line, the line-type code, the vertex count, the vertices.
inline constexpr RecordLayout kRecordLayouts[] = {
    {"MAPPA", "QUADRO", 1, {copy_lines(2)}},
    {"BORDO",
     nullptr,
     6,
     {copy_lines(3), pairs(2), count('a'), count('b'), copy_lines('a'), pairs('b')}},
    {"TESTO", nullptr, 2, {copy_lines(3), pairs(1)}},
    {"SIMBOLO", nullptr, 2, {copy_lines(2), pairs(1)}},
    {"FIDUCIALE", nullptr, 2, {copy_lines(2), pairs(2)}},
    {"LINEA", nullptr, 3, {copy_lines(1), count('n'), pairs('n')}},
    {"RIFERIMENTO_RASTER", nullptr, 2, {copy_lines(1), pairs(4)}},
    {"LIBRETTO", nullptr, 3, {copy_lines(2), count('n'), pairs('n')}},
};

inline constexpr int kRecordKinds = sizeof kRecordLayouts / sizeof kRecordLayouts[0];

}  // namespace cxf

#endif
