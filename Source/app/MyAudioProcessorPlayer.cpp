/*
 * Moves every channel message to channel 1 before it is queued for the processor.
 */
#include "app/MyAudioProcessorPlayer.h"

void MyAudioProcessorPlayer::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    juce::MidiMessage copy(message);
    // A status byte of 0xF0 or above marks a system message, which has no channel.
    if (copy.getRawDataSize() > 0 && (copy.getRawData()[0] & 0xf0) != 0xf0)
        copy.setChannel(1);
    getMidiMessageCollector().addMessageToQueue(copy);
}
