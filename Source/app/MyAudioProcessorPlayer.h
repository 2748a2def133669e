#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The framework's processor player, single precision, whose own MIDI callback puts every channel
// message on channel 1.
class MyAudioProcessorPlayer : public juce::AudioProcessorPlayer
{
public:
    MyAudioProcessorPlayer() : juce::AudioProcessorPlayer(false) {}

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
};
