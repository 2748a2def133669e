#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// What the render tool plays: MIDI messages stamped in seconds, in time order,
// and the time at which playing ends (-1 when the list names none).
struct EventList
{
    juce::MidiMessageSequence messages;
    double endTime = -1.0;

    // A text list, one event a line, '#' starts a comment:
    //   <seconds> on <key> [<velocity>]      note on (velocity 100 when left out)
    //   <seconds> off <key>                  note off
    //   <seconds> cc <controller> <value>    controller change
    //   <seconds> bend <amount>              pitch bend, -1 .. 1
    //   <seconds> pressure <key> <value>     polyphonic key pressure
    //   <seconds> pedal down|up              sustain pedal
    //   <seconds> raw <byte> <byte> ...      any bytes, in hexadecimal
    //   <seconds> end                        playing ends here
    // Everything goes to channel 1.  On a mistake, error names its line.
    bool readText(const juce::String& text, juce::String& error);

    // A standard MIDI file, all tracks merged; meta events are left out.
    bool readMidiFile(const juce::File& file, juce::String& error);

    // The last message's time, or the end when one is given.
    double lastTime() const;
};
