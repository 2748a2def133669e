/*
 * Tests the MIDI-in filter dialog: the note names shown under the range slider, the child
 * controls' layout and look, how the dialog opens from the processor's filter fields and writes
 * changes back to them, how hand-edited out-of-range fields are shown and kept, that the chosen
 * range silences notes in processBlock, and that the main window builds the dialog hidden on the
 * processor. The fixture builds a fresh component on its own processor, and controls are driven
 * with synchronous notifications so processor fields can be read right after each change.
 */
#include "app/MidiInFilterComponent.h"
#include "app/MyAudioProcessorPlayer.h"
#include "app/TessalyAudioProcessorWithEditor.h"
#include "app/TessalyMainWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
using Rect = juce::Rectangle<int>;

class MidiInFilterComponentTest : public ::testing::Test
{
protected:
    // The dialog's content made on the processor's current filter fields.
    MidiInFilterComponent& open()
    {
        // Call after setting processor fields, because the component reads them when built; any
        // earlier dialog is replaced.
        dialog = std::make_unique<MidiInFilterComponent>(&processor);
        return *dialog;
    }

    // Moving the thumbs as a drag does: the slider tells its listener at once.
    void moveThumbs(int lowest, int highest)
    {
        auto& slider = *dialog->rangeSlider;
        // JUCE's two-value slider keeps the maximum at or above the minimum, so the order matters:
        // from 48..72 to 10..20 the minimum goes first, since a maximum of 20 set first would be
        // held at 48; from 10..20 to 48..72 the maximum goes first for the same reason.
        if (highest < slider.getMinValue())
        {
            slider.setMinValue(lowest, juce::sendNotificationSync);
            slider.setMaxValue(highest, juce::sendNotificationSync);
        }
        else
        {
            slider.setMaxValue(highest, juce::sendNotificationSync);
            slider.setMinValue(lowest, juce::sendNotificationSync);
        }
    }

    TessalyAudioProcessorWithEditor processor;
    std::unique_ptr<MidiInFilterComponent> dialog;
};

