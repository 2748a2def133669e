/*
 * Checks the block routines of BlockMath against the standard library and against their own
 * one-sample forms: sine and cosine of arguments in turns, whole powers, held stretches, folded
 * phase ramps, the slew check, a scaled logarithm and running sums. The routines that write do so
 * into an output array over the half-open index range [start, end), and most tests compare each
 * written sample with == to the scalar form, so both paths must round alike. NaN, infinities,
 * signed zeros and denormals are fed in throughout; NaN results are matched with isnan, infinities
 * and zeros exactly.
 */
#include "formula/BlockMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Equals 2π, since atan(1) is π/4; the reference for an argument of x turns is the library's
// sin(twoPi * x).
const double twoPi = 8.0 * std::atan(1.0);

// Phases, harmonics of phases, sliders and times: what the formulas feed to sin and cos.
std::vector<double> arguments()
{
    // Built once per test that calls it; the fixed seed makes every run test the same values.
    std::vector<double> x;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i)
        x.push_back(unit(random) * (i % 4 == 0 ? 64.0 : i % 4 == 1 ? 16.0 : 1.0));
    // Eighths of a turn from -32 to 32, each exactly and nudged. Apart from k = 0 the ±1e-17 nudge
    // rounds away: 0.125 + 1e-17 stays 0.125, since half a unit in the last place of 0.125 is
    // about 1.4e-17.
    for (int k = -256; k <= 256; ++k)
        for (double nudge : {0.0, 1e-17, -1e-17, 1e-9, -1e-9})
            x.push_back(k / 8.0 + nudge);
    x.push_back(-0.0);
    x.push_back(1e-300);
    return x;
}

TEST(BlockMathTest, SineAndCosineOfTurnsFollowTheLibrary)
{
    const std::vector<double> x = arguments();
    const int n = (int)x.size();
    std::vector<double> sines((size_t)n), cosines((size_t)n);
    // Whole vector at once, range [0, n).
    BlockMath::sinTurns(x.data(), sines.data(), 0, n);
    BlockMath::cosTurns(x.data(), cosines.data(), 0, n);
    for (int i = 0; i < n; ++i)
    {
        // Absolute tolerance, so values near zero may differ from the library's rounding of 2π·x
        // while still counting as agreement.
        ASSERT_NEAR(sines[(size_t)i], std::sin(twoPi * x[(size_t)i]), 1e-12) << x[(size_t)i];
        ASSERT_NEAR(cosines[(size_t)i], std::cos(twoPi * x[(size_t)i]), 1e-12) << x[(size_t)i];
        // Exact agreement with the scalar form: the block path may not take a different rounding
        // route for any argument.
        ASSERT_EQ(sines[(size_t)i], BlockMath::sinTurns(x[(size_t)i]));
        ASSERT_EQ(cosines[(size_t)i], BlockMath::cosTurns(x[(size_t)i]));
    }
}

TEST(BlockMathTest, QuarterTurnsAreExact)
{
    for (int k = -40; k <= 40; ++k)
    {
        const double x = k / 4.0;
        // Maps negative remainders into 0..3; for k = -3, -3 % 4 is -3, plus 4 is 1, so x = -0.75
        // turns expects sine 1 and cosine 0.
        const int quarter = ((k % 4) + 4) % 4;
        const double sine[] = {0.0, 1.0, 0.0, -1.0};
        const double cosine[] = {1.0, 0.0, -1.0, 0.0};
        // Exact, unlike the library: std::sin(twoPi * 0.5) is about 1.2e-16, not 0.
        EXPECT_EQ(BlockMath::sinTurns(x), sine[quarter]) << x;
        EXPECT_EQ(BlockMath::cosTurns(x), cosine[quarter]) << x;
    }
}

