// Byte order of the machine and in-place reversal of 4- and 8-byte values:
// NTv2 binary files come in either order.
#include <cstring>

#include "gri_internal.h"

int gri_is_big_endian(void)
{
    const int one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

int gri_is_ltl_endian(void) { return !gri_is_big_endian(); }

namespace {

void reverse_each(void *v, int n, int size)
{
    unsigned char *p = (unsigned char *)v;
    for (int i = 0; p && i < n; i++, p += size)
        for (int a = 0, b = size - 1; a < b; a++, b--) {
            unsigned char t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
}

}  // namespace

void gri_swap_int(int *v, int n) { reverse_each(v, n, (int)sizeof(int)); }
void gri_swap_flt(float *v, int n) { reverse_each(v, n, (int)sizeof(float)); }
void gri_swap_dbl(double *v, int n) { reverse_each(v, n, (int)sizeof(double)); }
