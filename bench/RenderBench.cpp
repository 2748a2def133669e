// Cost of rendering eight held voices through processBlock, for sounds of
// different cost, at 44.1 and 96 kHz, inline and on the voice threads; and
// beside it a hand-written rendering of the simplest sound, the figure that
// is tracked being the engine's cost over the hand-written one.
//
// usage: RenderBench [seconds of audio per measurement, default 10]

#include "BenchClock.h"
#include "engine/Curve.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/FormulaSlot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr int voiceCount = 8;
// All eight keys are started together at sample 0 of the same MIDI buffer, so every measured block
// renders eight voices at once.
constexpr int heldKeys[voiceCount] = {48, 52, 55, 59, 62, 65, 69, 72};

class BenchProcessor : public TessalyAudioProcessor
{
public:
    // Returning no editor lets the processor run with no user interface.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

struct Formula
{
    int slot;
    const char* text;
};

struct Sound
{
    const char* name;
    std::vector<Formula> formulas;
    // Set on the processor directly once all formulas have loaded.
    int filterType;
};

// The simplest sound: one oscillator on a falling ramp, an attack envelope, a low-pass.
const Sound sounds[] = {
    {"one oscillator and filter",
     {{TessalyAudioProcessor::waveFormSlot, "WAVE1(VCO1) * ENV1"},
      {0, "f"},
      {TessalyAudioProcessor::frequencySlot, "2000"},
      {TessalyAudioProcessor::resonanceSlot, "0.3"}},
     FilterType::lp12},
    {"three detuned WAVE oscillators",
     {{TessalyAudioProcessor::waveFormSlot, "(WAVE1(VCO1) + WAVE1(VCO2) + WAVE1(VCO3)) * ENV1"},
      {0, "f"},
      {1, "f * 0.997"},
      {2, "f * 1.003"},
      {TessalyAudioProcessor::frequencySlot, "(X1 + ENV2) * 8000"},
      {TessalyAudioProcessor::resonanceSlot, "0.4"}},
     FilterType::lp24},
    {"band-limited product with Y formulas",
     {{TessalyAudioProcessor::waveFormSlot, "sin(VCO1) * WAVE1(VCO2) * Y1"},
      {9, "ENV1 * (1 + 0.3 * sin(LFO))"},
      {1, "f * Y3"},
      {11, "2 + mdw"},
      {TessalyAudioProcessor::frequencySlot, "3000"},
      {TessalyAudioProcessor::resonanceSlot, "0.5"}},
     FilterType::lp24},
};

const std::vector<CurvePoint> rampPoints = {{0, 0}, {224, 200}};
const std::vector<CurvePoint> attackPoints = {{0, 94}, {20, 0}, {172, 30}};

void setCurve(TessalyAudioProcessor& p, Curve* curve, const std::vector<CurvePoint>& points)
{
    if (curve == nullptr)
        return;
    // The first word is the byte length of the point pairs (two int32 per point, so 8 per point).
    // Two ramp points give 16, followed by 0, 0, 224, 200; readPoints reads that range through the
    // cursor.
    std::vector<int32_t> record{(int32_t)(points.size() * 8)};
    for (const auto& point : points)
    {
        record.push_back(point.x);
        record.push_back(point.y);
    }
    const char* cursor = reinterpret_cast<const char*>(record.data());
    curve->readPoints(cursor, cursor + record.size() * sizeof(int32_t));
    // The processor is told after the points are replaced.
    p.curveChanged(curve);
}

bool loadSound(TessalyAudioProcessor& p, const Sound& sound)
{
    // The processor's lock is held for every slot change and curve change below.
    const juce::ScopedLock lock(p);
    for (const auto& formula : sound.formulas)
    {
        // An empty slot ends loading with false. renderEngine then returns a zero Cost, which
        // prints as a huge real-time factor.
        FormulaSlot* slot = p.formulaSlots[formula.slot];
        if (slot == nullptr)
        {
            std::fprintf(stderr, "%s: slot %d not in use\n", sound.name, formula.slot);
            return false;
        }
        slot->text = formula.text;
        // Slots below frequencySlot pass their own index and the rest pass -1. An error reported
        // through errorText also stops the load.
        if (!p.setFormula(slot, formula.slot < TessalyAudioProcessor::frequencySlot ? formula.slot : -1, {},
                          {}))
        {
            std::fprintf(stderr, "%s: \"%s\": %s\n", sound.name, formula.text, p.errorText.toRawUTF8());
            return false;
        }
    }
    setCurve(p, p.waveCurves[0], rampPoints);
    setCurve(p, p.envAttackCurves[0], attackPoints);
    p.filterType = sound.filterType;
    p.sliderValues[0] = 0.2;
    p.setPlayMode(PlayMode::polyphonic);
    return true;
}

struct Cost
{
    double cpu = 0.0;
    double wall = 0.0;
    double checksum = 0.0;
};

Cost renderEngine(const Sound& sound, double rate, bool threaded, double seconds)
{
    BenchProcessor p;
    Cost cost;
    if (!loadSound(p, sound))
        return cost;
    p.setRateAndBufferSizeDetails(rate, blockSize);
    p.prepareToPlay(rate, blockSize);
    p.setMultiThreaded(threaded);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int key : heldKeys)
        midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)100), 0);
    // One untimed block takes in the note-ons and any first-block work, so the timed loop starts
    // with the voices already sounding.
    p.processBlock(buffer, midi);

    // Rounded up to whole blocks. For example, 10 s at 44.1 kHz is 441000 / 512 = 861.3, which
    // gives 862 blocks.
    const int blocks = (int)std::ceil(seconds * rate / blockSize);
    const double cpuStart = cpuSeconds();
    const double wallStart = wallSeconds();
    for (int b = 0; b < blocks; ++b)
    {
        p.processBlock(buffer, midi);
        // Reading one sample per block keeps the rendered output in use. The sum is printed in
        // brackets beside each row.
        cost.checksum += buffer.getSample(0, b % blockSize);
    }
    cost.cpu = cpuSeconds() - cpuStart;
    cost.wall = wallSeconds() - wallStart;
    p.releaseResources();
    return cost;
}

