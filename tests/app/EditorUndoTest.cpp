/*
 * Checks the editor's undo history against the processor's saved state. A fixture builds a sound
 * that shows Y and VCO rows, a g helper, X sliders, curves and an envelope, then opens the window.
 * view() renders the visible controls as text and chunk() gives the saved state, so each test
 * compares both around undo and redo. The round-trip test runs each kind of recorded edit on a
 * fresh load of the same sound and expects exactly one step. The other tests cover edits that
 * record nothing, the 3000-step limit, and a seeded random run checked against a model stack of
 * saved states.
 */
#include "EditorSoundTestSupport.h"

#include <functional>
#include <random>

namespace
{
class EditorUndoTest : public EditorSoundTest
{
protected:
    EditorUndoTest()
    {
        // A sound with Y and VCO rows, g, X sliders, curves and an envelope.
        setWave("WAVE1(VCO1) * ENV1 * Y1 * g(X2, 1, 2) + X4 * G2(X3)");
        setSlot(9, "X3*2 + 0.1");
        // A known name and category, so that undo can be seen restoring them.
        processor.presetName = "Before";
        processor.presetCategory = 2;
        processor.playMode = PlayMode::monophonic;
        openEditor();
    }

    // The history counts 10 units per recorded step, so dividing gives the number of steps.
    int steps() { return editor->getNumberOfUnitsTakenUpByStoredCommands() / 10; }

    // What the window shows of the sound.
    juce::String view()
    {
        juce::String text;
        auto field = [&](juce::Label& label)
        {
            text << label.getName() << (label.isVisible() ? " shown " : " hidden ") << label.getText() << " "
                 << label.getBounds().toString() << "\n";
        };
        field(*editor->waveFormLabel);
        field(*editor->frequencyLabel);
        field(*editor->resonanceLabel);
        field(*editor->messageLabel);
        field(*editor->gLabel);
        field(*editor->hLabel);
        for (int i = 0; i < 9; ++i)
        {
            field(vco(i));
            field(yField(i));
            auto& slider = *editor->xSliderMembers[i];
            text << "X" << i + 1 << (slider.isVisible() ? " shown " : " hidden ") << slider.getValue()
                 << "\n";
        }
        for (auto* slider :
             {editor->volumeSlider.get(), editor->portamentoSlider.get(), editor->polySensSlider.get()})
            text << slider->getName() << " " << slider->getValue() << " " << (int)slider->isVisible() << "\n";
        for (auto& button : editor->filterButtons)
            text << button->getName() << " " << (int)button->getToggleState() << "\n";
        for (auto& button : editor->modeButtons)
            text << button->getName() << " " << (int)button->getToggleState() << "\n";
        for (auto* toggle : {editor->susPedMonoToggle.get(), editor->retriggerToggle.get(),
                             editor->releasePortamentoToggle.get()})
            text << toggle->getName() << " " << (int)toggle->getToggleState() << "\n";
        // Four sets of curve, attack and release editors; an editor without a curve prints only
        // its header.
        for (int k = 0; k < 4; ++k)
            for (auto* e :
                 {editor->getCurveEditor(k), editor->getAttackEditor(k), editor->getReleaseEditor(k)})
            {
                text << "curve editor " << k;
                if (auto* curve = e->getCurve())
                    for (const auto& point : curve->points)
                        text << " " << point.x << "," << point.y;
                text << "\n";
            }
        return text;
    }

    void clickUndo() { clickCentre(*editor->undoButton); }
    void clickRedo() { clickCentre(*editor->redoButton); }

    // A press at an empty spot of the first big curve editor and a drag down.
    void drawOnFirstCurve(int x, int y)
    {
        auto& curveEditor = *editor->getCurveEditor(0);
        press(curveEditor, {x, y});
        drag(curveEditor, {x + 3, y + 40});
        release(curveEditor, {x + 3, y + 40});
    }
};

struct EditCase
{
    const char* name;
    std::function<void()> edit;
};

// Runs one edit, then undo and redo, and checks that each restores both the saved state and what
// the window shows.
class EditorUndoRoundTrip : public EditorUndoTest
{
public:
    // Initialised after the EditorUndoTest constructor has run, so it holds the fixture's sound
    // before any edit.
    const juce::MemoryBlock initial = chunk();

