#include "engine/AudioProcessorWITHMidiInFilter.h"

bool AudioProcessorWITHMidiInFilter::passesMidiInFilter(const juce::MidiMessage& message)
{
    const juce::uint8* data = message.getRawData();
    const int size = message.getRawDataSize();

    if (filterMidiChannel)
    {
        const int channel = size >= 1 ? message.getChannel() : 0;
        if (channel != midiChannel)
            return false;
    }

    if (!filterMidiRange)
        return true;

    if (size < 1 || data[0] < 0x80 || data[0] > 0x9f)
        return true;

    // A note message without its key byte has no key in the range.
    if (size < 2)
        return false;

    const int key = data[1];
    if (key > highestNote)
        return false;
    return key >= lowestNote;
}

void AudioProcessorWITHMidiInFilter::filterMidiBuffer(juce::MidiBuffer& buffer)
{
    keptEvents.clear();
    for (const auto event : buffer)
        if (passesMidiInFilter(event.getMessage()))
            keptEvents.addEvent(event.data, event.numBytes, event.samplePosition);
    buffer.swapWith(keptEvents);
}
