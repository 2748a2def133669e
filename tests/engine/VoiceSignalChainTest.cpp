/*
 * Checks the voice signal chain of TessalyAudioProcessor by setting formulas into slots through
 * VoiceTestDriver, striking notes, running blocks and comparing the recorded voice output or
 * internal buffers with reference values computed here. Two helpers carry the reference maths: one
 * measures a sine's amplitude by correlating over whole periods, the other evaluates the filter's
 * difference equations as a transfer function at one frequency. Each case builds a fresh driver,
 * so no voice or filter state passes between cases. Play mode, filter type and formulas are set
 * before the note is struck and the blocks are run. The last test skips the driver and feeds
 * processBlock at the device rate.
 */
#include "TestSound.h"
#include "VoiceTestDriver.h"

#include "formula/CompiledFormula.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <utility>

namespace
{
constexpr int waveForm = TessalyAudioProcessor::waveFormSlot;
constexpr int frequencySlot = TessalyAudioProcessor::frequencySlot;
constexpr int resonanceSlot = TessalyAudioProcessor::resonanceSlot;
constexpr int vco1 = 0;
// Slot index that the formula name Y1 reads, as the segment-constant test below relies on.
constexpr int y1Slot = 9;
// Level at which a formula value of 1 leaves the voice: the tests expect a constant 0.5 to come
// out as 0.5 * voiceScale, so measured amplitudes are divided by it to get a gain.
constexpr double voiceScale = 0.05;
// atan(1) is pi/4, so this is 2 pi.
const double twoPi = 8.0 * std::atan(1.0);

// Amplitude of the frequency f in y[from, y.size()), over a whole number of periods.
double amplitudeAt(const std::vector<double>& y, size_t from, double f, double fs)
{
    // Period in samples; for example 110 Hz at 88200 Hz gives 801.8 samples.
    const double period = fs / f;
    // Whole periods that fit after from; the fraction is dropped so the window never reaches back
    // before from.
    const size_t periods = (size_t)((double)(y.size() - from) / period);
    const size_t length = (size_t)std::round((double)periods * period);
    // The window ends at the last sample, where the signal has settled longest; because length is
    // a rounded whole number of periods, first is never below from.
    const size_t first = y.size() - length;
    double s = 0.0, c = 0.0;
    for (size_t n = first; n < y.size(); ++n)
    {
        // Phase counts from sample 0 rather than from first; only the magnitude of the pair is
        // used, so the offset does not matter.
        const double phase = twoPi * f * (double)n / fs;
        s += y[n] * std::sin(phase);
        c += y[n] * std::cos(phase);
    }
    // Over whole periods the sum of sin squared is length / 2, so for y = A sin(...) the pair has
    // magnitude A * length / 2, and the factor 2 / length returns A.
    return 2.0 * std::sqrt(s * s + c * c) / (double)length;
}

// Gain of the filter's difference equations at frequency f, with the
// coefficients of a cutoff and a resonance.
double filterGain(int type, double f, double cutoff, double resonance, float fs)
{
    // 39.476089 is 6.283 squared, so b is (6.283 * cutoff / fs) squared, the per-sample
    // coefficient; the processor stores the same product without the division by fs squared, as
    // the clamping test checks.
    const double b = cutoff * cutoff * 39.476089 / (double)(fs * fs);
    // Damping falls linearly with resonance from sqrt(2) * omega at r = 0 to 0 at r = 1, and is
    // capped at 1.9 - 0.5 b.
    auto damping = [&](double r)
    { return std::min(1.9 - 0.5 * b, (1.0 - r) * std::sqrt(2.0) * cutoff * 6.283 / fs); };
    // z^-1 evaluated on the unit circle at f.
    const std::complex<double> z1 = std::polar(1.0, -twoPi * f / fs);
    // Denominator of y[n] = (2 - b - g) y[n-1] + (g - 1) y[n-2] + input; at z = 1 it reduces to b,
    // so a low-pass numerator of b gives a gain of exactly 1 at DC.
    auto denominator = [&](double g) { return 1.0 - (2.0 - b - g) * z1 - (g - 1.0) * z1 * z1; };
    const double g = damping(resonance);
    switch (type)
    {
    case FilterType::lp12:
        return std::abs(b / denominator(g));
    case FilterType::lp24:
        // Two sections in series: the first uses a resonance capped at 0.9, the second the full
        // resonance.
        return std::abs(b / denominator(damping(std::min(0.9, resonance))) * b / denominator(g));
    case FilterType::bandPass:
        // g (1 - z^-1) gives zero gain at DC and, with the b denominator, a peak near the cutoff.
        return std::abs(g * (1.0 - z1) / denominator(g));
    case FilterType::highPass:
        // The double zero at DC makes the gain fall towards 0 at low frequencies.
        return std::abs((1.0 - z1) * (1.0 - z1) / denominator(g));
    default:
        // The off type and any unknown type pass the signal unchanged.
        return 1.0;
    }
}

// A polyphonic sound of sin(VCO1), VCO1 at the given frequency.
bool playSineOf(VoiceTestDriver& driver, const char* frequency)
{
    // The driver plays through voice 0, which the tests read after setting polyphonic mode.
    driver.processor.setPlayMode(PlayMode::polyphonic);
    return driver.set(waveForm, "sin(VCO1)") && driver.set(vco1, frequency);
}

struct FilterCase
{
    int type;
    int key;
    double resonance;
    // Bounds written by hand, a second check that does not depend on filterGain.
    double low, high; // the gain's expected range
};
} // namespace

