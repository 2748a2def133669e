/*
 * Checks that refreshFromProcessor makes the open editor show the current sound: formula rows
 * placed by how many are in use, field texts and X sliders, the normal or compact curve editors
 * bound in order, mode, filter and switch controls, the message, save and sensitivity labels, and
 * each factory preset. Each test changes the sound through the support fixture's helpers, calls
 * refreshFromProcessor directly and reads the editor's members; no test goes through the mouse.
 * The checks that canUndo stays false show that a refresh records nothing for undo.
 */
#include "EditorSoundTestSupport.h"

namespace
{
class EditorRefreshTest : public EditorSoundTest
{
protected:
    EditorRefreshTest() { openEditor(); }

    // The y of every shown formula row, top to bottom, and the common height.
    std::vector<int> shownRowYs(int& height)
    {
        // Visible labels are collected as VCO rows, then Y rows, then g and h, which is top to
        // bottom; height stays -1 when none is shown, and every shown row must share that height
        // and sit at x 1020 with width 250.
        std::vector<int> ys;
        height = -1;
        auto add = [&](juce::Label& label)
        {
            if (!label.isVisible())
                return;
            ys.push_back(label.getY());
            if (height < 0)
                height = label.getHeight();
            EXPECT_EQ(label.getHeight(), height);
            EXPECT_EQ(label.getX(), 1020);
            EXPECT_EQ(label.getWidth(), 250);
        };
        for (int i = 0; i < 9; ++i)
            add(vco(i));
        for (int i = 0; i < 9; ++i)
            add(yField(i));
        add(*editor->gLabel);
        add(*editor->hLabel);
        return ys;
    }
};

struct RowCase
{
    int vcos, ys;
    bool g, h;
    int rowHeight;
    std::vector<int> firstYs; // the y of the first rows, in order
};

TEST_F(EditorRefreshTest, FormulaRowsArePlacedByTheirCount)
{
    // In these cases each row lies row height plus 5 below the previous, with a further 5 between
    // the VCO, Y and g/h groups: one of each at height 21 gives 150, 181 (150 + 26 + 5), 212 and
    // 238. Nine VCO and nine Y rows with g and h make 20 rows of height 12, so Y1 is at 286 + 17 +
    // 5 = 308 and g at 444 + 17 + 5 = 466. Thirteen rows keep height 21, fourteen get 20, and a
    // single row starts lower, at 155 or 160.
    const RowCase cases[] = {
        {0, 0, false, false, -1, {}},
        {9, 4, false, false, 21, {150, 176, 202}},
        {9, 5, false, false, 20, {150, 175}},
        {9, 9, true, true, 12, {150, 167, 184, 201, 218, 235, 252, 269, 286, 308, 325}},
        {0, 1, false, false, 21, {155}},
        {0, 0, true, false, 21, {160}},
        {0, 0, false, true, 21, {160}},
        {1, 1, true, true, 21, {150, 181, 212, 238}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.vcos) + " VCO, " + juce::String(c.ys) + " Y, g " +
                     juce::String((int)c.g) + ", h " + juce::String((int)c.h));
        ASSERT_TRUE(setWave(waveUsing(c.vcos, c.ys, c.g, c.h)));
        editor->refreshFromProcessor();

        int height = 0;
        const auto ys = shownRowYs(height);
        // The count of shown rows must equal the rows the formula uses, and the shown rows must be
        // the first ones of each group, each Y caption shown with its field.
        ASSERT_EQ((int)ys.size(), c.vcos + c.ys + (int)c.g + (int)c.h);
        EXPECT_EQ(height, c.rowHeight);
        for (size_t i = 0; i < c.firstYs.size(); ++i)
            EXPECT_EQ(ys[i], c.firstYs[i]) << "row " << i;
        for (int i = 0; i < 9; ++i)
        {
            EXPECT_EQ(vco(i).isVisible(), i < c.vcos);
            EXPECT_EQ(yField(i).isVisible(), i < c.ys);
            EXPECT_EQ(yField(i).getCaptionLabel().isVisible(), i < c.ys);
        }
        if (c.vcos == 9 && c.ys == 9)
        {
            EXPECT_EQ(editor->gLabel->getY(), 466);
            EXPECT_EQ(editor->hLabel->getY(), 483);
            // The caption of Y1 sits left of its field, from x 950 up to the field's x 1020, on
            // the field's y and with its height 12.
            EXPECT_EQ(yField(0).getCaptionLabel().getBounds(), juce::Rectangle<int>(950, 308, 70, 12));
        }
    }
}

