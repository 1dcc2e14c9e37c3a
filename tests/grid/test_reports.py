"""Dump and listing reports, compared line for line with layouts built here
from the file's own bytes."""

import pytest

import _vortiga as v
import vortiga_ptr as p
from support.ntv2_fixture import Grid, SubGrid, parse, sample_grid, write

HDR_EXT, HDR_INT, BOTH = v.GRI_DUMP_HDRS_EXT, v.GRI_DUMP_HDRS_INT, v.GRI_DUMP_HDRS_BOTH
SUMMARY, DATA, DATA_ACC = v.GRI_DUMP_HDRS_SUMMARY, v.GRI_DUMP_DATA, v.GRI_DUMP_DATA_ACC
POS_TITLES = "   row     col        latitude       longitude       lat-shift       lon-shift"
ACC_TITLES = "   row     col       lat-shift       lon-shift    lat-accuracy    lon-accuracy"
RULE = "------  ------  --------------  --------------  --------------  --------------"
UNITS = {b"SECONDS ": 1.0 / 3600.0, b"MINUTES ": 1.0 / 60.0, b"DEGREES ": 1.0}


def dtoa(x):
    """Shortest text of a double as the reports write it (C locale)."""
    n = 16
    mant, exp = ("%*.*e" % (23, 15, x)).strip().split("e")
    e = int(exp)
    digits = mant.lstrip("-").replace(".", "")
    if e <= 11 and digits[13:15] in ("00", "99"):
        n = 15
    if e < 0:
        prec = n - 1 - e
        if prec + 3 > 63:
            return ("%*.*g" % (n + 8, n, x)).strip()
        t = ("%*.*f" % (prec + 3, prec, x)).rstrip("0")
        if t.endswith("."):
            t += "0"
        if len(t) > 24 or e < -9:
            t = "%*.*g" % (n + 8, n, x)
        return t.strip()
    prec = n - 1 - e
    if prec < 0:
        return ("%*.*g" % (n + 8, n, x)).strip()
    t = "%*.*f" % (n + 2, prec, x)
    if "." not in t:
        t += ".0"
    t = t.rstrip("0")
    return (t + "0" if t.endswith(".") else t).strip()


def report(tmp_path, call, *args):
    out = tmp_path / "report.txt"
    fp = p.fopen_file(str(out), "w")
    call(*args[:1], fp, *args[1:])
    p.fclose_file(fp)
    return out.read_text()


