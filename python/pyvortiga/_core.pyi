from collections.abc import Callable
from os import PathLike
from typing import Any

from ._typing import BoolArray, Buffer

# Operation codes of apply; the angle functions are ANGLE_FIRST + ANGLES.index(name).
FORWARD: int
INVERSE: int
CASSINI_TO_ROMA40: int
CASSINI_TO_GAUSS_BOAGA: int
CASSINI_TO_UTM: int
GAUSS_BOAGA: int
UTM: int
ROMA40_TO_WGS84: int
WGS84_TO_ROMA40: int
GAUSS_BOAGA_INVERSE: int
UTM_IN_ZONE: int
ROMA40_TO_CASSINI: int
GAUSS_BOAGA_TO_CASSINI: int
ETRF2000_TO_CASSINI: int
UTM_TO_CASSINI: int
ANGLE_FIRST: int
ANGLES: tuple[str, ...]
# The most threads apply may be given.
MAX_THREADS: int
# The chain's constants (see python/core/module.cpp); the way back's outcomes, the zone code
# that asks for a point's zone to be told, and how far from Monte Mario it may place it (m).
CHAIN: dict[str, Any]
BACK_FOUND: int
BACK_ZONE_UNKNOWN: int
TELL_ZONE: int
ZONE_REACH: float

class Handle:
    @property
    def closed(self) -> bool: ...
    def close(self) -> None: ...

def errmsg(code: int) -> str: ...
def load(
    path: str, read_data: bool, extent: tuple[float, float, float, float] | None
) -> tuple[Handle | None, int]: ...
def check(path: str) -> tuple[int, int, str]: ...
def info(handle: Handle) -> dict[str, Any]: ...
def validate(handle: Handle) -> tuple[int, int, str]: ...
def dump(handle: Handle, flags: int) -> str: ...
def listing(handle: Handle, flags: int, header: bool) -> str: ...
def write(handle: Handle, path: str, endian: int) -> int: ...
def apply(
    op: int,
    inputs: tuple[Buffer, ...],
    outputs: tuple[Buffer | BoolArray, ...],
    handle: Handle | None,
    threads: int,
) -> None: ...
def walk_sheet(
    source: bytes | str, detail: bool
) -> tuple[
    int,
    int,
    int,
    bytearray,
    bytearray,
    bytearray,
    list[tuple[str, int, str, bool, tuple[tuple[str, tuple[int, ...], tuple[str, ...], int], ...]]]
    | None,
]: ...
def read_sheet(
    source: bytes | str,
) -> tuple[
    int,
    int,
    int,
    bytearray,
    bytearray,
    bytearray,
    bytearray,
    bytearray,
    bytearray,
    bytes,
    bytearray,
    bytearray,
    bytearray,
]: ...
def cxf_layout() -> tuple[tuple[str, str | None, tuple[tuple[str, Any], ...]], ...]: ...
def read_number(text: str) -> float: ...

GRID_NAME_PARTS: tuple[str, str]

def grid_in_folder(folder: str | PathLike[str]) -> str | None: ...

class CxfRun:
    @property
    def cancelled(self) -> bool: ...
    def cancel(self) -> None: ...
    def convert(
        self,
        sheet: str | PathLike[str],
        output: str | PathLike[str],
        log: str | PathLike[str],
        grid: str | PathLike[str] | Handle,
        sheet_name: str | PathLike[str],
        output_name: str | PathLike[str],
        grid_name: str | PathLike[str],
        grid_is_folder: bool,
        replaced_output: bool,
        order: str,
        zone: str | int,
        threads: int,
        echo: Callable[[bytes], object] | None = None,
    ) -> dict[str, Any]: ...
