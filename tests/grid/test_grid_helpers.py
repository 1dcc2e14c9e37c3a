"""Text, number, byte-order and lock helpers of the grid library."""

import os
import shutil
import struct
import subprocess

import pytest

from support import COMMA_LOCALES
from support.gri_probe import Probe


def dbl(x):
    return struct.pack("=d", x)


def text(fields, i=0):
    return fields[i].decode("latin-1")


DTOA = [
    (0.0, "0.0"),
    (1.0, "1.0"),
    (-5.5, "-5.5"),
    (0.1, "0.1"),
    (3600.0, "3600.0"),
    (6356752.31414, "6356752.31414"),
    (1 / 60, "0.01666666666666667"),
    (1 / 3600, "0.0002777777777777778"),
    (2 / 3, "0.6666666666666666"),
    (1 - 2**-50, "0.999999999999999"),
    (1e-9, "0.000000001"),
    (1e-10, "1e-10"),
    (4.5e-7, "0.00000045"),
    (1.23456789012345e-5, "0.0000123456789012345"),
    (1e12, "1000000000000.0"),
    (1234567890123456.0, "1234567890123456.0"),
    (1e16, "1e+16"),
    (1e20, "1e+20"),
    (struct.unpack("f", struct.pack("f", 0.1))[0], "0.1000000014901161"),
    (5e-324, "4.940656458412465e-324"),
    # beyond the table: negatives, the largest double, non-finite values
    (-1 / 3600, "-0.0002777777777777778"),
    (-1e16, "-1e+16"),
    (1.7976931348623157e308, "1.797693134862316e+308"),
    (-0.0, "-0.0"),
    (float("inf"), "inf"),
    (float("-inf"), "-inf"),
    (float("nan"), "nan"),
]


@pytest.mark.parametrize("x,expected", DTOA)
def test_dtoa(probe, x, expected):
    out = text(probe("dtoa", dbl(x)))
    assert out == expected
    assert len(out) <= 24


def test_dtoa_text_reads_back_within_its_digits(probe):
    for x in [1 / 7, 123.456, 6378388.0, 0.00027777, 299792.458, 1e-8 / 3]:
        out = text(probe("dtoa", dbl(x)))
        assert float(out) == pytest.approx(x, rel=1e-15)


@pytest.mark.parametrize(
    "x,expected",
    [
        (2.5, 3),
        (-2.5, -3),
        (2.4999, 2),
        (-0.4, 0),
        (0.0, 0),
        (0.5, 1),
        (-0.5, -1),
        (2147483646.7, 2147483647),
        (1e300, 2147483647),
        (-1e300, -2147483648),
        (float("inf"), 2147483647),
        (float("nan"), 0),
    ],
)
def test_dtoi(probe, x, expected):
    assert int(text(probe("dtoi", dbl(x)))) == expected


@pytest.mark.parametrize(
    "s,expected",
    [
        ("0.5", 0.5),
        ("  -12.25e2xyz", -1225.0),
        ("", 0.0),
        ("abc", 0.0),
        ("7", 7.0),
    ],
)
def test_atod_c_locale(probe, s, expected):
    assert struct.unpack("=d", probe("atod", s)[0])[0] == expected


@pytest.fixture
def comma_probe(probe_exe, tmp_path):
    """A probe running in a locale whose decimal point is a comma, compiled
    into a private folder when the system has none installed."""
    env = dict(os.environ)
    p = Probe(probe_exe, env)
    name = next((n for n in COMMA_LOCALES if text(p("setlocale", n)) == "ok"), None)
    if name is None:
        p.close()
        localedef = shutil.which("localedef")
        if not localedef or subprocess.run(
            [localedef, "-i", "it_IT", "-f", "UTF-8", str(tmp_path / "it_IT.UTF-8")],
            capture_output=True,
        ).returncode not in (0, 1):
            pytest.skip("no locale with a decimal comma can be set up")
        env["LOCPATH"] = str(tmp_path)
        p = Probe(probe_exe, env)
        if text(p("setlocale", "it_IT.UTF-8")) != "ok":
            p.close()
            pytest.skip("no locale with a decimal comma can be set up")
    yield p
    p.close()