TEST(BlockMathTest, HugeAndNonFiniteArgumentsTakeTheLibrarysValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    // 1e300 and -3e17 are above 2^53, where every double is a whole number, yet the block routine
    // must still return the library's value for them, not 0.
    const double x[] = {1e300, -3e17, inf, -inf, std::nan(""), 0.5};
    double out[6];
    BlockMath::sinTurns(x, out, 0, 6);
    // Only the first five; the last element, 0.5, is checked for an exact zero instead.
    for (int i = 0; i < 5; ++i)
    {
        const double expected = std::sin(twoPi * x[i]);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(out[i])) << x[i];
        else
            EXPECT_EQ(out[i], expected) << x[i];
    }
    EXPECT_EQ(out[5], 0.0);
}

TEST(BlockMathTest, WholePowersFollowTheLibrary)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> a = {0.0, -0.0,  1.0,  -1.0,  0.3, -0.7, 1.1225,
                                   2.5, -3.25, 1e-3, 123.0, inf, -inf};
    std::vector<double> out(a.size());
    for (int n : {0, 1, 2, 3, 7, 15, 16, 64, -1, -2, -15})
    {
        BlockMath::powWhole(a.data(), n, out.data(), 0, (int)a.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            const double expected = std::pow(a[i], (double)n);
            // 0^-1 and -0^-1 give +inf and -inf, and == keeps their signs apart; zeros are matched
            // exactly, other results within a relative 1e-14.
            if (std::isinf(expected) || expected == 0.0)
                EXPECT_EQ(out[i], expected) << a[i] << " ^ " << n;
            else
                EXPECT_NEAR(out[i] / expected, 1.0, 1e-14) << a[i] << " ^ " << n;
        }
    }
    const double notANumber[] = {std::nan("")};
    double result[1];
    BlockMath::powWhole(notANumber, 0, result, 0, 1);
    // n = 0 gives 1 even for NaN.
    EXPECT_EQ(result[0], 1.0) << "as pow(NaN, 0)";
}

TEST(BlockMathTest, HeldStretches)
{
    const double x[] = {0.5, 0.5, 0.5, 0.25, std::nan(""), std::nan("")};
    // A stretch is held when all its samples are equal: [0, 3) is all 0.5, [0, 4) ends in 0.25, a
    // single sample [3, 4) is held, and the empty range [2, 2) counts as held.
    EXPECT_TRUE(BlockMath::isHeld(x, 0, 3));
    EXPECT_FALSE(BlockMath::isHeld(x, 0, 4));
    EXPECT_TRUE(BlockMath::isHeld(x, 3, 4));
    EXPECT_TRUE(BlockMath::isHeld(x, 2, 2));
    // NaN compares unequal to itself, so two NaNs do not make a held stretch.
    EXPECT_FALSE(BlockMath::isHeld(x, 4, 6)) << "NaN is never held";
}
} // namespace

namespace
{
TEST(BlockMathTest, PhaseRampsFoldAsOnePhaseAtATime)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double start, increment;
    };
    const Case cases[] = {{0.0, 0.01},    {0.97, 0.013}, {0.5, -0.03},       {-3.2, 0.7}, {0.0, 1.0},
                          {0.25, 0.25},   {1.0, 0.0},    {-2.0, 0.5},        {1e16, 0.1}, {-4e18, 3.0},
                          {1e300, 1e299}, {inf, 0.1},    {0.1, std::nan("")}};
    for (const Case& c : cases)
    {
        double out[300];
        // Writes indices 7 to 299; the first written sample already lies one increment past start.
        BlockMath::phaseRamp(c.start, c.increment, out, 7, 300);
        for (int k = 7; k < 300; ++k)
        {
            // The reference multiplies n by the increment instead of adding it n times, so the
            // ramp may not drift away from that product, even for huge starts, infinite starts or
            // a NaN increment.
            const double expected = BlockMath::foldPhase(c.start + (double)(k - 7 + 1) * c.increment);
            ASSERT_EQ(out[k], expected) << c.start << " + n * " << c.increment << " at " << k;
            // The folded range includes 1, as foldPhase(1.0) below shows.
            ASSERT_TRUE(out[k] >= 0.0 && out[k] <= 1.0);
        }
    }
    EXPECT_EQ(BlockMath::foldPhase(1.0), 1.0) << "1 itself stays";
    EXPECT_EQ(BlockMath::foldPhase(2.0), 0.0);
    EXPECT_EQ(BlockMath::foldPhase(-0.25), 0.75);
    EXPECT_EQ(BlockMath::foldPhase(std::nan("")), 0.0);
}

