"""Sub-grid search over small trees of records built in memory."""

import pytest

import _vortiga as v
import vortiga_ptr as p

CONTAINED, NORTH, WEST, NORTH_WEST, OUTSIDE = (
    v.GRI_STATUS_CONTAINED,
    v.GRI_STATUS_NORTH,
    v.GRI_STATUS_WEST,
    v.GRI_STATUS_NORTH_WEST,
    v.GRI_STATUS_OUTSIDE_CELL,
)
NOTFOUND = v.GRI_STATUS_NOTFOUND


class Rec:
    """A record of the given bounds (degrees, east positive) and its children,
    built through the flat entries; the object keeps its children alive."""

    def __init__(self, name, lon_min, lon_max, lat_min, lat_max, inc=1.0, subs=()):
        self.ptr = r = v.new_gri_rec()
        v.gri_rec_record_name_set(r, name)
        v.gri_rec_lon_min_set(r, lon_min)
        v.gri_rec_lon_max_set(r, lon_max)
        v.gri_rec_lat_min_set(r, lat_min)
        v.gri_rec_lat_max_set(r, lat_max)
        v.gri_rec_lon_inc_set(r, inc)
        v.gri_rec_lat_inc_set(r, inc)
        v.gri_rec_nrows_set(r, int(round((lat_max - lat_min) / inc)) + 1)
        v.gri_rec_ncols_set(r, int(round((lon_max - lon_min) / inc)) + 1)
        v.gri_rec_active_set(r, 1)
        self.children = list(subs)
        link(self.children)
        if self.children:
            v.gri_rec_sub_set(r, self.children[0].ptr)


rec = Rec


def link(siblings):
    for a, b in zip(siblings, siblings[1:]):
        v.gri_rec_next_set(a.ptr, b.ptr)


def name_of(r):
    return v.gri_rec_record_name_get(r).strip() if r is not None else None


class Tree:
    """A handle whose top-level chain is `parents`; keeps every record alive."""

    def __init__(self, *parents):
        self.parents = list(parents)
        link(self.parents)
        self.hdr = v.new_gri_hdr()
        if parents:
            v.gri_hdr_first_parent_set(self.hdr, self.parents[0].ptr)

    def __del__(self):
        v.delete_gri_hdr(self.hdr)

    def find(self, lon, lat):
        st = p.new_intp()
        p.intp_assign(st, -1)
        found = v.gri_find_rec(self.hdr, lon, lat, st)
        status = p.intp_value(st)
        p.delete_intp(st)
        return name_of(found), status


def single():
    return Tree(rec("P", 0, 10, 40, 50))


def nested():
    inner = rec("S2", 4, 6, 44, 46, 0.25)
    return Tree(rec("P", 0, 10, 40, 50, 1.0, [rec("S1", 2, 8, 42, 48, 0.5, [inner])]))


EPS_AT_50 = 4e-14  # inside the tolerance at 50 (2^-50 * 51 = 4.5e-14)