// Octave is note / 12 - 2, so 0 is C-2, 60 is C3 and 127, pitch class 7 of octave 8, is G8; C# and
// F# use sharps, the other black keys flats, and anything outside 0..127 names nothing.
TEST(MidiInFilterNoteNameTest, NamesWithSharpsOnlyForCAndFAndMiddleCInOctaveThree)
{
    const std::pair<int, const char*> cases[] = {
        {0, "C-2"},  {1, "C#-2"}, {3, "Eb-2"}, {6, "F#-2"}, {8, "Ab-2"}, {10, "Bb-2"}, {40, "E1"},
        {60, "C3"},  {61, "C#3"}, {63, "Eb3"}, {66, "F#3"}, {68, "Ab3"}, {70, "Bb3"},  {80, "Ab4"},
        {127, "G8"}, {-1, ""},    {128, ""},   {-5, ""},    {300, ""},
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ(MidiInFilterComponent::noteName(note), name) << note;
}

TEST_F(MidiInFilterComponentTest, ChildrenHaveTheirNamesTextsBoundsAndLook)
{
    auto& d = open();
    EXPECT_EQ(d.getWidth(), 400);
    EXPECT_EQ(d.getHeight(), 250);
    struct Case
    {
        juce::Component* child;
        const char* name;
        const char* text;
        Rect bounds;
    };
    const Case cases[] = {
        {d.channelToggle.get(), "new toggle button", "chanel", {40, 48, 80, 24}},
        {d.rangeToggle.get(), "new toggle button", "range", {40, 152, 80, 24}},
        {d.channelCombo.get(), "new combo box", "1", {136, 48, 80, 24}},
        {d.rangeSlider.get(), "new slider", "", {128, 152, 240, 24}},
        {d.lowestNoteLabel.get(), "new label", "C-2", {200, 176, 40, 24}},
        {d.highestNoteLabel.get(), "new label", "G8", {272, 176, 40, 24}},
        {d.fromLabel.get(), "new label", "from", {160, 176, 40, 24}},
        {d.toLabel.get(), "new label", "to", {240, 176, 24, 24}},
    };
    // Exactly eight children, so the loop covers them all.
    ASSERT_EQ(d.getNumChildComponents(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.text);
        EXPECT_EQ(d.getChildComponent(i), c.child); // made in this order
        EXPECT_EQ(c.child->getName(), c.name);
        EXPECT_TRUE(c.child->isVisible());
        EXPECT_EQ(c.child->getBounds(), c.bounds);
        // Text comes from whichever control type the child is; the slider has none, so its text
        // stays empty.
        juce::String text;
        if (auto* b = dynamic_cast<juce::Button*>(c.child))
            text = b->getButtonText();
        else if (auto* l = dynamic_cast<juce::Label*>(c.child))
            text = l->getText();
        else if (auto* combo = dynamic_cast<juce::ComboBox*>(c.child))
            text = combo->getText();
        EXPECT_EQ(text, c.text);
        if (auto* l = dynamic_cast<juce::Label*>(c.child))
        {
            EXPECT_EQ(l->getFont().getHeight(), 15.0f);
            EXPECT_EQ(l->getFont().getTypefaceStyle(), "Regular");
            EXPECT_FALSE(l->isEditable());
            EXPECT_EQ(l->findColour(juce::TextEditor::textColourId), juce::Colour(0xff000000));
            EXPECT_EQ(l->findColour(juce::TextEditor::backgroundColourId), juce::Colour(0x00000000));
        }
    }
    EXPECT_EQ(d.lowestNoteLabel->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ(d.highestNoteLabel->getJustificationType(), juce::Justification::centredLeft);

    auto& combo = *d.channelCombo;
    // Channels 1 to 16, each item id equal to its channel number.
    ASSERT_EQ(combo.getNumItems(), 16);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(combo.getItemId(i), i + 1);
        EXPECT_EQ(combo.getItemText(i), juce::String(i + 1));
    }
    EXPECT_FALSE(combo.isTextEditable());
    EXPECT_EQ(combo.getTextWhenNoChoicesAvailable(), "(no choices)");

    auto& slider = *d.rangeSlider;
    EXPECT_EQ(slider.getSliderStyle(), juce::Slider::TwoValueHorizontal);
    EXPECT_EQ(slider.getMinimum(), 0.0);
    EXPECT_EQ(slider.getMaximum(), 127.0);
    EXPECT_EQ(slider.getInterval(), 1.0);
    EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::NoTextBox);

    // paint fills the whole area with one colour, checked at opposite corners.
    juce::Image image(juce::Image::ARGB, 400, 250, true);
    juce::Graphics g(image);
    d.paint(g);
    EXPECT_EQ(image.getPixelAt(0, 0), juce::Colour(0xff323e44));
    EXPECT_EQ(image.getPixelAt(399, 249), juce::Colour(0xff323e44));
}

TEST_F(MidiInFilterComponentTest, DefaultsOpenWithBothFiltersOffAndTheirControlsDisabled)
{
    auto& d = open();
    EXPECT_FALSE(d.channelToggle->getToggleState());
    EXPECT_FALSE(d.rangeToggle->getToggleState());
    // The combo shows channel 1 and the slider spans the full 0..127, both disabled.
    EXPECT_EQ(d.channelCombo->getSelectedId(), 1);
    EXPECT_FALSE(d.channelCombo->isEnabled());
    EXPECT_EQ(d.rangeSlider->getMinValue(), 0.0);
    EXPECT_EQ(d.rangeSlider->getMaxValue(), 127.0);
    EXPECT_FALSE(d.rangeSlider->isEnabled());
    for (auto* label :
         {d.lowestNoteLabel.get(), d.highestNoteLabel.get(), d.fromLabel.get(), d.toLabel.get()})
        EXPECT_FALSE(label->isEnabled());
    EXPECT_TRUE(d.channelToggle->isEnabled());
    EXPECT_TRUE(d.rangeToggle->isEnabled());
    // Opening writes back only what it shows.
    EXPECT_FALSE(processor.filterMidiChannel);
    EXPECT_FALSE(processor.filterMidiRange);
    EXPECT_EQ(processor.midiChannel, 1);
    EXPECT_EQ(processor.lowestNote, 0);
    EXPECT_EQ(processor.highestNote, 127);
}

