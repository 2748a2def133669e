#pragma once

#include "engine/TessalyAudioProcessor.h"

#include <cstdlib>

// The engine's processor with no editor, for the fuzz targets.
class FuzzProcessor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

// A broken property ends the run as a finding.
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}
