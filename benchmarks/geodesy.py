"""Calls per second of the geodetic calculator: Gauss-Boaga and UTM forward,
Gauss-Boaga inverse and the Cassini-Soldner conversion, from Python and as a
native loop, with pyproj's single-point transforms as the peer."""

import os
import pathlib
import subprocess
import sys
import tempfile
import time

import _vortiga as v
import vortiga_ptr as p

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ["angles.cpp", "ellipsoid.cpp", "gauss_boaga.cpp", "cassini.cpp", "datum.cpp"]
N_PY = 20000
N_NATIVE = 200000
CADASTRAL_ORIGIN = (41.92344416666666, 3.530869722222222)

# Points across Italy: packed latitude and longitude, Gauss-Boaga west zone, CS offsets.
LATS = [v.dasdas(36.7 + 0.37 * i) for i in range(31)]
LONS = [v.dasdas(7.1 + 0.37 * i) for i in range(31)]

NATIVE = r"""
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include "geodesia.h"

static double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char **argv) {
    const long n = std::atol(argv[1]);
    Geodesia g;
    double sink = 0, fi, la, a[10];
    int zone = 0;
    double t0 = now();
    for (long i = 0; i < n; i++) {
        g.NEgb(dasdas(36.7 + 0.37 * (i % 31)), dasdas(7.1 + 0.37 * (i % 31)), false);
        sink += g.NordFO;
    }
    double t1 = now();
    for (long i = 0; i < n; i++) {
        g.NEutm(dasdas(36.7 + 0.37 * (i % 31)), dasdas(7.1 + 0.37 * (i % 31)), zone);
        sink += g.NordUTM;
    }
    double t2 = now();
    for (long i = 0; i < n; i++) {
        g.FiLagb(4100000 + 1000.0 * (i % 997), 1300000 + 700.0 * (i % 613), fi, la);
        sink += fi;
    }
    double t3 = now();
    for (long i = 0; i < n; i++) {
        g.Vortiga(41.92344416666666, 3.530869722222222, 500.0 * (i % 101) - 25000,
                  400.0 * (i % 89) - 17000, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                  a[8], a[9], 3);
        sink += a[8];
    }
    double t4 = now();
    std::printf("%.1f %.1f %.1f %.1f %g\n", n / (t1 - t0), n / (t2 - t1), n / (t3 - t2),
                n / (t4 - t3), sink);
    return 0;
}
"""


def rate(fn, n):
    t0 = time.perf_counter()
    fn(n)
    return n / (time.perf_counter() - t0)


def python_rates():
    g = v.new_Geodesia()
    zone = p.new_intp()
    fi, la = p.new_doublep(), p.new_doublep()
    out = [p.new_doublep() for _ in range(10)]
    pts = list(zip(LATS, LONS))

    def negb(n):
        for i in range(n):
            lat, lon = pts[i % 31]
            v.Geodesia_NEgb(g, lat, lon, False)

    def neutm(n):
        for i in range(n):
            lat, lon = pts[i % 31]
            v.Geodesia_NEutm(g, lat, lon, zone)

    def filagb(n):
        for i in range(n):
            v.Geodesia_FiLagb(g, 4100000 + 1000.0 * (i % 997), 1300000 + 700.0 * (i % 613), fi, la)

    def vortiga(n):
        for i in range(n):
            v.Geodesia_Vortiga(
                g, *CADASTRAL_ORIGIN, 500.0 * (i % 101) - 25000, 400.0 * (i % 89) - 17000, *out, 3
            )

    rates = {
        name: rate(fn, N_PY)
        for name, fn in [("NEgb", negb), ("NEutm", neutm), ("FiLagb", filagb), ("Vortiga", vortiga)]
    }
    v.delete_Geodesia(g)
    return rates


def native_rates():
    cxx = os.environ.get("CXX", "c++")
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "bench.cpp"
        exe = pathlib.Path(tmp) / "bench"
        src.write_text(NATIVE)
        cmd = [
            cxx,
            "-O2",
            "-std=c++17",
            f"-I{ROOT / 'geodesy'}",
            str(src),
            *[str(ROOT / "geodesy" / s) for s in SOURCES],
            "-o",
            str(exe),
        ]
        subprocess.run(cmd, check=True)
        out = subprocess.run([str(exe), str(N_NATIVE)], check=True, capture_output=True, text=True)
    values = [float(x) for x in out.stdout.split()[:4]]
    return dict(zip(["NEgb", "NEutm", "FiLagb", "Vortiga"], values))


def peer_rates():
    try:
        from pyproj import Transformer
    except ImportError:
        return {}
    fwd = Transformer.from_crs("EPSG:4265", "EPSG:3003", always_xy=True)
    utm = Transformer.from_crs("EPSG:4326", "EPSG:32632", always_xy=True)
    inv = Transformer.from_crs("EPSG:3003", "EPSG:4265", always_xy=True)
    pts = [(v.dasasd(lon), v.dasasd(lat)) for lat, lon in zip(LATS, LONS)]

    def run(t, n, xy):
        for i in range(n):
            t.transform(*xy(i))

    return {
        "NEgb": rate(lambda n: run(fwd, n, lambda i: pts[i % 31]), N_PY),
        "NEutm": rate(lambda n: run(utm, n, lambda i: pts[i % 31]), N_PY),
        "FiLagb": rate(
            lambda n: run(
                inv, n, lambda i: (1300000 + 700.0 * (i % 613), 4100000 + 1000.0 * (i % 997))
            ),
            N_PY,
        ),
    }


def main():
    py = python_rates()
    native = native_rates()
    peer = peer_rates()
    print("geodesy: calls per second (Python: %d calls, native loop: %d calls)" % (N_PY, N_NATIVE))
    print(
        "%-10s %14s %14s %16s %18s"
        % ("method", "from Python", "native loop", "pyproj 1 point", "Python / pyproj")
    )
    for name in ("NEgb", "NEutm", "FiLagb", "Vortiga"):
        ref = peer.get(name)
        print(
            "%-10s %14.0f %14.0f %16s %18s"
            % (
                name,
                py[name],
                native[name],
                "%.0f" % ref if ref else "-",
                "%.2f" % (py[name] / ref) if ref else "-",
            )
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
