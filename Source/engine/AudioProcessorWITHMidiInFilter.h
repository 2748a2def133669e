#pragma once

#include "engine/AudioProcessorWITHOUTMidiInFilter.h"
#include "engine/Relaxed.h"

// Adds the MIDI-in filter: one channel and one key range may pass.
class AudioProcessorWITHMidiInFilter : public AudioProcessorWITHOUTMidiInFilter
{
public:
    AudioProcessorWITHMidiInFilter();
    ~AudioProcessorWITHMidiInFilter() override = default;

    virtual bool passesMidiInFilter(const juce::MidiMessage& message);

    // Keeps, in order and at their positions, the events that pass the filter.
    virtual void filterMidiBuffer(juce::MidiBuffer& buffer);

    // Set by the shell without a lock while blocks run.
    Relaxed<bool> filterMidiChannel{false};
    Relaxed<int> midiChannel{1};
    Relaxed<bool> filterMidiRange{false};
    Relaxed<int> highestNote{127};
    Relaxed<int> lowestNote{0};

    // Bytes kept ready for the passing events of one block: about 2000
    // three-byte messages.  Only a larger block makes the storage grow.
    static constexpr size_t reservedMidiBytes = 20000;

private:
    // The kept events of the last block; its storage is reused from block to block.
    juce::MidiBuffer keptEvents;
};
