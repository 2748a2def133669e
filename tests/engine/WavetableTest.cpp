#include "TestProcessor.h"
#include "TestSound.h"

#include "engine/Curve.h"
#include "engine/FFT.h"
#include "formula/BlockMath.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int length = BVNAudioProcessor::wavetableLength;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Sets the rates as a player would (host rate first) without starting the engine.
void prepareRates(TestProcessor& p, double hostRate, double deviceRate)
{
    p.setRateAndBufferSizeDetails(hostRate, 512);
    p.BVNAudioProcessor::prepareToPlay(deviceRate, 512);
}

const double* tableOf(const TestProcessor& p, int wave, int level)
{
    return p.wavetables[wave] + (size_t)level * length;
}

// Draws a WAVE curve as a straight line between the rows of its end points
// and rebuilds its wavetable.
Curve* drawLine(TestProcessor& p, int wave, int firstRow, int lastRow)
{
    p.createWaveCurve(wave);
    Curve* c = p.waveCurves[wave];
    c->points.front().y = firstRow;
    c->points.back().y = lastRow;
    c->updateAroundPoint(0);
    c->updateAroundPoint(1);
    p.curveChanged(c);
    return c;
}

double interpolate(const double* t, double phase)
{
    const double q = phase * length;
    const int j = (int)q;
    if (j >= length)
        return t[0];
    const double frac = q - j;
    return t[j] + (t[(j + 1) % length] - t[j]) * frac;
}

// The number of levels whose maxFrequency lies below a.
int levelFor(const TestProcessor& p, double a)
{
    int i = 0;
    while (i < p.levelCount && p.wavetableLevels[(size_t)i].maxFrequency < a)
        ++i;
    return i;
}

void expectUsableLevelList(const TestProcessor& p)
{
    ASSERT_GE(p.levelCount, 1);
    ASSERT_LE(p.levelCount, 64);
    ASSERT_EQ((size_t)p.levelCount, p.wavetableLevels.size());
    for (int k = 0; k < p.levelCount; ++k)
    {
        const auto& level = p.wavetableLevels[(size_t)k];
        EXPECT_TRUE(std::isfinite(level.maxFrequency) && level.maxFrequency > 0.0) << k;
        EXPECT_GE(level.harmonics, 0) << k;
        EXPECT_LT(level.harmonics, 1024) << k;
        if (k > 0)
        {
            EXPECT_GT(level.maxFrequency, p.wavetableLevels[(size_t)k - 1].maxFrequency) << k;
            EXPECT_LE(level.harmonics, p.wavetableLevels[(size_t)k - 1].harmonics) << k;
        }
    }
    for (int n = 0; n < 9; ++n)
        EXPECT_NE(p.wavetables[n], nullptr) << n;
}

struct LevelListCase
{
    double hostRate;
    double deviceRate;
    std::vector<WavetableLevel> levels;
};

class WavetableLevelListTest : public ::testing::TestWithParam<LevelListCase>
{
};

TEST_P(WavetableLevelListTest, FollowsTheRates)
{
    const auto& c = GetParam();
    TestProcessor p;
    prepareRates(p, c.hostRate, c.deviceRate);
    expectUsableLevelList(p);
    ASSERT_EQ(p.levelCount, (int)c.levels.size());
    for (size_t k = 0; k < c.levels.size(); ++k)
    {
        EXPECT_NEAR(p.wavetableLevels[k].maxFrequency, c.levels[k].maxFrequency, 1e-4) << k;
        EXPECT_EQ(p.wavetableLevels[k].harmonics, c.levels[k].harmonics) << k;
    }
}

const std::vector<WavetableLevel> levels44100 = {{29.8152, 455}, {67.1006, 202}, {151.1424, 89},
                                                 {343.0424, 39}, {782.8402, 17}, {1795.9276, 7},
                                                 {4361.5385, 3}, {10176.9231, 1}};
const std::vector<WavetableLevel> levels96000 = {
    {79.3269, 186}, {436.7246, 33}, {2461.5385, 6}, {13538.4615, 1}};

