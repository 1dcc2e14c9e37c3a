"""The walk the grid fuzz harnesses put each input through, for one file:
loads in every keep_orig / read_data combination, dumps, listings, forward
and inverse transforms, validation and both writers.  Run as a program on a
path, it prints one JSON object per load with what each step returned and how
many bytes the reports wrote.

    python tests/support/fuzz_walk.py GRID OUTDIR
"""

import json
import pathlib
import resource
import signal
import sys

import numpy as np

import _vortiga as v
import vortiga_ptr as p

DUMPS = [
    v.GRI_DUMP_HDRS_BOTH | v.GRI_DUMP_DATA_ACC,
    v.GRI_DUMP_HDRS_INT | v.GRI_DUMP_DATA,
    v.GRI_DUMP_HDRS_EXT | v.GRI_DUMP_HDRS_SUMMARY,
]


def report(outdir, name, write):
    path = outdir / name
    fp = p.fopen_file(str(path), "w")
    try:
        result = write(fp)
    finally:
        p.fclose_file(fp)
    return result, path.read_text(errors="replace")


def probe_points(hdr):
    pts = []
    for i in range(min(v.gri_hdr_num_recs_get(hdr), 4)):
        r = p.rec_at(v.gri_hdr_recs_get(hdr), i)
        w, e = v.gri_rec_lon_min_get(r), v.gri_rec_lon_max_get(r)
        s, n = v.gri_rec_lat_min_get(r), v.gri_rec_lat_max_get(r)
        pts += [(w, s), (e, n), ((w + e) / 2, (s + n) / 2), (w, n), (e, s)]
    return np.array(pts, dtype=np.float64).reshape(-1, 2)


def walk(path, outdir):
    results = []
    for keep_orig in (0, 1):
        for read_data in (0, 1):
            rc = p.new_intp()
            hdr = v.gri_load_file(str(path), keep_orig, read_data, None, rc)
            step = {"mode": [keep_orig, read_data], "load": p.intp_value(rc)}
            p.delete_intp(rc)
            results.append(step)
            if hdr is None:
                continue
            step["dump"] = []
            for flags in DUMPS:
                _, text = report(
                    outdir, "dump.txt", lambda fp, h=hdr, f=flags: v.gri_dump(h, fp, f)
                )
                step["dump"].append(text)
            _, step["list"] = report(outdir, "list.txt", lambda fp, h=hdr: v.gri_list(h, fp, 0, 1))
            pts = probe_points(hdr)
            step["transformed"] = []
            for direction in (v.GRI_CVT_FORWARD, v.GRI_CVT_INVERSE):
                a = pts.copy()
                step["transformed"].append(
                    v.gri_transform(hdr, 1.0, len(a), p.coords_from_array(a), direction)
                )
            step["validate"], step["report"] = report(
                outdir, "validate.txt", lambda fp, h=hdr: v.gri_validate(h, fp)
            )
            step["write"] = [
                v.gri_write_file(hdr, str(outdir / f"out.{ext}"), 0) for ext in ("gsb", "gsa")
            ]
            v.gri_delete(hdr)
    return results


# Largest file the walk may write: a report that runs away stops the child.
MAX_FILE_BYTES = 64 << 20

if __name__ == "__main__":
    resource.setrlimit(resource.RLIMIT_FSIZE, (MAX_FILE_BYTES, MAX_FILE_BYTES))
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    print(json.dumps(walk(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]))))
