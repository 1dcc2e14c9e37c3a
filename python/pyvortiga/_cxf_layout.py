"""The CXF record layout, as the batch's walker follows it (published by the native code).

``LAYOUT`` maps each keyword to its steps, in the order records are looked for: ("copy", n)
text lines, ("count", name) one line holding a repeat count kept under name, ("pairs", n)
coordinate pairs of two lines each (north, then east); n is a number or a count's name.
``OTHER_NAMES`` maps a keyword to the keywords laid out as it, looked for where it is not found.
"""
from __future__ import annotations

import vortiga_ptr

LAYOUT: dict[str, tuple[tuple[str, int | str], ...]] = dict(vortiga_ptr.cxf_record_layout())
OTHER_NAMES: dict[str, tuple[str, ...]] = {kind: () for kind in LAYOUT}
for _other, _kind in vortiga_ptr.cxf_keyword_aliases():
    OTHER_NAMES[_kind] += (_other,)
