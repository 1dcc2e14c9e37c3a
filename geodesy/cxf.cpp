// CXF batch conversion: every coordinate pair of a cadastral exchange file,
// Cassini-Soldner north / east, becomes UTM east / north on WGS84 through
// Roma 40 and an NTv2 grid; the records and their text lines are kept.
#include "cadastre.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "angles.h"
#include "cadastre_internal.h"
#include "driver.h"
#include "geodesia.h"
#include "geodesia_internal.h"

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

// Lines of the run are flushed at once; per-pair notices are left to the buffer.
void log_line(const string &text, bool flush = true)
{
    logfile << text << kEol;
    if (flush) logfile.flush();
}

bool is_folder(const struct stat &st) { return S_ISDIR(st.st_mode); }

// Whether the existing file st is the file named path.
bool same_file(const struct stat &st, const string &path)
{
    struct stat other;
    return stat(path.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

bool same_file(const string &a, const string &b)
{
    struct stat st;
    return stat(a.c_str(), &st) == 0 && same_file(st, b);
}

// The loaded grid cannot serve when the load failed or its stream broke.
bool grid_unusable(GRI_HDR *hdr) { return !hdr || (hdr->fp && hdr->fp->fail()); }

GRI_HDR *load_grid(const string &path)
{
    return gri_load_file(path.c_str(), FALSE, TRUE, nullptr, nullptr);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Cassini-Soldner (north, east) to UTM through a grid, by the steps of the
// point chain.  The calculators start each conversion from prepared states
// (the origin on Bessel, Monte Mario on Hayford) that equal what setting the
// ellipsoid and computing the fixed point would give, so one chain serves a
// whole run with the same results to the last bit; the Gauss-Boaga step and
// the measure back from Monte Mario, not needed for UTM, are left out.
class UtmChain {
public:
    PairStatus convert(GRI_HDR *hdr, double nord, double est,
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
        double fiH, laH;
        roma40(nord, est, fiH, laH);
        double lat = dasasd(daras(fiH)), lon = dasasd(daras(laH));
        const double lat40 = lat, lon40 = lon;
        process_lat_lon(hdr, lat, lon);  // unchanged when the grid cannot shift it
        gri_delete(own);
        _POINT p = {};
        p.fi2000 = dasdas(lat);
        p.lo2000 = dasdas(lon);
        cad::project_utm(utm_, p);
        nordUTM = p.nordUTM;
        estUTM = p.estUTM;
        fuso = p.fuso;
        // Compared bit for bit, so that a pair that is not a number, which
        // no grid shifts, is reported as such.
        return same_bits(lat, lat40) && same_bits(lon, lon40) ? PairStatus::not_shifted
                                                             : PairStatus::converted;
    }

private:
    // Roma 40 latitude and longitude on Hayford, radians (Geodesia::Vortiga).
    void roma40(double nord, double est, double &fiH, double &laH)
    {
        Geodesia &g = work_;
        g = origin_;
        double fi1, la1, fiP, laP, s, az, azP;
        g.fi_la(nord, 0, fi1, la1, i_u_r);  // foot point on the origin's meridian
        g.calcola(i_u_r, fi1, la1, 0);
        g.fi_la(est, PI / 2, fiP, laP, i_u_r);  // the point, at right angles
        g.s_alfa(origin_.fi, origin_._lambda, fiP, laP, s, az, azP, i_u_r);
        g = monte_mario_;
        g.fi_la(s, az - geo::kCadastralRotationArcsec * ARCS, fiH, laH, i_u_r);
    }

    static Geodesia at_origin()
    {
        Geodesia g;
        g.SetAsse(geo::kBesselA);
        g.SetEcc(geo::kBesselE2);
        g.calcola(i_u_r, g.ang_conv(geo::kCadastralOriginLat, i_u_d),
                  g.ang_conv(geo::kCadastralOriginLon, i_u_d), 0);
        return g;
    }

    static Geodesia at_monte_mario()
    {
        Geodesia g;
        g.SetAsse(geo::kHayfordA);
        g.SetEcc(geo::kHayfordE2);
        g.calcola(i_u_s, geo::kMonteMarioLat, geo::kMonteMarioLon, 0);
        return g;
    }

    const Geodesia origin_ = at_origin();
    const Geodesia monte_mario_ = at_monte_mario();
    Geodesia work_;
    Geodesia utm_;
};

// Leading blanks skipped, text after the number ignored, no number reads 0;
// "." is the decimal point whatever the locale.
const char *number_start(std::string_view line)
{
    const char *s = line.data(), *end = s + line.size();
    while (s < end && std::isspace(static_cast<unsigned char>(*s))) s++;
    if (s < end && *s == '+' && s + 1 < end && *(s + 1) != '-') s++;
    return s;
}

// The "C" locale, whose decimal point is "." whatever the process uses.
locale_t c_locale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// White space as the "C" locale classifies it.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtod in the "C" locale on the text [s, end).
double c_strtod(const char *s, const char *end)
{
    constexpr size_t kShortText = 128;
    const size_t len = static_cast<size_t>(end - s);
    char buf[kShortText];
    string longer;
    const char *text = buf;
    if (len < kShortText) {
        std::memcpy(buf, s, len);
        buf[len] = '\0';
    } else {
        longer.assign(s, len);
        text = longer.c_str();
    }
    locale_t loc = c_locale();
    return loc ? strtod_l(text, nullptr, loc) : std::strtod(text, nullptr);
}

// A coordinate value, read as C's atof reads it in the "C" locale: leading
// white space skipped, text after the number ignored, no number reads 0;
// decimal and hexadecimal forms, infinities and NaNs, overflow to infinity.
double read_number(std::string_view line)
{
    const char *s = line.data(), *end = s + line.size();
    while (s < end && is_c_space(*s)) s++;
    // A plain decimal number, the common case, is read in place: from_chars
    // gives the same correctly rounded value as strtod.  Anything else
    // (hexadecimal, infinities, NaNs, out of range) goes to strtod itself.
    const char *lead = s < end && (*s == '+' || *s == '-') ? s + 1 : s;
    const bool hex = lead + 1 < end && lead[0] == '0' && (lead[1] == 'x' || lead[1] == 'X');
    if (lead < end && (std::isdigit(static_cast<unsigned char>(*lead)) || *lead == '.') && !hex) {
        double v;
        if (std::from_chars(*s == '+' ? lead : s, end, v).ec == std::errc()) return v;
    }
    return c_strtod(s, end);
}

// A repetition count, read as an integer like atoi; out of range counts are
// held at the limits of int.
int read_count(std::string_view line)
{
    long long v = 0;
    auto r = std::from_chars(number_start(line), line.data() + line.size(), v);
    if (r.ec == std::errc::result_out_of_range) return *number_start(line) == '-' ? INT_MIN : INT_MAX;
    if (r.ec != std::errc()) return 0;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// One walk over the lines of a CXF file, writing the converted records.
class SheetConverter {
public:
    SheetConverter(const std::vector<std::string_view> &lines, GRI_HDR *hdr)
        : lines_(lines), hdr_(hdr) {}
    ~SheetConverter() { flush(); }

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
        return i_ < lines_.size() && lines_[i_].find(keyword) != std::string_view::npos;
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

    // The output goes to the stream in large blocks.
    void put(const char *text, size_t len)
    {
        out_.append(text, len);
        if (out_.size() >= kBlock) flush();
    }
    void flush()
    {
        outfile.write(out_.data(), static_cast<std::streamsize>(out_.size()));
        out_.clear();
    }

    void copy()
    {
        put(lines_[i_].data(), lines_[i_].size());
        put(kEol, 2);
    }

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
        count = read_count(lines_[i_]);
        return true;
    }

    // Fixed notation with three decimals, right-aligned in twelve characters
    // (longer numbers in full); "." whatever the locale.
    void write_number(double v)
    {
        constexpr int kWidth = 12;
        char buf[400];
        char *end = std::to_chars(buf + kWidth, buf + sizeof buf - 2, v,
                                  std::chars_format::fixed, 3).ptr;
        char *start = buf + kWidth;
        while (end - start < kWidth) *--start = ' ';
        *end++ = '\r';
        *end++ = '\n';
        put(start, static_cast<size_t>(end - start));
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
            PairStatus st = chain_.convert(hdr_, nord, est, nordUTM, estUTM, fuso);
            if (st == PairStatus::no_grid) {
                nordUTM = estUTM = kUnconvertedValue;
                log_line("coppia non convertita alla riga " + std::to_string(first + 1) +
                         ": nessun grigliato disponibile", false);
            } else if (st == PairStatus::not_shifted) {
                log_line("coppia fuori dal grigliato alla riga " + std::to_string(first + 1) +
                         ": proiettata senza trasformazione", false);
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

    static constexpr size_t kBlock = 1 << 16;
    const std::vector<std::string_view> &lines_;
    string out_;
    GRI_HDR *hdr_;
    UtmChain chain_;
    size_t i_ = 0;
    bool truncated_ = false;
};

// Standard output gathered into large writes: the echo of a big sheet must
// not cost one system call a line when standard output is unbuffered.
class Echo {
public:
    ~Echo() { flush(); }
    void put(const char *text, size_t len)
    {
        text_.append(text, len);
        text_.push_back('\n');
        if (text_.size() >= kChunk) flush();
    }
    void flush()
    {
        std::fwrite(text_.data(), 1, text_.size(), stdout);
        std::fflush(stdout);
        text_.clear();
    }

private:
    static constexpr size_t kChunk = 1 << 16;
    string text_;
};

// The whole file, split into physical lines each cut at its first LF and
// then at its first CR; every line is echoed to standard output as read.
bool read_lines(const string &path, string &text, std::vector<std::string_view> &lines)
{
    FILE *fp = std::fopen(path.c_str(), "r");
    if (!fp) return false;
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) text.reserve(static_cast<size_t>(st.st_size));
    char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, fp)) > 0) text.append(chunk, got);
    std::fclose(fp);

    Echo echo;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t next = lf == string::npos ? text.size() : lf + 1;
        echo.put(text.data() + pos, next - pos);
        std::string_view line(text.data() + pos, (lf == string::npos ? text.size() : lf) - pos);
        size_t cr = line.find('\r');
        if (cr != std::string_view::npos) line = line.substr(0, cr);
        lines.push_back(line);
        pos = next;
    }
    return true;
}