// The slew limiter, one sample at a time.
bool movesTooFast(const std::vector<double>& x, double prev, double step)
{
    for (double v : x)
    {
        // The allowed move grows with both magnitudes; from 0.5 to 0.6 with step 0.001 the limit
        // is (0.6 + 1 + 0.5) × 0.001 = 0.0021, so 0.6 is too fast, while 0.5 to 0.5005 is within
        // about 0.002.
        const double limit = (std::fabs(v) + 1.0 + std::fabs(prev)) * step;
        // Any comparison with NaN is false, so a NaN sample or a NaN prev never counts as too
        // fast, and a NaN prev carries on into the next limit.
        if (v > prev + limit || v < prev - limit)
            return true;
        prev = v;
    }
    return false;
}

TEST(BlockMathTest, SlewCheckAgreesWithTheLimiter)
{
    const double step = 0.001;
    std::vector<std::vector<double>> inputs = {
        {0.5, 0.5, 0.5}, {0.5, 0.5005, 0.501}, {0.5, 0.6}, {0.5, 0.5, 0.4}, {std::nan(""), 2.0, 2.0}};
    std::vector<double> ramp;
    for (int i = 0; i < 200; ++i)
        ramp.push_back(0.5 + i * (i < 150 ? 0.0005 : 0.01));
    inputs.push_back(ramp);
    // Large values move by more than half a step and still pass: the limit grows with them.
    for (double base : {1e6, -1e6})
    {
        std::vector<double> large;
        for (int i = 0; i < 100; ++i)
            large.push_back(base + i * (i < 60 ? 0.0004 : 900.0));
        inputs.push_back(large);
    }
    for (const auto& x : inputs)
        for (double prev : {0.5, 0.0, std::nan("")})
        {
            // Filled with -1 so that a sample left unwritten would show.
            std::vector<double> out(x.size(), -1.0);
            const bool within = BlockMath::withinSlew(x.data(), prev, step, out.data(), 0, (int)x.size());
            EXPECT_EQ(within, !movesTooFast(x, prev, step))
                << x.size() << " samples from " << x[0] << ", prev " << prev;
            // Only a passing check promises output; there it must be the input unchanged, NaN
            // matching NaN.
            for (size_t i = 0; within && i < x.size(); ++i)
                ASSERT_TRUE(out[i] == x[i] || (std::isnan(out[i]) && std::isnan(x[i])))
                    << "passed on unchanged";
        }
}

