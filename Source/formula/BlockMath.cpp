#include "formula/BlockMath.h"

#include <cmath>

namespace
{
// Adding and subtracting 1.5 x 2^52 rounds a double below 2^51 in magnitude
// to a whole number (to nearest, ties to even).
constexpr double roundingShift = 6755399441055744.0;
// Arguments at or above this magnitude take the library's functions.
constexpr double reducibleLimit = 1125899906842624.0;
const double twoPi = 8.0 * std::atan(1.0);

// sin and cos on [-pi/4, pi/4]: odd and even minimax polynomials.
constexpr double s1 = -1.66666666666666324348e-01;
constexpr double s2 = 8.33333333332248946124e-03;
constexpr double s3 = -1.98412698298579493134e-04;
constexpr double s4 = 2.75573137070700676789e-06;
constexpr double s5 = -2.50507602534068634195e-08;
constexpr double s6 = 1.58969099521155010221e-10;
constexpr double c1 = 4.16666666666666019037e-02;
constexpr double c2 = -1.38888888888741095749e-03;
constexpr double c3 = 2.48015872894767294178e-05;
constexpr double c4 = -2.75573143513906633035e-07;
constexpr double c5 = 2.08757232129817482790e-09;
constexpr double c6 = -1.13596475577881948265e-11;

inline double roundToWhole(double x)
{
    return (x + roundingShift) - roundingShift;
}

// sin(2 pi x) for |x| < reducibleLimit, the argument advanced by shift
// quarter turns (0 for sine, 1 for cosine).  x = whole + k / 4 + s exactly,
// with |s| <= 1/8; then sin(2 pi x) is +-sin or +-cos of 2 pi s by k mod 4.
inline double sineOfTurns(double x, double shift)
{
    const double r = x - roundToWhole(x);
    const double quarter = roundToWhole(4.0 * r);
    const double s = r - 0.25 * quarter;
    const double y = twoPi * s;
    const double z = y * y;
    const double sine = y + y * z * (s1 + z * (s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)))));
    const double cosine = 1.0 - 0.5 * z + z * z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
    double k = quarter + shift;
    k = k < 0.0 ? k + 4.0 : k;
    const double odd = (k == 1.0 || k == 3.0) ? 1.0 : 0.0;
    const double sign = k >= 2.0 ? -1.0 : 1.0;
    return sign * (odd * cosine + (1.0 - odd) * sine);
}

template <bool cosine> void turnsLoop(const double* x, double* out, int start, int end)
{
    const double shift = cosine ? 1.0 : 0.0;
    for (int i = start; i < end; ++i)
        out[i] = sineOfTurns(x[i], shift);
    // Huge and non-finite arguments, rare: the library's result.
    for (int i = start; i < end; ++i)
        if (!(std::fabs(x[i]) < reducibleLimit))
            out[i] = cosine ? std::cos(twoPi * x[i]) : std::sin(twoPi * x[i]);
}

inline double wholePower(double a, unsigned e)
{
    double result = 1.0;
    double base = a;
    while (e != 0)
    {
        if ((e & 1u) != 0)
            result *= base;
        e >>= 1;
        if (e != 0)
            base *= base;
    }
    return result;
}
} // namespace

namespace BlockMath
{
double sinTurns(double x)
{
    return std::fabs(x) < reducibleLimit ? sineOfTurns(x, 0.0) : std::sin(twoPi * x);
}

double cosTurns(double x)
{
    return std::fabs(x) < reducibleLimit ? sineOfTurns(x, 1.0) : std::cos(twoPi * x);
}

void sinTurns(const double* x, double* out, int start, int end)
{
    turnsLoop<false>(x, out, start, end);
}

void cosTurns(const double* x, double* out, int start, int end)
{
    turnsLoop<true>(x, out, start, end);
}

void powWhole(const double* a, int n, double* out, int start, int end)
{
    const unsigned e = (unsigned)(n < 0 ? -n : n);
    switch (n)
    {
    case 0:
        for (int i = start; i < end; ++i)
            out[i] = 1.0;
        return;
    case 1:
        for (int i = start; i < end; ++i)
            out[i] = a[i];
        return;
    case 2:
        for (int i = start; i < end; ++i)
            out[i] = a[i] * a[i];
        return;
    default:
        break;
    }
    if (n > 0)
        for (int i = start; i < end; ++i)
            out[i] = wholePower(a[i], e);
    else
        for (int i = start; i < end; ++i)
            out[i] = 1.0 / wholePower(a[i], e);
}

bool isHeld(const double* x, int start, int end)
{
    if (start >= end)
        return true;
    const double first = x[start];
    bool held = first == first;
    for (int i = start + 1; i < end; ++i)
        held &= x[i] == first;
    return held;
}
} // namespace BlockMath
