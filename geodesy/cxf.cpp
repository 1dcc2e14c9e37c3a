// CXF batch conversion: every coordinate pair of a cadastral exchange file,
// Cassini-Soldner north / east, becomes UTM east / north on WGS84 through
// Roma 40 and an NTv2 grid; the records and their text lines are kept.
#include "cadastre.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "angles.h"
#include "driver.h"

std::ofstream outfile;
std::ofstream logfile;
string nomefilegriglia;

namespace {

const char *const kEol = "\r\n";  // line end of the output and of the log
const char *const kDefaultLog = "default.log";
// A grid file of a folder qualifies when its name holds both texts.
const char *const kGridExtension = ".gsb";
const char *const kGridTag = "R40_F00";
// A missing output of this kind is a new file, not a missing folder.
const char *const kNewOutputTag = ".ctf";

// Written for a pair that no grid could convert.
constexpr double kUnconvertedValue = 0.0;

enum class PairStatus { converted, not_shifted, no_grid };

void log_line(const string &text)
{
    logfile << text << kEol;
    logfile.flush();
}

bool is_folder(const struct stat &st) { return S_ISDIR(st.st_mode); }

// The loaded grid cannot serve when the load failed or its stream broke.
bool grid_unusable(GRI_HDR *hdr) { return !hdr || (hdr->fp && hdr->fp->fail()); }

GRI_HDR *load_grid(const string &path)
{
    return gri_load_file(path.c_str(), FALSE, TRUE, nullptr, nullptr);
}

// Cassini-Soldner (north, east) to UTM with the grid given, or with the grid
// file nomefilegriglia loaded and released for this pair.
PairStatus convert_pair(GRI_HDR *hdr, double nord, double est,
                        double &nordUTM, double &estUTM, int &fuso)
{
    GRI_HDR *own = nullptr;
    if (!hdr) {
        if (nomefilegriglia.empty()) return PairStatus::no_grid;
        own = load_grid(nomefilegriglia);
        if (grid_unusable(own)) {
            gri_delete(own);
            return PairStatus::no_grid;
        }
        hdr = own;
    }
    _POINT p = {};
    p.nordcs = nord;
    p.estcs = est;
    calcolo(p);
    double lat = p.figb, lon = p.logb;
    process_lat_lon(hdr, lat, lon);  // unchanged when the grid cannot shift it
    bool shifted = lat != p.figb || lon != p.logb;
    p.fi2000 = dasdas(lat);
    p.lo2000 = dasdas(lon);
    calcolo(p, true);
    gri_delete(own);
    nordUTM = p.nordUTM;
    estUTM = p.estUTM;
    fuso = p.fuso;
    return shifted ? PairStatus::converted : PairStatus::not_shifted;
}

// Leading blanks skipped, text after the number ignored, no number reads 0;
// "." is the decimal point whatever the locale.
double read_number(const string &line)
{
    const char *s = line.c_str();
    const char *end = s + line.size();
    while (s < end && std::isspace(static_cast<unsigned char>(*s))) s++;
    if (s < end && *s == '+') s++;
    double v = 0;
    if (std::from_chars(s, end, v).ec != std::errc()) return 0;
    return v;
}

// One walk over the lines of a CXF file, writing the converted records.
class SheetConverter {
public:
    SheetConverter(const std::vector<string> &lines, GRI_HDR *hdr) : lines_(lines), hdr_(hdr) {}

    void run()
    {
        for (i_ = 0; i_ < lines_.size(); i_++) {
            if (has("MAPPA")) record("MAPPA", 2, 0);
            else if (has("QUADRO")) record("QUADRO", 2, 0);
            if (has("BORDO")) bordo();
            if (has("TESTO")) record("TESTO", 3, 1);
            if (has("SIMBOLO")) record("SIMBOLO", 2, 1);
            if (has("FIDUCIALE")) record("FIDUCIALE", 2, 2);
            if (has("LINEA")) counted("LINEA", 1);
            if (has("RIFERIMENTO_RASTER")) record("RIFERIMENTO_RASTER", 1, 4);
            if (has("LIBRETTO")) counted("LIBRETTO", 2);
        }
    }

private:
    bool has(const char *keyword) const
    {
        return i_ < lines_.size() && lines_[i_].find(keyword) != string::npos;
    }

