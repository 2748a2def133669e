#include "engine/TessalyAudioProcessor.h"
#include "formula/BlockMath.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double voiceScale = 0.05;
constexpr double releaseFadeSeconds = 3.0;
constexpr double twoPi = 6.283;
constexpr double twoPiSquared = 39.476089;
constexpr double minimumDampingFactor = 8e-4;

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

struct FilterCoefficients
{
    const double* omegaSquared;
    const double* damping;
    const double* dampingStage1;
    // The squared rate in single precision, as the sections have always used it.
    double rateSquared;
    double rate;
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

// b = omega^2 / rate^2 and the damping terms g (and g of the first LP24 section
// where asked) over [from, to), into b[0 ..], g[0 ..]; by the rates'
// reciprocals, within a unit in the last place of dividing.
BLOCKMATH_WIDE void sectionCoefficients(const FilterCoefficients& c, int from, int to, double* b, double* g,
                                        double* gStage1)
{
    const double perRateSquared = 1.0 / c.rateSquared, perRate = 1.0 / c.rate;
    for (int j = from; j < to; ++j)
    {
        const double bj = c.omegaSquared[j] * perRateSquared;
        b[j - from] = bj;
        g[j - from] = std::min(1.9 - 0.5 * bj, c.damping[j] * perRate);
    }
    if (gStage1 != nullptr)
        for (int j = from; j < to; ++j)
            gStage1[j - from] = std::min(1.9 - 0.5 * b[j - from], c.dampingStage1[j] * perRate);
}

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
    double y1 = memory.latest[outputRing], y2 = memory.before[outputRing];
    double x1 = memory.latest[inputRing], x2 = memory.before[inputRing];
    double s1 = memory.latest[stage1Ring], s2 = memory.before[stage1Ring];
    int32_t kind = gain.kind;
    double level = gain.level;

    // The coefficients come first, a stretch at a time, in a loop that
    // vectorises; the sections then run sample by sample.
    constexpr int stretch = 256;
    double bs[stretch], gs[stretch], gs1[stretch];
    for (int from = start; from < end; from += stretch)
    {
        const int to = std::min(end, from + stretch);
        if (type != FilterType::off)
            sectionCoefficients(c, from, to, bs, gs, type == FilterType::lp24 ? gs1 : nullptr);
        for (int j = from; j < to; ++j)
        {
            const double x = input != nullptr ? input[j] : 0.0;
            double y = x;
            if (type == FilterType::lp12)
            {
                y = lowpassStep(x, y1, y2, bs[j - from], gs[j - from]);
            }
            else if (type == FilterType::lp24)
            {
                const double stage1 = lowpassStep(x, s1, s2, bs[j - from], gs1[j - from]);
                s2 = s1;
                s1 = stage1;
                y = lowpassStep(stage1, y1, y2, bs[j - from], gs[j - from]);
            }
            else if (type == FilterType::bandPass || type == FilterType::highPass)
            {
                const double b = bs[j - from];
                double g = gs[j - from];
                if (type == FilterType::bandPass)
                {
                    y = g * (x - x1 - y1 + y2) + 2.0 * y1 - y2 - b * y1;
                }
                else
                {
                    g = withMinimumDamping(g, b, y1, y2);
                    y = 2.0 * y1 - y2 + x - 2.0 * x1 + x2 - b * y1 - g * (y1 - y2);
                }
                x2 = x1;
                x1 = x;
            }
            if (type != FilterType::off)
            {
                y2 = y1;
                y1 = y;
            }

            // A value that is not finite would stay in the filter for the rest of
            // the note: the voice's filter starts again from silence.
            if (!std::isfinite(y))
            {
                y1 = y2 = x1 = x2 = s1 = s2 = 0.0;
                memory.cleared = true;
                y = 0.0;
            }

            // Gain: a released voice fades to silence in three seconds and is then
            // free; a voice struck again while fading climbs back to full gain.
            switch (kind)
            {
            case VoiceEventKind::released:
            {
                const double fade =
                    std::max(0.0, releaseFadeSeconds - gain.timeSinceOff[j]) / releaseFadeSeconds;
                level = fade;
                y *= fade;
                if (fade == 0.0)
                {
                    kind = VoiceEventKind::free;
                    level = 1.0;
                }
                break;
            }
            case VoiceEventKind::noteOn:
            case VoiceEventKind::sustained:
                if (level < 1.0)
                {
                    level = std::min(1.0, level + gain.step);
                    y *= level;
                }
                break;
            default:
                y = 0.0;
                break;
            }

            output[j] = y * voiceScale;
        }
    }

    memory.latest[outputRing] = y1;
    memory.before[outputRing] = y2;
    memory.latest[inputRing] = x1;
    memory.before[inputRing] = x2;
    memory.latest[stage1Ring] = s1;
    memory.before[stage1Ring] = s2;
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

BLOCKMATH_WIDE void TessalyAudioProcessor::filterCoefficients(const double* cutoff, const double* resonance,
                                                              double* omegaSquared, double* damping,
                                                              double* dampingStage1, int start, int end)
{
    for (int j = start; j < end; ++j)
    {
        // std::max(40, x) yields 40 for a value that is not a number.
        const double f = std::min(20000.0, std::max(40.0, cutoff != nullptr ? cutoff[j] : 0.0));
        const double r = std::min(1.0, std::max(0.0, resonance != nullptr ? resonance[j] : 0.0));
        omegaSquared[j] = f * f * twoPiSquared;
        damping[j] = (1.0 - r) * std::sqrt(2.0) * f * twoPi;
    }
    if (dampingStage1 != nullptr)
        for (int j = start; j < end; ++j)
        {
            const double f = std::min(20000.0, std::max(40.0, cutoff != nullptr ? cutoff[j] : 0.0));
            const double r = std::min(1.0, std::max(0.0, resonance != nullptr ? resonance[j] : 0.0));
            dampingStage1[j] = (1.0 - std::min(0.9, r)) * std::sqrt(2.0) * f * twoPi;
        }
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
                BlockMath::phaseRamp(startPhase, vco->rootOutput(voice)[start] / fs, phase, start, end);
            }
            else
            {
                vco->evaluate(this, voice, start, end);
                const double* frequency = vco->rootOutput(voice);
                double previous = startPhase;
                for (int k = start; k < end; ++k)
                {
                    phase[k] = BlockMath::foldPhase(previous + frequency[k] / fs);
                    previous = phase[k];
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
    double* omegaSquared = filterOmegaSquared[voice];
    double* damping = filterDamping[voice];
    double* dampingStage1 = filterDampingStage1[voice];
    if (filtering)
    {
        const double* cutoff = nullptr;
        const double* resonance = nullptr;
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

        filterCoefficients(cutoff, resonance, omegaSquared, damping,
                           type == FilterType::lp24 ? dampingStage1 : nullptr, start, end);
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
    const FilterCoefficients coefficients{omegaSquared, damping, dampingStage1,
                                          (double)(internalSampleRate * internalSampleRate),
                                          (double)internalSampleRate};
    double* output = voiceOutputs[voice];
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
