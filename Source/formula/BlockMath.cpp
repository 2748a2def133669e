#include "formula/BlockMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Adding and subtracting 1.5 x 2^52 rounds a double below 2^51 in magnitude
// to a whole number (to nearest, ties to even).
constexpr double roundingShift = 6755399441055744.0;
// Arguments at or above this magnitude take the library's functions.
constexpr double reducibleLimit = 1125899906842624.0;
// 8 atan(1), as the library computes it.
constexpr double twoPi = 6.28318530717958647692;

// sin(2 pi t) / t as a polynomial in t^2 on |t| <= 1/4 (a near-minimax fit,
// error below 1e-16; exact 1 at t = 1/4), highest power first.
constexpr double sineCoefficients[] = {0.10089695501646812, -0.7177337921413454, 3.8199280942271643,
                                       -15.0946416761179,   42.058693925428685,  -76.70585975282492,
                                       81.60524927607362,   -41.341702240399755, 6.283185307179586};

inline double roundToWhole(double x)
{
    return (x + roundingShift) - roundingShift;
}

// sin(2 pi r) for |r| <= 1/2: r = f / 2 + t exactly with f in -1 .. 1 and
// |t| <= 1/4, and sin(2 pi r) = (-1)^f sin(2 pi t).
inline double sineOfReduced(double r)
{
    const double f = roundToWhole(2.0 * r);
    const double t = r - 0.5 * f;
    const double sign = 1.0 - 2.0 * f * f;
    const double u = t * t;
    double p = sineCoefficients[0];
    for (int k = 1; k < 9; ++k)
        p = p * u + sineCoefficients[k];
    return sign * (p * t);
}

// sin(2 pi x) or cos(2 pi x) = sin(2 pi (x + 1/4)) for |x| < reducibleLimit:
// the whole turns are taken off exactly first.
template <bool cosine> inline double sineOfTurns(double x)
{
    double r = x - roundToWhole(x);
    if (cosine)
    {
        r += 0.25;
        r -= roundToWhole(r);
    }
    return sineOfReduced(r);
}

template <bool cosine> void turnsLoop(const double* x, double* out, int start, int end)
{
    for (int i = start; i < end; ++i)
        out[i] = sineOfTurns<cosine>(x[i]);
    // Huge and non-finite arguments, rare: the library's result.
    for (int i = start; i < end; ++i)
        if (!(std::fabs(x[i]) < reducibleLimit))
            out[i] = cosine ? std::cos(twoPi * x[i]) : std::sin(twoPi * x[i]);
}

} // namespace

namespace BlockMath
{
double sinTurns(double x)
{
    return std::fabs(x) < reducibleLimit ? sineOfTurns<false>(x) : std::sin(twoPi * x);
}

double cosTurns(double x)
{
    return std::fabs(x) < reducibleLimit ? sineOfTurns<true>(x) : std::cos(twoPi * x);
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
    // Square and multiply, stretch by stretch so that the loops vectorise:
    // the same products in the same order as one sample at a time.
    constexpr int stretch = 64;
    for (int from = start; from < end; from += stretch)
    {
        const int length = std::min(stretch, end - from);
        double base[stretch];
        double result[stretch];
        for (int j = 0; j < length; ++j)
        {
            base[j] = a[from + j];
            result[j] = (e & 1u) != 0 ? base[j] : 1.0;
        }
        for (unsigned bits = e >> 1; bits != 0; bits >>= 1)
        {
            for (int j = 0; j < length; ++j)
                base[j] *= base[j];
            if ((bits & 1u) != 0)
                for (int j = 0; j < length; ++j)
                    result[j] *= base[j];
        }
        if (n > 0)
            for (int j = 0; j < length; ++j)
                out[from + j] = result[j];
        else
            for (int j = 0; j < length; ++j)
                out[from + j] = 1.0 / result[j];
    }
}

bool isHeld(const double* x, int start, int end)
{
    if (start >= end)
        return true;
    const double first = x[start];
    if (first != first)
        return false;
    for (int i = start + 1; i < end; ++i)
        if (x[i] != first)
            return false;
    return true;
}
} // namespace BlockMath