INSTANTIATE_TEST_SUITE_P(Rates, WavetableLevelListTest,
                         ::testing::Values(LevelListCase{44100, 44100, levels44100},
                                           LevelListCase{96000, 96000, levels96000},
                                           LevelListCase{192000, 192000, levels96000},
                                           // the framework's rate is 0 until a player sets it
                                           LevelListCase{0, 44100, levels44100}));

TEST(WavetableLevelList, AnyRateGivesAUsableList)
{
    const double rates[] = {0, -1, -44100, nan, inf, -inf, 1e-300, 1, 1000, 30000, 44100, 88000, 1e9, 1e300};
    const double deviceRates[] = {0, -44100, nan, inf, 1e-300, 1, 1000, 44100, 176000, 1e9};
    for (double host : rates)
        for (double device : deviceRates)
        {
            SCOPED_TRACE(testing::Message() << "host " << host << " device " << device);
            TestProcessor p;
            p.createWaveCurve(0);
            prepareRates(p, host, device);
            expectUsableLevelList(p);

            double prev = 0.0;
            int32_t level = 0;
            for (double x : {0.0, 0.1, 0.3, 0.31, 0.9, 5.5, -2.25, nan})
            {
                const double v = p.wavetableLookup(x, p.waveCurves[0], p.wavetables[0], prev, level);
                EXPECT_TRUE(std::isfinite(v)) << x;
                EXPECT_GE(level, 0);
                EXPECT_LE(level, p.levelCount);
            }
        }
}

TEST(WavetableLevelList, FullPrepareWithoutAHostRateEnds)
{
    TestProcessor p;
    p.prepareToPlay(44100, 512);
    expectUsableLevelList(p);
    EXPECT_EQ(p.levelCount, 8);
    p.releaseResources();
}

TEST(WavetableBuild, DrawnSawKeepsNoHarmonicAboveEachLevelsLimit)
{
    for (int wave : {0, 5})
    {
        SCOPED_TRACE(wave);
        TestProcessor p;
        prepareRates(p, 44100, 44100);
        Curve* saw = drawLine(p, wave, 200, 40); // -1 up to 0.6: a saw with a mean

        // Table 0 is the curve as drawn.
        const double* t0 = tableOf(p, wave, 0);
        for (int j = 0; j < length; ++j)
            ASSERT_EQ(t0[j], saw->lookup(j / (double)length)) << j;

        FFT fft;
        std::vector<FFT::Complex> drawn(t0, t0 + length);
        fft.perform(11, drawn.data(), false);
        ASSERT_GT(std::abs(drawn[1]), 100.0);

        for (int k = 0; k < p.levelCount; ++k)
        {
            const int h = p.wavetableLevels[(size_t)k].harmonics;
            const double* t = tableOf(p, wave, k + 1);
            std::vector<FFT::Complex> spectrum(t, t + length);
            fft.perform(11, spectrum.data(), false);

            const double dc = saw->removeMean ? 0.0 : drawn[0].real();
            EXPECT_NEAR(spectrum[0].real(), dc, 1e-9) << k;
            for (int m = 1; m < length / 2; ++m)
            {
                const FFT::Complex expected = m <= h ? drawn[(size_t)m] : FFT::Complex();
                ASSERT_NEAR(std::abs(spectrum[(size_t)m] - expected), 0.0, 1e-9)
                    << "level " << k << " bin " << m;
                ASSERT_NEAR(std::abs(spectrum[(size_t)(length - m)] - std::conj(expected)), 0.0, 1e-9);
            }
            EXPECT_NEAR(std::abs(spectrum[length / 2]), 0.0, 1e-9);
        }
    }
}

TEST(WavetableBuild, FlatAndConstantCurves)
{
    struct
    {
        int wave;
        int row;
        double expected;
    } cases[] = {{0, 100, 0.0}, {3, 50, 0.5}, {4, 50, 0.0}, {8, 100, 0.0}};
    for (const auto& c : cases)
    {
        TestProcessor p;
        prepareRates(p, 44100, 44100);
        drawLine(p, c.wave, c.row, c.row);
        for (int level = 0; level <= p.levelCount; ++level)
        {
            const double* t = tableOf(p, c.wave, level);
            for (int j = 0; j < length; j += 97)
                ASSERT_NEAR(t[j], c.expected, 1e-12) << c.wave << " level " << level << " sample " << j;
        }
    }
}