// The simplest sound written out by hand: the same oscillators, wavetable
// lookup, envelope, low-pass, gain and mix, with no formulas, buffers or events.
Cost renderByHand(double rate, double seconds)
{
    BenchProcessor p; // for the curves and the note table
    // Loading the first sound gives the same ramp and attack curves and the same wavetables that
    // the engine version uses. The return value is not checked.
    loadSound(p, sounds[0]);
    p.setRateAndBufferSizeDetails(rate, blockSize);
    p.prepareToPlay(rate, blockSize);
    const Curve* attack = p.envAttackCurves[0];
    const double* tables = p.wavetables[0];

    const double fs = p.internalSampleRate;
    const float fsFloat = p.internalSampleRate;
    const double dt = 1.0 / fs;
    // Below 88 kHz the inner loop runs at twice the device rate. At 44.1 kHz each 512-frame block
    // renders 1024 internal samples; at 96 kHz it renders 512.
    const int factor = rate < 88000.0 ? 2 : 1;
    const int internalBlock = blockSize * factor;
    const int levels = p.levelCount;

    struct Voice
    {
        double phase = 0.0;
        double increment = 0.0;
        double time = 0.0;
        double ring[3] = {};
        int pos = 0;
        const double* table = nullptr;
    } voices[voiceCount];
    for (int v = 0; v < voiceCount; ++v)
    {
        const double f = p.noteFrequency[heldKeys[v]];
        voices[v].increment = f / fs;
        int level = 0;
        // Picks the first level whose maxFrequency is not below the note's frequency.
        while (level < levels && f > p.wavetableLevels[(size_t)level].maxFrequency)
            ++level;
        // Levels lie end to end, each wavetableLength values long.
        voices[v].table = tables + (size_t)level * BVNAudioProcessor::wavetableLength;
    }

    std::vector<double> mix((size_t)internalBlock);
    std::vector<float> out((size_t)blockSize);
    Cost cost;
    const int blocks = (int)std::ceil(seconds * rate / blockSize);
    const double cpuStart = cpuSeconds();
    const double wallStart = wallSeconds();
    for (int b = 0; b < blocks; ++b)
    {
        std::fill(mix.begin(), mix.end(), 0.0);
        for (auto& voice : voices)
            for (int i = 0; i < internalBlock; ++i)
            {
                voice.phase += voice.increment;
                // Only a phase above 1.0 wraps. A phase of exactly 1.0 gives q equal to the table
                // length, which the min on the next line clamps to the last entry.
                if (voice.phase > 1.0)
                    voice.phase -= std::floor(voice.phase);
                const double q = voice.phase * BVNAudioProcessor::wavetableLength;
                const int j = std::min((int)q, BVNAudioProcessor::wavetableLength - 1);
                // The neighbour index wraps, so interpolation from the last entry reads entry 0.
                const double next = voice.table[(j + 1) % BVNAudioProcessor::wavetableLength];
                const double wave = voice.table[j] + (next - voice.table[j]) * (q - j);

                voice.time += dt;
                // The attack curve is read at log(60 t + 1), which is 0 at the first sample and
                // rises slowly as time grows.
                const double x = wave * attack->lookup(std::log(60.0 * voice.time + 1.0));

                // The clamps apply to the constants from the "2000" and "0.3" formulas, so the
                // engine's per-sample limits are kept in the hand-written loop.
                const double frequency = std::min(20000.0, std::max(40.0, 2000.0));
                const double resonance = std::min(1.0, std::max(0.0, 0.3));
                // 39.476089 is 6.283 squared, so this is (6.283 f)². For 2000 Hz that is about
                // 1.58e8.
                const double omegaSquared = frequency * frequency * 39.476089;
                const double damping = (1.0 - resonance) * std::sqrt(2.0) * frequency * 6.283;
                // The rate is squared in float. At an internal rate of 88.2 kHz, bq comes to about
                // 0.0203.
                const double bq = omegaSquared / (double)(fsFloat * fsFloat);
                // For the first sound, damping is 0.7 × 1.4142 × 2000 × 6.283 ≈ 12440. Divided by
                // 88200 that is about 0.141, well under 1.9 − 0.5 × bq, so g = 0.141.
                double g = std::min(1.9 - 0.5 * bq, damping / fs);
                // pos is the next slot to write, so pos + 2 holds the previous output and pos + 1
                // the one before it.
                const double y1 = voice.ring[(voice.pos + 2) % 3];
                const double y2 = voice.ring[(voice.pos + 1) % 3];
                // The minimum damping applies only while the output has energy. Here g² ≈ 0.02 is
                // far above 8e-4 × bq ≈ 1.6e-5, so this branch does not change g.
                if (g * g < 8e-4 * bq && (y1 - y2) * (y1 - y2) / bq + y1 * y1 > 0.01)
                    g = std::sqrt(8e-4 * bq);
                // The two-pole low-pass step, using bq as the frequency term and g as the damping
                // term.
                const double y = (2.0 - bq - g) * y1 + (g - 1.0) * y2 + bq * x;
                voice.ring[voice.pos] = y;
                voice.pos = (voice.pos + 1) % 3;
                // Each voice is added at a gain of 0.05.
                mix[(size_t)i] += y * 0.05;
            }
        // Each output sample averages factor internal samples, each clamped to [-1, 1] first.
        for (int j = 0; j < blockSize; ++j)
        {
            double s = 0.0;
            for (int k = 0; k < factor; ++k)
                s += std::clamp(mix[(size_t)(j * factor + k)], -1.0, 1.0);
            out[(size_t)j] = (float)(s / factor);
        }
        cost.checksum += out[(size_t)(b % blockSize)];
    }
    cost.cpu = cpuSeconds() - cpuStart;
    cost.wall = wallSeconds() - wallStart;
    p.releaseResources();
    return cost;
}

