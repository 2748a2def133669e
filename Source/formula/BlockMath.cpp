#include "formula/BlockMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

// ln(1 + f) - f + f^2 / 2 with s = f / (2 + f), as s (f^2 / 2 + R(s^2)) on
// sqrt(2) / 2 <= 1 + f < sqrt(2) (the classic minimax fit of fdlibm's log).
constexpr double logCoefficients[] = {
    6.666666666666735130e-01, 3.999999999940941908e-01, 2.857142874366239149e-01, 2.222219843214978396e-01,
    1.818357216161805012e-01, 1.531383769920937332e-01, 1.479819860511658591e-01};
constexpr double ln2High = 6.93147180369123816490e-01;
constexpr double ln2Low = 1.90821492927058770002e-10;

inline uint64_t bitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double fromBits(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// ln(a) for a normal, finite a > 0, without branches: a = 2^k (1 + f) with
// 1 + f within [sqrt(2) / 2, sqrt(2)); k is taken as a double from the
// exponent bits, so that the whole of it vectorises.
inline double logOfNormal(double a)
{
    // Adding 1 - 0x3fe6a09e (the high word of sqrt(2) / 2) to the high word
    // moves the exponent up by one where the mantissa reaches sqrt(2).
    const uint64_t high = (bitsOf(a) >> 32) + (0x3ff00000u - 0x3fe6a09eu);
    // 2^52 + the biased exponent, less 2^52 + 1023: k exactly.
    const double k = fromBits(0x4330000000000000ull | (high >> 20)) - 4503599627371519.0;
    const double m = fromBits((((high & 0x000fffffu) + 0x3fe6a09eu) << 32) | (bitsOf(a) & 0xffffffffu));
    const double f = m - 1.0;
    const double halfSquare = 0.5 * f * f;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (logCoefficients[1] + w * (logCoefficients[3] + w * logCoefficients[5]));
    const double t2 = z * (logCoefficients[0] +
                           w * (logCoefficients[2] + w * (logCoefficients[4] + w * logCoefficients[6])));
    const double r = t2 + t1;
    return s * (halfSquare + r) + k * ln2Low - halfSquare + f + k * ln2High;
}

// Whether logOfNormal takes a: positive, normal and finite.
inline bool isNormalPositive(double a)
{
    return a >= std::numeric_limits<double>::min() && a <= std::numeric_limits<double>::max();
}

inline double roundToWhole(double x)
{
    return (x + roundingShift) - roundingShift;
}

// floor(x) for |x| < 2^51, in operations that vectorise.
inline double floorNear(double x)
{
    const double r = roundToWhole(x);
    return r > x ? r - 1.0 : r;
}

// Phases at or beyond this magnitude, and those not finite, take foldPhase.
constexpr double nearLimit = 2251799813685248.0;

// foldPhase for a finite |x| < nearLimit, without branches.
inline double foldNear(double x)
{
    const double negated = -x;
    const double folded = x < 0.0 ? 1.0 - (negated - floorNear(negated)) : x;
    return folded > 1.0 ? folded - floorNear(folded) : folded;
}

// The phases of a ramp that never goes below 0, folded from above; true when
// one is huge or not finite.  A ramp known to stay near needs no look.
template <bool mayGoFar>
long rampFromAbove(double startPhase, double increment, int count, double* out, int length)
{
    long far = 0;
    for (int j = 0; j < length; ++j)
    {
        const double x = startPhase + (double)(count + j) * increment;
        if (mayGoFar)
            far |= (long)!(x < nearLimit);
        out[j] = x > 1.0 ? x - floorNear(x) : x;
    }
    return far;
}

#ifdef BLOCKMATH_AVX2
// The same with the processor's rounding.
template <bool mayGoFar>
__attribute__((target("avx2"))) long rampFromAboveAvx2(double startPhase, double increment, int count,
                                                       double* out, int length)
{
    long far = 0;
    for (int j = 0; j < length; ++j)
    {
        const double x = startPhase + (double)(count + j) * increment;
        if (mayGoFar)
            far |= (long)!(x < nearLimit);
        out[j] = x > 1.0 ? x - std::floor(x) : x;
    }
    return far;
}

bool detectAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

template <typename Op>
inline __attribute__((always_inline)) void pairwise(const double* a, const double* b, double* out, int start,
                                                    int end, BlockMath::Held held, Op op)
{
    if (held == BlockMath::Held::first)
    {
        const double x = start < end ? a[start] : 0.0;
        for (int i = start; i < end; ++i)
            out[i] = op(x, b[i]);
    }
    else if (held == BlockMath::Held::second)
    {
        const double y = start < end ? b[start] : 0.0;
        for (int i = start; i < end; ++i)
            out[i] = op(a[i], y);
    }
    else
    {
        for (int i = start; i < end; ++i)
            out[i] = op(a[i], b[i]);
    }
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

// Inlined into each build of its callers, so that it takes their vectors.
template <bool cosine>
inline __attribute__((always_inline)) void turnsLoop(const double* x, double* out, int start, int end)
{
    long far = 0;
    for (int i = start; i < end; ++i)
    {
        far |= (long)!(std::fabs(x[i]) < reducibleLimit);
        out[i] = sineOfTurns<cosine>(x[i]);
    }
    // Huge and non-finite arguments, rare: the library's result.
    if (far != 0)
        for (int i = start; i < end; ++i)
            if (!(std::fabs(x[i]) < reducibleLimit))
                out[i] = cosine ? std::cos(twoPi * x[i]) : std::sin(twoPi * x[i]);
}

} // namespace

namespace BlockMath
{
#ifdef BLOCKMATH_AVX2
const bool hasAvx2 = detectAvx2();
#endif

double sinTurns(double x)
{
    return std::fabs(x) < reducibleLimit ? sineOfTurns<false>(x) : std::sin(twoPi * x);
}

double cosTurns(double x)
{
    return std::fabs(x) < reducibleLimit ? sineOfTurns<true>(x) : std::cos(twoPi * x);
}

BLOCKMATH_WIDE void sinTurns(const double* x, double* out, int start, int end)
{
    turnsLoop<false>(x, out, start, end);
}

BLOCKMATH_WIDE void cosTurns(const double* x, double* out, int start, int end)
{
    turnsLoop<true>(x, out, start, end);
}

double logOfScaledPlusOne(double x, double scale)
{
    const double a = scale * x + 1.0;
    return isNormalPositive(a) ? logOfNormal(a) : std::log(a);
}

BLOCKMATH_WIDE void logOfScaledPlusOne(const double* x, double scale, double* out, int start, int end)
{
    long other = 0;
    for (int i = start; i < end; ++i)
    {
        const double a = scale * x[i] + 1.0;
        other |= (long)!isNormalPositive(a);
        out[i] = logOfNormal(a);
    }
    // Zero, negative, subnormal and non-finite arguments, rare: the library's result.
    if (other != 0)
        for (int i = start; i < end; ++i)
        {
            const double a = scale * x[i] + 1.0;
            if (!isNormalPositive(a))
                out[i] = std::log(a);
        }
}

BLOCKMATH_WIDE void powWhole(const double* a, int n, double* out, int start, int end)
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

BLOCKMATH_WIDE bool isHeld(const double* x, int start, int end)
{
    if (start >= end)
        return true;
    const double first = x[start];
    if (first != first)
        return false;
    // Stretch by stretch, without an early exit inside, so that it vectorises.
    constexpr int stretch = 64;
    for (int from = start + 1; from < end; from += stretch)
    {
        const int to = std::min(end, from + stretch);
        long differs = 0;
        for (int i = from; i < to; ++i)
            differs |= (long)(x[i] != first);
        if (differs != 0)
            return false;
    }
    return true;
}

BLOCKMATH_WIDE void add(const double* a, const double* b, double* out, int start, int end, Held held)
{
    pairwise(a, b, out, start, end, held, [](double x, double y) { return x + y; });
}

BLOCKMATH_WIDE void subtract(const double* a, const double* b, double* out, int start, int end, Held held)
{
    pairwise(a, b, out, start, end, held, [](double x, double y) { return x - y; });
}

BLOCKMATH_WIDE void multiply(const double* a, const double* b, double* out, int start, int end, Held held)
{
    pairwise(a, b, out, start, end, held, [](double x, double y) { return x * y; });
}

BLOCKMATH_WIDE void divide(const double* a, const double* b, double* out, int start, int end, Held held)
{
    pairwise(a, b, out, start, end, held, [](double x, double y) { return x / y; });
}

BLOCKMATH_WIDE void minimum(const double* a, const double* b, double* out, int start, int end, Held held)
{
    pairwise(a, b, out, start, end, held, [](double x, double y) { return x < y ? x : y; });
}

BLOCKMATH_WIDE void maximum(const double* a, const double* b, double* out, int start, int end, Held held)
{
    pairwise(a, b, out, start, end, held, [](double x, double y) { return x > y ? x : y; });
}

BLOCKMATH_WIDE void scale(const double* a, double factor, double* out, int start, int end)
{
    for (int i = start; i < end; ++i)
        out[i] = a[i] * factor;
}

BLOCKMATH_WIDE void copy(const double* x, double* out, int start, int end)
{
    for (int i = start; i < end; ++i)
        out[i] = x[i];
}

BLOCKMATH_WIDE bool limitMix(double* x, double gain, int start, int end)
{
    long saturated = 0;
    for (int i = start; i < end; ++i)
    {
        const double v = x[i];
        saturated |= (long)(v > 0.85) | (long)(v < -0.85);
        const double number = v != v ? 0.0 : v;
        x[i] = std::clamp(number, -1.0, 1.0) * gain;
    }
    return saturated != 0;
}

BLOCKMATH_WIDE void runningSum(double first, double step, double* out, int start, int end)
{
    if (start >= end)
        return;
    out[start] = first;
    // The first step as rounded; the sums from it, then the test that each is
    // its predecessor plus step, which makes them the one-at-a-time sums.
    const double rounded = (first + step) - first;
    for (int i = start + 1; i < end; ++i)
        out[i] = first + (double)(i - start) * rounded;
    // Within one binade every sum is a multiple of its unit in the last place,
    // and adding step adds step rounded to that unit, the same each time
    // unless it is a tie: there the sums need no test.  Both ends positive:
    // sums that cross zero pass through the smaller binades between, however
    // large their ends.
    const double last = out[end - 1];
    if (std::isnormal(first) && first > 0.0 && last > 0.0 && std::isfinite(last))
    {
        int firstExponent = 0, lastExponent = 0;
        std::frexp(first, &firstExponent);
        std::frexp(last, &lastExponent);
        if (firstExponent == lastExponent && std::fabs(step - rounded) != std::ldexp(1.0, firstExponent - 54))
            return;
    }
    long differs = 0;
    for (int i = start + 1; i < end; ++i)
        differs |= (long)(out[i] != out[i - 1] + step);
    if (differs != 0)
        for (int i = start + 1; i < end; ++i)
            out[i] = out[i - 1] + step;
}

bool isNearRamp(double startPhase, double increment, int length)
{
    return startPhase >= 0.0 && startPhase <= 1.0 && increment >= 0.0 && increment <= 1.0 && length >= 0 &&
           length < (1 << 24);
}

void nearRampPhases(double startPhase, double increment, int count, double* out, int length)
{
#ifdef BLOCKMATH_AVX2
    if (hasAvx2)
        rampFromAboveAvx2<false>(startPhase, increment, count, out, length);
    else
        rampFromAbove<false>(startPhase, increment, count, out, length);
#else
    rampFromAbove<false>(startPhase, increment, count, out, length);
#endif
}

BLOCKMATH_WIDE void phaseRamp(double startPhase, double increment, double* out, int start, int end)
{
    long far = 0;
    if (isNearRamp(startPhase, increment, end - start))
    {
        nearRampPhases(startPhase, increment, 1, out + start, end - start);
    }
    else if (startPhase >= 0.0 && increment >= 0.0)
    {
#ifdef BLOCKMATH_AVX2
        far = hasAvx2 ? rampFromAboveAvx2<true>(startPhase, increment, 1, out + start, end - start)
                      : rampFromAbove<true>(startPhase, increment, 1, out + start, end - start);
#else
        far = rampFromAbove<true>(startPhase, increment, 1, out + start, end - start);
#endif
    }
    else
    {
        for (int k = start; k < end; ++k)
        {
            const double x = startPhase + (double)(k - start + 1) * increment;
            far |= (long)!(std::fabs(x) < nearLimit);
            out[k] = foldNear(x);
        }
    }
    // Huge and non-finite phases, rare: one at a time.
    if (far != 0)
        for (int k = start; k < end; ++k)
            out[k] = foldPhase(startPhase + (double)(k - start + 1) * increment);
}

BLOCKMATH_WIDE bool withinSlew(const double* x, double prev, double step, double* out, int start, int end)
{
    if (start >= end)
        return true;
    const double first = x[start];
    const double firstLimit = (std::fabs(first) + 1.0 + std::fabs(prev)) * step;
    if (first > prev + firstLimit || first < prev - firstLimit)
        return false;
    out[start] = first;

    // Most inputs move far less than the limit, which is never below step:
    // a step of at most half of it passes whatever the rounding of the full
    // test.  Only where one sample moves more does the full test run.
    if (step > 1e-9 && step < 1.0)
    {
        const double halfStep = 0.5 * step;
        long far = 0;
        for (int i = start + 1; i < end; ++i)
        {
            far |= (long)!(std::fabs(x[i] - x[i - 1]) <= halfStep);
            out[i] = x[i];
        }
        if (far == 0)
            return true;
    }

    long moves = 0;
    for (int i = start + 1; i < end; ++i)
    {
        const double before = x[i - 1];
        const double limit = (std::fabs(x[i]) + 1.0 + std::fabs(before)) * step;
        moves |= (long)(x[i] > before + limit) | (long)(x[i] < before - limit);
        out[i] = x[i];
    }
    return moves == 0;
}
} // namespace BlockMath
