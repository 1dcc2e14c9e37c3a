// Command-line transform tool: parses options, loads one NTv2 grid and
// transforms latitude/longitude pairs given as arguments or read one pair
// per line from a data file, printing each resulting pair on standard output.
//
// The settings are process-wide and private to the tool: option parsing
// sets them and nothing resets them, so they carry over from one run to the
// next.  Texts taken from the argument vector are copied, because the vector
// may be gone before the next run reads them.
#include "driver.h"
#include "gri_internal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set only once, by set_program_name from the first argument vector seen; before that,
// program_name() gives "" so messages still print.
const char *pgm = nullptr;
const char *grifile = nullptr;
// "-" is the default data file, and process_file takes it to mean standard input.
const char *datafile = "-";
const char *separator = " ";
GRI_BOOL direction = GRI_CVT_FORWARD;
// When TRUE, input pairs are read and printed as lon lat; the transform itself always gets lat,
// lon.
GRI_BOOL reversed = FALSE;
GRI_BOOL read_on_fly = FALSE;
GRI_EXTENT s_extent = {0.0, 0.0, 0.0, 0.0};
// Stays null until -e is given, then points at s_extent; gri_load_file gets it as the extent, and
// null asks for no extent.
GRI_EXTENT *extptr = nullptr;
// Passed to gri_transform with each point; -c sets it with atof, so a value that is not a number
// becomes 0.
double deg_factor = 1.0;

// Owned storage behind the text settings taken from arguments.
std::string pgm_text, grifile_text, datafile_text, separator_text;

// Copies the text into store and returns its buffer, which stays valid until store is assigned
// again; null becomes "".
const char *keep_text(std::string &store, const char *text)
{
    store = text ? text : "";
    return store.c_str();
}

constexpr int DATA_LINE_LEN = 128;
constexpr int EXTENT_ARGS = 4;
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILURE_STATUS = 1;

const char *program_name() { return pgm ? pgm : ""; }

// Number of usable arguments: argc, or fewer when the vector ends early.
int usable_args(int argc, const char **argv)
{
    // Counts up to the first null entry, so argc 3 with argv[1] null gives 1, and later code never
    // reads past a null.
    if (!argv || argc < 0) return 0;
    int n = 0;
    while (n < argc && argv[n]) n++;
    return n;
}

void set_program_name(const char *arg0)
{
    // The first name kept wins across runs; later argument vectors do not change it.
    if (pgm || !arg0) return;
    // "/usr/bin/tool" gives "tool"; a backslash is searched for only when there is no '/', so
    // "a\b/c" gives "c".
    const char *name = std::strrchr(arg0, '/');
    if (!name) name = std::strrchr(arg0, '\\');
    pgm = keep_text(pgm_text, name ? name + 1 : arg0);
}

// fmt takes the program name and then what; the short usage goes to stderr and the process exits
// with status 1.
[[noreturn]] void option_error(const char *fmt, const char *what)
{
    std::fprintf(stderr, fmt, program_name(), what);
    display_usage(FALSE);
    std::exit(EXIT_FAILURE_STATUS);
}

// Transforms a pair read in input order and prints it in the same order.
// A point outside the grid is printed unchanged, so that every pair read
// gives one output line.
void transform_and_print(GRI_HDR *hdr, double first, double second)
{
    // With -r the first number is the longitude, so "10 50" becomes lat 50, lon 10.
    double lat = reversed ? second : first;
    double lon = reversed ? first : second;
    process_lat_lon(hdr, lat, lon);
    char a[GRI_NUM_TEXT_LEN], b[GRI_NUM_TEXT_LEN];
    gri_dtoa(a, reversed ? lon : lat);
    gri_dtoa(b, reversed ? lat : lon);
    std::printf("%s%s%s\n", a, separator ? separator : "", b);
}

}  // namespace

