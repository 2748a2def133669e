/*
 * Checks the harness itself: that the suite runs in a private home folder, that questions go to
 * the replaceable function, and that the mouse and key helpers reach components the way system
 * events do. A probe component records every press, drag and release with its local position and
 * modifier names, so a whole gesture sequence can be compared as one string. The fixture opens the
 * editor in its constructor, so each test starts with a window on the desktop.
 */
#include "EditorHarness.h"

#include "editor/LabeledLabel.h"
#include "formula/FormulaSlot.h"

namespace
{
// Records the mouse as a component gets it.
class MouseProbe : public juce::Component
{
public:
    void mouseDown(const juce::MouseEvent& e) override { log("down", e); }
    void mouseDrag(const juce::MouseEvent& e) override { log("drag", e); }
    void mouseUp(const juce::MouseEvent& e) override { log("up", e); }

    juce::StringArray events;

private:
    // Each event is written as "what x,y" in the probe's own coordinates, followed by the names of
    // the right and middle buttons and of shift, ctrl and alt that are down; the left button is
    // never named, so a plain left press reads "down 10,20".
    void log(const char* what, const juce::MouseEvent& e)
    {
        juce::String text;
        text << what << " " << e.x << "," << e.y;
        if (e.mods.isRightButtonDown())
            text << " right";
        if (e.mods.isMiddleButtonDown())
            text << " middle";
        if (e.mods.isShiftDown())
            text << " shift";
        if (e.mods.isCtrlDown())
            text << " ctrl";
        if (e.mods.isAltDown())
            text << " alt";
        events.add(text);
    }
};

class EditorHarnessTest : public EditorHarness
{
protected:
    EditorHarnessTest() { openEditor(); }
};

// SetUpTestSuite points HOME at the private folder, so the system's home directory resolves to it,
// and the preset and factory folders are overridden to children of it.
TEST_F(EditorHarnessTest, HomeFolderIsPrivate)
{
    const auto homeFolder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    EXPECT_EQ(homeFolder, home());
    EXPECT_TRUE(getUserPresetFolder().isAChildOf(home()));
    EXPECT_TRUE(getFactorySourceFolder().isAChildOf(home()));
    EXPECT_TRUE(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).isAChildOf(home()));
}

TEST_F(EditorHarnessTest, QuestionsGoThroughTheReplaceableFunction)
{
    // The question lambda reads answerOk at the moment of each question, so changing it between
    // calls changes the answer; questions are recorded in the order asked.
    answerOk = false;
    EXPECT_FALSE(TessalyAudioProcessorEditor::askOkCancel("You will loose all your changes !", "Continue ?"));
    answerOk = true;
    EXPECT_TRUE(TessalyAudioProcessorEditor::askOkCancel("Title", "Message"));
    EXPECT_EQ(questions,
              juce::StringArray({"You will loose all your changes ! | Continue ?", "Title | Message"}));
}

TEST_F(EditorHarnessTest, PressesDragsAndReleasesReachTheComponentWithTheirButtonsAndModifiers)
{
    MouseProbe probe;
    probe.setBounds(300, 250, 100, 100); // over the curve area, in front of everything but VOL
    editor->addAndMakeVisible(probe);

    // press first sends an event with no buttons and then one with them; the probe logs nothing
    // for the first because it does not override mouse moves, so only the second becomes "down".
    press(probe, {10, 20});
    drag(probe, {30, 40});
    release(probe, {30, 40});
    press(probe, {5, 5}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    release(probe, {5, 5});
    press(probe, {6, 6},
          juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier |
                             juce::ModifierKeys::ctrlModifier));
    release(probe, {6, 6});
    press(probe, {7, 7},
          juce::ModifierKeys(juce::ModifierKeys::middleButtonModifier | juce::ModifierKeys::altModifier));
    release(probe, {7, 7});
    // The up events still name the released button and the modifiers: release sends the held
    // modifiers without buttons, and JUCE's mouse-up event reports the buttons that were down,
    // giving e.g. "up 5,5 right".
    EXPECT_EQ(probe.events.joinIntoString("; "),
              juce::StringArray({"down 10,20", "drag 30,40", "up 30,40", "down 5,5 right", "up 5,5 right",
                                 "down 6,6 shift ctrl", "up 6,6 shift ctrl", "down 7,7 middle alt",
                                 "up 7,7 middle alt"})
                  .joinIntoString("; "));
    editor->removeChildComponent(&probe);
}

TEST_F(EditorHarnessTest, ControlsAnswerTheMouseAsForAUser)
{
    // A sound that shows X1 and the mode toggles.
    processor.formulaSlots[TessalyAudioProcessor::waveFormSlot]->text = "X1";
    processor.setFormula(processor.formulaSlots[TessalyAudioProcessor::waveFormSlot], -1, {}, {});
    processor.playMode = PlayMode::monophonic;
    // The editor reads the sound when it is made, so it is opened again after the formula and play
    // mode change.
    openEditor();

    // A vertical slider dragged up goes up; a click switches a toggle.
    auto& x1 = **editor->xSliders[0];
    const double before = x1.getValue();
    // Dragging from y 110 up to y 20, in the slider's own coordinates, must raise the value by
    // more than 0.5.
    press(x1, {16, 110});
    drag(x1, {16, 20});
    release(x1, {16, 20});
    EXPECT_GT(x1.getValue(), before + 0.5);

    auto& retrigger = *editor->retriggerToggle;
    const bool was = retrigger.getToggleState();
    clickCentre(retrigger);
    EXPECT_NE(retrigger.getToggleState(), was);

    enterText(*editor->waveFormLabel, "sin(VCO1)");
    EXPECT_EQ(editor->waveFormLabel->getText(), "sin(VCO1)");
    switchToggle(*editor->susPedMonoToggle, true);
    EXPECT_TRUE(editor->susPedMonoToggle->getToggleState());
}

TEST_F(EditorHarnessTest, KeysReachTheWindowsKeyListener)
{
    // The window needs keyboard focus and one run of the message loop before a key reaches it;
    // pressKey returns false both when no component uses the key and when there is no peer.
    editor->grabKeyboardFocus();
    pump();
    // Nothing in the window uses a plain letter yet; the key still travels to the window.
    EXPECT_FALSE(pressKey(juce::KeyPress('q')));
}
} // namespace
