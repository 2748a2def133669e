/*
 * These tests cover the standalone window content and how it routes MIDI. A message handed to
 * MainComponentWithKeyboard either passes through its keyboard state, as notes do, or goes
 * straight on to the player's MidiMessageCollector. drain() then reads what the engine would get
 * with its next block. The fixture builds the processor, then the player, then resets the
 * collector to 48 kHz before it makes the content. Further tests check the on-screen keyboard, the
 * clamping of the keyboard channel, where the editor and keyboard sit, and how
 * MyAudioProcessorPlayer's own callback moves channel messages to channel one.
 */
#include "app/MainComponentWithKeyboard.h"
#include "app/MyAudioProcessorPlayer.h"
#include "app/TessalyAudioProcessorWithEditor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;

// Copies the raw bytes, status byte with its channel included, so messages can be compared as
// plain byte vectors.
Bytes bytesOf(const juce::MidiMessage& m)
{
    return Bytes(m.getRawData(), m.getRawData() + m.getRawDataSize());
}

// The queue that the player drains once per block: large enough that nothing is squeezed or dropped.
constexpr int drainLength = 1 << 20;

class WindowContentTest : public ::testing::Test
{
protected:
    WindowContentTest()
    {
        // The collector needs a sample rate before it can turn arrival times into sample positions
        // within a block.
        player.getMidiMessageCollector().reset(48000.0);
        content = std::make_unique<MainComponentWithKeyboard>(&processor, &player);
        content->setVisible(true);
    }

    // The MIDI messages the engine would get with the next block, in order, with their positions.
    std::vector<std::pair<Bytes, int>> drain()
    {
        juce::MidiBuffer block;
        // Takes everything queued so far; with drainLength samples the block is long enough that
        // no position is squeezed or dropped.
        player.getMidiMessageCollector().removeNextBlockOfMessages(block, drainLength);
        std::vector<std::pair<Bytes, int>> result;
        for (const auto meta : block)
            result.push_back({bytesOf(meta.getMessage()), meta.samplePosition});
        return result;
    }

    std::vector<Bytes> drainBytes()
    {
        std::vector<Bytes> result;
        for (auto& [bytes, position] : drain())
            result.push_back(bytes);
        return result;
    }

    // Feeds a message through the content's MIDI input callback as if it came from a device, with
    // no source given.
    void receive(const juce::MidiMessage& m) { content->handleIncomingMidiMessage(nullptr, m); }

    // Builds a left-button event at the given position whose source and target are both the
    // keyboard component, so mouseDown and mouseUp can be called on it directly.
    juce::MouseEvent mouseAt(juce::Point<float> position)
    {
        auto* keyboard = content->keyboardComponent.get();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                                juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, keyboard,
                                keyboard, now, position, now, 1, false);
    }

    TessalyAudioProcessorWithEditor processor;
    MyAudioProcessorPlayer player;
    std::unique_ptr<MainComponentWithKeyboard> content;
};

struct RoutingCase
{
    const char* name;
    std::vector<Bytes> incoming;
    std::vector<Bytes> reachingEngine;
};

class WindowContentRoutingTest : public WindowContentTest, public ::testing::WithParamInterface<RoutingCase>
{
};

TEST_P(WindowContentRoutingTest, NotesPassTheKeyboardStateAndEverythingElseGoesStraightOn)
{
    // Every message is stamped at 1.0 s; only the order of the bytes is compared, not where they
    // land in the block.
    for (const auto& bytes : GetParam().incoming)
        receive(juce::MidiMessage(bytes.data(), (int)bytes.size(), 1.0));
    EXPECT_EQ(drainBytes(), GetParam().reachingEngine);
}

