// Command-line transform tool (not built yet).
#include "driver.h"

int main_routine(int, const char **) { return 1; }
int process_options(int, const char **) { return 1; }
void display_usage(int) {}
char *strip(char *buf) { return buf; }
void process_lat_lon(GRI_HDR *, double &, double &) {}
int process_args(GRI_HDR *, int, int, const char **) { return 0; }
int process_file(GRI_HDR *, const char *) { return -1; }
