// Inverse transverse Mercator by Krüger's series to the fourth power of the
// third flattening n: well below a millimetre within a zone.  The sums of
// sines of multiple angles are taken by Clenshaw's recurrence, so that a
// point costs a handful of transcendental calls.
#include "tm_inverse.h"

#include <cmath>

namespace {

// sum over j of c[j - 1] sin(2 j x) for j = 1 .. n, by Clenshaw's
// recurrence from the sine and cosine of 2x.
double sine_sum(const double *c, int n, double s2, double c2)
{
    const double k = 2 * c2;
    double b1 = 0, b2 = 0;
    for (int j = n - 1; j >= 0; j--) {
        const double b = c[j] + k * b1 - b2;
        b2 = b1;
        b1 = b;
    }
    return b1 * s2;
}

// The same for a complex angle x + iy, from sin 2x, cos 2x, sinh 2y and
// cosh 2y: the real and imaginary parts of the sum.
void complex_sine_sum(const double *c, int n, double s2, double c2, double sh2, double ch2,
                      double &re, double &im)
{
    // 2 cos(2(x + iy)) = 2 cos 2x cosh 2y - 2i sin 2x sinh 2y
    const double kr = 2 * c2 * ch2, ki = -2 * s2 * sh2;
    double b1r = 0, b1i = 0, b2r = 0, b2i = 0;
    for (int j = n - 1; j >= 0; j--) {
        const double br = c[j] + (kr * b1r - ki * b1i) - b2r;
        const double bi = (kr * b1i + ki * b1r) - b2i;
        b2r = b1r;
        b2i = b1i;
        b1r = br;
        b1i = bi;
    }
    // times sin(2(x + iy)) = sin 2x cosh 2y + i cos 2x sinh 2y
    const double sr = s2 * ch2, si = c2 * sh2;
    re = b1r * sr - b1i * si;
    im = b1r * si + b1i * sr;
}

}  // namespace

geo::TmInverse::TmInverse(double a, double e2, double scale, double central, double false_east)
    : central_(central), false_east_(false_east)
{
    const double f = 1 - std::sqrt(1 - e2);
    const double n = f / (2 - f);  // third flattening
    const double n2 = n * n, n3 = n2 * n, n4 = n3 * n;
    // Rectifying radius: the meridian arc to the pole is radius * pi / 2.
    radius_ = scale * a / (1 + n) * (1 + n2 / 4 + n4 / 64);
    beta_[0] = n / 2 - 2 * n2 / 3 + 37 * n3 / 96 - n4 / 360;
    beta_[1] = n2 / 48 + n3 / 15 - 437 * n4 / 1440;
    beta_[2] = 17 * n3 / 480 - 37 * n4 / 840;
    beta_[3] = 4397 * n4 / 161280;
    delta_[0] = 2 * n - 2 * n2 / 3 - 2 * n3 + 116 * n4 / 45;
    delta_[1] = 7 * n2 / 3 - 8 * n3 / 5 - 227 * n4 / 45;
    delta_[2] = 56 * n3 / 15 - 136 * n4 / 35;
    delta_[3] = 4279 * n4 / 630;
}

void geo::TmInverse::at(double east, double north, double &lat, double &lon) const
{
    // Normalised plane coordinates, then those of the conformal sphere:
    // xi + i eta = (xi0 + i eta0) - sum of beta_j sin(2j (xi0 + i eta0)).
    const double xi0 = north / radius_;
    const double eta0 = (east - false_east_) / radius_;
    const double s2 = std::sin(2 * xi0), c2 = std::cos(2 * xi0);
    const double e2 = std::exp(2 * eta0);
    const double sh2 = (e2 - 1 / e2) / 2, ch2 = (e2 + 1 / e2) / 2;
    double re, im;
    complex_sine_sum(beta_, kOrder, s2, c2, sh2, ch2, re, im);
    const double xi = xi0 - re, eta = eta0 - im;

    const double e1 = std::exp(eta);
    const double sh = (e1 - 1 / e1) / 2, ch = (e1 + 1 / e1) / 2;
    const double sx = std::sin(xi), cx = std::cos(xi);
    const double sc = sx / ch;  // sine of the conformal latitude
    const double chi = std::asin(sc);
    const double cc = std::sqrt(1 - sc * sc);
    lat = chi + sine_sum(delta_, kOrder, 2 * sc * cc, 1 - 2 * sc * sc);
    lon = central_ + std::atan2(sh, cx);
}
