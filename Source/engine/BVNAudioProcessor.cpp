/*
 * Turns the device sample rate into an internal rate in one of three bands, then derives from it
 * the sample interval, the harmonic limit, the wavetable levels and the largest internal block.
 */
#include "engine/BVNAudioProcessor.h"

#include "engine/FFT.h"

BVNAudioProcessor::BVNAudioProcessor() = default;

BVNAudioProcessor::~BVNAudioProcessor() = default;

BVNAudioProcessor::RateBand BVNAudioProcessor::rateBandOf(double deviceRate)
{
    // Examples: 44100 Hz runs internally at 88200, 96000 at 96000, and 192000 at 96000.
    if (deviceRate < 88000.0)
        return RateBand::doubled;
    if (deviceRate < 176000.0)
        return RateBand::same;
    return RateBand::halved;
}

int BVNAudioProcessor::toInternal(int deviceSamples, RateBand band)
{
    switch (band)
    {
    case RateBand::doubled:
        return deviceSamples * 2;
    case RateBand::same:
        return deviceSamples;
    case RateBand::halved:
        break;
    }
    // Halving rounds down, so 513 device samples become 256.
    return deviceSamples / 2;
}

void BVNAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const RateBand band = rateBandOf(sampleRate);
    const double factor = band == RateBand::doubled ? 2.0 : band == RateBand::same ? 1.0 : 0.5;
    internalSampleRate = (float)(sampleRate * factor);

    const double rate = (double)internalSampleRate;
    sampleInterval = 1.0 / rate;
    // At 88200 Hz this gives about 13569 Hz.
    harmonicLimit = rate / 6.5;

    rebuildWavetableLevels();

    maxInternalBlockSize = toInternal(maximumExpectedSamplesPerBlock, band);
}