TEST(BlockMathTest, LogarithmsOfTimeAxesFollowTheLibrary)
{
    // Envelope time axes (ramps from 0 over minutes), then arguments that the
    // library alone handles: below -1 / scale, at it, tiny and not finite.
    std::vector<double> t;
    for (int i = 0; i < 100000; ++i)
        t.push_back(i / 88200.0 + (i % 3) * 1e-9);
    // With scale 60, -1/60 makes the argument 0 and the log -inf, -1 makes it negative and the log
    // NaN, and 5e-324 is the smallest denormal.
    for (double v : {0.0, -0.0, 1e-300, 5e-324, 600.0, 1e300, -1e-3, -1.0 / 60.0, -1.0,
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        t.push_back(v);
    for (const double scale : {60.0, 15.5555556})
    {
        std::vector<double> out(t.size(), -7.0);
        BlockMath::logOfScaledPlusOne(t.data(), scale, out.data(), 0, (int)t.size());
        for (size_t i = 0; i < t.size(); ++i)
        {
            const double expected = std::log(scale * t[i] + 1.0);
            if (std::isnan(expected))
            {
                ASSERT_TRUE(std::isnan(out[i])) << t[i];
                continue;
            }
            if (std::isinf(expected))
            {
                ASSERT_EQ(out[i], expected) << t[i];
                continue;
            }
            // Within a unit in the last place.
            ASSERT_LE(std::fabs(out[i] - expected), std::fabs(expected) * 2.3e-16) << t[i];
            ASSERT_EQ(out[i], BlockMath::logOfScaledPlusOne(t[i], scale)) << t[i];
        }
    }
}

// runningSum over [start, start + length) of a buffer gives the sums of one
// sample at a time and writes nothing before start.
void expectOneAtATime(double first, double step, int length, int start = 3)
{
    // Needs start ≥ 1, since the sample before start is read back to check that it kept -7.
    std::vector<double> expected((size_t)(start + length)), out((size_t)(start + length), -7.0);
    expected[(size_t)start] = first;
    for (int i = start + 1; i < start + length; ++i)
        expected[(size_t)i] = expected[(size_t)i - 1] + step;
    BlockMath::runningSum(first, step, out.data(), start, start + length);
    EXPECT_EQ(out[(size_t)start - 1], -7.0);
    for (int i = start; i < start + length; ++i)
        ASSERT_TRUE(out[(size_t)i] == expected[(size_t)i] ||
                    (std::isnan(out[(size_t)i]) && std::isnan(expected[(size_t)i])))
            << "from " << first << " by " << step << ", sample " << i - start;
}

TEST(BlockMathTest, RunningSumsAreThoseOfOneSampleAtATime)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Steps of half and one and a half units in the last place of 1 round to
    // ties, which go to the even neighbour.
    const double unitOfOne = std::ldexp(1.0, -52);
    // With first = 1 and step half a unit of 1, each sum is a tie that rounds back to 1, so the
    // run stays at 1; first + 2 × step would instead give 1 + 2^-52. From 1 + unitOfOne the same
    // tie rounds up to the even neighbour 1 + 2^-51.
    for (double step : {1.0 / 88200, 1.0 / 96000, 1.0 / 44100 / 2, 0.1, -1.0 / 88200, 0.0, 0.5 * unitOfOne,
                        1.5 * unitOfOne, -1.5 * unitOfOne})
        for (double first : {0.0, step, 0.0116, 0.5, 0.99995, 1.0, 1.0 + unitOfOne, 1.5 + 3.0 * unitOfOne,
                             3.7, 1000.0, 86400.0, 1e-300, -0.25, nan, inf})
            for (int length : {1, 2, 17, 1024})
                expectOneAtATime(first, step, length);
}

// Sums that cross zero pass through smaller binades: the magnitudes at both
// ends may share a binade while the sums between them do not.
TEST(BlockMathTest, RunningSumsThatCrossZeroAreThoseOfOneSampleAtATime)
{
    struct Case
    {
        double first, step;
        int length, start;
    };
    // The first case sums 2475 steps of -5.68e-6 from about 0.0078, ending near -0.0063; the last
    // has three steps to cross zero.
    const Case cases[] = {
        {0.0078096590909090911, -5.68e-6, 2475, 688},
        {-0.75, 1.0 / 1024 + 1e-9, 1280, 3},
        {1.0 / 88200, -1.0 / 88200 / 3, 7, 3},
    };
    for (const auto& c : cases)
        expectOneAtATime(c.first, c.step, c.length, c.start);

    // Random starts and steps whose sums end at about minus the start.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 20000; ++k)
    {
        // A mantissa in [0.5, 1) times 2 to a power from 0 down to -11.
        const double first = std::ldexp(0.5 + 0.5 * unit(random), -(int)(unit(random) * 12.0));
        const int length = 2 + (int)(unit(random) * 3000.0);
        // The last sum is first × (1 - f) with f in [1.5, 2), between -0.5 and -1 times first;
        // first 0.5, length 3 and f = 1.5 give step -0.375 and sums 0.5, 0.125, -0.25.
        const double step = -first * (1.5 + 0.5 * unit(random)) / (double)(length - 1);
        expectOneAtATime(first, step, length);
        // ASSERT inside expectOneAtATime only leaves the helper, so the loop stops here after the
        // first failing case.
        if (testing::Test::HasFatalFailure())
            return;
    }
}
} // namespace
