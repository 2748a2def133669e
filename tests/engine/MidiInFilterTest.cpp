/*
 * Tests the MIDI input filter. passesMidiInFilter decides per message from the channel and
 * key-range settings. filterMidiBuffer removes failing events from a buffer in place, asking that
 * virtual test for each event. The helpers build messages from exact byte lists, copy the five
 * settings onto the processor, and read a buffer back as byte vectors with optional sample
 * positions.
 */
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// Copies exactly the listed bytes into the message, so truncated or out-of-range messages such as
// {0x90} or a key of 200 can be built.
juce::MidiMessage rawMessage(const std::vector<int>& bytes)
{
    std::vector<juce::uint8> data(bytes.begin(), bytes.end());
    return juce::MidiMessage(data.data(), (int)data.size());
}

struct Settings
{
    bool filterChannel;
    int channel;
    bool filterRange;
    int lowest;
    int highest;
};

// Writes all five fields, so each case fully replaces the settings left by the one before it.
void apply(AudioProcessorWITHMidiInFilter& filter, const Settings& settings)
{
    filter.filterMidiChannel = settings.filterChannel;
    filter.midiChannel = settings.channel;
    filter.filterMidiRange = settings.filterRange;
    filter.lowestNote = settings.lowest;
    filter.highestNote = settings.highest;
}

struct FilterCase
{
    Settings settings;
    std::vector<int> bytes;
    bool passes;
};

// Returns each event's raw bytes in buffer order; when positions is given, each event's sample
// position is appended at the same index.
std::vector<std::vector<int>> eventsOf(const juce::MidiBuffer& buffer, std::vector<int>* positions = nullptr)
{
    std::vector<std::vector<int>> events;
    for (const auto event : buffer)
    {
        events.emplace_back(event.data, event.data + event.numBytes);
        if (positions != nullptr)
            positions->push_back(event.samplePosition);
    }
    return events;
}
} // namespace

// By default no filtering is active: channel 1 and the full key range 0 to 127.
TEST(MidiInFilterTest, DefaultsLetEverythingPass)
{
    TestProcessor processor;
    EXPECT_FALSE(processor.filterMidiChannel);
    EXPECT_EQ(processor.midiChannel, 1);
    EXPECT_FALSE(processor.filterMidiRange);
    EXPECT_EQ(processor.highestNote, 127);
    EXPECT_EQ(processor.lowestNote, 0);
}

// Channels are 1-based: status 0x91 is channel 2 and 0xef is channel 16. System messages such as
// 0xf8 count as channel 0, so any channel filter drops them. The range, with both ends included,
// applies only to note-on and note-off keys. A note with no key byte fails the range, while two
// bytes are enough to read the key. With lowest above highest, no key can pass.
TEST(MidiInFilterTest, ChannelAndRangeDecisions)
{
    const Settings off{false, 1, false, 0, 127};
    const Settings channel1{true, 1, false, 0, 127};
    const Settings channel16{true, 16, false, 0, 127};
    const Settings range{false, 1, true, 36, 60};
    const Settings both{true, 2, true, 36, 60};
    const Settings inverted{false, 1, true, 60, 36};

    const FilterCase cases[] = {
        {off, {0x91, 30, 100}, true},
        {off, {0xf8}, true},
        {off, {0xf0, 0x7e, 0xf7}, true},
        {off, {0x90, 200, 100}, true}, // the engine ignores the bad key itself

        {channel1, {0x91, 60, 100}, false},
        {channel1, {0x90, 60, 100}, true},
        {channel1, {0xb0, 64, 127}, true},
        {channel1, {0xbf, 64, 127}, false},
        {channel1, {0xf8}, false}, // system messages have channel 0
        {channel1, {0xf0, 0x7e, 0xf7}, false},
        {channel16, {0xef, 0, 64}, true},
        {channel16, {0xee, 0, 64}, false},

        {range, {0x90, 35, 100}, false},
        {range, {0x90, 61, 100}, false},
        {range, {0x90, 36, 100}, true},
        {range, {0x90, 60, 100}, true},
        {range, {0x80, 35, 0}, false},
        {range, {0x80, 61, 0}, false},
        {range, {0x80, 36, 0}, true},
        {range, {0x8f, 60, 0}, true},
        {range, {0xb0, 70, 10}, true}, // controllers are never range-filtered
        {range, {0xe0, 70, 10}, true}, // nor pitch bend
        {range, {0xa0, 70, 10}, true}, // nor key pressure
        {range, {0xf8}, true},
        {range, {0x90, 200, 100}, false},
        {range, {0x90}, false}, // no key byte to test
        {range, {0x90, 40}, true},

        {both, {0x91, 40, 1}, true},
        {both, {0x90, 40, 1}, false},
        {both, {0x91, 70, 1}, false},

        {inverted, {0x90, 36, 100}, false},
        {inverted, {0x90, 48, 100}, false},
        {inverted, {0x80, 60, 0}, false},
        {inverted, {0xb0, 48, 0}, true},
    };

    // One processor serves every case, so apply must set every field each time.
    TestProcessor processor;
    for (const auto& c : cases)
    {
        apply(processor, c.settings);
        // Spells out the bytes so a failing case can be told apart in the output.
        std::string bytes;
        for (int b : c.bytes)
            bytes += " " + std::to_string(b);
        EXPECT_EQ(processor.passesMidiInFilter(rawMessage(c.bytes)), c.passes) << "bytes" << bytes;
    }
}