    // Moves to the next line; false, with the record reported, at the end of the lines.
    bool next(const char *keyword)
    {
        if (i_ + 1 >= lines_.size()) {
            if (!truncated_)
                log_line(string("record ") + keyword + " incompleto alla riga " +
                         std::to_string(i_ + 1) + ": fine del file");
            truncated_ = true;
            return false;
        }
        i_++;
        return true;
    }

    void copy() { outfile << lines_[i_] << kEol; }

    bool copy_next(const char *keyword, int n)
    {
        for (int k = 0; k < n; k++) {
            if (!next(keyword)) return false;
            copy();
        }
        return true;
    }

    bool count_next(const char *keyword, int &count)
    {
        if (!next(keyword)) return false;
        copy();
        count = std::atoi(lines_[i_].c_str());
        return true;
    }

    void write_number(double v)
    {
        // Fixed, three decimals, right-aligned in twelve characters.
        char buf[64];
        int len = std::snprintf(buf, sizeof buf, "%12.3f\r\n", v);
        char *comma = static_cast<char *>(std::memchr(buf, ',', len));
        if (comma) *comma = '.';
        outfile.write(buf, len);
    }

    // Two lines: CS north, then CS east; written as UTM east, then north.
    bool pairs(const char *keyword, long n)
    {
        for (long k = 0; k < n; k++) {
            if (!next(keyword)) return false;
            size_t first = i_;
            double nord = read_number(lines_[i_]);
            if (!next(keyword)) return false;
            double est = read_number(lines_[i_]);
            double nordUTM = kUnconvertedValue, estUTM = kUnconvertedValue;
            int fuso = 0;
            PairStatus st = convert_pair(hdr_, nord, est, nordUTM, estUTM, fuso);
            if (st == PairStatus::no_grid) {
                nordUTM = estUTM = kUnconvertedValue;
                log_line("coppia non convertita alla riga " + std::to_string(first + 1) +
                         ": nessun grigliato disponibile");
            } else if (st == PairStatus::not_shifted) {
                log_line("coppia fuori dal grigliato alla riga " + std::to_string(first + 1) +
                         ": proiettata senza trasformazione");
            }
            write_number(estUTM);
            write_number(nordUTM);
        }
        return true;
    }

    // Keyword, text lines, then pairs.
    void record(const char *keyword, int texts, int npairs)
    {
        copy();
        if (copy_next(keyword, texts)) pairs(keyword, npairs);
    }

    // Keyword, text lines, a count line, then as many pairs.
    void counted(const char *keyword, int texts)
    {
        copy();
        int n = 0;
        if (copy_next(keyword, texts) && count_next(keyword, n)) pairs(keyword, n);
    }

    // Keyword, 3 text lines, 2 pairs, island count, vertex count, one line
    // per island, the vertices.
    void bordo()
    {
        const char *k = "BORDO";
        copy();
        int islands = 0, vertices = 0;
        if (!copy_next(k, 3) || !pairs(k, 2) || !count_next(k, islands) ||
            !count_next(k, vertices) || !copy_next(k, islands))
            return;
        pairs(k, vertices);
    }

