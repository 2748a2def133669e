#pragma once

// What the two callback benches play: eight held keys of "Empty" (one sine, one
// envelope) at 64-frame blocks and 44.1 kHz, on a processor without an editor.

#include "engine/TessalyAudioProcessor.h"

namespace CallbackSetup
{
constexpr double deviceRate = 44100.0;
constexpr int blockSize = 64;
constexpr int heldKeys[] = {48, 52, 55, 59, 60, 64, 67, 71};
constexpr int preset = 54;

class BenchProcessor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};
} // namespace CallbackSetup