def test_comma_locale(comma_probe):
    assert text(comma_probe("dtoa", dbl(3600.0))) == "3600,0"
    assert text(comma_probe("dtoa", dbl(1 / 60))) == "0,01666666666666667"
    assert text(comma_probe("dtoa", dbl(-2.5e-7))) == "-0,00000025"
    assert text(comma_probe("dtoa", dbl(1e20))) == "1e+20"
    assert struct.unpack("=d", comma_probe("atod", "0.5")[0])[0] == 0.5
    assert struct.unpack("=d", comma_probe("atod", "-12.75")[0])[0] == -12.75


def test_strip(probe):
    out, pos, buf = probe("strip", "  ab c \t\r\n")
    assert (out, int(pos)) == (b"ab c", 2)
    assert buf.startswith(b"  ab c\0")  # characters before the result stay
    out, pos, _ = probe("strip", " \t ")
    assert out == b"" and int(pos) == 3
    assert probe("strip_buf", "  x y  ")[0] == b"x y"
    assert probe("strip_buf", "xy")[0] == b"xy"


@pytest.mark.parametrize(
    "a,b,sign",
    [
        ("none    ", "NONE    ", 0),
        ("NONE", "NONE    ", -1),
        ("Zone1", "ZONE1", 0),
        ("abc", "abd", -1),
        ("b", "A", 1),
        ("", "", 0),
        ("\xe9", "e", 1),
    ],
)
def test_strcmp_i(probe, a, b, sign):
    r = int(text(probe("strcmp_i", a.encode("latin-1"), b.encode("latin-1"))))
    assert (r > 0) - (r < 0) == sign


def test_strncpy_and_pad(probe):
    n, buf = probe("strncpy", "abcdef", "4")
    assert int(n) == 3 and buf[:4] == b"abc\0"
    n, buf = probe("strncpy", "ab", "8")
    assert int(n) == 2 and buf[:3] == b"ab\0"
    n, buf = probe("strncpy", "ab", "1")
    assert int(n) == 0 and buf[:1] == b"\0"
    assert probe("strcpy_pad", "END")[0][:9] == b"END     x"  # no terminator
    assert probe("strcpy_pad", "ABCDEFGHIJ")[0][:9] == b"ABCDEFGHx"
    assert probe("strcpy_pad", "(null)")[0][:8] == b" " * 8


@pytest.mark.parametrize(
    "field,shown",
    [
        (b"AB\x00\x01    ", "AB^@^A    "),
        (b"END     ", "END     "),
        (b"\x7f\x80\xff\x1f    ", "\x7f^\xc0^?^_    "),
    ],
)
def test_printable(probe, field, shown):
    assert probe("printable", field)[0] == shown.encode("latin-1")


@pytest.mark.parametrize(
    "kind,src,dst,bits",
    [
        (0, b"seconds ", b"SECONDS ", 2),
        (0, b"SEC2    ", b"SEC     ", 4),
        (0, b"GS_TYPE ", b"GS_TYPE ", 0),
        (0, b"Ab\x7fcd   ", b"AB      ", 6),
        (0, b"A\x01bcdefg", b"A       ", 1),
        (1, b"AB\x00CDEFG", b"AB      ", 1),
        (1, b"Grid-7  ", b"Grid-7  ", 0),
        (1, b"zone1 \x7f ", b"zone1 \x7f ", 0),
        (1, b"\xe9t\xe9    ", b"        ", 1),
    ],
)
def test_cleanup_str(probe, kind, src, dst, bits):
    out, got_bits, fixed = probe("cleanup", str(kind), src)
    assert out == dst + b"\0"
    assert int(got_bits) == bits
    assert int(fixed) == 256 | bits  # ORed into the handle's bits