TEST(WavetableBuild, NothingBeforeTheFirstPrepareThenEverything)
{
    TestProcessor p;
    p.createWaveCurve(2);
    Curve* c = p.waveCurves[2];
    c->points.back().y = 0;
    c->updateAroundPoint(1);
    p.curveChanged(c);
    for (const auto& tables : p.wavetables)
        EXPECT_EQ(tables.published(), nullptr);

    // Without tables the lookup reads the curve as drawn.
    double prev = 0.0;
    int32_t level = 0;
    EXPECT_DOUBLE_EQ(p.wavetableLookup(0.5, c, p.wavetables[2], prev, level), c->lookup(0.5));

    prepareRates(p, 44100, 44100);
    const double* t0 = tableOf(p, 2, 0);
    for (int j = 0; j < length; j += 101)
        EXPECT_EQ(t0[j], c->lookup(j / (double)length)) << j;
}

class WavetableLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prepareRates(p, 44100, 44100);
        saw = drawLine(p, 0, 200, 0);
    }

    double lookup(double x) { return p.wavetableLookup(x, saw, p.wavetables[0], prevPhase, level); }

    // Runs a tone of the given frequency for a few samples; returns the last value.
    double play(double frequency, int samples = 4)
    {
        const double step = frequency / p.internalSampleRate;
        double v = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            phase += step;
            v = lookup(phase);
        }
        return v;
    }

    TestProcessor p;
    Curve* saw = nullptr;
    double prevPhase = 0.0;
    int32_t level = 0;
    double phase = 0.1;
};

TEST_F(WavetableLookupTest, LevelFollowsTheNote)
{
    struct
    {
        double frequency;
        int level;
        int harmonics; // kept by that table; 1024 for table 0, the curve as drawn
    } cases[] = {{20.0, 0, 1024}, {440.0, 4, 39}, {1000.0, 5, 17},
                 {11000.0, 8, 1}, {5000.0, 7, 3}, {20.0, 0, 1024}};
    for (const auto& c : cases)
    {
        const double v = play(c.frequency);
        EXPECT_EQ(level, c.level) << c.frequency;
        EXPECT_EQ(level == 0 ? 1024 : p.wavetableLevels[(size_t)level - 1].harmonics, c.harmonics);
        const double reduced = phase - std::floor(phase);
        EXPECT_NEAR(v, interpolate(tableOf(p, 0, level), reduced), 1e-12) << c.frequency;
    }
}

TEST_F(WavetableLookupTest, LevelRisesWithThePhaseStep)
{
    int previous = 0;
    for (double frequency = 5.0; frequency < 40000.0; frequency *= 1.15)
    {
        play(frequency, 2);
        const double step = frequency / p.internalSampleRate;
        const double d = step - std::floor(step);
        const double a = (double)p.internalSampleRate * (d > 0.5 ? 1.0 - d : d);
        EXPECT_EQ(level, levelFor(p, a)) << frequency;
        EXPECT_GE(level, previous) << frequency;
        previous = level;
    }
    EXPECT_EQ(previous, p.levelCount);
}

TEST_F(WavetableLookupTest, UnchangedPhaseFallsBackToTableZero)
{
    play(11000.0);
    ASSERT_EQ(level, 8);
    lookup(phase);
    EXPECT_EQ(level, 0);
}