// The low nibble of each status byte is the channel. So 0x94 with velocity 0 reaches the engine as
// 0x84, a note-off on the same channel. A note-off passes only while the keyboard state holds that
// key on that channel: two note-ons of key 67 leave it on once, so only the first note-off gets
// through.
INSTANTIATE_TEST_SUITE_P(
    Messages, WindowContentRoutingTest,
    ::testing::Values(
        RoutingCase{"NoteOnKeepsChannelKeyAndVelocity", {{0x92, 60, 100}}, {{0x92, 60, 100}}},
        RoutingCase{"NoteOnWithVelocityZeroIsANoteOff",
                    {{0x94, 64, 90}, {0x94, 64, 0}},
                    {{0x94, 64, 90}, {0x84, 64, 0}}},
        RoutingCase{"SecondNoteOffOfAKeyIsDropped",
                    {{0x90, 67, 80}, {0x90, 67, 81}, {0x80, 67, 10}, {0x80, 67, 10}},
                    {{0x90, 67, 80}, {0x90, 67, 81}, {0x80, 67, 10}}},
        RoutingCase{"NoteOffWithoutNoteOnIsDropped", {{0x80, 50, 64}}, {}},
        RoutingCase{"NoteOffOnAnotherChannelIsDropped", {{0x90, 50, 64}, {0x81, 50, 64}}, {{0x90, 50, 64}}},
        RoutingCase{"PitchBendKeepsChannelAndData", {{0xe6, 0x12, 0x34}}, {{0xe6, 0x12, 0x34}}},
        RoutingCase{"ControllerPressureAndProgramPassUnchanged",
                    {{0xb3, 1, 99}, {0xa0, 70, 33}, {0xd5, 44}, {0xcf, 7}},
                    {{0xb3, 1, 99}, {0xa0, 70, 33}, {0xd5, 44}, {0xcf, 7}}},
        RoutingCase{"SystemMessagesPassUnchanged",
                    {{0xf8}, {0xf0, 0x7d, 0x01, 0xf7}},
                    {{0xf8}, {0xf0, 0x7d, 0x01, 0xf7}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowContentTest, OtherMessagesAreStampedWithTheirTimeOfArrival)
{
    // A stamp far in the past would put the message at the very start of the drained block; stamped
    // now, it lies where the present is: at the end.
    const double longAgo = juce::Time::getMillisecondCounterHiRes() * 0.001 - 1000.0;
    receive(juce::MidiMessage::pitchWheel(3, 0x1234).withTimeStamp(longAgo));
    const auto drained = drain();
    ASSERT_EQ(drained.size(), 1u);
    // pitchWheel(3, 0x1234) gives status 0xe2 for channel 3, then 0x1234 split into its low 7 bits
    // 0x34 and high 7 bits 0x24.
    EXPECT_EQ(drained[0].first, (Bytes{0xe2, 0x34, 0x24}));
    // Past the midpoint of the 1<<20-sample block: the message was placed by its arrival, not by
    // the stamp a second earlier.
    EXPECT_GT(drained[0].second, drainLength / 2);
}

TEST_F(WindowContentTest, OnScreenKeyboardPlaysChannelOneThroughTheSameState)
{
    content->addToDesktop(0); // a key is found under the mouse only on screen
    auto* keyboard = content->keyboardComponent.get();
    EXPECT_EQ(keyboard->getMidiChannel(), 1);
    EXPECT_EQ(keyboard->getOrientation(), juce::KeyboardComponentBase::horizontalKeyboard);

    // Over the full width every key is shown from note 0 on: A4 (note 69) has white key 40.
    const juce::Point<float> a4(40 * 16.0f + 8.0f, 50.0f);
    // x = 40 × 16 + 8 = 648 is the middle of white key 40 at 16 pixels per white key, and y = 50
    // lies low on the 60-pixel keyboard.
    EXPECT_EQ(keyboard->getNoteAndVelocityAtPosition(a4).note, 69);

    keyboard->mouseDown(mouseAt(a4));
    EXPECT_TRUE(content->keyboardState.isNoteOn(1, 69));
    keyboard->mouseUp(mouseAt(a4));
    EXPECT_FALSE(content->keyboardState.isNoteOn(1, 69));

    const auto drained = drainBytes();
    ASSERT_EQ(drained.size(), 2u);
    // 0x90 is a note-on on channel 1. The velocity depends on where the mouse hits the key, so it
    // is only required to be non-zero.
    EXPECT_EQ(drained[0][0], 0x90);
    EXPECT_EQ(drained[0][1], 69);
    EXPECT_GT(drained[0][2], 0);
    EXPECT_EQ(drained[1][0], 0x80);
    EXPECT_EQ(drained[1][1], 69);
}

TEST_F(WindowContentTest, IncomingNotesShowOnTheKeyboardState)
{
    // A note arriving from outside on channel 5 turns that key on in the shared keyboard state,
    // and its note-off turns it off again.
    receive(juce::MidiMessage::noteOn(5, 72, (juce::uint8)100));
    EXPECT_TRUE(content->keyboardState.isNoteOn(5, 72));
    receive(juce::MidiMessage::noteOff(5, 72));
    EXPECT_FALSE(content->keyboardState.isNoteOn(5, 72));
}

TEST_F(WindowContentTest, KeyboardChannelOutsideOneToSixteenCountsAsOne)
{
    // Each pair is the channel asked for and the channel the keyboard ends up with: 1 to 16 is
    // kept, and anything else, 0, 17 or negative, becomes 1.
    const std::pair<int, int> cases[] = {{5, 5}, {16, 16}, {0, 1}, {17, 1}, {-3, 1}};
    for (auto [asked, taken] : cases)
    {
        content->setMidiChannel(asked);
        EXPECT_EQ(content->keyboardComponent->getMidiChannel(), taken) << asked;
    }
}

// A processor that makes no editor.
class NoEditorProcessor : public TessalyAudioProcessorWithEditor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

TEST_F(WindowContentTest, ContentIsItsOwnMidiCallbackWhileThePlainContentHasNone)
{
    // The content with a keyboard registers itself for MIDI input, while the plain MainComponent
    // built on a processor without an editor reports none.
    EXPECT_EQ(content->getMidiInputCallback(), content.get());
    NoEditorProcessor noEditor;
    MainComponent plain(&noEditor, &player);
    EXPECT_EQ(plain.getMidiInputCallback(), nullptr);
}

TEST_F(WindowContentTest, TheEditorSitsAtTheTopLeftAboveTheKeyboard)
{
    auto* editor = content->getEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(processor.getActiveEditor(), editor);
    EXPECT_EQ(editor->getParentComponent(), content.get());
    // The editor fills 1280×571 at the origin; the content adds the menu bar height and a 60-pixel
    // keyboard below it.
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 1280, 571));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->isOpaque());
    const int menuBar = content->getLookAndFeel().getDefaultMenuBarHeight();
    EXPECT_EQ(content->getHeight(), 571 + menuBar + 60);
    EXPECT_EQ(content->getWidth(), 1280);
    EXPECT_FALSE(content->keyPressed(juce::KeyPress('a'))); // the editor's component handler answers false
}