TEST_F(EditorRefreshTest, FieldsShowTheSlotTexts)
{
    // Slot 0 appears in the first VCO field and slot 10 in the second Y field; the X sliders shown
    // are the ones the formulas name, X2 from the frequency slot and X4 from slot 10, and h stays
    // hidden because the wave formula names only g.
    ASSERT_TRUE(setWave("sin(VCO1) + Y2 + g(1, 2, 3)"));
    ASSERT_TRUE(setSlot(0, "f * 2"));
    ASSERT_TRUE(setSlot(10, "X4 * 0.5"));
    ASSERT_TRUE(setSlot(TessalyAudioProcessor::frequencySlot, "1000 + X2"));
    ASSERT_TRUE(setSlot(TessalyAudioProcessor::resonanceSlot, "0.25"));
    ASSERT_TRUE(setHelper(true, "x * y"));
    sound().sliderValues[3] = 0.25;
    sound().sliderValues[1] = 0.75;
    editor->refreshFromProcessor();

    EXPECT_EQ(editor->waveFormLabel->getText(), "sin(VCO1) + Y2 + g(1, 2, 3)");
    EXPECT_EQ(vco(0).getText(), "f * 2");
    EXPECT_EQ(yField(1).getText(), "X4 * 0.5");
    EXPECT_EQ(editor->frequencyLabel->getText(), "1000 + X2");
    EXPECT_EQ(editor->resonanceLabel->getText(), "0.25");
    EXPECT_EQ(editor->gLabel->getText(), "x * y");
    EXPECT_FALSE(editor->hLabel->isVisible());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(editor->xSliderMembers[i]->isVisible(), i == 1 || i == 3) << "X" << i + 1;
    // Slider values come from sliderValues at the same index, X4 from index 3.
    EXPECT_DOUBLE_EQ(editor->xSliderMembers[3]->getValue(), 0.25);
    EXPECT_DOUBLE_EQ(editor->xSliderMembers[1]->getValue(), 0.75);
    EXPECT_FALSE(editor->canUndo()); // shown without notification: nothing recorded
}

struct CurveCase
{
    const char* wave;
    bool compact;
};

TEST_F(EditorRefreshTest, FiveCurvesSwitchToTheCompactEditors)
{
    // In these cases five wave and G curves together, or five envelopes, switch to the compact
    // layout and four of either keep the normal one; one wave curve with five envelopes is compact
    // too.
    const CurveCase cases[] = {
        {"WAVE1(VCO1) + WAVE2(VCO1) + G1(X1) + G2(X1)", false},
        {"WAVE1(VCO1) + WAVE2(VCO1) + WAVE3(VCO1) + G1(X1) + G2(X1)", true},
        {"ENV1 + ENV2 + ENV3 + ENV4", false},
        {"ENV1 + ENV2 + ENV3 + ENV4 + ENV5", true},
        {"WAVE1(VCO1) + ENV1 + ENV2 + ENV3 + ENV4 + ENV5", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.wave);
        ASSERT_TRUE(setWave(c.wave));
        editor->refreshFromProcessor();
        EXPECT_EQ(editor->compactCurveLayout, c.compact);

        // Bound editors of the layout in use only; the other layout is empty.
        int bound = 0;
        // The normal layout has 4 curve editors and 4 attack and release pairs, the compact one 18
        // and 9; getHiddenCurveEditor reaches the layout not in use, whose editors must all be
        // unbound.
        for (int k = 0; k < (c.compact ? 4 : 18); ++k)
            EXPECT_EQ(editor->getHiddenCurveEditor(k)->getCurve(), nullptr);
        for (int k = 0; k < (c.compact ? 18 : 4); ++k)
            bound += editor->getCurveEditor(k)->getCurve() != nullptr;
        int envelopes = 0;
        for (int k = 0; k < (c.compact ? 9 : 4); ++k)
        {
            envelopes += editor->getAttackEditor(k)->getCurve() != nullptr;
            EXPECT_EQ(editor->getAttackEditor(k)->getCurve() != nullptr,
                      editor->getReleaseEditor(k)->getCurve() != nullptr);
        }
        // Every wave and G curve of the sound must be bound to exactly one editor, and each
        // envelope's attack and release editors must be bound together.
        int waves = 0, envs = 0;
        for (int i = 0; i < 9; ++i)
        {
            waves += (sound().waveCurves[i] != nullptr) + (sound().gCurves[i] != nullptr);
            envs += sound().envAttackCurves[i] != nullptr;
        }
        EXPECT_EQ(bound, waves);
        EXPECT_EQ(envelopes, envs);
    }
}