// Filters on channel 1 and range 36 to 60. Dropped are 0x91 (channel 2), key 70 (out of range) and
// 0xf8 (channel 0). The kept events keep their order, bytes and sample positions, including two
// that share position 9.
TEST(MidiInFilterTest, FilteredBufferKeepsOrderPositionsAndBytes)
{
    TestProcessor processor;
    apply(processor, {true, 1, true, 36, 60});

    juce::MidiBuffer buffer;
    const std::vector<std::pair<std::vector<int>, int>> input = {
        {{0x90, 40, 100}, 0}, {{0x91, 40, 100}, 0}, {{0x90, 70, 100}, 2}, {{0xb0, 64, 127}, 2},
        {{0x80, 40, 5}, 2},   {{0xf8}, 7},          {{0xe0, 1, 2}, 9},    {{0x90, 36, 1}, 9},
    };
    for (const auto& [bytes, position] : input)
        buffer.addEvent(rawMessage(bytes), position);

    processor.filterMidiBuffer(buffer);

    std::vector<int> positions;
    const auto kept = eventsOf(buffer, &positions);
    const std::vector<std::vector<int>> expected = {
        {0x90, 40, 100}, {0xb0, 64, 127}, {0x80, 40, 5}, {0xe0, 1, 2}, {0x90, 36, 1}};
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(positions, (std::vector<int>{0, 2, 2, 9, 9}));
}

// Filtering a buffer touches only that buffer. An earlier result stays as it was, a buffer whose
// only event fails becomes empty, and an empty buffer stays empty.
TEST(MidiInFilterTest, ConsecutiveBlocksDoNotMix)
{
    TestProcessor processor;
    apply(processor, {true, 1, false, 0, 127});

    juce::MidiBuffer first;
    first.addEvent(rawMessage({0x90, 60, 100}), 1);
    first.addEvent(rawMessage({0x91, 61, 100}), 2);
    processor.filterMidiBuffer(first);
    EXPECT_EQ(eventsOf(first), (std::vector<std::vector<int>>{{0x90, 60, 100}}));

    juce::MidiBuffer second;
    second.addEvent(rawMessage({0x92, 62, 100}), 0);
    processor.filterMidiBuffer(second);
    EXPECT_TRUE(second.isEmpty());

    juce::MidiBuffer third;
    third.addEvent(rawMessage({0x80, 63, 0}), 4);
    processor.filterMidiBuffer(third);
    EXPECT_EQ(eventsOf(third), (std::vector<std::vector<int>>{{0x80, 63, 0}}));
    EXPECT_EQ(eventsOf(first), (std::vector<std::vector<int>>{{0x90, 60, 100}}));

    juce::MidiBuffer empty;
    processor.filterMidiBuffer(empty);
    EXPECT_TRUE(empty.isEmpty());
}

// filterMidiBuffer calls passesMidiInFilter virtually. An override keeping only note-ons drops the
// note-off even though every setting is at its default.
TEST(MidiInFilterTest, BufferFilterAsksTheOverriddenTest)
{
    struct OnlyNoteOns : TestProcessor
    {
        bool passesMidiInFilter(const juce::MidiMessage& message) override { return message.isNoteOn(); }
    };
    OnlyNoteOns processor;

    juce::MidiBuffer buffer;
    buffer.addEvent(rawMessage({0x90, 60, 100}), 0);
    buffer.addEvent(rawMessage({0x80, 60, 0}), 1);
    processor.filterMidiBuffer(buffer);
    EXPECT_EQ(eventsOf(buffer), (std::vector<std::vector<int>>{{0x90, 60, 100}}));
}