    const std::vector<string> &lines_;
    GRI_HDR *hdr_;
    size_t i_ = 0;
    bool truncated_ = false;
};

// Whole physical lines, each cut at its first LF and then at its first CR;
// every line is echoed to standard output as read.
bool read_lines(const string &path, std::vector<string> &lines)
{
    FILE *fp = std::fopen(path.c_str(), "r");
    if (!fp) return false;
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t len;
    while ((len = getline(&buf, &cap, fp)) > 0) {
        std::fwrite(buf, 1, static_cast<size_t>(len), stdout);
        std::fputc('\n', stdout);
        string line(buf, static_cast<size_t>(len));
        size_t cut = line.find('\n');
        if (cut != string::npos) line.resize(cut);
        cut = line.find('\r');
        if (cut != string::npos) line.resize(cut);
        lines.push_back(std::move(line));
    }
    std::free(buf);
    std::fclose(fp);
    return true;
}

// The grid file of a folder: the first entry in collation order whose name
// holds ".gsb" and "R40_F00"; every name looked at is shown.
void choose_grid_in_folder(vortiga &run)
{
    struct dirent **entries = nullptr;
    int n = scandir(run.cartellageo.c_str(), &entries, nullptr, alphasort);
    bool found = false;
    for (int k = 0; k < n; k++) {
        const char *name = entries[k]->d_name;
        if (!found) {
            std::printf("%s\r\n", name);
            if (std::strstr(name, kGridExtension) && std::strstr(name, kGridTag)) {
                run.file_gsb = name;
                nomefilegriglia = run.cartellageo + "/" + run.file_gsb;
                found = true;
            }
        }
        std::free(entries[k]);
    }
    std::free(entries);
}

void set_format(vortiga &run, int format)
{
    switch (format) {
    case o_u_s: run.ses = true; break;
    case o_u_r: run.rad = true; break;
    case o_u_c: run.cent = true; break;
    case o_u_d: run.deg = true; break;
    default: run.piane = true; break;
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

string removfirstblanck(string s)
{
    size_t pos;
    while ((pos = s.find(' ')) != string::npos) s.erase(pos, 1);
    return s;
}

bool calcolaunpunto(GRI_HDR *hdr, double nord, double est,
                    double &nordUTM, double &estUTM, int &fuso)
{
    double n, e;
    int z;
    if (convert_pair(hdr, nord, est, n, e, z) == PairStatus::no_grid) return false;
    nordUTM = n;
    estUTM = e;
    fuso = z;
    return true;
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
    struct stat log_st;
    errno = 0;
    if (stat(log.c_str(), &log_st) == 0) {
        std::perror("stat");
        std::remove(log.c_str());
    }
    logfile.open(log, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!logfile.is_open()) {
        report_log_open_failure(log);
        return false;
    }

    struct stat cxf_st;
    if (stat(cxf.c_str(), &cxf_st) != 0) {
        log_line(missing_cxf_line(cxf));
        log_line("stop");
        return true;
    }
    struct stat out_st;
    if (stat(out.c_str(), &out_st) == 0) {
        if (is_folder(out_st)) {
            std::remove((out + "/*.*").c_str());
            log_line("svuotata cartella " + out);
        } else {
            std::remove(out.c_str());
            log_line("rimosso il file dei risultati precedente" + out);
        }
    } else if (errno == ENOENT && out.find(kNewOutputTag) == string::npos) {
        log_line("la cartella per i risultati " + out + " non esiste");
        log_line("stop");
        return true;
    }
    struct stat geo_st;
    if (stat(geo.c_str(), &geo_st) != 0) {
        log_line("la cartella con i grigliati " + geo + " non esiste");
        log_line("stop");
        return false;
    }

    std::printf("file log %s\r\n", log.c_str());
    log_line((is_folder(geo_st) ? "Cartella con i gligliati Cartaluce " : "File con i gligliati Cartaluce ") + geo);
    log_line((is_folder(cxf_st) ? "cartella con file CXF " : "file CXF ") + cxf);
    log_line(" File con le coordinate trasformate" + out);
    log_line(string("formato output ses = ") + (ses ? "1" : "0") + " deg= " + (deg ? "1" : "0") +
             " piane= " + (piane ? "1" : "0"));

    file_gsb.clear();
    if (is_folder(geo_st)) {
        choose_grid_in_folder(*this);
    } else {
        file_gsb = geo;
        nomefilegriglia = file_gsb;
    }
    guard.hdr = load_grid(nomefilegriglia);
    if (!guard.hdr) log_line("impossibile caricare il grigliato " + nomefilegriglia);

    outfile.open(out, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!outfile.is_open()) {
        std::printf("fallita apertura file%s", out.c_str());
        return true;
    }
    std::vector<string> lines;
    if (!read_lines(cxf, lines)) {
        std::printf("fallita apertura file%s", cxf.c_str());
        return true;
    }

    SheetConverter(lines, guard.hdr).run();
    outfile << "EOF" << kEol;
    return true;
}