TEST_F(EditorRefreshTest, CurvesFillTheEditorsInOrder)
{
    ASSERT_TRUE(setWave("WAVE1(VCO1) * G3(X1) * ENV2"));
    editor->refreshFromProcessor();
    ASSERT_FALSE(editor->compactCurveLayout);
    // Editors fill without gaps: G3 takes the second curve editor, and envelope 2 takes the first
    // attack and release pair.
    EXPECT_EQ(editor->getCurveEditor(0)->getCurve(), sound().waveCurves[0]);
    EXPECT_EQ(editor->getCurveEditor(1)->getCurve(), sound().gCurves[2]);
    EXPECT_EQ(editor->getCurveEditor(2)->getCurve(), nullptr);
    EXPECT_EQ(editor->getCurveEditor(3)->getCurve(), nullptr);
    EXPECT_EQ(editor->getAttackEditor(0)->getCurve(), sound().envAttackCurves[1]);
    EXPECT_EQ(editor->getReleaseEditor(0)->getCurve(), sound().envReleaseCurves[1]);
    EXPECT_EQ(editor->getAttackEditor(1)->getCurve(), nullptr);

    // A bound editor takes its picture's size and stands in front of the unbound ones.
    auto* first = editor->getCurveEditor(0);
    // The first curve editor is 233 by 209 at 3, 248 and the first attack editor 181 by 103 at 3,
    // 464; the later child index paints the bound editor over the unbound hidden one.
    EXPECT_EQ(first->getBounds(), juce::Rectangle<int>(3, 248, 233, 209));
    EXPECT_EQ(editor->getAttackEditor(0)->getBounds(), juce::Rectangle<int>(3, 464, 181, 103));
    EXPECT_GT(editor->getIndexOfChildComponent(first),
              editor->getIndexOfChildComponent(editor->getHiddenCurveEditor(0)));

    // The curve goes when its formula goes; the editor forgets it.
    ASSERT_TRUE(setWave("G3(X1)"));
    editor->refreshFromProcessor();
    // With WAVE1 gone, G3 moves up to the first editor, and the second editor and the envelope
    // pair become unbound.
    EXPECT_EQ(editor->getCurveEditor(0)->getCurve(), sound().gCurves[2]);
    EXPECT_EQ(editor->getCurveEditor(1)->getCurve(), nullptr);
    EXPECT_EQ(editor->getAttackEditor(0)->getCurve(), nullptr);
}

TEST_F(EditorRefreshTest, SwitchesAndModeControlsFollowTheSound)
{
    struct ModeCase
    {
        int playMode;
        double portamento;
        bool portamentoShown, releaseShown, togglesShown, polySensShown;
    };
    // In these cases polyphonic mode hides every mode control; monophonic shows portamento and
    // both toggles, the release portamento toggle only when portamento is above 0; monopoly also
    // shows the poly sensitivity slider.
    const ModeCase cases[] = {
        {PlayMode::polyphonic, 0.5, false, false, false, false},
        {PlayMode::monophonic, 0.0, true, false, true, false},
        {PlayMode::monophonic, 0.3, true, true, true, false},
        {PlayMode::monopoly, 0.3, true, true, true, true},
    };
    for (const auto& c : cases)
    {
        sound().playMode = c.playMode;
        sound().portamento = c.portamento;
        editor->refreshFromProcessor();
        EXPECT_TRUE(editor->modeButtons[c.playMode]->getToggleState());
        EXPECT_EQ(editor->portamentoSlider->isVisible(), c.portamentoShown);
        EXPECT_EQ(editor->releasePortamentoToggle->isVisible(), c.releaseShown);
        EXPECT_EQ(editor->susPedMonoToggle->isVisible(), c.togglesShown);
        EXPECT_EQ(editor->retriggerToggle->isVisible(), c.togglesShown);
        EXPECT_EQ(editor->polySensSlider->isVisible(), c.polySensShown);
    }

    for (int type = 0; type < 5; ++type)
    {
        sound().filterType = type;
        editor->refreshFromProcessor();
        EXPECT_TRUE(editor->filterButtons[type]->getToggleState());
        // Frequency and resonance text is grey 0xFF888888 when the filter is off and white
        // otherwise.
        const auto colour = juce::Colour(type == FilterType::off ? 0xFF888888 : 0xFFFFFFFF);
        EXPECT_EQ(editor->frequencyLabel->findColour(juce::Label::textColourId), colour);
        EXPECT_EQ(editor->resonanceLabel->findColour(juce::Label::textColourId), colour);
    }

    // Values out of range leave the radio buttons alone.
    sound().filterType = 9;
    sound().playMode = -1;
    editor->refreshFromProcessor();
    EXPECT_TRUE(editor->filterButtons[4]->getToggleState());
    EXPECT_TRUE(editor->modeButtons[PlayMode::monopoly]->getToggleState());

    sound().sustainPedalMono = 1;
    sound().retrigger = 1;
    sound().volume = 0.25;
    sound().polySensitivity = 0.4;
    editor->refreshFromProcessor();
    EXPECT_TRUE(editor->susPedMonoToggle->getToggleState());
    EXPECT_TRUE(editor->retriggerToggle->getToggleState());
    // A stored volume of 0.25 shows as 0.5 on the slider, while poly sensitivity shows its stored
    // value unchanged.
    EXPECT_DOUBLE_EQ(editor->volumeSlider->getValue(), 0.5);
    EXPECT_DOUBLE_EQ(editor->polySensSlider->getValue(), 0.4);
    EXPECT_FALSE(editor->canUndo());
}

