#pragma once

#include "engine/TessalyAudioProcessor.h"

// Renders one voice per block when the audio thread starts it: signals its
// done event, waits for its start event, ends when the processor stops its
// threads, else renders and loops.
class TessalyAudioProcessor::VoiceThread : public juce::Thread
{
public:
    VoiceThread(TessalyAudioProcessor* owner, int voiceIndex);

    void run() override;

    TessalyAudioProcessor* processor;
    int voice;
};