TEST_F(MidiInFilterComponentTest, StoredFiltersOpenSwitchedOnWithTheirValues)
{
    processor.filterMidiChannel = true;
    processor.midiChannel = 7;
    processor.filterMidiRange = true;
    processor.lowestNote = 40;
    processor.highestNote = 80;
    auto& d = open();
    EXPECT_TRUE(d.channelToggle->getToggleState());
    EXPECT_TRUE(d.channelCombo->isEnabled());
    EXPECT_EQ(d.channelCombo->getText(), "7");
    EXPECT_TRUE(d.rangeToggle->getToggleState());
    EXPECT_TRUE(d.rangeSlider->isEnabled());
    EXPECT_EQ(d.rangeSlider->getMinValue(), 40.0);
    EXPECT_EQ(d.rangeSlider->getMaxValue(), 80.0);
    // 40 names E1 and 80 names Ab4: octave 80 / 12 - 2 = 4, pitch class 8.
    EXPECT_EQ(d.lowestNoteLabel->getText(), "E1");
    EXPECT_EQ(d.highestNoteLabel->getText(), "Ab4");
    EXPECT_TRUE(d.lowestNoteLabel->isEnabled());
}

TEST_F(MidiInFilterComponentTest, MovingEitherThumbWritesBothNotesAndRenamesBothLabels)
{
    auto& d = open();
    d.rangeToggle->setToggleState(true, juce::sendNotificationSync);
    EXPECT_TRUE(processor.filterMidiRange);
    EXPECT_TRUE(d.rangeSlider->isEnabled());

    // Fields that differ from the thumbs are both rewritten by one thumb's move.
    processor.highestNote = 3;
    processor.lowestNote = 2;
    // Moving only the lower thumb to 61 writes both fields from the thumbs, so highestNote becomes
    // the slider's 127 instead of the 3 set above.
    d.rangeSlider->setMinValue(61, juce::sendNotificationSync);
    EXPECT_EQ(processor.lowestNote, 61);
    EXPECT_EQ(processor.highestNote, 127);
    EXPECT_EQ(d.lowestNoteLabel->getText(), "C#3");
    EXPECT_EQ(d.highestNoteLabel->getText(), "G8");

    // Likewise the upper thumb rewrites lowestNote from the lower thumb, 61, over the 5.
    processor.lowestNote = 5;
    d.rangeSlider->setMaxValue(66, juce::sendNotificationSync);
    EXPECT_EQ(processor.lowestNote, 61);
    EXPECT_EQ(processor.highestNote, 66);
    EXPECT_EQ(d.lowestNoteLabel->getText(), "C#3");
    EXPECT_EQ(d.highestNoteLabel->getText(), "F#3");
}

TEST_F(MidiInFilterComponentTest, ChoosingSixteenSetsChannelSixteen)
{
    auto& d = open();
    d.channelToggle->setToggleState(true, juce::sendNotificationSync);
    EXPECT_TRUE(d.channelCombo->isEnabled());
    // Id 16 is channel 16 since ids equal channel numbers.
    d.channelCombo->setSelectedId(16, juce::sendNotificationSync);
    EXPECT_EQ(processor.midiChannel, 16);
    EXPECT_TRUE(processor.filterMidiChannel);
}