TEST_F(EditorRefreshTest, MessageSaveAndSensitivityLabels)
{
    sound().helpText = "X1 growl";
    sound().errorText = "bad formula";
    editor->refreshFromProcessor();
    // The refresh shows the error between "!! " marks and clears errorText, so the next refresh
    // finds no new error.
    EXPECT_EQ(editor->messageLabel->getText(), "!! bad formula !!");
    EXPECT_TRUE(sound().errorText.isEmpty());

    // The error stays until its time is over; then the help text is back.
    editor->refreshFromProcessor();
    EXPECT_EQ(editor->messageLabel->getText(), "!! bad formula !!");
    // Waking the message thread and waiting for it to exit ends the error's time at once; the next
    // refresh shows the help text again.
    editor->stopMessageThread->wake();
    editor->stopMessageThread->waitForThreadToExit(-1);
    editor->refreshFromProcessor();
    EXPECT_EQ(editor->messageLabel->getText(), "X1 growl");

    // The save button is hidden for a factory preset and shown otherwise.
    sound().presetIsFactory = true;
    editor->refreshFromProcessor();
    EXPECT_FALSE(editor->saveButton->isVisible());
    sound().presetIsFactory = false;
    editor->refreshFromProcessor();
    EXPECT_TRUE(editor->saveButton->isVisible());
    EXPECT_FALSE(editor->saveButton->isEnabled()); // the refresh leaves the enabled state alone

    ASSERT_TRUE(setWave("sin(VCO1) * vel * (1 + mdw)"));
    editor->refreshFromProcessor();
    // The four labels follow usesVelocity, usesPitchBend, usesModWheel and usesAftertouch in that
    // order; the formula's "vel" and "mdw" make the first and third true, and aftertouch stays
    // false.
    const bool expected[4] = {sound().usesVelocity, sound().usesPitchBend, sound().usesModWheel,
                              sound().usesAftertouch};
    EXPECT_TRUE(expected[0]);
    EXPECT_TRUE(expected[2]);
    EXPECT_FALSE(expected[3]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(editor->sensitivityLabelMembers[i]->isVisible(), expected[i]) << i;
}

TEST_F(EditorRefreshTest, EveryFactoryPresetRefreshes)
{
    // Each of the 86 factory presets must hide the save button, show its wave formula, and leave
    // every normal-layout curve editor that has a curve showing on screen.
    for (int n = 0; n < 86; ++n)
    {
        ASSERT_TRUE(sound().loadPreset(true, n));
        editor->refreshFromProcessor();
        EXPECT_FALSE(editor->saveButton->isVisible());
        EXPECT_EQ(editor->waveFormLabel->getText(),
                  sound().formulaSlots[TessalyAudioProcessor::waveFormSlot]->text);
        for (int k = 0; k < 4; ++k)
        {
            if (editor->getCurveEditor(k)->getCurve() != nullptr)
            {
                EXPECT_TRUE(editor->getCurveEditor(k)->isShowing()) << n;
            }
        }
    }
}
} // namespace