// Trims in place: a NUL is written after the last non-space, and the result points into buf past
// the leading spaces.
char *strip(char *buf)
{
    if (!buf) return buf;
    char *start = buf;
    while (*start && std::isspace((unsigned char)*start)) start++;
    char *end = start + std::strlen(start);
    while (end > start && std::isspace((unsigned char)end[-1])) end--;
    *end = '\0';
    return start;
}

void display_usage(int full)
{
    const char *name = program_name();
    if (full) {
        std::printf("Usage: %s [options] grifile [lat lon] ...\n", name);
        std::printf("Options:\n");
        std::printf("  -?, -help  Display help\n");
        std::printf("  -r         Reversed data (lon lat) instead of (lat lon)\n");
        std::printf("  -d         Read shift data on the fly (no load of data)\n");
        std::printf("  -i         Inverse transformation\n");
        std::printf("  -f         Forward transformation       (default)\n");
        std::printf("\n");
        std::printf("  -c val     Conversion: degrees-per-unit (default is %.17g)\n", deg_factor);
        std::printf("  -s str     Use str as output separator  (default is \" \")\n");
        std::printf("  -p file    Read points from file        (default is \"-\" or stdin)\n");
        std::printf("  -e wlon slat elon nlat   Specify extent\n");
        std::printf("\n");
        std::printf("If no coordinate pairs are specified on the command line, then\n");
        std::printf("they are read one per line from the specified data file.\n");
        std::fflush(stdout);
        return;
    }
    // The continuation lines are padded by the name's width, so they line up under the text that
    // follows it.
    const int width = (int)std::strlen(name);
    std::fprintf(stderr, "Usage: %s [-r] [-d] [-i|-f] [-c val] [-s str] [-p file]\n", name);
    std::fprintf(stderr, "       %*s [-e wlon slat elon nlat]\n", width, "");
    std::fprintf(stderr, "       %*s grifile [lat lon] ...\n", width, "");
}

// Returns the index of the first argument that is not an option, which main_routine takes as the
// grid file.
int process_options(int argc, const char **argv)
{
    argc = usable_args(argc, argv);
    if (argc > 0) set_program_name(argv[0]);

    int i = 1;
    while (i < argc) {
        const char *arg = argv[i];
        if (arg[0] != '-') return i;
        // Any number of leading dashes is accepted, so "--help" and "-help" mean the same.
        const char *opt = arg;
        while (*opt == '-') opt++;
        i++;
        // A bare "-" or "--" ends the options: "tool -- -x.gsb" returns 2, and "-x.gsb" becomes
        // the grid file.
        if (*opt == '\0') return i;

        // Checked after i has moved past the option, so it asks whether a value follows.
        const bool has_value = i < argc;
        if (std::strcmp(opt, "?") == 0 || std::strcmp(opt, "help") == 0) {
            display_usage(TRUE);
            std::exit(EXIT_OK);
        } else if (std::strcmp(opt, "f") == 0) {
            direction = GRI_CVT_FORWARD;
        } else if (std::strcmp(opt, "i") == 0) {
            direction = GRI_CVT_INVERSE;
        } else if (std::strcmp(opt, "r") == 0) {
            reversed = TRUE;
        } else if (std::strcmp(opt, "d") == 0) {
            read_on_fly = TRUE;
        } else if (std::strcmp(opt, "s") == 0 || std::strcmp(opt, "c") == 0 ||
                   std::strcmp(opt, "p") == 0) {
            if (!has_value) option_error("%s: Option needs an argument -- -%s\n", opt);
            // The next argument is taken as the value even when it starts with '-'.
            const char *value = argv[i++];
            if (*opt == 's')
                separator = keep_text(separator_text, value);
            else if (*opt == 'c')
                deg_factor = std::atof(value);
            else
                datafile = keep_text(datafile_text, value);
        } else if (std::strcmp(opt, "e") == 0) {
            // Each of the four values is read with atof and is not checked here.
            if (argc - i < EXTENT_ARGS) option_error("%s: Option needs 4 arguments -- -%s\n", opt);
            s_extent.wlon = std::atof(argv[i++]);
            s_extent.slat = std::atof(argv[i++]);
            s_extent.elon = std::atof(argv[i++]);
            s_extent.nlat = std::atof(argv[i++]);
            extptr = &s_extent;
        } else {
            option_error("%s: Invalid option -- %s\n", arg);
        }
    }
    return i;
}