TEST_F(MidiInFilterComponentTest, SwitchingAFilterOffKeepsItsValuesForWhenItComesBack)
{
    auto& d = open();
    d.channelToggle->setToggleState(true, juce::sendNotificationSync);
    d.channelCombo->setSelectedId(5, juce::sendNotificationSync);
    d.rangeToggle->setToggleState(true, juce::sendNotificationSync);
    // Channel 5 and range 48..72 are stored before both filters are switched off.
    moveThumbs(48, 72);

    d.channelToggle->setToggleState(false, juce::sendNotificationSync);
    d.rangeToggle->setToggleState(false, juce::sendNotificationSync);
    EXPECT_FALSE(processor.filterMidiChannel);
    EXPECT_FALSE(processor.filterMidiRange);
    EXPECT_FALSE(d.channelCombo->isEnabled());
    EXPECT_FALSE(d.rangeSlider->isEnabled());
    EXPECT_EQ(processor.midiChannel, 5);
    EXPECT_EQ(processor.lowestNote, 48);
    EXPECT_EQ(processor.highestNote, 72);
    EXPECT_EQ(d.channelCombo->getSelectedId(), 5);
    // With both filters off, channel 3 note 20 passes although it matches neither stored value.
    EXPECT_TRUE(processor.passesMidiInFilter(juce::MidiMessage::noteOn(3, 20, 0.5f)));

    d.channelToggle->setToggleState(true, juce::sendNotificationSync);
    d.rangeToggle->setToggleState(true, juce::sendNotificationSync);
    // Back on with the kept values, only channel 5 notes within 48..72 pass; channel 3, or note 20
    // below 48, is dropped.
    EXPECT_TRUE(processor.passesMidiInFilter(juce::MidiMessage::noteOn(5, 60, 0.5f)));
    EXPECT_FALSE(processor.passesMidiInFilter(juce::MidiMessage::noteOn(3, 60, 0.5f)));
    EXPECT_FALSE(processor.passesMidiInFilter(juce::MidiMessage::noteOn(5, 20, 0.5f)));
}

// Hand-edited settings: values out of range open without a crash and are kept as they are until
// their control changes.
struct StoredCase
{
    // Stored fields, what the combo and thumbs show for them, and the two label texts.
    const char* name;
    int channel, lowest, highest;
    int comboId; // 0: the box is empty
    double thumbMin, thumbMax;
    const char* lowestText;
    const char* highestText;
};

class MidiInFilterStoredValuesTest : public MidiInFilterComponentTest,
                                     public ::testing::WithParamInterface<StoredCase>
{
};

TEST_P(MidiInFilterStoredValuesTest, OpensShowingWhatItCanAndKeepsTheFields)
{
    const auto& c = GetParam();
    processor.filterMidiChannel = true;
    processor.filterMidiRange = true;
    processor.midiChannel = c.channel;
    processor.lowestNote = c.lowest;
    processor.highestNote = c.highest;
    auto& d = open();
    // A channel outside 1..16 leaves the combo with no selection.
    EXPECT_EQ(d.channelCombo->getSelectedId(), c.comboId);
    if (c.comboId == 0)
    {
        EXPECT_EQ(d.channelCombo->getText(), "");
    }
    EXPECT_EQ(d.rangeSlider->getMinValue(), c.thumbMin);
    EXPECT_EQ(d.rangeSlider->getMaxValue(), c.thumbMax);
    // The labels name the stored fields, not the thumbs: -5 and 300 have no name, and 100 and 50
    // give E6 and D2 while both thumbs sit at 50.
    EXPECT_EQ(d.lowestNoteLabel->getText(), c.lowestText);
    EXPECT_EQ(d.highestNoteLabel->getText(), c.highestText);
    // Opening writes nothing back, so the out-of-range fields stay as stored.
    EXPECT_EQ(processor.midiChannel, c.channel);
    EXPECT_EQ(processor.lowestNote, c.lowest);
    EXPECT_EQ(processor.highestNote, c.highest);

    // Each field changes only with its own control.
    d.channelCombo->setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(processor.midiChannel, 2);
    EXPECT_EQ(processor.lowestNote, c.lowest);
    // 10 names Bb-2 (octave 10 / 12 - 2 = -2, pitch class 10) and 20 names Ab-1 (octave -1, pitch
    // class 8).
    moveThumbs(10, 20);
    EXPECT_EQ(processor.lowestNote, 10);
    EXPECT_EQ(processor.highestNote, 20);
    EXPECT_EQ(d.lowestNoteLabel->getText(), "Bb-2");
    EXPECT_EQ(d.highestNoteLabel->getText(), "Ab-1");
}