void printRow(const char* what, double rate, const char* how, const Cost& cost, double seconds)
{
    // Audio seconds rendered per CPU second. For example, 10 s rendered in 0.5 s of CPU gives x20,
    // and x160 per voice.
    const double factor = seconds / std::max(cost.cpu, 1e-9);
    std::printf("%-38s %6.1f kHz  %-8s  real-time x %8.1f (CPU)  x %8.1f (wall)  per voice x %8.1f  [%g]\n",
                what, rate / 1000.0, how, factor, seconds / std::max(cost.wall, 1e-9), factor * voiceCount,
                cost.checksum);
}
} // namespace

int main(int argc, char* argv[])
{
    // A given length is held to at least 0.1 s. Without an argument, 10 s is used.
    const double seconds = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 10.0;
    std::printf("Eight held voices, %g s of audio per row, device blocks of %d.\n", seconds, blockSize);
    std::printf("real-time x N: audio seconds rendered per CPU (or wall-clock) second.\n\n");

    double engineCost[2] = {};
    double handCost[2] = {};
    const double rates[2] = {44100.0, 96000.0};
    for (const auto& sound : sounds)
        for (int r = 0; r < 2; ++r)
            for (bool threaded : {false, true})
            {
                const Cost cost = renderEngine(sound, rates[r], threaded, seconds);
                printRow(sound.name, rates[r], threaded ? "threaded" : "inline", cost, seconds);
                // Only the first sound rendered inline is kept, because that is the case the
                // hand-written loop copies.
                if (&sound == &sounds[0] && !threaded)
                    engineCost[r] = cost.cpu;
            }

    std::printf("\n");
    for (int r = 0; r < 2; ++r)
    {
        const Cost cost = renderByHand(rates[r], seconds);
        handCost[r] = cost.cpu;
        printRow("hand-written, one oscillator and filter", rates[r], "inline", cost, seconds);
    }

    std::printf("\nEngine cost over hand-written cost, one oscillator and filter, inline:\n");
    for (int r = 0; r < 2; ++r)
        std::printf("  %6.1f kHz: %.2f\n", rates[r] / 1000.0, engineCost[r] / std::max(handCost[r], 1e-9));
    return 0;
}
