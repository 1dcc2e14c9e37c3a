// libFuzzer harness: the command-line tool.  The input holds the arguments,
// split on NUL bytes, then, after the first "\n--\n", the data file.  Values
// that name files are replaced: the grid by one of two forms of a piece of the demo grid,
// the data file by the fuzzed one, so no input reaches other files or
// standard input.  Arguments that make the tool exit (help, unknown options,
// missing values) are left out, since exiting ends the fuzzing process.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "driver.h"
#include "fuzz_common.h"

#ifndef VORTIGA_ROOT
#define VORTIGA_ROOT "."
#endif

namespace {

const char kDataMark[] = "\n--\n";
const int kMaxArgs = 64;

// Values each option takes; -1 for an option the tool exits on.
int option_values(const char *opt)
{
    while (*opt == '-') opt++;
    if (!strcmp(opt, "f") || !strcmp(opt, "i") || !strcmp(opt, "r") || !strcmp(opt, "d")) return 0;
    if (!strcmp(opt, "s") || !strcmp(opt, "c") || !strcmp(opt, "p")) return 1;
    if (!strcmp(opt, "e")) return 4;
    return -1;
}

struct Setup {
    std::string data = fz::scratch_path("points.txt");
    std::string grids[2];
    Setup()
    {
        // Everything the tool prints goes nowhere.
        int fd = open("/dev/null", O_RDWR);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDIN_FILENO);
        close(fd);
        // A one-degree piece of the demo grid keeps each run's load short.
        grids[0] = fz::scratch_path("demo.gsb");
        grids[1] = fz::scratch_path("demo.gsa");
        const char *demo = VORTIGA_ROOT "/data/grids/R40_F00_approx_demo.gsb";
        GRI_EXTENT piece = {11.0, 41.0, 12.0, 42.0};
        int rc = 0;
        if (GRI_HDR *h = gri_load_file(demo, TRUE, TRUE, &piece, &rc)) {
            for (const std::string &g : grids) gri_write_file(h, g.c_str(), GRI_ENDIAN_INP_FILE);
            gri_delete(h);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t mark = input.find(kDataMark);
    std::string args = input.substr(0, mark);
    std::string points = mark == std::string::npos ? "" : input.substr(mark + sizeof kDataMark - 1);
    if (!fz::put_file(setup.data, reinterpret_cast<const uint8_t *>(points.data()), points.size()))
        return 0;

    std::vector<std::string> words;
    for (size_t start = 0; start <= args.size() && (int)words.size() < kMaxArgs;) {
        size_t end = args.find('\0', start);
        if (end == std::string::npos) end = args.size();
        words.push_back(args.substr(start, end - start));
        start = end + 1;
    }

    std::vector<const char *> argv = {"gridtool", "-p", setup.data.c_str()};
    size_t k = 0;
    for (; k < words.size(); k++) {
        const std::string &w = words[k];
        if (w.empty() || w[0] != '-') break;
        if (w.find_first_not_of('-') == std::string::npos) {  // "-" or "--" ends the options
            argv.push_back(w.c_str());
            k++;
            break;
        }
        int n = option_values(w.c_str());
        if (n < 0 || k + n >= words.size()) return 0;
        argv.push_back(w.c_str());
        const bool names_file = w.back() == 'p';
        for (int j = 0; j < n; j++) {
            k++;
            argv.push_back(names_file ? setup.data.c_str() : words[k].c_str());
        }
    }
    // The grid: which form by the fuzzed name's length.
    const size_t name_len = k < words.size() ? words[k++].size() : 0;
    argv.push_back(setup.grids[name_len % 2].c_str());
    for (; k < words.size(); k++) argv.push_back(words[k].c_str());
    argv.push_back(nullptr);
    main_routine((int)argv.size() - 1, argv.data());
    return 0;
}
