#pragma once

#include "engine/TessalyAudioProcessor.h"

// The engine's processor with no editor, for tests.
class TestProcessor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Prepares as the framework's player does: the device rate first, which
    // processBlock reads, then prepareToPlay.
    void prepareAt(double sampleRate, int maximumBlock)
    {
        setRateAndBufferSizeDetails(sampleRate, maximumBlock);
        prepareToPlay(sampleRate, maximumBlock);
    }
};
