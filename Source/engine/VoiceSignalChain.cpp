#include "engine/TessalyAudioProcessor.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"

#include <algorithm>
#include <cmath>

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

// Folds a phase into [0, 1]; 1.0 itself stays.  A phase that is not a number
// would stay so for good, so it starts again from 0.
double foldPhase(double x)
{
    if (!std::isfinite(x))
        return 0.0;
    if (x < 0.0)
    {
        const double negated = -x;
        x = 1.0 - (negated - std::floor(negated));
    }
    if (x > 1.0)
        x -= std::floor(x);
    return x;
}

// Minimum damping keeps a resonant section from ringing on for ever.
double withMinimumDamping(double g, double b, double y1, double y2)
{
    const double difference = y1 - y2;
    if (g * g < minimumDampingFactor * b && difference * difference / b + y1 * y1 > 0.01)
        return std::sqrt(minimumDampingFactor * b);
    return g;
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
                const double increment = vco->rootOutput(voice)[start] / fs;
                for (int k = start; k < end; ++k)
                    phase[k] = foldPhase(startPhase + (double)(k - start + 1) * increment);
            }
            else
            {
                vco->evaluate(this, voice, start, end);
                const double* frequency = vco->rootOutput(voice);
                double previous = startPhase;
                for (int k = start; k < end; ++k)
                {
                    phase[k] = foldPhase(previous + frequency[k] / fs);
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
    const int32_t type = *static_cast<volatile const int32_t*>(&filterType);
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

        const bool twoStages = type == FilterType::lp24;
        for (int j = start; j < end; ++j)
        {
            // std::max(40, x) yields 40 for a value that is not a number.
            const double f = std::min(20000.0, std::max(40.0, cutoff != nullptr ? cutoff[j] : 0.0));
            const double r = std::min(1.0, std::max(0.0, resonance != nullptr ? resonance[j] : 0.0));
            omegaSquared[j] = f * f * twoPiSquared;
            damping[j] = (1.0 - r) * std::sqrt(2.0) * f * twoPi;
            if (twoStages)
                dampingStage1[j] = (1.0 - std::min(0.9, r)) * std::sqrt(2.0) * f * twoPi;
        }
    }

    const float fsSquared = internalSampleRate * internalSampleRate;
    double* inputRing = filterInputRing[voice];
    double* outputRing = filterOutputRing[voice];
    double* stage1Ring = filterStage1Ring[voice];
    const double* timeSinceOff = timeSinceNoteOffBuffers[voice];
    double* output = voiceOutputs[voice];

    for (int j = start; j < end; ++j)
    {
        const int p = filterRingPos[voice];
        const double x = input != nullptr ? input[j] : 0.0;
        double y = x;

        switch (type)
        {
        case FilterType::lp12:
            y = filterStepLowpass(p, x, outputRing, omegaSquared[j], damping[j], internalSampleRate);
            break;
        case FilterType::lp24:
        {
            const double stage1 =
                filterStepLowpass(p, x, stage1Ring, omegaSquared[j], dampingStage1[j], internalSampleRate);
            y = filterStepLowpass(p, stage1, outputRing, omegaSquared[j], damping[j], internalSampleRate);
            break;
        }
        case FilterType::bandPass:
        case FilterType::highPass:
        {
            const double b = omegaSquared[j] / (double)fsSquared;
            double g = std::min(1.9 - 0.5 * b, damping[j] / fs);
            const double y1 = outputRing[(p + 2) % 3];
            const double y2 = outputRing[(p + 1) % 3];
            const double x1 = inputRing[(p + 2) % 3];
            const double x2 = inputRing[(p + 1) % 3];
            inputRing[p] = x;
            if (type == FilterType::bandPass)
            {
                y = g * (x - x1 - y1 + y2) + 2.0 * y1 - y2 - b * y1;
            }
            else
            {
                g = withMinimumDamping(g, b, y1, y2);
                y = 2.0 * y1 - y2 + x - 2.0 * x1 + x2 - b * y1 - g * (y1 - y2);
            }
            outputRing[p] = y;
            break;
        }
        default:
            // Any other filter type passes the waveform unfiltered.
            break;
        }

        // A value that is not finite would stay in the filter for the rest of
        // the note: the voice's filter starts again from silence.
        if (!std::isfinite(y))
        {
            std::fill(inputRing, inputRing + 3, 0.0);
            std::fill(outputRing, outputRing + 3, 0.0);
            std::fill(stage1Ring, stage1Ring + 3, 0.0);
            y = 0.0;
        }

        // Gain: a released voice fades to silence in three seconds and is then
        // free; a voice struck again while fading climbs back to full gain.
        switch (voiceState[voice].kind)
        {
        case VoiceEventKind::released:
        {
            const double gain = std::max(0.0, releaseFadeSeconds - timeSinceOff[j]) / releaseFadeSeconds;
            voiceGain[voice] = gain;
            y *= gain;
            if (gain == 0.0)
            {
                voiceState[voice].kind = VoiceEventKind::free;
                voiceGain[voice] = 1.0;
            }
            break;
        }
        case VoiceEventKind::noteOn:
        case VoiceEventKind::sustained:
            if (voiceGain[voice] < 1.0)
            {
                voiceGain[voice] = std::min(1.0, voiceGain[voice] + smoothingStep);
                y *= voiceGain[voice];
            }
            break;
        default:
            y = 0.0;
            break;
        }

        output[j] = y * voiceScale;
        filterRingPos[voice] = (p + 1) % 3;
    }
}
