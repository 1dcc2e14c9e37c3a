// Units of the CXF batch conversion: input (the lines of a sheet, their echo
// and the numbers on them), records (the walk over the lines by the record
// layout) and the run (files, checks and log) in cxf.cpp.
#ifndef VORTIGA_CXF_INTERNAL_H
#define VORTIGA_CXF_INTERNAL_H

#include <string>
#include <string_view>
#include <vector>

#include "interpola.h"

namespace cxf {

// Line end of the output and of the log.
inline constexpr const char *kEol = "\r\n";

// A line to the log of the run; lines of the run are flushed at once,
// per-pair notices are left to the stream's buffer.
void log_line(const std::string &text, bool flush = true);

// The whole file, split into physical lines each cut at its first LF and
// then at its first CR; every line is echoed to standard output as read.
// The lines point into text.  False when the file cannot be opened.
bool read_lines(const std::string &path, std::string &text, std::vector<std::string_view> &lines);

// A coordinate value, read as C's atof reads it in the "C" locale.
double read_number(std::string_view line);

// A repetition count, read as an integer like atoi; out of range counts are
// held at the limits of int.
int read_count(std::string_view line);

// Walks the lines of a sheet record by record, writing the converted sheet
// to the output of the run and its notices to the log.
void convert_sheet(const std::vector<std::string_view> &lines, GRI_HDR *hdr);

}  // namespace cxf

#endif
