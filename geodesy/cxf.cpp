// CXF batch conversion: every coordinate pair of a cadastral exchange file,
// Cassini-Soldner north / east, becomes UTM east / north on WGS84 through
// Roma 40 and an NTv2 grid; the records and their text lines are kept.
// This unit is the run: its files, the checks made before any is touched,
// the grid and the log; cxf_input.cpp reads the sheet, cxf_records.cpp
// walks its records.
#include "cadastre.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "cxf_internal.h"

std::ofstream outfile;
std::ofstream logfile;
string nomefilegriglia;

namespace {

constexpr const char *kDefaultLog = "default.log";
// A missing output of this kind is a new file, not a missing folder.
constexpr const char *kNewOutputTag = ".ctf";

// The flat batch's log is the process-wide logfile.
void log_line(const string &text) { cxf::log_line(logfile, text); }

// The run ends early: the reason and "stop" in the log; result is what the
// run returns.
bool stop_run(const string &reason, bool result)
{
    log_line(reason);
    log_line("stop");
    return result;
}

bool is_folder(const struct stat &st) { return S_ISDIR(st.st_mode); }

// Whether the existing file st is the file named path.
bool same_file(const struct stat &st, const string &path)
{
    struct stat other;
    return stat(path.c_str(), &other) == 0 && other.st_dev == st.st_dev &&
           other.st_ino == st.st_ino;
}

bool same_file(const string &a, const string &b)
{
    struct stat st;
    return stat(a.c_str(), &st) == 0 && same_file(st, b);
}

GRI_HDR *load_grid(const string &path)
{
    return gri_load_file(path.c_str(), FALSE, TRUE, nullptr, nullptr);
}

// Whether the folder entry is a file (a link is followed): a folder, or a
// device or pipe that would block the loader, is never a grid.
bool is_regular_file(const string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The grid file of a folder; every name looked at is shown.
void choose_grid_in_folder(vortiga &run)
{
    string name = cxf::first_grid_file(run.cartellageo, true);
    if (name.empty()) return;
    run.file_gsb = name;
    nomefilegriglia = run.cartellageo + "/" + run.file_gsb;
}

// The grid file a run on geo will load: geo itself, the grid chosen in the
// folder geo, or the grid of an earlier run; "" when there is none.
string grid_in_use(const string &geo)
{
    struct stat st;
    if (stat(geo.c_str(), &st) != 0) return "";
    if (!is_folder(st)) return geo;
    string name = cxf::first_grid_file(geo, false);
    return name.empty() ? nomefilegriglia : geo + "/" + name;
}

void set_format(vortiga &run, int format)
{
    switch (format) {
    case o_u_s:
        run.ses = true;
        break;
    case o_u_r:
        run.rad = true;
        break;
    case o_u_c:
        run.cent = true;
        break;
    case o_u_d:
        run.deg = true;
        break;
    default:
        run.piane = true;
        break;
    }
}

// A missing CXF name reads as a folder only when it ends with a slash.
string missing_cxf_line(const string &cxf)
{
    if (!cxf.empty() && cxf.back() == '/') return "la cartella con i cxf " + cxf + " non esiste";
    return "il file cxf " + cxf + " non esiste";
}

void report_log_open_failure(const string &log)
{
    std::printf("fallita apertura file%s", log.c_str());
    struct stat st;
    if (stat(log.c_str(), &st) != 0) {
        int err = errno;
        std::fflush(stdout);
        std::perror("Problem getting information");
        if (err == ENOENT)
            std::printf("File %s not found.\n", log.c_str());
        else if (err == EINVAL)
            std::printf("Invalid parameter to stat.\n");
        else
            std::printf("Unexpected error in stat.\n");
    }
    std::fflush(stdout);
}

// Closes what a run opened; safe on every path.
struct RunGuard {
    GRI_HDR *hdr = nullptr;
    ~RunGuard()
    {
        if (outfile.is_open()) outfile.close();
        outfile.clear();
        if (logfile.is_open()) logfile.close();
        logfile.clear();
        gri_delete(hdr);
        std::fflush(stdout);
    }
};

}  // namespace

void cxf::log_line(std::ostream &log, const string &text, bool flush)
{
    log << text << kEol;
    if (flush) log.flush();
}

void cxf::log_replaced_output(std::ostream &log, const string &output)
{
    log_line(log, "rimosso il file dei risultati precedente" + output);
}

void cxf::log_run_header(std::ostream &log, const RunHeader &h)
{
    log_line(log, (h.grid_is_folder ? "Cartella con i gligliati Cartaluce "
                                    : "File con i gligliati Cartaluce ") +
                      h.grid);
    log_line(log, (h.sheet_is_folder ? "cartella con file CXF " : "file CXF ") + h.sheet);
    log_line(log, " File con le coordinate trasformate" + h.output);
    log_line(log, string("formato output ses = ") + (h.ses ? "1" : "0") +
                      " deg= " + (h.deg ? "1" : "0") + " piane= " + (h.piane ? "1" : "0"));
}

string cxf::first_grid_file(const string &folder, bool show)
{
    struct dirent **entries = nullptr;
    int n = scandir(folder.c_str(), &entries, nullptr, alphasort);
    string found;
    for (int k = 0; k < n; k++) {
        const char *name = entries[k]->d_name;
        if (found.empty()) {
            if (show) std::printf("%s\r\n", name);
            if (std::strstr(name, cxf::kGridExtension) && std::strstr(name, cxf::kGridTag) &&
                is_regular_file(folder + "/" + name))
                found = name;
        }
        std::free(entries[k]);
    }
    std::free(entries);
    return found;
}

string removfirstblanck(string s)
{
    size_t pos;
    while ((pos = s.find(' ')) != string::npos) s.erase(pos, 1);
    return s;
}

bool vortiga::calcolaCXF(char *cxf, char *out, char *log, char *geo, int format)
{
    if (!cxf || !out || !log || !geo) return false;
    return calcolaCXFC(cxf, out, log, geo, format);
}

bool vortiga::calcolaCXFC(string cxf, string out, string log, string geo, int format)
{
    set_format(*this, format);
    nomefilecxf = cxf;
    nomefileout = out;
    nomefilelog = log;
    cartellageo = geo;
    if (nomefilelog.empty()) nomefilelog = kDefaultLog;
    log = nomefilelog;

    RunGuard guard;
    // Files of the run are compared as files (device and inode), not by name.
    const string grid = grid_in_use(geo);
    struct stat log_st;
    errno = 0;
    if (stat(log.c_str(), &log_st) == 0) {
        if (!grid.empty() && same_file(log_st, grid)) {  // the log would overwrite the grid
            std::printf("il file di log coincide con il grigliato %s\r\n", log.c_str());
            return false;
        }
        std::perror("stat");
        // The old log goes; a folder, or the CXF input itself, is never removed.
        if (!is_folder(log_st) && !same_file(log_st, cxf)) std::remove(log.c_str());
    }
    if (!same_file(log, cxf)) logfile.open(log, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!logfile.is_open()) {
        report_log_open_failure(log);
        return false;
    }

    struct stat cxf_st;
    if (stat(cxf.c_str(), &cxf_st) != 0) return stop_run(missing_cxf_line(cxf), true);
    struct stat out_st;
    if (stat(out.c_str(), &out_st) == 0) {
        // Replacing the output would destroy the input, the log or the grid.
        const char *clash = same_file(out_st, cxf)                     ? "il file cxf "
                            : same_file(out_st, log)                   ? "il file di log "
                            : !grid.empty() && same_file(out_st, grid) ? "il grigliato "
                                                                       : nullptr;
        if (clash)
            return stop_run("il file dei risultati coincide con " + string(clash) + out, true);
        if (is_folder(out_st)) {
            std::remove((out + "/*.*").c_str());
            log_line("svuotata cartella " + out);
        } else {
            std::remove(out.c_str());
            cxf::log_replaced_output(logfile, out);
        }
    } else if (errno == ENOENT && out.find(kNewOutputTag) == string::npos) {
        return stop_run("la cartella per i risultati " + out + " non esiste", true);
    }
    struct stat geo_st;
    if (stat(geo.c_str(), &geo_st) != 0)
        return stop_run("la cartella con i grigliati " + geo + " non esiste", false);

    std::printf("file log %s\r\n", log.c_str());
    cxf::log_run_header(logfile,
                        {is_folder(geo_st), geo, is_folder(cxf_st), cxf, out, ses, deg, piane});

    file_gsb.clear();
    if (is_folder(geo_st)) {
        choose_grid_in_folder(*this);
    } else {
        file_gsb = geo;
        nomefilegriglia = file_gsb;
    }
    guard.hdr = load_grid(nomefilegriglia);
    if (!guard.hdr)
        log_line(nomefilegriglia.empty() ? string("nessun grigliato disponibile")
                                         : "impossibile caricare il grigliato " + nomefilegriglia);

    outfile.open(out, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!outfile.is_open()) {
        std::printf("fallita apertura file%s", out.c_str());
        return true;
    }
    string text;
    std::vector<std::string_view> lines;
    if (cxf::read_sheet(cxf, text) != 0) {
        std::printf("fallita apertura file%s", cxf.c_str());
        return true;
    }
    cxf::Run run(outfile, logfile);
    cxf::StdoutEcho echo;
    run.echo = &echo;
    run.hdr = guard.hdr;
    run.fallback_grid = &nomefilegriglia;
    run.threads = cxf::configured_threads();
    cxf::split_lines(text, lines, run.threads);
    cxf::convert_sheet(run, text, lines);
    outfile << cxf::kEndLine << cxf::kEol;
    return true;
}
