/*
 * Shared support for the fuzz harnesses: a per-process scratch folder holds the files the library
 * reads, and an exit handler registered on first use removes it. put_file writes each input there,
 * and fuzz_grid_file loads it in four modes. Each loaded handle goes to exercise_grid, which
 * dumps, lists, transforms probe points, validates and writes, allowing node-by-node work only
 * while stored_nodes stays within its limit. Reports go to one shared /dev/null stream.
 */
#include "fuzz_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fz {

namespace {

std::string make_scratch_dir()
{
    // /dev/shm wins whenever it is writable; TMPDIR is consulted only otherwise, and /tmp is used
    // when TMPDIR is unset.
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
    std::string dir = std::string(base ? base : "/tmp") + "/vortiga-fuzz-" +
                      std::to_string(getpid());
    // A failed mkdir is not reported; put_file then fails, and the harnesses return 0 for that
    // input.
    mkdir(dir.c_str(), 0700);
    return dir;
}

void remove_scratch_dir()
{
    std::string cmd = "rm -rf '" + scratch_dir() + "'";
    if (system(cmd.c_str()) != 0) {}
}

// At most this many records are probed per handle.
const int kProbeRecords = 4;

}  // namespace

const std::string &scratch_dir()
{
    // Never destroyed: the exit handler that removes the folder needs it.
    static const std::string *dir = [] {
        // The exit handler is registered only after the folder's path exists, so
        // remove_scratch_dir always has a path to quote.
        auto *d = new std::string(make_scratch_dir());
        atexit(remove_scratch_dir);
        return d;
    }();
    return *dir;
}

std::string scratch_path(const char *name) { return scratch_dir() + "/" + name; }

bool put_file(const std::string &path, const uint8_t *data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    // Short writes are resumed. A write returning 0 or an error stops the loop, and the size check
    // below then returns false. An empty input leaves an empty, truncated file and returns true.
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    close(fd);
    return done == size;
}

FILE *null_stream()
{
    static FILE *fp = fopen("/dev/null", "w");
    return fp;
}

long stored_nodes(const GRI_HDR *hdr)
{
    long n = 0;
    // A null recs array gives 0. Inactive records and records with a non-positive num are skipped,
    // so a bad count can never lower the total.
    for (int i = 0; hdr->recs && i < hdr->num_recs; i++)
        if (hdr->recs[i].active && hdr->recs[i].num > 0) n += hdr->recs[i].num;
    return n;
}

std::vector<double> probe_points(const GRI_HDR *hdr)
{
    std::vector<double> pts;
    int probed = 0;
    // Only active records count toward kProbeRecords, so with nine points each there are at most
    // 36 points, or 72 doubles.
    for (int i = 0; hdr->recs && i < hdr->num_recs && probed < kProbeRecords; i++) {
        const GRI_REC &r = hdr->recs[i];
        if (!r.active) continue;
        probed++;
        const double lon_mid = (r.lon_min + r.lon_max) / 2, lat_mid = (r.lat_min + r.lat_max) / 2;
        const double pts_rec[][2] = {{r.lon_min, r.lat_min},
                                     {r.lon_max, r.lat_max},
                                     {r.lon_min, r.lat_max},
                                     {r.lon_max, r.lat_min},
                                     {lon_mid, lat_mid},
                                     {r.lon_min + r.lon_inc / 3, r.lat_min + r.lat_inc / 3},
                                     {r.lon_min - r.lon_inc / 2, lat_mid},
                                     {lon_mid, r.lat_max + r.lat_inc / 2},
                                     {r.lon_max + r.lon_inc / 3, r.lat_max}};
        for (const auto &q : pts_rec) pts.insert(pts.end(), q, q + 2);
    }
    return pts;
}

void exercise_grid(GRI_HDR *hdr, FILE *out, const std::string &out_stem, int endian, long max_nodes,
                   int parts)
{
    // Node-by-node work (data dumps, writers) only for handles of a bounded size.
    const bool small = stored_nodes(hdr) <= max_nodes;
    const int dumps[] = {GRI_DUMP_HDRS_BOTH | GRI_DUMP_DATA_ACC, GRI_DUMP_HDRS_INT | GRI_DUMP_DATA,
                         GRI_DUMP_HDRS_EXT | GRI_DUMP_HDRS_SUMMARY};
    if (parts & WALK_REPORTS) {
        // Handles above max_nodes get each selection without GRI_DUMP_DATA_ACC.
        for (int flags : dumps) gri_dump(hdr, out, small ? flags : flags & ~GRI_DUMP_DATA_ACC);
        gri_list(hdr, out, 0, TRUE);
        gri_list(hdr, out, GRI_DUMP_HDRS_SUMMARY, FALSE);
    }

    std::vector<double> pts;
    if (parts & WALK_TRANSFORMS) pts = probe_points(hdr);
    const int n = (int)(pts.size() / 2);
    if (n > 0) {
        // The transforms rewrite coordinates in place, so each direction gets its own copy, and
        // pts keeps the originals for gri_find_rec.
        std::vector<double> fwd(pts), inv(pts);
        int nf = gri_transform(hdr, 1.0, n, reinterpret_cast<GRI_COORD *>(fwd.data()),
                               GRI_CVT_FORWARD);
        int ni = gri_transform(hdr, 1.0, n, reinterpret_cast<GRI_COORD *>(inv.data()),
                               GRI_CVT_INVERSE);
        fprintf(out, "transformed %d %d\n", nf, ni);
        for (size_t k = 0; k < pts.size(); k++) fprintf(out, "%.17g %.17g\n", fwd[k], inv[k]);
        int status = 0;
        for (int k = 0; k < n; k++) {
            const GRI_REC *rec = gri_find_rec(hdr, pts[2 * k], pts[2 * k + 1], &status);
            fprintf(out, "rec %d %d\n", rec ? rec->rec_num : -1, status);
        }
    }

    if (!(parts & WALK_CHECK_WRITE)) return;
    fprintf(out, "validate %d\n", gri_validate(hdr, out));
    // Validation runs at any size; only the two writers depend on the node limit.
    if (!small) return;
    const std::string bin = out_stem + ".gsb", asc = out_stem + ".gsa";
    fprintf(out, "write %d %d\n", gri_write_file(hdr, bin.c_str(), endian),
            gri_write_file(hdr, asc.c_str(), GRI_ENDIAN_INP_FILE));
}

// Steps per load mode [keep_orig][read_data]: the whole walk for the full
// load; transforms read from the file without data; reports without header
// copies; validation and writers (which refuse) without data.
constexpr int kWalks[2][2] = {{WALK_TRANSFORMS, WALK_REPORTS},
                              {WALK_CHECK_WRITE | WALK_REPORTS, WALK_ALL}};

int fuzz_grid_file(const char *name, const uint8_t *data, size_t size)
{
    const std::string in = scratch_path(name);
    const std::string out = scratch_path("out");
    if (!put_file(in, data, size)) return 0;
    for (int keep_orig = 0; keep_orig <= 1; keep_orig++)
        for (int read_data = 0; read_data <= 1; read_data++) {
            int rc = 0;
            GRI_HDR *hdr = gri_load_file(in.c_str(), keep_orig, read_data, nullptr, &rc);
            if (!hdr) continue;
            // The binary writer's endian comes from the input size: for example, a 10-byte input
            // gives 10 % 4 = 2. kWalks[keep_orig][read_data] picks the steps the mode allows.
            exercise_grid(hdr, null_stream(), out, (int)(size % 4), kMaxNodeWork,
                          kWalks[keep_orig][read_data]);
            gri_delete(hdr);
        }
    return 0;
}

}  // namespace fz