@pytest.mark.parametrize(
    "line,sep,mx,toks",
    [
        ("NUM_OREC 11", None, 2, ["NUM_OREC", "11"]),
        ("SYSTEM_F  ETRS 89", None, 2, ["SYSTEM_F", "ETRS 89"]),
        ('a, "b,c" ,d', ",", 0, ["a", "b,c", "d"]),
        ("'abc'", None, 0, ["abc"]),
        ("'", None, 0, ["'"]),
        ("a,,b,", ",", 0, ["a", "", "b", ""]),
        ("  a \t b   c  ", None, 0, ["a", "b", "c"]),
        ("a b c d", None, 3, ["a", "b", "c d"]),
        ('"x y" z', None, 0, ["x y", "z"]),
        ('" padded "', None, 0, ["padded"]),
        ("   ", None, 0, []),
        ("", ",", 0, []),
        ("a b", "", 99, ["a", "b"]),
    ],
)
def test_tokenize(probe, line, sep, mx, toks):
    out = probe("tokenize", line, "(null)" if sep is None else sep, str(mx))
    assert int(out[0]) == len(toks)
    assert [t.decode() for t in out[1:-1]] == toks
    assert out[-1] == b"nulls"


def test_tokenize_cuts_long_lines_and_caps_tokens(probe):
    out = probe("tokenize", "x" * 300, "(null)", "0")
    assert int(out[0]) == 1 and len(out[1]) == 255
    out = probe("tokenize", " ".join(str(i) for i in range(80)), "(null)", "0")
    assert int(out[0]) == 64 and out[64].startswith(b"63 64 65")


def test_read_line_skips_blank_and_comment_lines(probe):
    content = "   # only a comment\n\nGS_COUNT 12 # nodes\r\n\t\nlast line without newline"
    lines = [x.decode() for x in probe("read_lines", content, "256")]
    assert lines == ["GS_COUNT 12", "last line without newline"]
    assert probe("read_lines", "", "256") == []
    assert probe("read_lines", "# x\n   \n", "256") == []


def test_read_line_cuts_lines_longer_than_the_buffer(probe):
    content = "A" * 20 + " tail\nnext\n"
    assert [x.decode() for x in probe("read_lines", content, "8")] == ["AAAAAAA", "next"]
    toks = probe("read_toks", "NUM_OREC 11 # c\n\n SYSTEM_F  ETRS 89\n", "2")
    assert [t.decode() for t in toks] == ["NUM_OREC|11", "SYSTEM_F|ETRS 89"]


def test_byte_order(probe):
    assert probe("endian")[0] == (b"01" if struct.pack("=i", 1)[0] == 1 else b"10")
    one_be = struct.pack(">d", 1.0)
    assert probe("swap", "8", one_be, "d")[0] == struct.pack("<d", 1.0)
    raw = bytes(range(16))
    assert probe("swap", "8", probe("swap", "8", raw, "d")[0], "d")[0] == raw
    assert probe("swap", "4", struct.pack(">ii", 11, -2), "i")[0] == struct.pack("<ii", 11, -2)
    assert probe("swap", "4", struct.pack(">f", 1.5), "f")[0] == struct.pack("<f", 1.5)


@pytest.mark.parametrize(
    "a,b,flags",
    [
        (1.0, 1.0, "10011"),
        (1.0, 1.0 + 2**-52, "10011"),  # within 2^-50
        (1.0, 1.0 + 2**-49, "10011"),  # exactly at the bound
        (1.0, 1.0 + 2**-48, "01010"),
        (0.0, 8.881784197001252e-16, "10011"),  # the "+ 1" keeps small numbers
        (0.0, 1e-15, "01010"),
        (1e6, 1e6 + 5e-10, "10011"),
        (1e6, 1e6 + 1e-9, "01010"),
        (1e6 + 1e-8, 1e6, "00101"),
        (float("nan"), 1.0, "00000"),
    ],
)
def test_tolerant_comparison(probe, a, b, flags):
    assert text(probe("near", dbl(a), dbl(b))) == flags


def test_recursive_lock(probe):
    # two holds keep another thread out until both are released; deleting a
    # lock held twice releases it first
    assert text(probe("mutex")) == "11"


@pytest.mark.parametrize(
    "code,with_buf,without",
    [
        (308, "Parent not found", "Parent not found"),
        (0, "No error", "No error"),
        (999, "999", "?"),
        (200, "200", "?"),
        (300, "300", "?"),
        (-1, "-1", "?"),
    ],
)
def test_errmsg_native(probe, code, with_buf, without):
    got, where, plain = probe("errmsg", str(code))
    assert (text([got]), where, text([plain])) == (with_buf, b"buffer", without)
