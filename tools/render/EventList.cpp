/*
 * Turns either a text list of timed events or a standard MIDI file into one time-ordered sequence
 * of MIDI messages stamped in seconds. readText strips each line's '#' comment, splits the rest
 * into tokens and hands them to readLine. readLine checks the numbers with readInt and readNumber,
 * then appends one message at the line's time or records the end time. readMidiFile first rejects
 * zero time divisions and short tempo events, and only then converts ticks to seconds. Both
 * readers append without clearing, so reading twice merges the events, and each sorts the whole
 * sequence at the end.
 */
#include "EventList.h"

#include <cmath>

namespace
{
// Accepts digits only, so a sign, a decimal point or spaces fail. isNotEmpty is checked so that an
// empty token is refused even if the digit test lets it through.
bool readInt(const juce::String& token, int low, int high, int& value)
{
    if (!token.containsOnly("0123456789"))
        return false;
    value = token.getIntValue();
    return token.isNotEmpty() && value >= low && value <= high;
}

// The character filter still lets through strings such as "1e999", which parses to infinity;
// isfinite refuses that.
bool readNumber(const juce::String& token, double& value)
{
    if (token.isEmpty() || !token.containsOnly("0123456789.-+eE"))
        return false;
    value = token.getDoubleValue();
    return std::isfinite(value);
}

// One line's event; false with a message when it cannot be read.
bool readLine(const juce::StringArray& tokens, EventList& list, juce::String& error)
{
    double time = 0.0;
    // Times must be non-negative; a line "-0.5 on 60" fails here before its kind is looked at.
    if (!readNumber(tokens[0], time) || time < 0.0)
    {
        error = "a time in seconds (0 or more) comes first";
        return false;
    }
    // The kind is matched in any case, but "down" and "up" for the pedal are matched exactly. The
    // count includes the time and the kind, so "0 on 60" has three tokens.
    const juce::String kind = tokens[1].toLowerCase();
    const int count = tokens.size();
    int a = 0;
    int b = 0;

    auto add = [&](const juce::MidiMessage& message) { list.messages.addEvent(message, time); };

    // A given velocity must be 1..127, so 0 is refused; when it is left out, 100 is used.
    if (kind == "on" && (count == 3 || count == 4) && readInt(tokens[2], 0, 127, a) &&
        (count == 3 || readInt(tokens[3], 1, 127, b)))
        add(juce::MidiMessage::noteOn(1, a, (juce::uint8)(count == 3 ? 100 : b)));
    else if (kind == "off" && count == 3 && readInt(tokens[2], 0, 127, a))
        add(juce::MidiMessage::noteOff(1, a));
    else if (kind == "cc" && count == 4 && readInt(tokens[2], 0, 127, a) && readInt(tokens[3], 0, 127, b))
        add(juce::MidiMessage::controllerEvent(1, a, b));
    else if (kind == "pressure" && count == 4 && readInt(tokens[2], 0, 127, a) &&
             readInt(tokens[3], 0, 127, b))
        add(juce::MidiMessage::aftertouchChange(1, a, b));
    else if (kind == "pedal" && count == 3 && (tokens[2] == "down" || tokens[2] == "up"))
        add(juce::MidiMessage::controllerEvent(1, 64, tokens[2] == "down" ? 127 : 0));
    else if (kind == "bend" && count == 3)
    {
        double amount = 0.0;
        if (!readNumber(tokens[2], amount) || amount < -1.0 || amount > 1.0)
        {
            error = "bend takes an amount from -1 to 1";
            return false;
        }
        // Negative amounts scale by 8192 and positive ones by 8191, so the 14-bit range 0..16383
        // is never left. For example, -1 gives 0, 0 gives 8192, 1 gives 16383, and 0.5 gives
        // 12287.5, which lround makes 12288.
        const int value = amount < 0.0 ? (int)std::lround(8192.0 + amount * 8192.0)
                                       : (int)std::lround(8192.0 + amount * 8191.0);
        add(juce::MidiMessage::pitchWheel(1, value));
    }
    else if (kind == "raw" && count >= 3)
    {
        juce::MemoryBlock bytes;
        // Each token is one or two hex digits, so "90 3c 64" becomes the three bytes of a note-on.
        // The bytes are passed on as they are.
        for (int i = 2; i < count; ++i)
        {
            const juce::String& token = tokens[i];
            if (token.length() < 1 || token.length() > 2 || !token.containsOnly("0123456789abcdefABCDEF"))
            {
                error = "raw takes bytes in hexadecimal";
                return false;
            }
            const auto byte = (juce::uint8)token.getHexValue32();
            bytes.append(&byte, 1);
        }
        add(juce::MidiMessage(bytes.getData(), (int)bytes.getSize()));
    }
    else if (kind == "end" && count == 2)
        list.endTime = time;
    else
    {
        // The whole line, rejoined, is quoted so that the user sees what was not understood.
        error = "not an event: " + tokens.joinIntoString(" ");
        return false;
    }
    return true;
}
} // namespace

