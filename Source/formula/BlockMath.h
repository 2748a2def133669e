#pragma once

// Sine and cosine of arguments in turns and whole-number powers, over a
// stretch of a buffer: the argument is reduced exactly in turns, then one short
// polynomial on a quarter turn gives the value, in loops the compiler
// can vectorise.  Results lie within a few units in the last place of the
// exact values, and are exact at the quarter turns.
namespace BlockMath
{
// The largest whole exponent that powWhole takes.
constexpr int maxWholeExponent = 64;

// sin(2 pi x) and cos(2 pi x).
double sinTurns(double x);
double cosTurns(double x);

// out[i] := sin(2 pi x[i]), resp. cos(2 pi x[i]), for i in [start, end).
void sinTurns(const double* x, double* out, int start, int end);
void cosTurns(const double* x, double* out, int start, int end);

// out[i] := a[i] to the power n, by multiplication; |n| <= maxWholeExponent.
void powWhole(const double* a, int n, double* out, int start, int end);

// True when x[start .. end) all hold x[start] (false for NaN).
bool isHeld(const double* x, int start, int end);
} // namespace BlockMath