// Plays the note's own frequency through each filter at a 1000 Hz cutoff and measures the gain
// once settled; below the cutoff a low-pass stays near 1, above it the gain falls, and resonance
// raises the gain near the cutoff.
TEST(VoiceSignalChainTest, EachFilterTypeShapesASineAsItsEquationsSay)
{
    // Cutoff 1000 Hz; keys 45 (110 Hz), 84 (1046.5 Hz), 108 (4186 Hz).
    const FilterCase cases[] = {
        {FilterType::lp12, 45, 0.0, 0.99, 1.01},     {FilterType::lp12, 84, 0.0, 0.6, 0.75},
        {FilterType::lp12, 108, 0.0, 0.04, 0.07},    {FilterType::lp12, 84, 0.8, 1.5, 4.0},
        {FilterType::lp24, 45, 0.0, 0.99, 1.01},     {FilterType::lp24, 84, 0.0, 0.4, 0.55},
        {FilterType::lp24, 108, 0.0, 0.002, 0.005},  {FilterType::bandPass, 45, 0.0, 0.1, 0.2},
        {FilterType::bandPass, 84, 0.0, 0.97, 1.01}, {FilterType::bandPass, 108, 0.0, 0.25, 0.45},
        {FilterType::bandPass, 84, 0.7, 0.97, 1.01}, {FilterType::highPass, 45, 0.0, 0.005, 0.02},
        {FilterType::highPass, 84, 0.0, 0.7, 0.8},   {FilterType::highPass, 108, 0.0, 0.99, 1.08},
        {FilterType::off, 45, 0.0, 0.999, 1.001},    {FilterType::off, 108, 0.0, 0.999, 1.001},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "filter " << c.type << ", key " << c.key << ", resonance " << c.resonance);
        // A new driver per case, so the filter starts from rest.
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        p.setPlayMode(PlayMode::polyphonic);
        p.filterType = c.type;
        ASSERT_TRUE(driver.set(waveForm, "sin(VCO1)"));
        // VCO1 follows the note frequency f, so the key chooses the test frequency.
        ASSERT_TRUE(driver.set(vco1, "f"));
        ASSERT_TRUE(driver.set(frequencySlot, "1000"));
        // Resonance goes in as formula text; juce::String formats the double.
        ASSERT_TRUE(driver.set(resonanceSlot, juce::String(c.resonance).toRawUTF8()));

        driver.on(0, c.key);
        // Records 0.4 s of voice 0 at the internal rate.
        const auto out = driver.record(driver.samples(0.4), [&] { return p.voiceOutputs[0]; });
        const double f = p.noteFrequency[c.key];
        // The first 0.2 s are skipped so the filter's transient has died away; dividing by
        // voiceScale turns the level into a gain.
        const double gain =
            amplitudeAt(out, (size_t)driver.samples(0.2), f, p.internalSampleRate) / voiceScale;

        // Tolerance grows with the gain: at a gain of 1 it is 0.007, and at 0.05 it is 0.00225.
        EXPECT_NEAR(gain, filterGain(c.type, f, 1000.0, c.resonance, p.internalSampleRate),
                    0.002 + 0.005 * gain);
        EXPECT_GE(gain, c.low);
        EXPECT_LE(gain, c.high);
    }
}