bool EventList::readText(const juce::String& text, juce::String& error)
{
    juce::StringArray lines;
    lines.addLines(text);
    for (int i = 0; i < lines.size(); ++i)
    {
        juce::StringArray tokens;
        // Text after '#' is dropped before tokenizing, so a line holding only a comment or blanks
        // is skipped.
        tokens.addTokens(lines[i].upToFirstOccurrenceOf("#", false, false), " \t", "");
        tokens.removeEmptyStrings();
        if (tokens.isEmpty())
            continue;
        juce::String message;
        // Lines with fewer than two tokens never reach readLine, and they get the generic message.
        // Line numbers in errors count from 1. Events from earlier lines stay in the list after a
        // failure.
        if (tokens.size() < 2 || !readLine(tokens, *this, message))
        {
            error = "line " + juce::String(i + 1) + ": " +
                    (message.isEmpty() ? "an event needs a time and a kind" : message);
            return false;
        }
    }
    // Lines may be in any time order; sorting puts the sequence in time order for playing.
    messages.sort();
    return true;
}

bool EventList::readMidiFile(const juce::File& file, juce::String& error)
{
    juce::FileInputStream stream(file);
    juce::MidiFile midiFile;
    if (!stream.openedOk() || !midiFile.readFrom(stream))
    {
        error = "cannot read a standard MIDI file from " + file.getFullPathName();
        return false;
    }
    // A division of no ticks makes every time infinite.
    const short division = midiFile.getTimeFormat();
    // A negative division is an SMPTE format whose low byte holds ticks per frame, so a zero low
    // byte is refused as well.
    if (division == 0 || (division < 0 && (division & 0xff) == 0))
    {
        error = "the MIDI file's time division is zero";
        return false;
    }
    // The reader takes a tempo event's three bytes without looking at its length.
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        for (const auto* holder : *midiFile.getTrack(t))
            if (holder->message.isMetaEvent() && holder->message.getMetaEventType() == 0x51 &&
                holder->message.getMetaEventLength() < 3)
            {
                error = "a tempo event in the MIDI file is shorter than three bytes";
                return false;
            }
    // Conversion uses the tempo events, which is why they are checked first. They are then left
    // out of the sequence along with the other meta events.
    midiFile.convertTimestampTicksToSeconds();
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        for (const auto* holder : *midiFile.getTrack(t))
            if (!holder->message.isMetaEvent())
                messages.addEvent(holder->message);
    // Events from all tracks are added one track after another, so sorting merges them into a
    // single time order.
    messages.sort();
    return true;
}

double EventList::lastTime() const
{
    // An explicit end wins even when it comes before the last message.
    if (endTime >= 0.0)
        return endTime;
    return messages.getNumEvents() > 0 ? messages.getEndTime() : 0.0;
}
