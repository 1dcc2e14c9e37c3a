"""Small NTv2 grid-shift files in binary form, written for tests.

A `Grid` holds the overview values and a list of `SubGrid`s, all in file
units and signs (GS_TYPE units, longitudes positive west).  `to_bytes`
lays them out in either byte order, with or without the 4-byte pads after
the integer values; any keyword or value may be replaced by raw bytes to
damage a file, and `layout` tells where every header field lies so a test
can change single bytes.  `parse` reads a binary file back in pure Python
(byte order and pads detected as the library does), for checking writers.

    from support.ntv2_fixture import Grid, SubGrid, sample_grid, write
    path = write(tmp_path / "g.gsb", sample_grid(), order=">", pads=False)
"""

import dataclasses
import pathlib
import struct
from collections.abc import Sequence
from typing import Optional, Union

Text = Union[str, bytes]

# (keyword, kind, attribute): kind "i" int (+ pad), "s" 8 characters, "d" double.
OVERVIEW_FIELDS = [
    ("NUM_OREC", "i", "num_orec"),
    ("NUM_SREC", "i", "num_srec"),
    ("NUM_FILE", "i", "num_file"),
    ("GS_TYPE ", "s", "gs_type"),
    ("VERSION ", "s", "version"),
    ("SYSTEM_F", "s", "system_f"),
    ("SYSTEM_T", "s", "system_t"),
    ("MAJOR_F ", "d", "major_f"),
    ("MINOR_F ", "d", "minor_f"),
    ("MAJOR_T ", "d", "major_t"),
    ("MINOR_T ", "d", "minor_t"),
]
SUBFILE_FIELDS = [
    ("SUB_NAME", "s", "name"),
    ("PARENT  ", "s", "parent"),
    ("CREATED ", "s", "created"),
    ("UPDATED ", "s", "updated"),
    ("S_LAT   ", "d", "s_lat"),
    ("N_LAT   ", "d", "n_lat"),
    ("E_LONG  ", "d", "e_long"),
    ("W_LONG  ", "d", "w_long"),
    ("LAT_INC ", "d", "lat_inc"),
    ("LONG_INC", "d", "long_inc"),
    ("GS_COUNT", "i", "gs_count"),
]
END_RECORD = b"END     " + bytes(8)
RECORD_LEN = 16


def pad8(text: Optional[Text]) -> bytes:
    """8 bytes: the text cut or blank padded; bytes are taken as they are."""
    if text is None:
        return b" " * 8
    if isinstance(text, str):
        text = text.encode("latin-1")
    return (text + b" " * 8)[:8] if len(text) <= 8 else text[:8]


def default_node(sub: int, row: int, col: int) -> tuple[float, float, float, float]:
    """Node values that differ for every sub-grid, row and column:
    (latitude shift, longitude shift, latitude accuracy, longitude accuracy)."""
    return (
        sub + row * 0.25 + col * 0.001,
        -(sub + row * 0.5 + col * 0.002),
        0.01 * (row + 1),
        0.02 * (col + 1),
    )