class Model:
    """What the library holds for a parsed file: records in degrees, east positive."""

    def __init__(self, path):
        self.path = str(path)
        self.file = parse(open(path, "rb").read())
        self.ov = self.file["overview"]
        self.conv = UNITS[self.ov["gs_type"]]
        self.recs = []
        for i, sf in enumerate(self.file["subfiles"]):
            c = self.conv
            r = dict(
                i=i,
                name=sf["name"].decode(),
                parent_name=sf["parent"].decode(),
                lat_min=sf["s_lat"] * c,
                lat_max=sf["n_lat"] * c,
                lat_inc=sf["lat_inc"] * c,
                lon_max=-sf["e_long"] * c,
                lon_min=-sf["w_long"] * c,
                lon_inc=sf["long_inc"] * c,
                num=sf["gs_count"],
                sf=sf,
            )
            r["nrows"] = round_half_away((r["lat_max"] - r["lat_min"]) / r["lat_inc"]) + 1
            r["ncols"] = round_half_away((r["lon_max"] - r["lon_min"]) / r["lon_inc"]) + 1
            self.recs.append(r)
        for r in self.recs:
            r["parent"] = next(
                (
                    q
                    for q in self.recs
                    if q is not r and q["name"].upper() == r["parent_name"].upper()
                ),
                None,
            )
        for r in self.recs:
            r["subs"] = [q for q in self.recs if q["parent"] is r]
        self.parents = [r for r in self.recs if r["parent"] is None]
        self.bounds = (
            min(r["lon_min"] for r in self.recs),
            min(r["lat_min"] for r in self.recs),
            max(r["lon_max"] for r in self.recs),
            max(r["lat_max"] for r in self.recs),
        )

    def dump_headers(self):
        def kw(b):
            return b.decode().strip()

        ov = self.ov
        out = ["filename %s" % self.path, "========  hdr ==================================="]
        for key in ["num_orec", "num_srec", "num_file"]:
            out.append("%-8s %d" % (kw(ov["keywords"][key]), ov[key]))
        for key in ["gs_type", "version", "system_f", "system_t"]:
            out.append("%-8s %s" % (kw(ov["keywords"][key]), kw(ov[key])))
        for key in ["major_f", "minor_f", "major_t", "minor_t"]:
            out.append("%-8s %s" % (kw(ov["keywords"][key]), dtoa(ov[key])))
        out += ["", "num-recs    %6d" % len(self.recs), "num-parents %6d" % len(self.parents)]
        for k, r in enumerate(self.parents):
            out.append("%-11s %4d [ %s ]" % ("parents  " if k == 0 else "", r["i"], r["name"]))
        out += ["conversion  %s  [ %s ]" % (dtoa(self.conv), ov["gs_type"].decode()), ""]
        for r in self.recs:
            sf = r["sf"]
            out.append("======== %4d ===================================" % r["i"])
            for key in ["name", "parent", "created", "updated"]:
                out.append("%-8s %s" % (kw(sf["keywords"][key]), kw(sf[key])))
            for key in ["s_lat", "n_lat", "e_long", "w_long", "lat_inc", "long_inc"]:
                out.append(
                    "%-8s %-14s [ %13s ]"
                    % (kw(sf["keywords"][key]), dtoa(sf[key]), dtoa(sf[key] * self.conv))
                )
            out += ["%-8s %d" % (kw(sf["keywords"]["gs_count"]), sf["gs_count"]), ""]
            out.append("name        %s" % r["name"])
            par = "  [ %d ]" % r["parent"]["i"] if r["parent"] else ""
            out += ["parent      %s%s" % (r["parent_name"], par), "num subs    %d" % len(r["subs"])]
            for k, s in enumerate(r["subs"]):
                out.append("%-11s %4d [ %s ]" % ("sub files" if k == 0 else "", s["i"], s["name"]))
            out += [
                "num recs    %d" % r["num"],
                "num cols    %d" % r["ncols"],
                "num rows    %d" % r["nrows"],
            ]
            for label, key in [
                ("lat min", "lat_min"),
                ("lat max", "lat_max"),
                ("lat inc", "lat_inc"),
                ("lon min", "lon_min"),
                ("lon max", "lon_max"),
                ("lon inc", "lon_inc"),
            ]:
                out.append("%-11s %s" % (label, dtoa(r[key])))
            out.append("")
        return out

    def dump_data(self, accuracy):
        out = []
        for r in self.recs:
            nodes = r["sf"]["records"]
            for row in range(r["nrows"]):
                out += [ACC_TITLES if accuracy else POS_TITLES, RULE]
                for col in range(r["ncols"]):
                    lat, lon, alat, alon = nodes[row * r["ncols"] + col]
                    values = (
                        (lat, lon, alat, alon)
                        if accuracy
                        else (
                            r["lat_min"] + row * r["lat_inc"],
                            r["lon_max"] - col * r["lon_inc"],
                            lat,
                            lon,
                        )
                    )
                    out.append("%6d  %6d  %14.8f  %14.8f  %14.8f  %14.8f" % ((row, col) + values))
                out.append("")
        return out

    def listing(self, header):
        out = (
            [
                "filename",
                "  num sub-file par  lon-min  lat-min  lon-max  lat-max  d-lon  d-lat nrow ncol",
                "  --- -------- --- -------- -------- -------- -------- ------ ------ ---- ----",
            ]
            if header
            else []
        )
        out.append(self.path)
        for r in self.recs:
            par = "%3d" % r["parent"]["i"] if r["parent"] else " --"
            out.append(
                "  %3d %-8s %3s %8.3f %8.3f %8.3f %8.3f %6.3f %6.3f %4d %4d"
                % (
                    r["i"],
                    r["name"],
                    par,
                    r["lon_min"],
                    r["lat_min"],
                    r["lon_max"],
                    r["lat_max"],
                    r["lon_inc"],
                    r["lat_inc"],
                    r["nrows"],
                    r["ncols"],
                )
            )
        if len(self.recs) > 1:
            out.append(
                "  %3s %-8s %3s %8.3f %8.3f %8.3f %8.3f"
                % (("tot", "--------", "   ") + self.bounds)
            )
        return out + [""]

    def summary(self):
        return "%-36s %3d %8.3f %8.3f %8.3f %8.3f" % ((self.path, len(self.recs)) + self.bounds)


def round_half_away(x):
    return int(x + 0.5) if x > 0 else -int(-x + 0.5) if x < 0 else 0


