# Types of the CXF record layout table installed beside the package from tools/cxf_layout.py.

LAYOUT: dict[str, list[tuple[str, int | str]]]
