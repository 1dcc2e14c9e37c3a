"""A few angle conversions through the module."""
import _vortiga as v

for x in (41.552551, 12.27084, -0.303, 12.29):
    print(f"{x!r:>12} ddd.mmss = {v.dasag(x)!r} gon = {v.dasar(x)!r} rad = {v.dasasd(x)!r} deg")
print(f"adjang400(-850) = {v.adjang400(-850)!r}")
