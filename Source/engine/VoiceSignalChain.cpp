#include "engine/TessalyAudioProcessor.h"
#include "formula/BlockMath.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
constexpr double voiceScale = 0.05;
constexpr double releaseFadeSeconds = 3.0;
constexpr double twoPi = 6.283;
constexpr double twoPiSquared = 39.476089;
constexpr double minimumDampingFactor = 8e-4;
// The cutoff's range: 40 Hz to 20 kHz, and below an internal rate of 88 kHz
// up to the same share of the rate as 20 kHz of 88 kHz.  So b never passes
// 2.04, its value at 20 kHz and 88 kHz, and the cap of g, 1.9 - b / 2, stays
// at 0.88 or more: the sections stay stable (they need b < 3.8), and at the
// top of the range each resonance gives the g it gives there.
constexpr double lowestCutoff = 40.0;
constexpr double highestCutoff = 20000.0;
constexpr double highestCutoffRate = 88000.0;

// The slot's compiled formula when it can be evaluated.
CompiledFormula* compiledFormula(FormulaSlot* slot)
{
    if (slot == nullptr || slot->compiled == nullptr || slot->compiled->nodeCount <= 0)
        return nullptr;
    return slot->compiled.get();
}

// Minimum damping keeps a resonant section from ringing on for ever.
inline double withMinimumDamping(double g, double b, double y1, double y2)
{
    const double difference = y1 - y2;
    if (g * g < minimumDampingFactor * b && difference * difference / b + y1 * y1 > 0.01)
        return std::sqrt(minimumDampingFactor * b);
    return g;
}
} // namespace

