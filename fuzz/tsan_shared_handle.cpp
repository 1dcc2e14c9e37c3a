// ThreadSanitizer check: several threads transform through one handle loaded
// without its data, so every shift is read from the file under the handle's
// lock.  Each thread's results must equal those of a handle holding the data.
// Exit status 0 when all agree; ThreadSanitizer reports races itself.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "interpola.h"

#ifndef VORTIGA_ROOT
#define VORTIGA_ROOT "."
#endif

namespace {

const int kThreads = 4;
const int kPoints = 2000;
const int kRounds = 5;

// Points spread over the handle's bounds, some outside them.
std::vector<double> points(const GRI_HDR *h)
{
    std::vector<double> pts;
    for (int k = 0; k < kPoints; k++) {
        double u = (k * 0.618033988749895) - (int)(k * 0.618033988749895);
        double w = (k * 0.414213562373095) - (int)(k * 0.414213562373095);
        pts.push_back(h->lon_min - 0.1 + u * (h->lon_max - h->lon_min + 0.2));
        pts.push_back(h->lat_min - 0.1 + w * (h->lat_max - h->lat_min + 0.2));
    }
    return pts;
}

std::vector<double> transformed(const GRI_HDR *h, std::vector<double> pts, int direction)
{
    gri_transform(h, 1.0, (int)pts.size() / 2, reinterpret_cast<GRI_COORD *>(pts.data()),
                  direction);
    return pts;
}

bool check(const std::string &path)
{
    int rc = 0;
    GRI_HDR *mem = gri_load_file(path.c_str(), FALSE, TRUE, nullptr, &rc);
    GRI_HDR *file = gri_load_file(path.c_str(), FALSE, FALSE, nullptr, &rc);
    if (!mem || !file) {
        printf("%s: cannot load (%d)\n", path.c_str(), rc);
        gri_delete(mem);
        gri_delete(file);
        return false;
    }
    const std::vector<double> pts = points(mem);
    const std::vector<double> want[2] = {transformed(mem, pts, GRI_CVT_INVERSE),
                                         transformed(mem, pts, GRI_CVT_FORWARD)};
    std::vector<int> bad(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; round++) {
                int dir = (t + round) % 2;
                if (transformed(file, pts, dir) != want[dir]) bad[t]++;
            }
        });
    for (auto &th : threads) th.join();
    int failures = 0;
    for (int b : bad) failures += b;
    printf("%s: %d threads x %d rounds x %d points, %d mismatching rounds\n", path.c_str(),
           kThreads, kRounds, kPoints, failures);
    gri_delete(mem);
    gri_delete(file);
    return failures == 0;
}

}  // namespace

int main()
{
    bool ok = check(VORTIGA_ROOT "/data/grids/R40_F00_approx_demo.gsb");
    const std::string shared = VORTIGA_ROOT "/../shared/grids/SK83-98.GSB";
    if (FILE *f = fopen(shared.c_str(), "rb")) {
        fclose(f);
        ok = check(shared) && ok;
    }
    return ok ? 0 : 1;
}