// The cutoff lies in 40 Hz .. 20 kHz, and below an internal rate of 88 kHz
// (device rates below 44 kHz) up to the same share of the rate as 20 kHz of 88 kHz.
TEST(VoiceSignalChainTest, CutoffAndResonanceAreClampedBeforeUse)
{
    // f and r are the values expected after clamping, checked in the form the processor stores
    // them.
    struct Case
    {
        const char* frequency;
        const char* resonance;
        double f, r;
        double deviceRate = 44100.0;
    };
    // Each case in turn: 10 Hz rises to 40, 30000 falls to 20000, resonance 1.5 falls to 1, and
    // 0.2 - 0.4 = -0.2 rises to 0. At 22050 Hz the internal rate is 44100, so the top is 44100 *
    // 20000 / 88000, about 10023 Hz.
    const Case cases[] = {
        {"10", "0", 40.0, 0.0},
        {"30000", "0", 20000.0, 0.0},
        {"1000", "1.5", 1000.0, 1.0},
        {"1000", "0.3", 1000.0, 0.3},
        {"1000", "0.2 - 0.4", 1000.0, 0.0},
        {"30000", "0", 20000.0, 0.0, 44000.0}, // internally 88 kHz: the top is still 20 kHz
        {"30000", "0", 20000.0, 0.0, 96000.0},
        {"30000", "0", 20000.0, 0.0, 192000.0}, // internally 96 kHz
        {"20000", "0.9", 44100.0 * 20000.0 / 88000.0, 0.9, 22050.0},
        {"14000", "0", 48000.0 * 20000.0 / 88000.0, 0.0, 24000.0},
        {"14000", "0", 14000.0, 0.0, 32000.0}, // below the top at 64 kHz, 14545 Hz
        {"20000", "0", 64000.0 * 20000.0 / 88000.0, 0.0, 32000.0},
        {"10", "0", 40.0, 0.0, 8000.0},
        {"5000", "0", 16000.0 * 20000.0 / 88000.0, 0.0, 8000.0},
    };
    // Every case runs under all four filtering types; the off type is excluded.
    for (const int type : {FilterType::lp12, FilterType::lp24, FilterType::bandPass, FilterType::highPass})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "filter " << type << ": " << c.frequency << ", " << c.resonance
                                            << " at " << c.deviceRate);
            VoiceTestDriver driver(c.deviceRate);
            TessalyAudioProcessor& p = driver.processor;
            p.setPlayMode(PlayMode::polyphonic);
            p.filterType = type;
            ASSERT_TRUE(driver.set(frequencySlot, c.frequency));
            ASSERT_TRUE(driver.set(resonanceSlot, c.resonance));
            // Sentinel -1: types other than lp24 must leave the first-stage damping unwritten.
            std::fill(p.filterDampingStage1[0], p.filterDampingStage1[0] + driver.blockSize, -1.0);
            driver.on(0, 60);
            // Sample 7 lies inside this 32-sample block, after the note starts at 0.
            driver.block(32);

            // Stored unnormalized: a 1000 Hz cutoff gives 1000 * 1000 * 39.476089 = 39476089.
            EXPECT_DOUBLE_EQ(p.filterOmegaSquared[0][7], c.f * c.f * 39.476089);
            // No cap by 1.9 - 0.5 b is expected in the stored value; filterGain applies it to the
            // normalized form.
            EXPECT_DOUBLE_EQ(p.filterDamping[0][7], (1.0 - c.r) * std::sqrt(2.0) * c.f * 6.283);
            // Only lp24 writes a first stage, with resonance capped at 0.9; for 0.9 or more its
            // damping is 0.1 * sqrt(2) * 6.283 * f.
            const double stage1 =
                type == FilterType::lp24 ? (1.0 - std::min(0.9, c.r)) * std::sqrt(2.0) * c.f * 6.283 : -1.0;
            EXPECT_DOUBLE_EQ(p.filterDampingStage1[0][7], stage1);
        }
}

// At any device rate every filter type is stable at any cutoff and resonance:
// a drawn saw at C4, stopped after 0.1 s, stays below full scale with nothing
// that is not finite, and the filter is silent 0.1 s after its input.
TEST(VoiceSignalChainTest, EveryFilterStaysStableAtEveryDeviceRate)
{
    // 5 rates, 5 types, 4 cutoffs and 2 resonances make 200 cases, with cutoffs above each rate's
    // clamp included.
    for (const double rate : {8000.0, 22050.0, 24000.0, 32000.0, 44100.0})
        for (const int type : {FilterType::lp12, FilterType::lp24, FilterType::bandPass, FilterType::highPass,
                               FilterType::off})
            for (const char* cutoff : {"5000", "14000", "20000", "30000"})
                for (const char* resonance : {"0", "0.9"})
                {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, filter " << type << ", cutoff " << cutoff
                                                    << ", resonance " << resonance);
                    VoiceTestDriver driver(rate);
                    TessalyAudioProcessor& p = driver.processor;
                    p.setPlayMode(PlayMode::polyphonic);
                    p.filterType = type;
                    // The gate is 1 up to t0 = 0.099 and falls linearly to 0 at t0 = 0.1, so the
                    // input stops at 0.1 s without a step.
                    ASSERT_TRUE(driver.set(waveForm, "WAVE1(VCO1) * min(1, max(0, 1000 * (0.1 - t0)))"));
                    ASSERT_TRUE(driver.set(vco1, "f"));
                    ASSERT_TRUE(driver.set(frequencySlot, cutoff));
                    ASSERT_TRUE(driver.set(resonanceSlot, resonance));
                    // Draws wave curve 0 from two points, which WAVE1 then reads.
                    setCurvePoints(p, p.waveCurves[0], {{0, 0}, {224, 200}});

                    driver.on(0, 60);
                    const auto out = driver.record(driver.samples(0.3), [&] { return p.voiceOutputs[0]; });
                    // 0.2 s is 0.1 s after the input ends; from there every sample must be below
                    // 1e-9.
                    const size_t silent = (size_t)driver.samples(0.2);
                    int notFinite = 0;
                    double peak = 0.0, tail = 0.0;
                    for (size_t n = 0; n < out.size(); ++n)
                    {
                        notFinite += !std::isfinite(out[n]);
                        peak = std::max(peak, std::fabs(out[n]));
                        if (n >= silent)
                            tail = std::max(tail, std::fabs(out[n]));
                    }
                    EXPECT_EQ(notFinite, 0);
                    EXPECT_LE(peak, 1.0);
                    // A lower bound on the peak, so a case cannot pass by being silent.
                    EXPECT_GE(peak, 0.05 * voiceScale);
                    EXPECT_LE(tail, 1e-9);
                }
}