void process_lat_lon(GRI_HDR *hdr, double &lat, double &lon)
{
    // The point goes in as lon/lat in degree units scaled by deg_factor; it is copied back only
    // when gri_transform reports one point converted.
    GRI_COORD point;
    point[GRI_COORD_LON] = lon;
    point[GRI_COORD_LAT] = lat;
    if (gri_transform(hdr, deg_factor, 1, &point, direction) == 1) {
        lat = point[GRI_COORD_LAT];
        lon = point[GRI_COORD_LON];
    }
}

int process_args(GRI_HDR *hdr, int pos, int argc, const char **argv)
{
    argc = usable_args(argc, argv);
    if (pos < 0) pos = 0;
    // Steps two at a time from pos, so a last unpaired argument is skipped: pos 2 with argc 5
    // transforms argv[2], argv[3] and ignores argv[4].
    for (; pos + 1 < argc; pos += 2)
        transform_and_print(hdr, std::atof(argv[pos]), std::atof(argv[pos + 1]));
    std::fflush(stdout);
    return 0;
}

int process_file(GRI_HDR *hdr, const char *path)
{
    // A null path cannot be opened and is reported as an open failure with an empty name.
    const bool from_stdin = path && std::strcmp(path, "-") == 0;
    FILE *fp = from_stdin ? stdin : (path ? std::fopen(path, "r") : nullptr);
    if (!fp) {
        std::fprintf(stderr, "%s: Cannot open data file %s\n", program_name(), path ? path : "");
        return -1;
    }

    char buf[DATA_LINE_LEN];
    while (std::fgets(buf, sizeof buf, fp)) {
        char *line = strip(buf);
        // Blank lines and lines starting with '#' give no output at all.
        if (*line == '\0' || *line == '#') continue;
        double first, second;
        // Only the first two numbers are read and any text after them is ignored; a line without
        // two numbers is echoed to stdout after "invalid:".
        if (std::sscanf(line, "%lf %lf", &first, &second) == 2)
            transform_and_print(hdr, first, second);
        else
            std::printf("invalid: %s\n", line);
    }
    // Standard input belongs to the process, which may read it again.
    if (from_stdin)
        std::clearerr(fp);
    else
        std::fclose(fp);
    std::fflush(stdout);
    return 0;
}

int main_routine(int argc, const char **argv)
{
    // May not return: help exits with status 0 and an option error exits with status 1.
    const int i = process_options(argc, argv);
    argc = usable_args(argc, argv);
    if (i >= argc) {
        std::fprintf(stderr, "%s: Missing NTv2 filename\n", program_name());
        display_usage(FALSE);
        return EXIT_FAILURE_STATUS;
    }

    grifile = keep_text(grifile_text, argv[i]);
    int rc = GRI_ERR_OK;
    GRI_HDR *hdr = gri_load_file(grifile, FALSE, read_on_fly ? FALSE : TRUE, extptr, &rc);
    if (!hdr) {
        char msg[GRI_MAX_ERR_LEN];
        std::fprintf(stderr, "%s: %s: %s\n", program_name(), grifile, gri_errmsg(rc, msg));
        return EXIT_FAILURE_STATUS;
    }

    // Pairs on the command line replace the data file. "tool g.gsb 45" still goes to process_args
    // and prints nothing, because there is no complete pair.
    const int step = i + 1 < argc ? process_args(hdr, i + 1, argc, argv)
                                  : process_file(hdr, datafile);
    gri_delete(hdr);
    // process_file returns -1 when it cannot open its file, which becomes exit status 1.
    return step != 0 ? EXIT_FAILURE_STATUS : EXIT_OK;
}
