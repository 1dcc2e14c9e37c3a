"""Argument conversion, counts and messages shared by every entry."""

import pytest

import _vortiga as v
import vortiga_ptr as p


class Big(float):
    pass


@pytest.mark.parametrize(
    "call,exc,msg",
    [
        (lambda: v.dasag("x"), TypeError, "in method 'dasag', argument 1 of type 'double'"),
        (lambda: v.dasag(None), TypeError, "in method 'dasag', argument 1 of type 'double'"),
        (lambda: v.dasag(b"1"), TypeError, "in method 'dasag', argument 1 of type 'double'"),
        (lambda: v.dasag(10**400), TypeError, "in method 'dasag', argument 1 of type 'double'"),
        (lambda: v.adjang400([]), TypeError, "in method 'adjang400', argument 1 of type 'double'"),
        (lambda: v.angdir(1, 2, 3), TypeError, "angdir expected 8 arguments, got 3"),
        (lambda: v.angdir(1, 2), TypeError, "angdir expected 8 arguments, got 2"),
        (lambda: v.angdir(*range(9)), TypeError, "angdir expected 8 arguments, got 9"),
        (
            lambda: v.angdir(*range(8)),
            TypeError,
            "in method 'angdir', argument 5 of type 'double &'",
        ),
        (
            lambda: v.angdir(0, 0, 0, 0, None, 1, 1, 1),
            ValueError,
            "invalid null reference in method 'angdir', argument 5 of type 'double &'",
        ),
        (
            lambda: v.angdir(0, 0, 0, 0, p.new_doublep(), p.new_doublep(), None, 1),
            ValueError,
            "invalid null reference in method 'angdir', argument 7 of type 'double &'",
        ),
        (
            lambda: v.angdir(0, "a", 0, 0, None, None, None, None),
            TypeError,
            "in method 'angdir', argument 2 of type 'double'",
        ),
        (
            lambda: v.angdir(0, 0, 0, 0, p.new_intp(), 1, 1, 1),
            TypeError,
            "in method 'angdir', argument 5 of type 'double &'",
        ),
    ],
)
def test_argument_errors(call, exc, msg):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == msg


def test_single_argument_entries_use_python_count_check():
    with pytest.raises(TypeError) as info:
        v.dasag()
    assert "dasag()" in str(info.value)
    with pytest.raises(TypeError):
        v.dasag(1, 2)
    with pytest.raises(TypeError):
        v.dasag(x=1)


@pytest.mark.parametrize("value", [12, 12.0, Big(12.0), True * 12])
def test_numbers_accepted_for_double(value):
    assert v.dasag(value) == v.dasag(12.0)


def test_bool_is_an_int_for_double():
    assert v.dasag(True) == v.dasag(1.0)


# int parameters: the same SWIG runtime rules apply in every module of the registry.
@pytest.mark.parametrize(
    "value,exc",
    [
        (2147483648, OverflowError),
        (-2147483649, OverflowError),
        (3.0, TypeError),
        ("1", TypeError),
    ],
)
def test_int_parameter_rules(value, exc):
    ip = p.new_intp()
    with pytest.raises(exc):
        p.intp_assign(ip, value)
    p.intp_assign(ip, -2147483648)
    assert p.intp_value(ip) == -2147483648
    p.intp_assign(ip, True)
    assert p.intp_value(ip) == 1
    p.delete_intp(ip)


def test_pointer_repr():
    d = p.new_doublep()
    assert repr(d).startswith("<Swig Object of type 'double *' at 0x")
    p.delete_doublep(d)