// At the top of the cutoff's range a low device rate filters as 20 kHz does at
// an internal rate of 88 kHz: a sine at the same share of the rate comes out
// with the same gain, resonance and all.
TEST(VoiceSignalChainTest, TopCutoffAtLowRatesFiltersAsTwentyKilohertzAtEightyEightKilohertz)
{
    // Float, to match the type of filterGain's rate parameter.
    constexpr float reference = 88000.0f;
    for (const double rate : {22050.0, 24000.0, 32000.0})
        for (const int type :
             {FilterType::lp12, FilterType::lp24, FilterType::bandPass, FilterType::highPass})
            for (const double resonance : {0.0, 0.9})
            {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, filter " << type << ", resonance " << resonance);
                // Rates below 44 kHz, where the cutoff's top is scaled to the rate.
                VoiceTestDriver driver(rate);
                TessalyAudioProcessor& p = driver.processor;
                p.setPlayMode(PlayMode::polyphonic);
                p.filterType = type;
                // A fifth of the internal rate, just below the top cutoff (0.227 of it).
                const double f = 0.2 * p.internalSampleRate;
                ASSERT_TRUE(driver.set(waveForm, "sin(VCO1)"));
                // Six decimals keep the formula's frequency at 0.2 of the internal rate.
                ASSERT_TRUE(driver.set(vco1, juce::String(f, 6).toRawUTF8()));
                ASSERT_TRUE(driver.set(frequencySlot, "20000"));
                ASSERT_TRUE(driver.set(resonanceSlot, juce::String(resonance).toRawUTF8()));

                driver.on(0, 60);
                const auto out = driver.record(driver.samples(0.2), [&] { return p.voiceOutputs[0]; });
                const double gain =
                    amplitudeAt(out, (size_t)driver.samples(0.1), f, p.internalSampleRate) / voiceScale;
                // The reference is 17600 Hz through 20000 Hz at 88 kHz. At 22050 Hz the internal
                // rate is 44100, the sine is 8820 Hz and the top cutoff is 10023 Hz: the same
                // ratios to the rate, so b and g match.
                const double expected = filterGain(type, 0.2 * reference, 20000.0, resonance, reference);
                EXPECT_NEAR(gain, expected, 0.002 + 0.005 * expected);
            }
}

// With the filter off, a constant waveform leaves the voice scaled but otherwise unchanged, and
// the cutoff formula and filter coefficients keep a -7 sentinel, showing that none of them was
// computed.
TEST(VoiceSignalChainTest, WithTheFilterOffTheWaveformPassesAndCutoffAndResonanceAreNotEvaluated)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    p.filterType = FilterType::off;
    ASSERT_TRUE(driver.set(waveForm, "0.5"));
    // A cutoff depending on f would have to be evaluated for the note if the filter ran.
    ASSERT_TRUE(driver.set(frequencySlot, "f * 3"));
    // Buffer the compiled cutoff formula writes into, filled with the sentinel before the note.
    double* cutoff = p.formulaSlots[frequencySlot]->compiled->rootOutput(0);
    std::fill(cutoff, cutoff + driver.blockSize, -7.0);
    std::fill(p.filterOmegaSquared[0], p.filterOmegaSquared[0] + driver.blockSize, -7.0);

    driver.on(0, 60);
    driver.block(64);
    for (int j = 0; j < 64; ++j)
    {
        EXPECT_EQ(p.voiceOutputs[0][j], 0.5 * voiceScale);
        EXPECT_EQ(cutoff[j], -7.0);
        EXPECT_EQ(p.filterOmegaSquared[0][j], -7.0);
    }
}