// Whether the folder entry is a file (a link is followed): a folder, or a
// device or pipe that would block the loader, is never a grid.
bool is_regular_file(const string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first file of the folder, in collation order, whose name holds ".gsb"
// and "R40_F00", or "" when there is none; with show, every name looked at
// is written to standard output.
string first_grid_file(const string &folder, bool show)
{
    struct dirent **entries = nullptr;
    int n = scandir(folder.c_str(), &entries, nullptr, alphasort);
    string found;
    for (int k = 0; k < n; k++) {
        const char *name = entries[k]->d_name;
        if (found.empty()) {
            if (show) std::printf("%s\r\n", name);
            if (std::strstr(name, kGridExtension) && std::strstr(name, kGridTag) &&
                is_regular_file(folder + "/" + name))
                found = name;
        }
        std::free(entries[k]);
    }
    std::free(entries);
    return found;
}

// The grid file of a folder; every name looked at is shown.
void choose_grid_in_folder(vortiga &run)
{
    string name = first_grid_file(run.cartellageo, true);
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
    string name = first_grid_file(geo, false);
    return name.empty() ? nomefilegriglia : geo + "/" + name;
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
    if (UtmChain().convert(hdr, nord, est, n, e, z) == PairStatus::no_grid) return false;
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
    if (!same_file(log, cxf))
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
        // Replacing the output would destroy the input, the log or the grid.
        const char *clash = same_file(out_st, cxf)   ? "il file cxf "
                            : same_file(out_st, log) ? "il file di log "
                            : !grid.empty() && same_file(out_st, grid) ? "il grigliato "
                                                                        : nullptr;
        if (clash) {
            log_line("il file dei risultati coincide con " + string(clash) + out);
            log_line("stop");
            return true;
        }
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
    if (!read_lines(cxf, text, lines)) {
        std::printf("fallita apertura file%s", cxf.c_str());
        return true;
    }

    SheetConverter(lines, guard.hdr).run();
    outfile << "EOF" << kEol;
    return true;
}