@pytest.mark.parametrize(
    "tree,lon,lat,name,status",
    [
        # one parent: inside, its four edges and corner, tolerance, margin
        (single, 5, 45, "P", CONTAINED),
        (single, 5, 40, "P", CONTAINED),  # south edge belongs to it
        (single, 10, 45, "P", CONTAINED),  # east edge belongs to it
        (single, 10, 40, "P", CONTAINED),  # south-east corner
        (single, 5, 50, "P", NORTH),
        (single, 0, 45, "P", WEST),
        (single, 0, 40, "P", WEST),
        (single, 0, 50, "P", NORTH_WEST),
        (single, 10, 50, "P", NORTH),
        (single, 5, 50 - EPS_AT_50, "P", NORTH),  # nearly on the edge is on it
        (single, 5e-16, 45, "P", WEST),
        (single, 5, 50 - 1e-12, "P", CONTAINED),
        (single, 5, 50.4, "P", OUTSIDE),  # less than one increment north
        (single, -0.999, 45, "P", OUTSIDE),
        (single, 10.5, 39.5, "P", OUTSIDE),  # beyond a corner
        (single, 5, 51, None, NOTFOUND),  # exactly one increment away
        (single, 5, 51 - EPS_AT_50, None, NOTFOUND),  # one increment within tolerance
        (single, 11, 45, None, NOTFOUND),
        (single, 5, 52, None, NOTFOUND),
        (single, float("nan"), 45, None, NOTFOUND),
        # two parents sharing an edge: north of a stacked pair, west of a side-by-side pair
        (lambda: Tree(rec("S", 0, 10, 40, 45), rec("N", 0, 10, 45, 50)), 5, 45, "N", CONTAINED),
        (lambda: Tree(rec("N", 0, 10, 45, 50), rec("S", 0, 10, 40, 45)), 5, 45, "N", CONTAINED),
        (lambda: Tree(rec("E", 5, 10, 40, 50), rec("W", 0, 5, 40, 50)), 5, 42, "W", CONTAINED),
        # same edge status on two parents: the first keeps it
        (lambda: Tree(rec("A", 0, 10, 40, 50), rec("B", 2, 8, 30, 50)), 5, 50, "A", NORTH),
        (lambda: Tree(rec("B", 2, 8, 30, 50), rec("A", 0, 10, 40, 50)), 5, 50, "B", NORTH),
        # an edge beats any margin, whatever the order
        (lambda: Tree(rec("A", 0, 10, 40, 50), rec("B", 0, 10, 50.5, 60)), 5, 50.5, "B", CONTAINED),
        (lambda: Tree(rec("A", 0, 10, 40, 49.6), rec("B", 0, 10, 50, 60)), 5, 50, "B", CONTAINED),
        (lambda: Tree(rec("B", 0, 10, 30, 50), rec("A", 0, 10, 40, 49.6)), 5, 50, "B", NORTH),
        (lambda: Tree(rec("A", 0, 10, 40, 49.6), rec("B", 0, 10, 30, 50)), 5, 50, "B", NORTH),
        # margins: beside an edge (count 2) beats beyond a corner (count 1), in either order
        (
            lambda: Tree(rec("A", 0, 10, 40, 50), rec("B", 10.6, 20, 30, 39.8)),
            10.3,
            39.5,
            "B",
            OUTSIDE,
        ),
        (
            lambda: Tree(rec("B", 10.6, 20, 30, 39.8), rec("A", 0, 10, 40, 50)),
            10.3,
            39.5,
            "B",
            OUTSIDE,
        ),
        # equal margin counts: the later parent
        (lambda: Tree(rec("A", 0, 10, 40, 50), rec("B", 10.6, 20, 40, 50)), 10.3, 45, "B", OUTSIDE),
        (lambda: Tree(rec("B", 10.6, 20, 40, 50), rec("A", 0, 10, 40, 50)), 10.3, 45, "A", OUTSIDE),
        # descent
        (nested, 5, 45, "S2", CONTAINED),
        (nested, 5, 44, "S2", CONTAINED),  # south edge of the innermost
        (nested, 3, 45, "S1", CONTAINED),
        (nested, 5, 46, "S1", CONTAINED),  # contained never falls back to an edge
        (nested, 4, 45, "S1", CONTAINED),
        (nested, 5, 48, "S1", NORTH),  # contained in P, on S1's north edge
        (nested, 1, 45, "P", CONTAINED),
        (nested, 9.5, 50.3, "P", OUTSIDE),
        # a sub-grid limit nearly equal to the point counts as equal
        (nested, 5, 48 + 3e-14, "S1", NORTH),
        (nested, 2 - 2e-15, 45, "S1", WEST),
        (nested, 5, 42 - 3e-14, "S1", CONTAINED),
        (nested, 8 + 6e-15, 45, "S1", CONTAINED),
        (nested, 5, 48 + 1e-12, "P", CONTAINED),
        # a margin point never descends
        (
            lambda: Tree(rec("P", 0, 10, 40, 50, 1.0, [rec("S", 9, 10, 49, 50, 0.25)])),
            9.9,
            50.3,
            "P",
            OUTSIDE,
        ),
        # a sub-grid may be taken with a worse status than its parent had
        (
            lambda: Tree(rec("P", 0, 10, 40, 50, 1.0, [rec("S", 3, 7, 48, 50, 0.5)])),
            3,
            50,
            "S",
            NORTH_WEST,
        ),
        # siblings: the last with the same edge status, the first containing one
        (
            lambda: Tree(
                rec(
                    "P",
                    0,
                    10,
                    40,
                    50,
                    1.0,
                    [rec("A", 2, 6, 42, 48, 0.5), rec("B", 4, 8, 42, 48, 0.5)],
                )
            ),
            5,
            48,
            "B",
            NORTH,
        ),
        (
            lambda: Tree(
                rec(
                    "P",
                    0,
                    10,
                    40,
                    50,
                    1.0,
                    [rec("A", 2, 6, 42, 48, 0.5), rec("B", 4, 8, 42, 48, 0.5)],
                )
            ),
            5,
            45,
            "A",
            CONTAINED,
        ),
        (
            lambda: Tree(
                rec(
                    "P",
                    0,
                    10,
                    40,
                    50,
                    1.0,
                    [rec("A", 2, 6, 42, 48, 0.5), rec("B", 4, 8, 44, 47, 0.5)],
                )
            ),
            5,
            48,
            "A",
            NORTH,
        ),
        # an edge match at one level, then only containing or equal-edge sub-grids below
        (
            lambda: Tree(
                rec(
                    "P",
                    0,
                    10,
                    40,
                    50,
                    1.0,
                    [
                        rec(
                            "A",
                            2,
                            8,
                            42,
                            48,
                            0.5,
                            [rec("B", 4, 6, 46, 48, 0.25), rec("C", 5, 7, 48, 49, 0.25)],
                        )
                    ],
                )
            ),
            5,
            48,
            "B",
            NORTH,
        ),
        (
            lambda: Tree(
                rec(
                    "P",
                    0,
                    10,
                    40,
                    50,
                    1.0,
                    [rec("A", 2, 8, 42, 48, 0.5, [rec("C", 5, 7, 47, 49, 0.25)])],
                )
            ),
            5,
            48,
            "A",
            NORTH,
        ),
    ],
)
def test_find_rec(tree, lon, lat, name, status):
    assert tree().find(lon, lat) == (name, status)


def test_null_arguments():
    assert v.gri_find_rec(None, 5, 45, None) is None
    st = p.copy_intp(7)
    assert v.gri_find_rec(None, 5, 45, st) is None
    assert p.intp_value(st) == NOTFOUND
    t = single()
    assert name_of(v.gri_find_rec(t.hdr, 5, 45, None)) == "P"
    assert Tree().find(5, 45) == (None, NOTFOUND)
    p.delete_intp(st)