// Phase advances by frequency / internal rate each sample and is folded back into [0, 1]; the
// cases cover a held frequency, a negative one, and one not held per segment.
TEST(VoiceSignalChainTest, OscillatorPhaseAccumulatesItsFrequencyAndFoldsIntoZeroToOne)
{
    struct Case
    {
        const char* frequency;
        bool held;
        double startPhase;
        std::vector<double> phases;
    };
    // At 88200 Hz internally: 44100 Hz is half a turn per sample, 22050 Hz a quarter.
    const Case cases[] = {
        {"44100", true, 0.5, {1.0, 0.5, 0.0, 0.5, 0.0}},             // landing on 1.0 keeps 1.0
        {"0 - 22050", true, 0.5, {0.25, 0.0, 0.75, 0.5, 0.25, 1.0}}, // runs backwards; -1 folds to 1.0
        {"sin(VCO2) * 0 + 22050",
         false,
         0.9,
         {0.15, 0.4, 0.65, 0.9, 0.15}}, // not held per segment, same result
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frequency);
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        ASSERT_TRUE(playSineOf(driver, c.frequency));
        // Checks that each case takes the held or not-held path it is meant to test.
        ASSERT_EQ(p.formulaSlots[vco1]->segmentConstant, c.held);
        double* phase = p.vcoPhaseBuffers[0][0];
        // Seeds the phase that the first sample of the block accumulates from.
        phase[p.sampleBefore(0)] = c.startPhase;

        driver.on(0, 60);
        driver.block((int)c.phases.size());
        for (size_t k = 0; k < c.phases.size(); ++k)
            EXPECT_NEAR(phase[k], c.phases[k], 1e-12) << k;
    }
}

// An oscillator whose frequency holds over a segment writes a ramp and says
// its step, for that segment only; one that moves says nothing.
TEST(VoiceSignalChainTest, PhaseBuffersThatHoldARampSayItsStep)
{
    // vcoRampStep takes voice, oscillator and a sample range, and gives NaN when that range holds
    // no ramp.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* frequency;
        double step; // NaN: no ramp
    };
    // Steps are frequency / 88200: 441 Hz gives 0.005, -882 gives -0.01 and 22050 gives 0.25; 1.5
    // turns per sample gives no ramp.
    const Case cases[] = {
        {"441", 441.0 / 88200.0},
        {"sin(VCO2) * 0 + 22050", 0.25}, // not held per segment, but held over this one
        {"0 - 882", -0.01},
        {"441 + t0 * 1000", nan}, // moves
        {"88200 * 1.5", nan},     // more than a turn a sample
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frequency);
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        ASSERT_TRUE(playSineOf(driver, c.frequency));
        driver.on(0, 60);
        driver.block(100);
        const double step = p.vcoRampStep(0, 0, 0, 100);
        if (std::isnan(c.step))
        {
            EXPECT_TRUE(std::isnan(step)) << step;
            continue;
        }
        EXPECT_DOUBLE_EQ(step, c.step);
        // A sub-range of the written segment reports the same step, while a range past its end,
        // another oscillator or another voice reports none.
        EXPECT_EQ(p.vcoRampStep(0, 0, 10, 60), step) << "inside the segment";
        EXPECT_TRUE(std::isnan(p.vcoRampStep(0, 0, 0, 101))) << "beyond it";
        EXPECT_TRUE(std::isnan(p.vcoRampStep(0, 1, 0, 100))) << "another oscillator";
        EXPECT_TRUE(std::isnan(p.vcoRampStep(1, 0, 0, 100))) << "another voice";
    }
}

// A WAVE of an oscillator whose ramp is not written yet reads what it reads of
// the written phases (VCO1 + 0 is the same phases through another node):
// held, bent and sweeping tones, notes struck inside a block, rising and falling
// through the levels.
TEST(VoiceSignalChainTest, WaveOfAnOscillatorReadsAsWaveOfItsWrittenPhases)
{
    // A held tone, one bent by the wheel, a sweep up and a sweep down.
    const char* frequencies[] = {"f", "f * 1.1225 ^ ptb", "f * (1 + 40 * t0)", "f * 8 - f * 60 * t0"};
    for (const char* frequency : frequencies)
    {
        SCOPED_TRACE(frequency);
        std::vector<double> outputs[2];
        for (int through = 0; through < 2; ++through)
        {
            // Both runs reseed with 7 so that the voices start from identical phases.
            std::srand(7); // the phases a voice starts from
            VoiceTestDriver driver;
            TessalyAudioProcessor& p = driver.processor;
            p.setPlayMode(PlayMode::polyphonic);
            // The two formulas differ only in reading VCO1 directly or through VCO1 + 0, so their
            // outputs must agree bit for bit.
            ASSERT_TRUE(driver.set(waveForm,
                                   through == 0 ? "WAVE1(VCO1) + sin(VCO2)" : "WAVE1(VCO1 + 0) + sin(VCO2)"));
            ASSERT_TRUE(driver.set(vco1, frequency));
            ASSERT_TRUE(driver.set(vco1 + 1, "f / 2"));
            setCurvePoints(p, p.waveCurves[0], {{0, 20}, {112, 20}, {112, 180}, {224, 180}});
            // Notes struck inside a block at 37 and 3001, the wheel at full up and full down, and
            // a release at 5000.
            driver.on(37, 45);
            driver.message(900, juce::MidiMessage::pitchWheel(1, 16383));
            driver.message(2500, juce::MidiMessage::pitchWheel(1, 0));
            driver.on(3001, 96);
            driver.off(5000, 45);
            outputs[through] = driver.record(driver.samples(0.1), [&] { return p.voiceOutputs[0]; });
        }
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        for (size_t n = 0; n < outputs[0].size(); ++n)
            ASSERT_EQ(outputs[0][n], outputs[1][n]) << "sample " << n;
    }
}

