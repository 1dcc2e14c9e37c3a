/*
 * Command-line transform tool around the gri library: parses options, loads
 * one grid and transforms latitude/longitude pairs given as arguments or
 * read from a data file.  Its settings are private to the tool.
 */
#ifndef GRI_DRIVER_H
#define GRI_DRIVER_H

#include "interpola.h"

int main_routine(int argc, const char **argv);
int process_options(int argc, const char **argv);
void display_usage(int full);
char *strip(char *buf);
void process_lat_lon(GRI_HDR *hdr, double &lat, double &lon);
int process_args(GRI_HDR *hdr, int pos, int argc, const char **argv);
int process_file(GRI_HDR *hdr, const char *path);

#endif