TEST_F(WavetableLookupTest, PhaseIsReducedIntoOnePeriod)
{
    struct
    {
        double x;
        double phase;
    } cases[] = {{2.25, 0.25}, {0.25, 0.25}, {-0.25, 0.75}, {-3.5, 0.5},
                 {7.0, 0.0},   {1e300, 0.0}, {-1e300, 0.0}, {1.0 - 1.0 / 4096, 1.0 - 1.0 / 4096}};
    for (const auto& c : cases)
    {
        prevPhase = c.phase; // no step: table 0
        level = 3;
        const double v = lookup(c.x);
        EXPECT_EQ(level, 0);
        EXPECT_DOUBLE_EQ(prevPhase, c.phase) << c.x;
        EXPECT_NEAR(v, interpolate(tableOf(p, 0, 0), c.phase), 1e-12) << c.x;
    }

    // Just below 1 the period wraps: between the last sample and sample 0.
    const double* t = tableOf(p, 0, 0);
    prevPhase = 1.0 - 0.25 / length;
    EXPECT_NEAR(lookup(1.0 - 0.25 / length), t[length - 1] + (t[0] - t[length - 1]) * 0.75, 1e-12);

    // A tiny negative phase rounds to exactly 1 and reads sample 0.
    prevPhase = 1.0;
    EXPECT_EQ(lookup(-1e-20), t[0]);
}

TEST_F(WavetableLookupTest, NonFiniteArgumentReadsSampleZeroAndKeepsTheLevel)
{
    for (double x : {nan, inf, -inf})
    {
        play(440.0);
        ASSERT_EQ(level, 4);
        EXPECT_EQ(lookup(x), tableOf(p, 0, 4)[0]) << x;
        EXPECT_EQ(level, 4);
        EXPECT_TRUE(std::isnan(prevPhase));
        // The next sample keeps the level, the one after walks again.
        lookup(0.3);
        EXPECT_EQ(level, 4);
        lookup(0.3);
        EXPECT_EQ(level, 0);
    }
}

TEST_F(WavetableLookupTest, ExtremePhaseStepsStayFiniteAndInRange)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> exponent(-30.0, 30.0);
    std::uniform_int_distribution<int> coin(0, 3);
    double x = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        switch (coin(rng))
        {
        case 0:
            break; // zero step
        case 1:
            x += std::pow(10.0, exponent(rng));
            break;
        case 2:
            x = -std::pow(10.0, exponent(rng));
            break;
        default:
            x += 0.5;
        }
        const double v = lookup(x);
        ASSERT_TRUE(std::isfinite(v)) << x;
        ASSERT_LE(std::fabs(v), 1.5) << x;
        ASSERT_GE(level, 0);
        ASSERT_LE(level, p.levelCount);
    }
}

TEST_F(WavetableLookupTest, StoredLevelOutsideTheListIsBroughtIntoRange)
{
    for (int32_t stored : {9, 100, INT_MAX, -1, INT_MIN})
    {
        level = stored;
        prevPhase = 0.2;
        lookup(0.2 + 440.0 / 88200.0);
        EXPECT_EQ(level, 4) << stored;
    }
}

TEST_F(WavetableLookupTest, ShorterListAfterARateChange)
{
    play(12000.0);
    ASSERT_EQ(level, 8);
    prepareRates(p, 96000, 96000);
    ASSERT_EQ(p.levelCount, 4);
    // The saw's tables were rebuilt for the new list.
    EXPECT_EQ(tableOf(p, 0, 0)[100], saw->lookup(100.0 / length));

    const double v = lookup(phase + 0.0001);
    EXPECT_LE(level, 4);
    EXPECT_TRUE(std::isfinite(v));
    play(12000.0);
    EXPECT_EQ(level, 3);
}

TEST_F(WavetableLookupTest, EditingReadsTheCurveUntilTheRebuild)
{
    play(440.0);
    ASSERT_EQ(level, 4);
    const double storedPhase = prevPhase;

    saw->editing = true;
    saw->points.back().y = 150;
    saw->updateAroundPoint(1);
    for (double x : {0.3, 1.45, -0.2, nan})
    {
        const double reduced = x - std::trunc(x) + (x < 0 ? 1.0 : 0.0);
        EXPECT_EQ(lookup(x), saw->lookup(reduced)) << x;
        EXPECT_EQ(level, 4);
        EXPECT_EQ(prevPhase, storedPhase);
    }

    p.curveChanged(saw);
    EXPECT_FALSE(saw->editing.load());
    const double* t0 = tableOf(p, 0, 0);
    EXPECT_EQ(t0[1024], saw->lookup(0.5));
    play(20.0);
    EXPECT_EQ(level, 0);
}