// The low-pass sections run two samples at a time; each output stays within
// rounding of the one-sample step over a cutoff that moves every sample, across
// stretches and into an odd end, with and without minimum damping.
TEST(VoiceSignalChainTest, LowPassSectionsFollowTheirOneSampleStep)
{
    // Resonances 0.9999 and 1 reach minimum damping; 0.3 and 0.5 do not.
    struct Case
    {
        int type;
        const char* resonance;
    };
    const Case cases[] = {{FilterType::lp12, "0.3"},
                          {FilterType::lp12, "0.9999"},
                          {FilterType::lp24, "0.5"},
                          {FilterType::lp24, "1"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "filter " << c.type << ", resonance " << c.resonance);
        // Reads voice 0 of a 44100 Hz device with a 512-sample device block.
        VoiceTestDriver driver(44100.0, 512);
        TessalyAudioProcessor& p = driver.processor;
        p.setPlayMode(PlayMode::polyphonic);
        p.filterType = c.type;
        ASSERT_TRUE(driver.set(waveForm, "sin(VCO1) + 0.5 * sin(VCO1 * 7)"));
        ASSERT_TRUE(driver.set(vco1, "f"));
        // The cutoff rises by 90000 Hz per second, so every sample gets new coefficients, and it
        // runs into the clamp.
        ASSERT_TRUE(driver.set(frequencySlot, "200 + 90000 * t0"));
        ASSERT_TRUE(driver.set(resonanceSlot, c.resonance));
        driver.on(0, 57);
        // An odd length, so the two-sample processing ends on a single sample.
        constexpr int length = 601;
        // All 601 samples must fall in one block for the buffers below to hold them.
        ASSERT_LE(length, driver.blockSize);
        driver.block(length);

        // The waveform's output buffer is the filter's input.
        const double* x = p.formulaSlots[waveForm]->compiled->rootOutput(0);
        // Three-entry histories indexed by j % 3, as filterStepLowpass expects.
        double output[3] = {}, stage1[3] = {};
        double loudest = 0.0, worst = 0.0;
        for (int j = 0; j < length; ++j)
        {
            const int ring = j % 3;
            double in = x[j];
            // lp24 runs the first stage with its own damping, then the output stage.
            if (c.type == FilterType::lp24)
                in = TessalyAudioProcessor::filterStepLowpass(ring, in, stage1, p.filterOmegaSquared[0][j],
                                                              p.filterDampingStage1[0][j],
                                                              p.internalSampleRate);
            const double expected = voiceScale * TessalyAudioProcessor::filterStepLowpass(
                                                     ring, in, output, p.filterOmegaSquared[0][j],
                                                     p.filterDamping[0][j], p.internalSampleRate);
            loudest = std::max(loudest, std::fabs(expected));
            worst = std::max(worst, std::fabs(p.voiceOutputs[0][j] - expected));
        }
        EXPECT_GT(loudest, 1e-3);
        // The error bound is relative to the loudest reference sample.
        EXPECT_LE(worst, 1e-12 * loudest);
    }
}

// Y1 = 2 * t1 is segment-constant, so over the segment from the note it holds its value at the
// segment's first sample.
TEST(VoiceSignalChainTest, SegmentConstantIntermediateFormulaIsHeldAtItsFirstValue)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    ASSERT_TRUE(driver.set(waveForm, "Y1"));
    ASSERT_TRUE(driver.set(y1Slot, "2 * t1"));
    ASSERT_TRUE(p.formulaSlots[y1Slot]->segmentConstant);
    p.filterType = FilterType::off;
    // A running time of 0.001 * j per sample makes the value at the segment start identifiable:
    // 0.020 at sample 20.
    for (int j = 0; j < driver.blockSize; ++j)
        p.runningTimeBuffer[j] = 0.001 * j;

    // Two segments in the block: before the note (silent) and from it.
    driver.on(20, 60);
    driver.block(60);
    const double* held = p.formulaSlots[y1Slot]->compiled->rootOutput(0);
    for (int j = 20; j < 60; ++j)
    {
        EXPECT_DOUBLE_EQ(held[j], 2 * 0.020) << j;
        EXPECT_DOUBLE_EQ(p.voiceOutputs[0][j], 2 * 0.020 * voiceScale) << j;
    }
}

