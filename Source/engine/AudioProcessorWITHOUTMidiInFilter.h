#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Root of the processor tree: the framework's processor, nothing added.
class AudioProcessorWITHOUTMidiInFilter : public juce::AudioProcessor
{
public:
    AudioProcessorWITHOUTMidiInFilter() = default;
    ~AudioProcessorWITHOUTMidiInFilter() override = default;
};