TEST_F(WindowContentTest, WithoutAnEditorTheEditorsAreaIsKeptAndKeysAreNotTaken)
{
    NoEditorProcessor noEditor;
    // The new content is built before the old one is destroyed by the assignment.
    content = std::make_unique<MainComponentWithKeyboard>(&noEditor, &player);
    ASSERT_EQ(content->getEditor(), nullptr);
    const int menuBar = content->getLookAndFeel().getDefaultMenuBarHeight();
    EXPECT_EQ(content->getWidth(), MainComponent::noEditorWidth);
    EXPECT_EQ(content->getHeight(), MainComponent::noEditorHeight + menuBar + 60);
    // The keyboard takes the bottom 60 pixels across the full width, even with no editor above it.
    EXPECT_EQ(content->keyboardComponent->getBounds(),
              juce::Rectangle<int>(0, content->getHeight() - 60, content->getWidth(), 60));
    EXPECT_FALSE(content->keyPressed(juce::KeyPress('a')));
    // Destroys the content while noEditor, the local processor it points to, still exists;
    // otherwise the fixture would destroy it only after the test body ends.
    content.reset();
}

TEST(MyAudioProcessorPlayerTest, OwnCallbackMovesChannelMessagesToChannelOne)
{
    struct Case
    {
        Bytes in;
        Bytes out;
    };
    // Channel messages lose their channel nibble, so 0x95 becomes 0x90 and 0x8f becomes 0x80,
    // while the system message 0xf8 passes unchanged.
    const Case cases[] = {
        {{0x95, 60, 100}, {0x90, 60, 100}},
        {{0x8f, 61, 0}, {0x80, 61, 0}},
        {{0xbc, 7, 127}, {0xb0, 7, 127}},
        {{0xe3, 0, 64}, {0xe0, 0, 64}},
        {{0xf8}, {0xf8}},
    };
    MyAudioProcessorPlayer player;
    player.getMidiMessageCollector().reset(48000.0);
    for (const auto& c : cases)
    {
        // Stamped with the current time so that each message lands in the block drained right
        // after it.
        const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        player.handleIncomingMidiMessage(nullptr, juce::MidiMessage(c.in.data(), (int)c.in.size(), now));
        juce::MidiBuffer block;
        player.getMidiMessageCollector().removeNextBlockOfMessages(block, drainLength);
        ASSERT_EQ(block.getNumEvents(), 1);
        EXPECT_EQ(bytesOf((*block.begin()).getMessage()), c.out);
    }
}
} // namespace