@dataclasses.dataclass
class SubGrid:
    name: Text = "SUB1"
    parent: Text = "NONE"
    s_lat: float = 144000.0
    n_lat: float = 151200.0
    e_long: float = -36000.0
    w_long: float = -21600.0
    lat_inc: float = 1800.0
    long_inc: float = 1800.0
    created: Text = "20240101"
    updated: Text = "20240102"
    gs_count: Optional[int] = None  # None: the number of nodes written
    data: Optional[Sequence[tuple[float, float, float, float]]] = None
    nodes: Optional[int] = None  # None: nrows * ncols data records
    keywords: dict[str, Text] = dataclasses.field(default_factory=dict)
    raw: dict[str, bytes] = dataclasses.field(default_factory=dict)

    @property
    def nrows(self) -> int:
        return int(round((self.n_lat - self.s_lat) / self.lat_inc)) + 1

    @property
    def ncols(self) -> int:
        return int(round((self.w_long - self.e_long) / self.long_inc)) + 1

    def records(self, index: int) -> list[tuple[float, float, float, float]]:
        """The data records in file order: rows south to north, east to west."""
        if self.data is not None:
            return list(self.data)
        n = self.nrows * self.ncols if self.nodes is None else self.nodes
        return [default_node(index, k // self.ncols, k % self.ncols) for k in range(n)]


@dataclasses.dataclass
class Grid:
    subgrids: list[SubGrid]
    gs_type: Text = "SECONDS"
    version: Text = "NTv2.0"
    system_f: Text = "ED50"
    system_t: Text = "ETRS89"
    major_f: float = 6378388.0
    minor_f: float = 6356911.946
    major_t: float = 6378137.0
    minor_t: float = 6356752.314
    num_orec: int = 11
    num_srec: int = 11
    num_file: Optional[int] = None  # None: len(subgrids)
    end: Optional[bytes] = END_RECORD  # None: no end record
    trailing: bytes = b""
    keywords: dict[str, Text] = dataclasses.field(default_factory=dict)
    raw: dict[str, bytes] = dataclasses.field(default_factory=dict)


def _header(fields, obj, values, order, pads) -> bytes:
    out = bytearray()
    for keyword, kind, attr in fields:
        out += pad8(obj.keywords.get(attr, keyword))
        if attr in obj.raw:
            out += obj.raw[attr]
            continue
        value = values[attr]
        if kind == "i":
            out += struct.pack(order + "i", value)
            if pads:
                out += bytes(4)
        elif kind == "d":
            out += struct.pack(order + "d", value)
        else:
            out += pad8(value)
    return bytes(out)


def to_bytes(grid: Grid, order: str = "<", pads: bool = True) -> bytes:
    """The binary file of `grid`; `order` is "<" (little-endian) or ">"."""
    ov = {attr: getattr(grid, attr) for _, _, attr in OVERVIEW_FIELDS}
    if ov["num_file"] is None:
        ov["num_file"] = len(grid.subgrids)
    out = bytearray(_header(OVERVIEW_FIELDS, grid, ov, order, pads))
    for index, sub in enumerate(grid.subgrids):
        recs = sub.records(index)
        sf = {attr: getattr(sub, attr) for _, _, attr in SUBFILE_FIELDS}
        if sf["gs_count"] is None:
            sf["gs_count"] = len(recs)
        out += _header(SUBFILE_FIELDS, sub, sf, order, pads)
        for rec in recs:
            out += struct.pack(order + "4f", *rec)
    if grid.end is not None:
        out += grid.end
    out += grid.trailing
    return bytes(out)


def write(path, grid: Grid, order: str = "<", pads: bool = True) -> pathlib.Path:
    path = pathlib.Path(path)
    path.write_bytes(to_bytes(grid, order, pads))
    return path


def field_offsets(fields, pads: bool = True) -> dict[str, tuple[int, int]]:
    """Offset and size of each value inside one header (keywords are the 8
    bytes before it)."""
    offsets, pos = {}, 0
    for _, kind, attr in fields:
        pos += 8
        size = 4 if kind == "i" else 8
        offsets[attr] = (pos, size)
        pos += size + (4 if kind == "i" and pads else 0)
    return offsets


def layout(grid: Grid, pads: bool = True) -> dict[str, object]:
    """Where things lie in the file of `grid`: "overview" (value offsets),
    "subfiles" (one dict per subfile: header start, data start, nodes and
    value offsets from the file start) and "end" (end record offset)."""
    ov_len = 176 if pads else 164
    sf_len = 176 if pads else 172
    ov_off = field_offsets(OVERVIEW_FIELDS, pads)
    sf_off = field_offsets(SUBFILE_FIELDS, pads)
    subs, pos = [], ov_len
    for index, sub in enumerate(grid.subgrids):
        n = len(sub.records(index))
        subs.append(
            {
                "start": pos,
                "data": pos + sf_len,
                "nodes": n,
                "fields": {k: (pos + o, s) for k, (o, s) in sf_off.items()},
            }
        )
        pos += sf_len + n * RECORD_LEN
    return {"overview": ov_off, "subfiles": subs, "end": pos}


def sample_grid(**overview) -> Grid:
    """Two top-level grids, one with a child that has a child of its own:
    AREA1 (40..45 N, 6..20 E, 30') > SUB1A (41..42 N, 8..10 E, 10')
    > SUB1AA (41..41.5 N, 8.5..9 E, 200"), and AREA2 (30..35 N, 10..5 W, 1 degree)."""
    subs = [
        SubGrid("AREA1", "NONE", 144000, 162000, -72000, -21600, 1800, 1800),
        SubGrid("SUB1A", "AREA1", 147600, 151200, -36000, -28800, 600, 600),
        SubGrid("SUB1AA", "SUB1A", 147600, 149400, -32400, -30600, 200, 200),
        SubGrid("AREA2", "NONE", 108000, 126000, 18000, 36000, 3600, 3600),
    ]
    return Grid(subs, **overview)


# ---------------------------------------------------------------- reading


def parse(data: bytes) -> dict[str, object]:
    """Reads a binary NTv2 file: {"order", "pads", "overview": {...},
    "subfiles": [{..., "records": [(lat, lon, lat_acc, lon_acc), ...]}],
    "end": bytes or None}.  Values stay in file units and signs."""
    order = "<" if struct.unpack_from("<i", data, 8)[0] == 11 else ">"
    pads = struct.unpack_from("4s", data, 12)[0] == bytes(4)

    def header(fields, pos):
        values, keywords = {}, {}
        for _keyword, kind, attr in fields:
            keywords[attr] = data[pos : pos + 8]
            pos += 8
            if kind == "i":
                values[attr] = struct.unpack_from(order + "i", data, pos)[0]
                pos += 8 if pads else 4
            elif kind == "d":
                values[attr] = struct.unpack_from(order + "d", data, pos)[0]
                pos += 8
            else:
                values[attr] = data[pos : pos + 8]
                pos += 8
        values["keywords"] = keywords
        return values, pos

    ov, pos = header(OVERVIEW_FIELDS, 0)
    subs = []
    for _ in range(ov["num_file"]):
        sf, pos = header(SUBFILE_FIELDS, pos)
        n = sf["gs_count"]
        sf["records"] = [
            struct.unpack_from(order + "4f", data, pos + RECORD_LEN * k) for k in range(n)
        ]
        pos += n * RECORD_LEN
        subs.append(sf)
    end = data[pos : pos + RECORD_LEN] if len(data) >= pos + RECORD_LEN else None
    return {"order": order, "pads": pads, "overview": ov, "subfiles": subs, "end": end}