// Each case is named in the test output by its name field.
INSTANTIATE_TEST_SUITE_P(
    BadInput, MidiInFilterStoredValuesTest,
    ::testing::Values(StoredCase{"ChannelZero", 0, 0, 127, 0, 0, 127, "C-2", "G8"},
                      StoredCase{"ChannelNinetyNine", 99, 0, 127, 0, 0, 127, "C-2", "G8"},
                      StoredCase{"NotesBelowAndAbove", 1, -5, 300, 1, 0, 127, "", ""},
                      StoredCase{"LowestAboveHighest", 1, 100, 50, 1, 50, 50, "E6", "D2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The dialog's range is what the engine lets through.
TEST_F(MidiInFilterComponentTest, ANoteOutsideTheRangeSetInTheDialogIsNotHeard)
{
    // A preset with sound is prepared at 48 kHz with 512-sample blocks before the range 48..72 is
    // switched on.
    processor.loadPresetByName("Space Invaders Lead");
    processor.setRateAndBufferSizeDetails(48000.0, 512);
    processor.prepareToPlay(48000.0, 512);
    auto& d = open();
    d.rangeToggle->setToggleState(true, juce::sendNotificationSync);
    moveThumbs(48, 72);

    // Peak of channel 0 over 40 blocks of 512 samples, note on in block 0 and off in block 30,
    // then 400 blocks without MIDI so one note's tail cannot reach the next measurement.
    auto loudness = [this](int note)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        float peak = 0.0f;
        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
            if (block == 30)
                midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
            buffer.clear();
            processor.processBlock(buffer, midi);
            peak = std::max(peak, buffer.getMagnitude(0, 512));
        }
        // Let any sound fade before the next note.
        for (int block = 0; block < 400; ++block)
        {
            juce::MidiBuffer none;
            processor.processBlock(buffer, none);
        }
        return peak;
    };
    // Notes 40 and 80 lie outside 48..72 and must give exact silence; 60 lies inside and must be
    // heard.
    EXPECT_EQ(loudness(40), 0.0f);
    EXPECT_EQ(loudness(80), 0.0f);
    EXPECT_GT(loudness(60), 0.001f);
    processor.releaseResources();
}
} // namespace

namespace
{
// An application whose quit requests do nothing, for a window built without the window fixture.
class QuietApplication : public TessalyStandAloneApplication
{
public:
    void systemRequestedQuit() override {}
};

TEST(MidiInFilterDialogTest, TheDialogHoldsTheComponentOnTheProcessorAndStaysHidden)
{
    // As in the window tests, the device selector must not reach the user's JACK server.
    setenv("JACK_DEFAULT_SERVER", "tessaly-tests-no-server", 1);
    QuietApplication app;
    TessalyAudioProcessorWithEditor processor;
    // A stored lowest note of 40 must show as E1 in the dialog the window builds.
    processor.lowestNote = 40;
    processor.highestNote = 80;
    MyAudioProcessorPlayer player;
    juce::AudioDeviceManager devices;
    {
        TessalyStandAloneApplication::TessalyMainWindow window("Tessaly", &processor, &player, &devices,
                                                               &app);
        auto& dialog = window.midiInFilterWindow;
        auto* content = dynamic_cast<MidiInFilterComponent*>(dialog.getContentComponent());
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->processor, &processor);
        EXPECT_EQ(content->lowestNoteLabel->getText(), "E1");
        EXPECT_EQ(dialog.getWidth(), 400);
        EXPECT_EQ(dialog.getHeight(), 250);
        // The content fills the 400 by 250 dialog from its origin.
        EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(0, 0, 400, 250));
        EXPECT_FALSE(dialog.isVisible());
        // The processor is told its active editor is being deleted before the window goes out of
        // scope.
        processor.editorBeingDeleted(processor.getActiveEditor());
    }
}
} // namespace