// Releases after 1000 samples of a constant 1; the level then falls linearly from voiceScale to 0
// over 3 s, after which the voice is freed with its gain reset.
TEST(VoiceSignalChainTest, ReleasedVoiceFadesLinearlyToSilenceInThreeSecondsAndIsFreed)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    p.filterType = FilterType::off;
    ASSERT_TRUE(driver.set(waveForm, "1"));

    const int release = 1000;
    driver.on(0, 60);
    driver.off(release, 60);
    const auto out = driver.record(release + driver.samples(3.0) + 500, [&] { return p.voiceOutputs[0]; });

    for (int j = 0; j < release; ++j)
        ASSERT_EQ(out[(size_t)j], voiceScale) << j; // the voice scale
    int freed = -1;
    for (int j = release; j < (int)out.size(); ++j)
    {
        const double sinceOff = (j - release) * p.sampleInterval;
        // The first exact zero marks the point where the voice is freed; every later sample must
        // also be 0.
        if (freed < 0 && out[(size_t)j] == 0.0)
            freed = j;
        if (freed < 0)
            ASSERT_NEAR(out[(size_t)j], voiceScale * (3.0 - sinceOff) / 3.0, 1e-9) << j;
        else
            ASSERT_EQ(out[(size_t)j], 0.0) << j;
    }
    // Within a sample of the 3 s fade.
    EXPECT_NEAR(freed, release + driver.samples(3.0), 1);
    EXPECT_EQ(p.voiceState[0].kind, VoiceEventKind::free);
    EXPECT_EQ(p.voiceGain[0], 1.0);
}

// Strikes the fading voice again 1.5 s into its 3 s fade, so it resumes from about half level.
TEST(VoiceSignalChainTest, VoiceStruckAgainWhileFadingClimbsBackByTheSmoothingStep)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    p.filterType = FilterType::off;
    ASSERT_TRUE(driver.set(waveForm, "1"));

    const int release = 1000, strike = release + driver.samples(1.5);
    driver.on(0, 60);
    driver.off(release, 60);
    driver.on(strike, 60);
    const auto out = driver.record(strike + 1000, [&] { return p.voiceOutputs[0]; });

    const double fadeLevel = out[(size_t)strike - 1] / voiceScale;
    EXPECT_NEAR(fadeLevel, 0.5, 1e-4);
    double gain = fadeLevel;
    for (int j = strike; j < strike + 1000; ++j)
    {
        // Gain climbs by 0.001 per sample and is capped at 1; from 0.5 it reaches 1 after 500
        // samples.
        gain = std::min(1.0, gain + 0.001);
        ASSERT_NEAR(out[(size_t)j], gain * voiceScale, 1e-12) << j - strike;
    }
    // strike + 501 leaves a sample of margin for the fade level being slightly off 0.5.
    EXPECT_EQ(out[(size_t)strike + 501], voiceScale);
    EXPECT_EQ(p.voiceGain[0], 1.0);
}

// The velocity buffer is left alone when it already holds the velocity over
// a whole block; a longer block after a shorter one must still find it there.
TEST(VoiceSignalChainTest, VelocityFillsTheVoiceBufferAcrossBlocksOfChangingLength)
{
    // Stale 0.9 in the buffer, so any sample left unwritten shows up.
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    std::fill(p.velocityBuffers[0], p.velocityBuffers[0] + driver.blockSize, 0.9);

    // Velocity 64 is expected as 64 / 127, about 0.504.
    driver.on(0, 60, 64);
    driver.block(16);
    driver.block(8);
    // The 40-sample block is longer than the 16 and 8 before it, so samples 16 to 39 must be
    // filled even though earlier blocks did not reach them.
    driver.block(40);
    for (int j = 0; j < 40; ++j)
        EXPECT_DOUBLE_EQ(p.velocityBuffers[0][j], 64 / 127.0) << j;
    EXPECT_TRUE(p.velocityBufferFull[0]);
}

