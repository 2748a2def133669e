#pragma once

#include "engine/TessalyAudioProcessor.h"

// The processor the application creates: adds the editor.
class TessalyAudioProcessorWithEditor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override;
};
