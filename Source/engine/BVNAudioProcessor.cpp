#include "engine/BVNAudioProcessor.h"

#include "engine/FFT.h"

BVNAudioProcessor::BVNAudioProcessor() = default;

BVNAudioProcessor::~BVNAudioProcessor() = default;

// The three rate bands: x2 below 88 kHz, x1 up to 176 kHz, x0.5 from there on.
void BVNAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    if (sampleRate < 88000.0)
        internalSampleRate = (float)(sampleRate * 2.0);
    else if (sampleRate < 176000.0)
        internalSampleRate = (float)sampleRate;
    else
        internalSampleRate = (float)(sampleRate * 0.5);

    const double rate = (double)internalSampleRate;
    sampleInterval = 1.0 / rate;
    harmonicLimit = rate / 6.5;

    rebuildWavetableLevels();

    if (sampleRate < 88000.0)
        maxInternalBlockSize = maximumExpectedSamplesPerBlock * 2;
    else if (sampleRate < 176000.0)
        maxInternalBlockSize = maximumExpectedSamplesPerBlock;
    else
        maxInternalBlockSize = maximumExpectedSamplesPerBlock / 2;
}
