// Shift interpolation and transforms (not built yet).
#include "interpola.h"

int gri_forward(const GRI_HDR *, double, int, GRI_COORD[]) { return 0; }
int gri_inverse(const GRI_HDR *, double, int, GRI_COORD[]) { return 0; }
int gri_transform(const GRI_HDR *, double, int, GRI_COORD[], int) { return 0; }
double gri_get_shift_from_file(GRI_HDR *, GRI_REC *, int, int, int) { return 0.0; }
