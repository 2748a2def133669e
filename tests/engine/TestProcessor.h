#pragma once

#include "engine/TessalyAudioProcessor.h"

// The engine's processor with no editor, for tests.
class TestProcessor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};
