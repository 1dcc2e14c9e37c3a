"""Build the zip of the plug-in that QGIS's plug-in manager installs ("Install from ZIP").

    python qgis/build_plugin.py out/vortiga_processing.zip

The zip holds the folder vortiga_processing/ with its sources, metadata and icon, no caches;
it is written under a temporary name and renamed when complete."""

from __future__ import annotations

import os
import sys
import tempfile
import zipfile
from pathlib import Path

PLUGIN = Path(__file__).resolve().parent / "vortiga_processing"
KEPT = {".py", ".txt", ".svg"}
# Entries dated alike, so that the same sources give the same bytes.
DATE = (2026, 1, 1, 0, 0, 0)


def members() -> list[Path]:
    return sorted(
        p
        for p in PLUGIN.rglob("*")
        if p.is_file() and p.suffix in KEPT and "__pycache__" not in p.parts
    )


def build(dst: Path) -> Path:
    dst.parent.mkdir(parents=True, exist_ok=True)
    fd, name = tempfile.mkstemp(prefix=f".{dst.name}.", dir=dst.parent)
    os.close(fd)
    try:
        with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
            for path in members():
                info = zipfile.ZipInfo(str(Path(PLUGIN.name) / path.relative_to(PLUGIN)), DATE)
                info.external_attr = 0o644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, path.read_bytes())
        os.replace(name, dst)
    except BaseException:
        os.unlink(name)
        raise
    return dst


if __name__ == "__main__":
    out = build(Path(sys.argv[1] if len(sys.argv) > 1 else "out/vortiga_processing.zip"))
    print(f"plug-in: {out}  (QGIS: Plugins > Manage and Install Plugins > Install from ZIP)")