    void runCase(const EditCase& c)
    {
        SCOPED_TRACE(c.name);
        // Each edit on the fixture's sound, in a new window.
        loadChunk(initial);
        // Cleared so that the check after the edit shows the edit itself set it.
        processor.modifiedSinceLoad = false;
        openEditor();
        const auto beforeChunk = chunk();
        const auto beforeView = view();
        const int stepsBefore = steps();
        c.edit();
        // An edit must add exactly one step, however many mouse events it took.
        ASSERT_EQ(steps(), stepsBefore + 1);
        const auto afterChunk = chunk();
        const auto afterView = view();
        EXPECT_NE(afterChunk, beforeChunk);
        EXPECT_TRUE(processor.modifiedSinceLoad);
        EXPECT_TRUE(editor->undoButton->isEnabled());
        EXPECT_FALSE(editor->redoButton->isEnabled());

        clickUndo();
        EXPECT_EQ(chunk(), beforeChunk);
        EXPECT_EQ(view(), beforeView);
        EXPECT_TRUE(editor->redoButton->isEnabled());
        // Save stays enabled after the undo, even though the state matches the one before the
        // edit.
        EXPECT_TRUE(editor->saveButton->isEnabled());

        clickRedo();
        EXPECT_EQ(chunk(), afterChunk);
        EXPECT_EQ(view(), afterView);
        EXPECT_FALSE(editor->redoButton->isEnabled());
        EXPECT_TRUE(editor->undoButton->isEnabled());
    }
};

TEST_F(EditorUndoRoundTrip, EveryKindOfRecordedEditIsUndoneAndRedoneWhole)
{
    const EditCase cases[] = {
        {"formula field", [this] { enterText(*editor->waveFormLabel, "sin(VCO1) * ENV2"); }},
        {"Y field", [this] { enterText(yField(0), "X5 * 3"); }},
        {"g field", [this] { enterText(*editor->gLabel, "x * y + z"); }},
        {"message field", [this] { enterText(*editor->messageLabel, "a note"); }},
        {"right click on X3",
         [this]
         {
             // A right click on X3 counts as a recorded edit.
             click(*editor->xSliderMembers[2], {16, 60},
                   juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
         }},
        {"X slider drag",
         [this]
         {
             auto& x4 = *editor->xSliderMembers[3];
             // A drag from near the bottom to near the top of X4 changes its value, and the whole
             // drag is one step.
             press(x4, {16, 110});
             drag(x4, {16, 20});
             release(x4, {16, 20});
         }},
        {"volume drag",
         [this]
         {
             auto& volume = *editor->volumeSlider;
             press(volume, {20, 20});
             drag(volume, {20, 150});
             release(volume, {20, 150});
         }},
        {"filter button", [this] { clickCentre(*editor->filterButtons[3]); }},
        {"play mode button", [this] { clickCentre(*editor->modeButtons[2]); }},
        {"curve press and release", [this] { drawOnFirstCurve(100, 30); }},
        {"envelope press and release",
         [this]
         {
             // A press and release at one point of the attack editor, with no movement, is still a
             // recorded edit.
             auto& attack = *editor->getAttackEditor(0);
             press(attack, {60, 20});
             release(attack, {60, 20});
         }},
    };
    for (const auto& c : cases)
        runCase(c);
}

TEST_F(EditorUndoTest, UndoBringsBackVolumeNameAndCategory)
{
    // Set without a recorded step; the slider value 0.9 gives a volume of 0.81, its square.
    editor->volumeSlider->setValue(0.9, juce::sendNotificationSync);
    const auto before = chunk();
    // The only recorded step; undoing it restores the whole sound, so the name, category and
    // volume changed after it come back too.
    clickCentre(*editor->filterButtons[2]);
    processor.presetName = "After";
    processor.presetCategory = 5;
    editor->volumeSlider->setValue(0.2, juce::sendNotificationSync);
    clickUndo();
    EXPECT_EQ(processor.presetName, "Before");
    EXPECT_EQ(processor.presetCategory, 2);
    EXPECT_FLOAT_EQ((float)processor.volume, (float)(0.9 * 0.9));
    EXPECT_EQ(chunk(), before);
    // Nothing is left to undo, so neither the direct assignments nor the slider changes made a
    // step.
    EXPECT_FALSE(editor->undoButton->isEnabled());
}

TEST_F(EditorUndoTest, UnrecordedEditsLeaveTheHistoryAlone)
{
    // Neither is part of the sound.
    switchToggle(*editor->multiThreadToggle, true);
    switchToggle(*editor->multiThreadToggle, false);
    switchToggle(*editor->symbolListButton, true);
    switchToggle(*editor->symbolListButton, false);
    EXPECT_FALSE(processor.modifiedSinceLoad);

    // These change the sound, yet record no step.
    switchToggle(*editor->susPedMonoToggle, true);
    switchToggle(*editor->retriggerToggle, true);
    switchToggle(*editor->releasePortamentoToggle, true);
    editor->xSliderMembers[1]->setValue(0.66, juce::sendNotificationSync);
    pump(120); // the timer's ticks
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(editor->undoButton->isEnabled());
    // Changes of the sound all the same: the discard question guards them.
    EXPECT_TRUE(processor.modifiedSinceLoad);

    // Two edits, UNDO, a third: nothing is left to redo.
    clickCentre(*editor->filterButtons[1]);
    clickCentre(*editor->filterButtons[2]);
    clickUndo();
    EXPECT_TRUE(editor->redoButton->isEnabled());
    clickCentre(*editor->filterButtons[3]);
    // A new edit after an undo drops the redo entry, leaving the first click and this one as the 2
    // steps.
    EXPECT_FALSE(editor->redoButton->isEnabled());
    EXPECT_FALSE(editor->canRedo());
    EXPECT_EQ(steps(), 2);
}

TEST_F(EditorUndoTest, TheHistoryKeepsThreeThousandSteps)
{
    std::vector<juce::MemoryBlock> states{chunk()};
    // 3001 steps, one more than the history keeps; alternating between two filter buttons makes
    // every click a real change.
    for (int i = 0; i < 3001; ++i)
    {
        switchToggle(*editor->filterButtons[1 + i % 2], true);
        // The state after the first step, where undoing everything must end once the step before
        // it is dropped.
        if (i == 0)
            states.push_back(chunk());
    }
    EXPECT_EQ(steps(), 3000);
    int undone = 0;
    // Capped at 4000 clicks, so a history that never empties fails instead of looping.
    while (editor->undoButton->isEnabled() && undone < 4000)
    {
        clickUndo();
        ++undone;
    }
    EXPECT_EQ(undone, 3000);
    EXPECT_EQ(chunk(), states[1]); // the oldest step was dropped
}

TEST_F(EditorUndoTest, RandomEditsUndosAndRedosFollowAStackOfSounds)
{
    // A fixed seed makes the 150 rounds repeat exactly.
    std::mt19937 random(1234);
    // model holds the saved state after each recorded edit, and position is the entry the editor
    // should show now.
    std::vector<juce::MemoryBlock> model{chunk()};
    size_t position = 0;
    const char* waves[] = {"sin(VCO1) * ENV1", "WAVE1(VCO1) * ENV1 * X2", "WAVE2(VCO1) + G1(X1) * Y1",
                           "sin(VCO1 + sin(VCO2)) * ENV3"};
    for (int round = 0; round < 150; ++round)
    {
        const int what = (int)(random() % 6);
        bool recorded = true;
        if (what == 0)
        {
            // A filter type other than the current one.
            const int type = (processor.filterType + 1 + (int)(random() % 4)) % 5;
            // Adding 1 to 4 to the current type, modulo 5, never gives it back: from type 2, a
            // draw of 3 gives (2 + 1 + 3) % 5 = 1.
            clickCentre(*editor->filterButtons[type]);
        }
        else if (what == 1)
        {
            // Likewise for the three play modes: adding 1 or 2, modulo 3, always picks another
            // mode.
            const int mode = (processor.playMode + 1 + (int)(random() % 2)) % 3;
            clickCentre(*editor->modeButtons[mode]);
        }
        else if (what == 2)
        {
            const juce::String text = waves[random() % 4];
            recorded = editor->waveFormLabel->getText() != text; // the same text reaches no handler
            enterText(*editor->waveFormLabel, text);
        }
        else if (what == 3 && editor->getCurveEditor(0)->getCurve() != nullptr)
        {
            // Presses at x from 20 to 199 and y from 20 to 139 in the curve editor.
            drawOnFirstCurve(20 + (int)(random() % 180), 20 + (int)(random() % 120));
        }
        else if (what == 4)
        {
            recorded = false;
            if (editor->undoButton->isEnabled())
            {
                clickUndo();
                --position;
            }
        }
        else
        {
            recorded = false;
            if (editor->redoButton->isEnabled())
            {
                clickRedo();
                ++position;
            }
        }
        if (recorded && (what != 3 || editor->getCurveEditor(0)->getCurve() != nullptr))
        {
            // A recorded edit after undos drops the states ahead of position before the new state
            // is added.
            model.resize(position + 1);
            model.push_back(chunk());
            ++position;
        }
        SCOPED_TRACE("round " + juce::String(round) + " action " + juce::String(what));
        // ASSERT stops at the first round whose state departs from the model.
        ASSERT_EQ(chunk(), model[position]);
        EXPECT_EQ(editor->undoButton->isEnabled(), position > 0);
        EXPECT_EQ(editor->redoButton->isEnabled(), position + 1 < model.size());
        // The sound counts as modified once any edit was recorded, even after undo returns to the
        // first state.
        EXPECT_EQ(processor.modifiedSinceLoad, model.size() > 1);
        if (model.size() > 1)
        {
            EXPECT_TRUE(editor->saveButton->isEnabled());
        }
    }
}
} // namespace
