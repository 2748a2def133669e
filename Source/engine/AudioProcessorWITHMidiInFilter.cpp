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

AudioProcessorWITHMidiInFilter::AudioProcessorWITHMidiInFilter()
{
    keptEvents.ensureSize(reservedMidiBytes);
}

void AudioProcessorWITHMidiInFilter::filterMidiBuffer(juce::MidiBuffer& buffer)
{
    // Usually everything passes: the buffer then stays as it is.
    bool allPass = true;
    for (const auto event : buffer)
        if (!passesMidiInFilter(event.getMessage()))
        {
            allPass = false;
            break;
        }
    if (allPass)
        return;

    // The kept events are copied back, not swapped in, so that each buffer
    // keeps its own storage: the host's holds at least its own events, ours
    // the reserve.
    keptEvents.clear();
    for (const auto event : buffer)
        if (passesMidiInFilter(event.getMessage()))
            keptEvents.addEvent(event.data, event.numBytes, event.samplePosition);
    buffer.clear();
    buffer.addEvents(keptEvents, 0, -1, 0);
}