// A stretch reads what sample-by-sample lookups read, state and all: steady
// tones, sweeps across levels, phases below 0 and whole, huge and not finite.
TEST_F(WavetableLookupTest, StretchesReadAsSampleBySample)
{
    struct Case
    {
        const char* name;
        double (*phaseAt)(int n);
    };
    const Case cases[] = {
        {"steady 440 Hz", [](int n) { return 0.3 + n * 440.0 / 88200.0; }},
        {"steady negative", [](int n) { return -5.7 - n * 1000.0 / 88200.0; }},
        {"sweep up", [](int n) { return 1e-9 * n * n * n + 1e-5 * n; }},
        {"sweep down", [](int n) { return 0.5 + n * (30000.0 - 20.0 * n) / 88200.0; }},
        {"whole phases", [](int n) { return (double)(n / 3) * 0.25; }},
        // Ramps already wrapped, as the oscillators' phases are.
        {"wrapped steady", [](int n) { return std::fmod(0.3 + n * 440.0 / 88200.0, 1.0); }},
        {"wrapped sweep, zeros and ones", [](int n)
         { return n % 50 == 0   ? 0.0
                  : n % 61 == 0 ? 1.0
                                : std::fmod(1e-9 * n * n * n + 1e-5 * n, 1.0); }},
        {"huge and not finite",
         [](int n) {
             return n % 97 == 5 ? nan : n % 89 == 7 ? inf : n % 83 == 3 ? 1e17 + n : 0.001 * n;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<double> x(1500);
        for (int n = 0; n < (int)x.size(); ++n)
            x[(size_t)n] = c.phaseAt(n);
        double prevOne = 0.25, prevMany = 0.25;
        int32_t levelOne = 2, levelMany = 2;
        std::vector<double> one(x.size()), many(x.size(), -9.0);
        for (size_t n = 0; n < x.size(); ++n)
            one[n] = p.wavetableLookup(x[n], saw, p.wavetables[0], prevOne, levelOne);
        // In uneven pieces, the state carried from one to the next.
        for (int from = 0, piece = 1; from < (int)x.size(); from += piece, piece = piece * 3 % 701 + 1)
        {
            const int to = std::min((int)x.size(), from + piece);
            p.wavetableLookupStretch(x.data(), many.data(), from, to, saw, p.wavetables[0], prevMany,
                                     levelMany);
        }
        for (size_t n = 0; n < x.size(); ++n)
            ASSERT_EQ(many[n], one[n]) << "sample " << n << " phase " << x[n];
        EXPECT_EQ(levelMany, levelOne);
        EXPECT_EQ(prevMany, prevOne);
    }
}

// An oscillator's ramp, read with its step known, reads what it reads without:
// the same values, level and phase, whether the step sits inside its level's
// band, on its edge, moves to another level or starts from a far phase.
TEST_F(WavetableLookupTest, RampsOfKnownStepReadAsWithoutIt)
{
    const double rate = p.internalSampleRate;
    const double edge = p.wavetableLevels[3].maxFrequency / rate; // level 4's lower edge, as a step
    struct Case
    {
        const char* name;
        double startPhase, step, prevPhase;
        int32_t level;
    };
    const Case cases[] = {
        {"440 Hz in its band", 0.3, 440.0 / rate, 0.3, 4},
        {"on the band's edge", 0.1, edge, 0.1, 4},
        {"just above the edge", 0.1, edge * (1.0 + 1e-14), 0.1, 4},
        {"just below the edge", 0.1, edge * (1.0 - 1e-14), 0.1, 4},
        {"stored level of another tone", 0.3, 440.0 / rate, 0.3, 0},
        {"first step from a far phase", 0.3, 440.0 / rate, 0.8, 4},
        {"from phase 1", 1.0, 440.0 / rate, 1.0 - 440.0 / rate, 4},
        {"more than half a turn", 0.2, 0.7, 0.5, 8},
        {"backwards", 0.6, -1000.0 / rate, 0.6 + 1000.0 / rate, 5},
        {"standing still", 0.25, 0.0, 0.25, 0},
        {"quarter turns, landing on 1 and 0", 0.0, 0.25, 0.75, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<double> x(700);
        BlockMath::phaseRamp(c.startPhase, c.step, x.data(), 0, (int)x.size());
        for (int start : {0, 1, 300})
        {
            double prevPlain = c.prevPhase, prevRamp = c.prevPhase;
            int32_t levelPlain = c.level, levelRamp = c.level;
            std::vector<double> plain(x.size(), -9.0), ramp(x.size(), -9.0);
            p.wavetableLookupStretch(x.data(), plain.data(), start, (int)x.size(), saw, p.wavetables[0],
                                     prevPlain, levelPlain);
            p.wavetableLookupStretch(x.data(), ramp.data(), start, (int)x.size(), saw, p.wavetables[0],
                                     prevRamp, levelRamp, c.step);
            for (size_t n = 0; n < x.size(); ++n)
                ASSERT_EQ(ramp[n], plain[n]) << "sample " << n << " from " << start;
            EXPECT_EQ(levelRamp, levelPlain);
            EXPECT_EQ(prevRamp, prevPlain);

            // A near ramp's phases made on the way: the same, or nothing at all.
            if (!BlockMath::isNearRamp(c.startPhase, c.step, (int)x.size()))
                continue;
            double prevMade = c.prevPhase;
            int32_t levelMade = c.level;
            std::vector<double> made(x.size(), -9.0);
            const int length = (int)x.size() - start;
            if (p.wavetableLookupRamp(c.startPhase, c.step, start + 1, made.data() + start, length, saw,
                                      p.wavetables[0], prevMade, levelMade))
            {
                for (int n = start; n < (int)x.size(); ++n)
                    ASSERT_EQ(made[(size_t)n], plain[(size_t)n]) << "sample " << n << " from " << start;
                EXPECT_EQ(levelMade, levelPlain);
                EXPECT_EQ(prevMade, prevPlain);
            }
            else
            {
                EXPECT_TRUE(std::all_of(made.begin(), made.end(), [](double v) { return v == -9.0; }));
                EXPECT_EQ(levelMade, c.level);
                EXPECT_EQ(prevMade, c.prevPhase);
            }
        }
    }
}

TEST(WavetableCurveChanged, OtherCurvesAndNullChangeNothing)
{
    TestProcessor p;
    prepareRates(p, 44100, 44100);
    p.createGCurve(0);
    p.createWaveCurve(1);
    Curve* g = p.gCurves[0];
    g->editing = true;
    p.curveChanged(g);
    p.curveChanged(nullptr); // entries without a curve are null too
    EXPECT_TRUE(g->editing.load());
    EXPECT_EQ(p.waveCurves[0], nullptr);
}

// A square wave (rows 20 and 180), upright or inverted.  A tone of 50 Hz reads
// its table of 455 harmonics, which differs from the curve itself (ripples)
// and is the first that a rebuild rewrites after the curve's own copy.
const std::initializer_list<CurvePoint> upright = {{0, 20}, {112, 20}, {112, 180}, {224, 180}};
const std::initializer_list<CurvePoint> inverted = {{0, 180}, {112, 180}, {112, 20}, {224, 20}};

struct SquareWave
{
    explicit SquareWave(std::initializer_list<CurvePoint> shape)
    {
        prepareRates(p, 44100, 44100);
        p.createWaveCurve(0);
        setCurvePoints(p, p.waveCurves[0], shape);
    }

    // One voice's block of WAVE1 at the phases x, as the WAVE evaluator reads
    // it, from the same voice state every time.
    void render(const std::vector<double>& x, std::vector<double>& out)
    {
        double prevPhase = x[0];
        int32_t level = 1;
        p.wavetableLookupStretch(x.data(), out.data(), 0, (int)x.size(), p.waveCurves[0], p.wavetables[0],
                                 prevPhase, level);
    }

    TestProcessor p;
};

// Redraws the square with the curve editor's calls: press, every point moved
// to its row of the other shape, release.
void redraw(TessalyAudioProcessor& p, Curve& curve, std::initializer_list<CurvePoint> shape)
{
    curve.editing = true;
    int i = 0;
    for (const CurvePoint& point : shape)
        curve.points[(size_t)i++].y = point.y;
    for (i = 0; i < (int)curve.points.size(); ++i)
        curve.updateAroundPoint(i);
    p.curveChanged(&curve);
    curve.editing = false;
}

// While the audio thread renders blocks of a million samples of a 50 Hz tone
// (a few milliseconds each), the square is redrawn again and again, each press
// and release shorter than a block and started while a block renders.  Every
// block reads one set of tables whole: it is the block of the upright or of the
// inverted square, or one that read the curve itself while it was pressed;
// never a block with samples of both tables.
TEST(WavetableHandOff, AQuickRedrawNeverMixesOldAndNewTablesInABlock)
{
    SquareWave subject(upright), uprightWave(upright), invertedWave(inverted);
    Curve& curve = *subject.p.waveCurves[0];
    constexpr int large = 1 << 20;
    std::vector<double> x(large);
    for (int i = 0; i < large; ++i)
        x[(size_t)i] = 0.1 + i * (50.0 / 88200.0);
    std::vector<double> a(large), b(large);
    uprightWave.render(x, a);
    invertedWave.render(x, b);

    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    int blocks = 0, uprightBlocks = 0, invertedBlocks = 0, mixedBlocks = 0;
    std::thread device(
        [&]
        {
            std::vector<double> out(large);
            while (!stop)
            {
                ++started;
                subject.render(x, out);
                int onlyUpright = 0, onlyInverted = 0;
                for (int i = 0; i < large; ++i)
                {
                    onlyUpright += out[(size_t)i] == a[(size_t)i] && out[(size_t)i] != b[(size_t)i];
                    onlyInverted += out[(size_t)i] == b[(size_t)i] && out[(size_t)i] != a[(size_t)i];
                }
                uprightBlocks += onlyUpright == large;
                invertedBlocks += onlyInverted == large;
                mixedBlocks += onlyUpright > 0 && onlyInverted > 0;
                ++blocks;
            }
        });

    std::mt19937 random(23);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int redraws = 0;
    while (std::chrono::steady_clock::now() < end || redraws < 50)
    {
        // Soon after a block has started.
        const int seen = started;
        while (started == seen)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
        redraw(subject.p, curve, redraws % 2 == 0 ? inverted : upright);
        ++redraws;
    }
    stop = true;
    device.join();

    EXPECT_EQ(mixedBlocks, 0) << "of " << blocks << " blocks, " << redraws << " redraws";
    // Both shapes were heard from their tables.
    EXPECT_GT(uprightBlocks, 0);
    EXPECT_GT(invertedBlocks, 0);
}

// Two rebuilds within one long read: the second would rewrite the set still
// being read, so it waits until the reader lets go.
TEST(WavetableHandOff, ABuildWaitsUntilNoReaderHoldsTheSetItRewrites)
{
    Wavetable wavetable;
    EXPECT_EQ(wavetable.beginBuild(), nullptr); // not allocated
    wavetable.allocate(4);
    double* first = wavetable.beginBuild();
    std::fill(first, first + 4, 1.0);
    wavetable.publish();

    std::optional<Wavetable::Reader> reader;
    reader.emplace(wavetable);
    ASSERT_EQ(reader->tables(), first);
    double* second = wavetable.beginBuild(); // the other set, at once
    ASSERT_NE(second, first);
    std::fill(second, second + 4, 2.0);
    wavetable.publish();
    EXPECT_EQ(wavetable.published(), second);

    std::atomic<bool> rebuilt{false};
    std::thread builder(
        [&]
        {
            double* third = wavetable.beginBuild();
            EXPECT_EQ(third, first);
            std::fill(third, third + 4, 3.0);
            wavetable.publish();
            rebuilt = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(rebuilt.load());
    EXPECT_EQ(reader->tables()[3], 1.0); // still the first build
    reader.reset();
    builder.join();
    EXPECT_TRUE(rebuilt.load());
    EXPECT_EQ(Wavetable::Reader(wavetable).tables()[3], 3.0);
}
} // namespace