namespace
{
// A voice's filter memory over a segment: output, input and LP24 first-section
// rings and their two latest values; which of them the filter type uses, and
// whether a value that was not finite cleared them all.
struct FilterMemory
{
    double* rings[3] = {};
    double latest[3] = {};
    double before[3] = {};
    bool used[3] = {};
    bool cleared = false;
};

// Where the coefficients come from and go: the cutoff and resonance (absent:
// 0), the highest cutoff, the voice's coefficient buffers, the rates.
struct FilterCoefficients
{
    const double* cutoff;
    const double* resonance;
    double topCutoff;
    double* omegaSquared;
    double* damping;
    double* dampingStage1;
    // The squared rate in single precision, as the sections have always used it.
    double rateSquared;
    double rate;
};

constexpr int filterStretch = 256;

// The sections' coefficients over one stretch: b = omega^2 / rate^2, the
// damping terms g (g1 of the first LP24 section) and the low-pass weights of
// the two latest outputs, 2 - b - g and g - 1.
struct StretchCoefficients
{
    double b[filterStretch], g[filterStretch], latest[filterStretch], before[filterStretch];
    double g1[filterStretch], latest1[filterStretch], before1[filterStretch];
};

// The voice's gain state over a segment: its kind, which a release that
// fades out turns into free, and its gain level.
struct SegmentGain
{
    int32_t kind;
    double level;
    double step;
    const double* timeSinceOff;
};

// One sample of a two-pole low-pass section from its two latest outputs, with
// b = omega^2 / rate^2 and g the damping term before its minimum.
inline double lowpassStep(double x, double y1, double y2, double b, double g)
{
    g = withMinimumDamping(g, b, y1, y2);
    // The older values' terms first: the latest output waits for one
    // multiplication and one addition.
    return (g - 1.0) * y2 + b * x + (2.0 - b - g) * y1;
}

// A low-pass section with fixed damping over a stretch, y[j] from x[j] (0
// without an input) times outScale, two samples at a time: the second of a
// pair comes from the two outputs before the pair, which halves the chain of
// products and sums that each output waits on.  Within rounding of one sample
// at a time.  The result is 0 when every output was finite; otherwise (or
// where their sums overflow) it is not.
inline double lowpassInPairs(const double* x, double* y, int length, const double* b, const double* latest,
                             const double* before, double& y1, double& y2, double outScale)
{
    double check = 0.0;
    int j = 0;
    for (; j + 2 <= length; j += 2)
    {
        const double s0 = b[j] * (x != nullptr ? x[j] : 0.0);
        const double s1 = b[j + 1] * (x != nullptr ? x[j + 1] : 0.0);
        const double first = before[j] * y2 + s0 + latest[j] * y1;
        const double second = latest[j + 1] * before[j] * y2 + (s1 + latest[j + 1] * s0) +
                              (before[j + 1] + latest[j + 1] * latest[j]) * y1;
        y[j] = first * outScale;
        y[j + 1] = second * outScale;
        check += (first + second) * 0.0;
        y2 = first;
        y1 = second;
    }
    if (j < length)
    {
        const double out = before[j] * y2 + b[j] * (x != nullptr ? x[j] : 0.0) + latest[j] * y1;
        y[j] = out * outScale;
        check += out * 0.0;
        y2 = y1;
        y1 = out;
    }
    return check;
}

// The coefficients of [from, to) in one pass: omega^2 and the damping terms
// into the voice's buffers, then those of the sections, b and g by the rates'
// reciprocals (within a unit in the last place of dividing); the first LP24
// section's where asked.  True when no g of the stretch can take the minimum
// damping: then every g stands as it is, whatever the sections' memory.
BLOCKMATH_WIDE bool stretchCoefficients(const FilterCoefficients& c, int from, int to, bool stage1,
                                        StretchCoefficients& s)
{
    const double perRateSquared = 1.0 / c.rateSquared, perRate = 1.0 / c.rate;
    // Read once: the buffers' stores could otherwise change it for all the compiler knows.
    const double topCutoff = c.topCutoff;
    long below = 0;
    for (int j = from; j < to; ++j)
    {
        // std::max(40, x) yields 40 for a value that is not a number.
        const double f = std::min(topCutoff, std::max(lowestCutoff, c.cutoff != nullptr ? c.cutoff[j] : 0.0));
        const double r = std::min(1.0, std::max(0.0, c.resonance != nullptr ? c.resonance[j] : 0.0));
        const double omegaSquared = f * f * twoPiSquared;
        const double damping = (1.0 - r) * std::sqrt(2.0) * f * twoPi;
        c.omegaSquared[j] = omegaSquared;
        c.damping[j] = damping;
        const double b = omegaSquared * perRateSquared;
        const double g = std::min(1.9 - 0.5 * b, damping * perRate);
        below |= (long)(g * g < minimumDampingFactor * b);
        s.b[j - from] = b;
        s.g[j - from] = g;
        s.latest[j - from] = 2.0 - b - g;
        s.before[j - from] = g - 1.0;
    }
    if (stage1)
        for (int j = from; j < to; ++j)
        {
            const double f =
                std::min(topCutoff, std::max(lowestCutoff, c.cutoff != nullptr ? c.cutoff[j] : 0.0));
            const double r = std::min(1.0, std::max(0.0, c.resonance != nullptr ? c.resonance[j] : 0.0));
            const double damping = (1.0 - std::min(0.9, r)) * std::sqrt(2.0) * f * twoPi;
            c.dampingStage1[j] = damping;
            const double b = s.b[j - from];
            const double g = std::min(1.9 - 0.5 * b, damping * perRate);
            below |= (long)(g * g < minimumDampingFactor * b);
            s.g1[j - from] = g;
            s.latest1[j - from] = 2.0 - b - g;
            s.before1[j - from] = g - 1.0;
        }
    return below == 0;
}

// out[j] := x[j], or 0 where x[j] is not finite; true when one was not.
BLOCKMATH_WIDE bool finiteOrZero(const double* x, double* out, int length)
{
    long other = 0;
    for (int j = 0; j < length; ++j)
    {
        const bool finite = std::isfinite(x[j]);
        other |= (long)!finite;
        out[j] = finite ? x[j] : 0.0;
    }
    return other != 0;
}

// out[j] := x[j] times factor, or 0 where x[j] is not finite; true when one was not.
BLOCKMATH_WIDE bool finiteOrZeroScaled(const double* x, double factor, double* out, int length)
{
    long other = 0;
    for (int j = 0; j < length; ++j)
    {
        const bool finite = std::isfinite(x[j]);
        other |= (long)!finite;
        out[j] = (finite ? x[j] : 0.0) * factor;
    }
    return other != 0;
}

// y[j] := y[j] times the fade of a released voice, max(0, 3 - t) / 3 at the
// time t since its note-off; the index of the first fade of 0, or length.
BLOCKMATH_WIDE int fadeOut(const double* timeSinceOff, double* y, double* fade, int length)
{
    for (int j = 0; j < length; ++j)
    {
        fade[j] = std::max(0.0, releaseFadeSeconds - timeSinceOff[j]) / releaseFadeSeconds;
        y[j] *= fade[j];
    }
    int silent = 0;
    while (silent < length && fade[silent] != 0.0)
        ++silent;
    return silent;
}

// The section's outputs over one stretch, before the voice gain: y[j] from x[j]
// (silence without an input).  A value that is not finite would stay in the
// filter for the rest of the note: the filter starts again from silence.
template <int type> struct Sections
{
    double y1, y2, x1, x2, s1, s2;
    bool cleared = false;

    void restart(double& y)
    {
        y1 = y2 = x1 = x2 = s1 = s2 = 0.0;
        cleared = true;
        y = 0.0;
    }

    // True when the outputs came out times outScale; false when they are the sections' own.
    bool run(const double* x, double* y, int length, const StretchCoefficients& c, bool dampingFixed,
             double outScale)
    {
        const double* bs = c.b;
        const double* gs = c.g;
        const double* gs1 = c.g1;
        if (type == FilterType::off)
        {
            double unused = 0.0;
            if (x == nullptr)
                std::fill(y, y + length, 0.0);
            else if (finiteOrZero(x, y, length))
                restart(unused);
            return false;
        }
        if ((type == FilterType::lp12 || type == FilterType::lp24) && dampingFixed)
        {
            // With the weights computed beforehand, the sections run two
            // samples at a time.
            const double* latest = c.latest;
            const double* before = c.before;
            const double* latest1 = c.latest1;
            const double* before1 = c.before1;
            // The test for values that are not finite waits for the end of the
            // stretch; where one turned up, the stretch runs again sample by
            // sample with the test.
            auto recurseChecked = [&]
            {
                for (int j = 0; j < length; ++j)
                {
                    double in = x != nullptr ? x[j] : 0.0;
                    if (type == FilterType::lp24)
                    {
                        const double stage1 = before1[j] * s2 + bs[j] * in + latest1[j] * s1;
                        s2 = s1;
                        s1 = stage1;
                        in = stage1;
                    }
                    double out = before[j] * y2 + bs[j] * in + latest[j] * y1;
                    y2 = y1;
                    y1 = out;
                    if (!std::isfinite(out))
                        restart(out);
                    y[j] = out;
                }
            };
            const double start[4] = {y1, y2, s1, s2};
            double check;
            if (type == FilterType::lp24)
            {
                double stage1[filterStretch];
                lowpassInPairs(x, stage1, length, bs, latest1, before1, s1, s2, 1.0);
                check = lowpassInPairs(stage1, y, length, bs, latest, before, y1, y2, outScale);
            }
            else
            {
                check = lowpassInPairs(x, y, length, bs, latest, before, y1, y2, outScale);
            }
            if (check == 0.0)
                return true;
            y1 = start[0];
            y2 = start[1];
            s1 = start[2];
            s2 = start[3];
            recurseChecked();
            return false;
        }
        for (int j = 0; j < length; ++j)
        {
            const double in = x != nullptr ? x[j] : 0.0;
            double out = in;
            if (type == FilterType::lp12)
            {
                out = lowpassStep(in, y1, y2, bs[j], gs[j]);
            }
            else if (type == FilterType::lp24)
            {
                const double stage1 = lowpassStep(in, s1, s2, bs[j], gs1[j]);
                s2 = s1;
                s1 = stage1;
                out = lowpassStep(stage1, y1, y2, bs[j], gs[j]);
            }
            else
            {
                const double b = bs[j];
                double g = gs[j];
                if (type == FilterType::bandPass)
                {
                    out = g * (in - x1 - y1 + y2) + 2.0 * y1 - y2 - b * y1;
                }
                else
                {
                    g = withMinimumDamping(g, b, y1, y2);
                    out = 2.0 * y1 - y2 + in - 2.0 * x1 + x2 - b * y1 - g * (y1 - y2);
                }
                x2 = x1;
                x1 = in;
            }
            y2 = y1;
            y1 = out;
            if (!std::isfinite(out))
                restart(out);
            y[j] = out;
        }
        return false;
    }
};

// Filter, the not-finite guard, the voice gain and the voice scale over
// [start, end): output[j] from input[j] (silence without an input).
template <int type>
void filterSegment(const double* input, double* output, int start, int end, const FilterCoefficients& c,
                   FilterMemory& memory, SegmentGain& gain)
{
    constexpr int outputRing = 0, inputRing = 1, stage1Ring = 2;
    memory.used[outputRing] = type != FilterType::off;
    memory.used[inputRing] = type == FilterType::bandPass || type == FilterType::highPass;
    memory.used[stage1Ring] = type == FilterType::lp24;
    Sections<type> sections{memory.latest[outputRing], memory.before[outputRing], memory.latest[inputRing],
                            memory.before[inputRing],  memory.latest[stage1Ring], memory.before[stage1Ring]};
    int32_t kind = gain.kind;
    double level = gain.level;

    // A stretch at a time: the coefficients, the sections, then the gain and
    // the voice scale, each in a loop of its own; only the sections' recursion
    // and a rising gain run sample by sample.
    StretchCoefficients coefficients;
    double fades[filterStretch];
    for (int from = start; from < end; from += filterStretch)
    {
        const int to = std::min(end, from + filterStretch);
        const int length = to - from;
        const bool dampingFixed = type != FilterType::off &&
                                  stretchCoefficients(c, from, to, type == FilterType::lp24, coefficients);
        double* y = output + from;
        // Unfiltered at full gain, the guard and the voice scale are one loop.
        if (type == FilterType::off && input != nullptr && level >= 1.0 &&
            (kind == VoiceEventKind::noteOn || kind == VoiceEventKind::sustained))
        {
            double unused = 0.0;
            if (finiteOrZeroScaled(input + from, voiceScale, y, length))
                sections.restart(unused);
            continue;
        }
        // At full gain the sections can give their outputs at the voice scale.
        const bool fullGain =
            level >= 1.0 && (kind == VoiceEventKind::noteOn || kind == VoiceEventKind::sustained);
        if (sections.run(input != nullptr ? input + from : nullptr, y, length, coefficients, dampingFixed,
                         fullGain ? voiceScale : 1.0) &&
            fullGain)
            continue;

        // Gain: a released voice fades to silence in three seconds and is then
        // free; a voice struck again while fading climbs back to full gain.
        switch (kind)
        {
        case VoiceEventKind::released:
        {
            const int silent = fadeOut(gain.timeSinceOff + from, y, fades, length);
            if (silent < length)
            {
                std::fill(y + silent + 1, y + length, 0.0);
                kind = VoiceEventKind::free;
                level = 1.0;
            }
            else
            {
                level = fades[length - 1];
            }
            break;
        }
        case VoiceEventKind::noteOn:
        case VoiceEventKind::sustained:
            for (int j = 0; j < length && level < 1.0; ++j)
            {
                level = std::min(1.0, level + gain.step);
                y[j] *= level;
            }
            break;
        default:
            std::fill(y, y + length, 0.0);
            break;
        }
        BlockMath::scale(y, voiceScale, y, 0, length);
    }

    memory.latest[outputRing] = sections.y1;
    memory.before[outputRing] = sections.y2;
    memory.latest[inputRing] = sections.x1;
    memory.before[inputRing] = sections.x2;
    memory.latest[stage1Ring] = sections.s1;
    memory.before[stage1Ring] = sections.s2;
    memory.cleared = memory.cleared || sections.cleared;
    gain.kind = kind;
    gain.level = level;
}
} // namespace

