/*
 * Sets up and tears down the synthesiser's engine. The constructor seeds each voice's random
 * streams, compiles the three fixed formula slots, fills the note frequency table and builds the
 * product filter's constants. prepareToPlay sizes every engine buffer for the largest internal
 * block, then prepares the formulas and starts the voice threads. releaseResources stops the
 * threads before it frees the buffers. Allocation and freeing walk the same buffer lists, so a
 * buffer added to one list must be added to the other.
 */
#include "engine/TessalyAudioProcessor.h"

#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"
#include "engine/Curve.h"
#include "engine/FFT.h"

#include <cmath>
#include <cstdlib>

const double pi = 4.0 * std::atan(1.0);

namespace
{
double* newBuffer(int size, double value)
{
    auto* buffer = new double[(size_t)size];
    std::fill(buffer, buffer + size, value);
    return buffer;
}

void freeBuffer(double*& buffer)
{
    delete[] buffer;
    buffer = nullptr;
}
} // namespace

TessalyAudioProcessor::TessalyAudioProcessor()
{
    reservePlayModeStorage();
    for (int v = 0; v < numVoices; ++v)
    {
        // Multiples of odd constants by v + 1 give every voice distinct nonzero seeds, so no two
        // voices start the same stream.
        voiceRandom[v].noise = 0x2545f4914f6cdd1dull * (uint64_t)(v + 1);
        voiceRandom[v].draws = 0x9e3779b97f4a7c15ull * (uint64_t)(v + 1);
    }
    formulaSlots[waveFormSlot] = new FormulaSlot("0");
    formulaSlots[frequencySlot] = new FormulaSlot("0");
    formulaSlots[resonanceSlot] = new FormulaSlot("0");
    // Index -1 and empty g and h texts put each fixed slot through the same setFormula path as a
    // typed formula.
    for (int slot : {waveFormSlot, frequencySlot, resonanceSlot})
        setFormula(formulaSlots[slot], -1, {}, {});

    // MIDI note 0 with A4 at 440 Hz; each entry is one semitone higher, so entry 69 comes to about
    // 440.
    double frequency = 8.175798915636872;
    for (auto& entry : noteFrequency)
    {
        entry = (float)frequency;
        frequency *= 1.059463094359;
    }

    productFilterOmega = 138000.0;
    // The square of productFilterOmega (138000 squared).
    productFilterOmegaSquared = 1.9044e10;
    productFilterDamping = new double[6];
    // One damping value for each of the six two-pole sections; for j = 0 it is sqrt(2 x 1.9659) x
    // 138000, about 273600.
    for (int j = 0; j < 6; ++j)
        productFilterDamping[j] = std::sqrt(2.0 * (std::cos((2 * j + 1) * pi / 12.0) + 1.0)) * 138000.0;
}

TessalyAudioProcessor::~TessalyAudioProcessor()
{
    delete[] productFilterDamping;
    productFilterDamping = nullptr;
    releaseResources();

    for (auto*& slot : formulaSlots)
    {
        delete slot;
        slot = nullptr;
    }
    for (auto* curves : {gCurves, envAttackCurves, envReleaseCurves, waveCurves})
        for (int n = 0; n < 9; ++n)
        {
            delete curves[n];
            curves[n] = nullptr;
        }
    freeWavetables();
}

void TessalyAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A second prepare without a release would start threads and allocate buffers twice, so the
    // old ones go first.
    if (voiceThreads[0] != nullptr)
        releaseResources();

    {
        const juce::ScopedLock lock(*this);
        BVNAudioProcessor::prepareToPlay(sampleRate, maximumExpectedSamplesPerBlock);

        // From 176 kHz on a block of odd length that starts without a carried
        // sample needs one internal sample more than half its length.
        if (rateBandOf(sampleRate) == RateBand::halved && maximumExpectedSamplesPerBlock % 2 != 0)
            maxInternalBlockSize += 1;

        blockLength = previousBlockLength = maxInternalBlockSize;
        smoothingStep = 0.001;

        modWheelEvents.resize(maxInternalBlockSize);
        aftertouchEvents.resize(maxInternalBlockSize);
        pitchBendEvents.resize(maxInternalBlockSize);

        allocateEngineBuffers();
    }

    // Runs outside the lock, after the buffers exist for the new block size.
    prepareAllFormulas(maxInternalBlockSize);
    startVoiceThreads();

    // A window of 0.07 s scaled by polySensitivity, in samples: 0.5 at an internal 48000 Hz gives
    // 1680.
    polySensitivityWindow = (int32_t)(internalSampleRate * (polySensitivity * 0.07));
}

void TessalyAudioProcessor::releaseResources()
{
    // Threads stop before the buffers are freed, so no voice thread reads a freed buffer.
    stopVoiceThreadsAndWait();

    const juce::ScopedLock lock(*this);
    freeEngineBuffers();
}

void TessalyAudioProcessor::allocateEngineBuffers()
{
    // Freeing nulls each pointer, so this is harmless on buffers that are already freed.
    freeEngineBuffers();
    const int size = maxInternalBlockSize;

    for (auto** buffer :
         {&monoPhraseTimeBuffer, &monoNoteTimeBuffer, &runningTimeBuffer, &barPhaseBuffer, &mixBuffer})
        *buffer = newBuffer(size, 0.0);
    for (int n = 0; n < 9; ++n)
        sliderBuffers[n] = newBuffer(size, sliderValues[n]);
    // Index 0 has no buffer, as controllerEventLists[0] has no list.
    for (int c = 1; c < 4; ++c)
        controllerBuffers[c] = newBuffer(size, 0.0);

    for (int v = 0; v < numVoices; ++v)
    {
        frequencyBuffers[v] = newBuffer(size, 440.0);
        for (auto* perVoice :
             {keyTrackBuffers, velocityBuffers, timeSinceNoteOnBuffers, timeSinceNoteOffBuffers,
              filterOmegaSquared, filterDamping, filterDampingStage1})
            perVoice[v] = newBuffer(size, 0.0);
        for (int n = 0; n < 9; ++n)
            envelopeBuffers[v][n] = newBuffer(size, 0.0);
        for (int n = 0; n < 9; ++n)
        {
            double* phases = new double[(size_t)size];
            for (int i = 0; i < size; ++i)
                phases[i] = (double)(std::rand() % 1000) / 1000.0;
            vcoPhaseBuffers[v][n] = phases;
        }
        voiceOutputs[v] = newBuffer(size, 0.0);
        // No leading output samples count as already silent in a fresh buffer.
        silentOutputLength[v] = 0;
    }
}

void TessalyAudioProcessor::freeEngineBuffers()
{
    for (auto** buffer :
         {&monoPhraseTimeBuffer, &monoNoteTimeBuffer, &runningTimeBuffer, &barPhaseBuffer, &mixBuffer})
        freeBuffer(*buffer);
    for (auto*& buffer : sliderBuffers)
        freeBuffer(buffer);
    for (auto*& buffer : controllerBuffers)
        freeBuffer(buffer);

    for (int v = 0; v < numVoices; ++v)
    {
        freeBuffer(frequencyBuffers[v]);
        for (auto* perVoice :
             {keyTrackBuffers, velocityBuffers, timeSinceNoteOnBuffers, timeSinceNoteOffBuffers,
              filterOmegaSquared, filterDamping, filterDampingStage1})
            freeBuffer(perVoice[v]);
        for (int n = 0; n < 9; ++n)
        {
            freeBuffer(envelopeBuffers[v][n]);
            freeBuffer(vcoPhaseBuffers[v][n]);
        }
        freeBuffer(voiceOutputs[v]);
    }
}
