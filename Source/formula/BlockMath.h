#pragma once

#include <cmath>
#include <cstdint>

// Sine and cosine of arguments in turns, whole-number powers and the other
// loops the evaluators run over a stretch of a buffer.  For sin and cos the
// argument is reduced exactly in turns, then one short polynomial on a quarter
// turn gives the value; results lie within a few units in the last place of
// the exact values, and are exact at the quarter turns.  Where the processor
// has wider vectors, the loops use them, with the same results bit for bit.

// A function marked BLOCKMATH_WIDE is built twice, for AVX2 and for the baseline,
// and the wider one is chosen at load time where the processor has it.  Fused
// multiply-adds stay off in both, so the results agree bit for bit.
// ThreadSanitizer's runtime is not ready when the choice is made: its builds
// take the baseline.
#if defined(__x86_64__) && defined(__has_attribute) && !defined(__SANITIZE_THREAD__)
#if __has_attribute(target_clones)
#define BLOCKMATH_WIDE __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef BLOCKMATH_WIDE
#define BLOCKMATH_WIDE
#endif

// Hand-written AVX2 loops, chosen at run time, where GCC builds for x86-64
// (not under ThreadSanitizer, whose runtime starts after the choice).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define BLOCKMATH_AVX2 1
#endif

namespace BlockMath
{
#ifdef BLOCKMATH_AVX2
// Whether the processor has AVX2, read once at load time.
extern const bool hasAvx2;
#endif

// The largest whole exponent that powWhole takes.
constexpr int maxWholeExponent = 64;

// sin(2 pi x) and cos(2 pi x).
double sinTurns(double x);
double cosTurns(double x);

// out[i] := sin(2 pi x[i]), resp. cos(2 pi x[i]), for i in [start, end).
void sinTurns(const double* x, double* out, int start, int end);
void cosTurns(const double* x, double* out, int start, int end);

// out[i] := ln(scale * x[i] + 1), within a unit in the last place of the
// library's log (the same value for every vector width).
void logOfScaledPlusOne(const double* x, double scale, double* out, int start, int end);
// The same for one argument.
double logOfScaledPlusOne(double x, double scale);

// out[i] := a[i] to the power n, by multiplication; |n| <= maxWholeExponent.
void powWhole(const double* a, int n, double* out, int start, int end);

// True when x[start .. end) all hold x[start] (false for NaN).
bool isHeld(const double* x, int start, int end);

// Which operand of a loop over two holds its first value over the stretch:
// only that value is read of it.
enum class Held
{
    neither,
    first,
    second
};

// out[i] := a[i] op b[i] for i in [start, end); min and max give b for NaN in a.
void add(const double* a, const double* b, double* out, int start, int end, Held held = Held::neither);
void subtract(const double* a, const double* b, double* out, int start, int end, Held held = Held::neither);
void multiply(const double* a, const double* b, double* out, int start, int end, Held held = Held::neither);
void divide(const double* a, const double* b, double* out, int start, int end, Held held = Held::neither);
void minimum(const double* a, const double* b, double* out, int start, int end, Held held = Held::neither);
void maximum(const double* a, const double* b, double* out, int start, int end, Held held = Held::neither);
// out[i] := a[i] * factor.
void scale(const double* a, double factor, double* out, int start, int end);
// out[i] := x[i].
void copy(const double* x, double* out, int start, int end);

// x[i] := x[i] within [-1, 1] (0 for NaN) times gain; true when some x[i]
// lay beyond +-0.85 before.
bool limitMix(double* x, double gain, int start, int end);

// out[start] := first, out[i] := out[i - 1] + step after it: the sums of one
// sample at a time, bit for bit.  Where the steps all round alike (within one
// binade of the values) the sums are formed in a loop that vectorises and
// checked against the one-sample step; elsewhere they run one at a time.
void runningSum(double first, double step, double* out, int start, int end);

// out[k] := the phase startPhase + (k - start + 1) * increment folded into
// [0, 1] (1 itself stays 1; not finite gives 0).
void phaseRamp(double startPhase, double increment, double* out, int start, int end);
// Whether a ramp of length steps starts in [0, 1] and moves forward by at most
// a turn a step: its phases never come near those that need care.
bool isNearRamp(double startPhase, double increment, int length);
// For such a ramp, out[j] := its phase count + j steps in, as phaseRamp gives it.
void nearRampPhases(double startPhase, double increment, int count, double* out, int length);
// The same fold of one phase.
inline double foldPhase(double x)
{
    // The floor by the truncating conversion, where that fits.
    const auto floorOf = [](double v)
    {
        if (!(std::fabs(v) < 4.0e18))
            return std::floor(v);
        const auto whole = (double)(int64_t)v;
        return whole > v ? whole - 1.0 : whole;
    };
    if (!std::isfinite(x))
        return 0.0;
    if (x < 0.0)
    {
        const double negated = -x;
        x = 1.0 - (negated - floorOf(negated));
    }
    if (x > 1.0)
        x -= floorOf(x);
    return x;
}

// True when x[start .. end) passes a slew limit of step unchanged, starting
// from prev: no sample moves further from the one before than
// (|x| + 1 + |before|) * step.  Then out[start .. end) holds x; otherwise
// out holds anything.
bool withinSlew(const double* x, double prev, double step, double* out, int start, int end);
} // namespace BlockMath