double TessalyAudioProcessor::filterStepLowpass(int ringPos, double x, double* ring, double omegaSquared,
                                                double damping, float sampleRate)
{
    const double b = omegaSquared / (double)(sampleRate * sampleRate);
    const double y1 = ring[(ringPos + 2) % 3];
    const double y2 = ring[(ringPos + 1) % 3];
    const double g = withMinimumDamping(std::min(1.9 - 0.5 * b, damping / (double)sampleRate), b, y1, y2);
    ring[ringPos] = (2.0 - b - g) * y1 + (g - 1.0) * y2 + b * x;
    return ring[ringPos];
}

double TessalyAudioProcessor::vcoRampStep(int voice, int vco, int start, int end) const
{
    const PhaseRamp& ramp = vcoPhaseRamps[voice][vco];
    if (ramp.start <= start && end <= ramp.end && start < end)
        return ramp.step;
    return std::numeric_limits<double>::quiet_NaN();
}

void TessalyAudioProcessor::writeVcoPhases(int voice, int vco)
{
    PhaseRamp& ramp = vcoPhaseRamps[voice][vco];
    if (ramp.written)
        return;
    BlockMath::nearRampPhases(ramp.startPhase, ramp.step, 1, vcoPhaseBuffers[voice][vco] + ramp.start,
                              ramp.end - ramp.start);
    ramp.written = true;
}