def lines(text):
    assert text.endswith("\n")
    return text[:-1].split("\n")


@pytest.mark.parametrize(
    "dtoa_case",
    [
        (0.0, "0.0"),
        (3600.0, "3600.0"),
        (1 / 3600, "0.0002777777777777778"),
        (1e-10, "1e-10"),
        (1e16, "1e+16"),
        (6356752.31414, "6356752.31414"),
    ],
)
def test_reference_number_texts(dtoa_case):
    assert dtoa(dtoa_case[0]) == dtoa_case[1]


@pytest.mark.real_grids
def test_real_file_dump_and_listing(tmp_path, grids_dir, load_grid):
    path = grids_dir / "rdtrans2018.gsb"
    model = Model(path)
    h = load_grid(path)
    assert lines(report(tmp_path, v.gri_dump, h, BOTH)) == model.dump_headers()
    assert lines(report(tmp_path, v.gri_list, h, 0, 1)) == model.listing(True)
    assert lines(report(tmp_path, v.gri_list, h, 0, 0)) == model.listing(False)
    assert report(tmp_path, v.gri_list, h, SUMMARY, 0) == model.summary() + "\n"

    h = load_grid(path, keep_orig=0)
    assert lines(report(tmp_path, v.gri_dump, h, DATA | HDR_EXT)) == model.dump_data(False)


def test_accuracy_layout(tmp_path, load_grid):
    path = write(tmp_path / "g.gsb", sample_grid())
    model = Model(path)
    h = load_grid(path)
    assert lines(report(tmp_path, v.gri_dump, h, DATA_ACC)) == model.dump_data(True)
    h = load_grid(path, keep_orig=0)  # no accuracies kept: the position layout
    assert lines(report(tmp_path, v.gri_dump, h, DATA_ACC)) == model.dump_data(False)


def test_sections_by_flags(tmp_path, load_grid):
    path = write(tmp_path / "g.gsb", sample_grid())
    model = Model(path)
    h = load_grid(path)
    for flags in [0, SUMMARY, SUMMARY | HDR_INT]:
        assert report(tmp_path, v.gri_dump, h, flags) == ""
    # the overview alone survives the summary bit
    ext = lines(report(tmp_path, v.gri_dump, h, HDR_EXT | SUMMARY))
    assert ext == model.dump_headers()[:14]
    text = report(tmp_path, v.gri_dump, h, HDR_INT)
    assert lines(text)[:2] == ["filename    %s" % path, "========  overview =============="]
    banners = [s for s in lines(text) if s.startswith("========")]
    assert banners[1:] == ["======== sub-file %d ==============" % i for i in range(4)]
    both = report(tmp_path, v.gri_dump, h, BOTH)
    assert [s for s in lines(both) if s.startswith("======== ")][1:] == [
        "======== %4d ===================================" % i for i in range(4)
    ]

    h = load_grid(path, keep_orig=0)
    assert report(tmp_path, v.gri_dump, h, HDR_EXT) == ""
    assert report(tmp_path, v.gri_dump, None, BOTH) == ""
    assert report(tmp_path, v.gri_list, None, 0, 1) == ""
    h = load_grid(path)
    v.gri_dump(h, None, BOTH)
    v.gri_list(h, None, 0, 1)


def test_listing_one_record_and_several_files(tmp_path, load_grid):
    one = write(
        tmp_path / "one.gsb",
        Grid([SubGrid("ONLY", "NONE", 0.0, 7200.0, -7200.0, -3600.0, 3600.0, 3600.0)]),
    )
    two = write(tmp_path / "two.gsb", sample_grid())
    h1, h2 = load_grid(one), load_grid(two)
    text = lines(report(tmp_path, v.gri_list, h1, 0, 0))
    assert text == Model(one).listing(False)
    assert (
        text[1] == "    0 ONLY      --    1.000    0.000    2.000    2.000  1.000  1.000    3    2"
    )
    assert len(text) == 3  # no "tot" line for a single record

    out = tmp_path / "summary.txt"
    fp = p.fopen_file(str(out), "w")
    v.gri_list(h1, fp, SUMMARY, 1)
    v.gri_list(h2, fp, SUMMARY, 0)
    p.fclose_file(fp)
    assert lines(out.read_text()) == [
        "filename                             num  lon-min  lat-min  lon-max  lat-max",
        "-----------------------------------  --- -------- -------- -------- --------",
        Model(one).summary(),
        Model(two).summary(),
    ]