// A formula value that is not finite must not stay in a voice's filter or
// oscillator state once the formula is sound again.
TEST(VoiceSignalChainTest, ValuesThatAreNotFiniteDoNotStayInTheVoice)
{
    // Loops over every filter type as well as off.
    for (const int type :
         {FilterType::lp12, FilterType::lp24, FilterType::bandPass, FilterType::highPass, FilterType::off})
    {
        SCOPED_TRACE(type);
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        p.setPlayMode(PlayMode::polyphonic);
        p.filterType = type;
        ASSERT_TRUE(driver.set(frequencySlot, "1000"));
        // f * 1e308 overflows to infinity for the note's frequency, so both the waveform and
        // VCO1's frequency become infinite.
        ASSERT_TRUE(driver.set(waveForm, "sin(VCO1) + f * 1e308"));
        ASSERT_TRUE(driver.set(vco1, "f * 1e308"));

        driver.on(0, 60);
        const auto bad = driver.record(256, [&] { return p.voiceOutputs[0]; });
        EXPECT_TRUE(std::all_of(bad.begin(), bad.end(), [](double x) { return std::isfinite(x); }));
        // The phase must stay within [0, 1] even with an infinite frequency.
        EXPECT_TRUE(std::all_of(p.vcoPhaseBuffers[0][0], p.vcoPhaseBuffers[0][0] + 256,
                                [](double x) { return x >= 0.0 && x <= 1.0; }));

        ASSERT_TRUE(driver.set(vco1, "f"));
        ASSERT_TRUE(driver.set(waveForm, "sin(VCO1)"));
        const auto good = driver.record(driver.samples(0.1), [&] { return p.voiceOutputs[0]; });
        EXPECT_TRUE(std::all_of(good.begin(), good.end(), [](double x) { return std::isfinite(x); }));
        // The peak over the last 2000 samples shows the voice sounds again rather than being
        // muted.
        const double peak = std::abs(*std::max_element(
            good.end() - 2000, good.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
        EXPECT_GT(peak, 0.001);
        EXPECT_TRUE(std::isfinite(p.vcoPhaseBuffers[0][0][100]));
    }
}

namespace
{
struct RateCase
{
    double deviceRate;
    int deviceBlock;
};
} // namespace

// End to end: a sine formula plays the note's frequency at the level the
// voice scale gives, at the device rate, on both channels.
TEST(VoiceSignalChainTest, SineFormulaSoundsAtTheNoteFrequencyAndLevelAtTheDeviceRate)
{
    // Device rates with their block sizes; 333 is an odd size, and 96000 and above run without the
    // doubling below 88 kHz.
    const RateCase cases[] = {{44100.0, 512}, {48000.0, 480}, {96000.0, 256}, {192000.0, 333}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.deviceRate);
        // Drives the processor directly, through processBlock, instead of through the driver.
        TestProcessor p;
        p.prepareAt(c.deviceRate, c.deviceBlock);
        p.setPlayMode(PlayMode::polyphonic);
        p.filterType = FilterType::off;
        for (const auto& [index, text] : {std::pair<int, const char*>{waveForm, "sin(VCO1)"}, {vco1, "f"}})
        {
            p.formulaSlots[index]->text = text;
            // The second argument is the slot index for slots numbered below frequencySlot, and -1
            // otherwise.
            ASSERT_TRUE(p.setFormula(p.formulaSlots[index], index < frequencySlot ? index : -1, {}, {}))
                << p.errorText;
        }
        // Prepared once all formulas are set.
        p.prepareAllFormulas(-1);

        juce::AudioBuffer<float> buffer(2, c.deviceBlock);
        std::vector<double> left, right;
        const int total = (int)c.deviceRate; // one second
        // Whole blocks, so the last block may run past one second.
        for (int done = 0; done < total; done += c.deviceBlock)
        {
            juce::MidiBuffer midi;
            // Note 69 at velocity 100, sent only at the start of the first block.
            if (done == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
            p.processBlock(buffer, midi);
            for (int j = 0; j < c.deviceBlock; ++j)
            {
                left.push_back(buffer.getSample(0, j));
                right.push_back(buffer.getSample(1, j));
            }
        }
        p.releaseResources();

        EXPECT_EQ(left, right);
        const double f = p.noteFrequency[69];
        // Averaging pairs at 2x leaves cos(pi f / internal rate) of the level.
        const double level =
            voiceScale * (c.deviceRate < 88000.0 ? std::cos(twoPi / 2.0 * f / (2.0 * c.deviceRate)) : 1.0);
        // Skips the first 0.1 s, before the output settles.
        const size_t settled = (size_t)(c.deviceRate * 0.1);
        EXPECT_NEAR(amplitudeAt(left, settled, f, c.deviceRate), level, 1e-4);
        // Nothing at a neighbouring frequency: the pitch is the note's.
        EXPECT_LT(amplitudeAt(left, settled, f * 1.03, c.deviceRate), 0.05 * level);
        // The largest positive sample must also sit at the expected level.
        const double peak = *std::max_element(left.begin(), left.end());
        EXPECT_NEAR(peak, level, 2e-4);
    }
}