void TessalyAudioProcessor::renderVoiceSegment(int voice, int start, int end)
{
    if (start >= end)
        return;

    const VoiceEvent& state = voiceState[voice];
    const double fs = (double)internalSampleRate;

    // vel
    const bool wholeBlock = start == 0 && end == blockLength;
    double* velocity = velocityBuffers[voice];
    if (!(wholeBlock && velocityBufferFull[voice] && velocity[0] == state.velocity))
    {
        // A whole-block fill covers the whole buffer, so that a longer block
        // later finds no older value behind this one.
        std::fill(velocity + start, velocity + (wholeBlock ? maxInternalBlockSize : end), state.velocity);
        velocityBufferFull[voice] = wholeBlock;
    }

    // The phase buffers' ramps are known only once made in this segment.
    for (auto& known : vcoPhaseRamps[voice])
        known = {};
    // A frequency that holds over the segment makes a ramp.  A near one is
    // written when read, its last phase at once for the next segment; any
    // other ramp of phases in [0, 1] from a start in [0, 1] by less than a
    // turn a sample is written now and its step kept.
    auto ramp = [&](int vco, double* phase, double startPhase, double step)
    {
        if (BlockMath::isNearRamp(startPhase, step, end - start) && step < 1.0)
        {
            BlockMath::nearRampPhases(startPhase, step, end - start, phase + end - 1, 1);
            vcoPhaseRamps[voice][vco] = {step, startPhase, start, end, false};
            return;
        }
        BlockMath::phaseRamp(startPhase, step, phase, start, end);
        if (startPhase >= 0.0 && startPhase <= 1.0 && std::fabs(step) < 1.0)
            vcoPhaseRamps[voice][vco] = {step, startPhase, start, end, true};
    };

    // Y9, VCO9 freq, Y8, VCO8 freq .. Y1, VCO1 freq: each may use the ones after it.
    for (int n = 9; n >= 1; --n)
    {
        FormulaSlot* ySlot = formulaSlots[n + 8];
        if (CompiledFormula* y = compiledFormula(ySlot))
        {
            if (ySlot->segmentConstant)
            {
                y->evaluate(this, voice, start, start + 1);
                FormulaNode& root = y->nodes[y->nodeCount - 1];
                if (double* held = root.buffers[voice])
                    std::fill(held + start + 1, held + end, root.outputs[voice][start]);
            }
            else
            {
                y->evaluate(this, voice, start, end);
            }
        }

        FormulaSlot* vcoSlot = formulaSlots[n - 1];
        if (CompiledFormula* vco = compiledFormula(vcoSlot))
        {
            double* phase = vcoPhaseBuffers[voice][n - 1];
            const double startPhase = phase[sampleBefore(start)];
            if (vcoSlot->segmentConstant)
            {
                vco->evaluate(this, voice, start, start + 1);
                ramp(n - 1, phase, startPhase, vco->rootOutput(voice)[start] / fs);
            }
            else
            {
                vco->evaluate(this, voice, start, end);
                const double* frequency = vco->rootOutput(voice);
                if (BlockMath::isHeld(frequency, start, end))
                {
                    // A frequency that holds over the segment is a ramp, as a segment-constant one.
                    ramp(n - 1, phase, startPhase, frequency[start] / fs);
                }
                else
                {
                    // The steps first, in a loop that vectorises; then the phase one step at a time.
                    for (int k = start; k < end; ++k)
                        phase[k] = frequency[k] / fs;
                    double previous = startPhase;
                    for (int k = start; k < end; ++k)
                    {
                        phase[k] = BlockMath::foldPhase(previous + phase[k]);
                        previous = phase[k];
                    }
                }
            }
        }
    }

    // The waveform is the filter's input.
    const double* input = nullptr;
    if (CompiledFormula* waveForm = compiledFormula(formulaSlots[waveFormSlot]))
    {
        waveForm->evaluate(this, voice, start, end);
        input = waveForm->rootOutput(voice);
    }

    // The editor sets the filter type while blocks run: the segment filters with the type it
    // computes the coefficients for, read once.
    const int32_t type = filterType;
    const bool filtering = type >= FilterType::lp12 && type <= FilterType::highPass;
    // The coefficients are computed a stretch at a time as the filter runs.
    const double* cutoff = nullptr;
    const double* resonance = nullptr;
    if (filtering)
    {
        if (CompiledFormula* formula = compiledFormula(formulaSlots[frequencySlot]))
        {
            formula->evaluate(this, voice, start, end);
            cutoff = formula->rootOutput(voice);
        }
        if (CompiledFormula* formula = compiledFormula(formulaSlots[resonanceSlot]))
        {
            formula->evaluate(this, voice, start, end);
            resonance = formula->rootOutput(voice);
        }
    }

    // The filter's memory lives in locals over the segment: the last two
    // outputs (y1, y2) and inputs (x1, x2) of the output section, the last two
    // outputs of the first LP24 section (s1, s2).  Ring position p is the one
    // written next; (p + 2) % 3 holds the latest value, (p + 1) % 3 the one before.
    const int p = filterRingPos[voice];
    FilterMemory memory;
    memory.rings[0] = filterOutputRing[voice];
    memory.rings[1] = filterInputRing[voice];
    memory.rings[2] = filterStage1Ring[voice];
    for (int r = 0; r < 3; ++r)
    {
        memory.latest[r] = memory.rings[r][(p + 2) % 3];
        memory.before[r] = memory.rings[r][(p + 1) % 3];
    }

    SegmentGain gain{voiceState[voice].kind, voiceGain[voice], smoothingStep, timeSinceNoteOffBuffers[voice]};
    // (fs * 20000) / 88000 is exact at fs = 88000: from there on the top is 20 kHz itself.
    const double topCutoff = std::min(highestCutoff, fs * highestCutoff / highestCutoffRate);
    const FilterCoefficients coefficients{cutoff,
                                          resonance,
                                          topCutoff,
                                          filterOmegaSquared[voice],
                                          filterDamping[voice],
                                          filterDampingStage1[voice],
                                          (double)(internalSampleRate * internalSampleRate),
                                          (double)internalSampleRate};
    double* output = voiceOutputs[voice];
    silentOutputLength[voice] = 0;
    switch (type)
    {
    case FilterType::lp12:
        filterSegment<FilterType::lp12>(input, output, start, end, coefficients, memory, gain);
        break;
    case FilterType::lp24:
        filterSegment<FilterType::lp24>(input, output, start, end, coefficients, memory, gain);
        break;
    case FilterType::bandPass:
        filterSegment<FilterType::bandPass>(input, output, start, end, coefficients, memory, gain);
        break;
    case FilterType::highPass:
        filterSegment<FilterType::highPass>(input, output, start, end, coefficients, memory, gain);
        break;
    default:
        // Any other filter type passes the waveform unfiltered.
        filterSegment<FilterType::off>(input, output, start, end, coefficients, memory, gain);
        break;
    }

    const int next = (p + (end - start)) % 3;
    for (int r = 0; r < 3; ++r)
    {
        if (memory.used[r])
        {
            memory.rings[r][(next + 2) % 3] = memory.latest[r];
            memory.rings[r][(next + 1) % 3] = memory.before[r];
        }
        else if (memory.cleared)
        {
            std::fill(memory.rings[r], memory.rings[r] + 3, 0.0);
        }
    }
    filterRingPos[voice] = next;
    voiceState[voice].kind = gain.kind;
    voiceGain[voice] = gain.level;
}
