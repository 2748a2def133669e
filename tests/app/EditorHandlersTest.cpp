/*
 * Drives the plugin editor's handlers through its controls and checks what each one does to the
 * processor, the undo history and the save button. The EditorHandlersTest fixture opens an editor
 * on construction, and reopenWith() rebuilds it after a new wave formula is set. Each test then
 * acts as a user would, by setting slider values, clicking, dragging, typing into fields and
 * pressing keys. It reads the results back through the processor's fields and parameters, the
 * chunk() state and the step count derived from the editor's stored commands. Message and focus
 * behaviour are checked by pumping the message loop for timed intervals.
 */
#include "EditorSoundTestSupport.h"

#include <cmath>

namespace
{
// Fixture shared by every test below; each test starts with a freshly opened editor.
class EditorHandlersTest : public EditorSoundTest
{
protected:
    // The editor is built from whatever the processor holds at this point, so tests that change
    // processor state first call reopenWith() or openEditor() again.
    EditorHandlersTest() { openEditor(); }

    // Steps held by the history (each is 10 units).
    int steps() { return editor->getNumberOfUnitsTakenUpByStoredCommands() / 10; }

    // getParameter is deprecated in JUCE, so its warning is silenced around this one accessor
    // only.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    float parameter(int index) { return processor.getParameter(index); }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // Types into a slider's value box and confirms.
    static void typeIntoValueBox(juce::Slider& slider, const juce::String& text)
    {
        // Every Label child gets the text with a synchronous notification, so the slider's
        // text-to-value conversion has run before this returns.
        for (auto* child : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*>(child))
                box->setText(text, juce::sendNotificationSync);
    }

    // Types into a field as a user does: a click opens its text editor, the text is typed and
    // Return confirms it.
    void typeAndReturn(juce::Label& label, const juce::String& text)
    {
        // Clicking opens the label's editor; the ASSERTs return early from this void helper if no
        // editor appeared or it lacks focus.
        clickCentre(label);
        auto* field = label.getCurrentTextEditor();
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->hasKeyboardFocus(false));
        field->setText(text, false);
        ASSERT_TRUE(pressKey(juce::KeyPress(juce::KeyPress::returnKey)));
        pump(50); // the field takes its Return through a message
    }

    // Reopens the editor on a sound set directly.
    void reopenWith(const juce::String& wave)
    {
        // The wave is set on the processor first so that openEditor() builds its rows and sliders
        // from it.
        ASSERT_TRUE(setWave(wave));
        openEditor();
    }
};

TEST_F(EditorHandlersTest, VolumeSetsTheSquareAndLeavesSave)
{
    // Each value goes through float, as the parameter does, so the squares below can be compared
    // exactly with EXPECT_EQ; for 0.3 the expected parameter is the square of 0.3 rounded to
    // float, not 0.09.
    for (double v : {0.0, 0.3, 0.7, 1.0})
    {
        editor->volumeSlider->setValue(v, juce::sendNotificationSync);
        const double single = (double)(float)v;
        EXPECT_EQ(parameter(0), (float)(single * single)) << v;
        EXPECT_EQ(processor.volume, (double)(float)(single * single)) << v;
    }
    EXPECT_FALSE(editor->saveButton->isEnabled());
    EXPECT_EQ(steps(), 0); // a value change without a press records nothing
}

// X3 appears in the wave so its slider is shown, and monopoly mode is set so the mode-dependent
// controls show up after the refresh.
TEST_F(EditorHandlersTest, SlidersSetTheirParametersAndEnableSave)
{
    reopenWith("sin(VCO1) * X3");
    processor.playMode = PlayMode::monopoly;
    editor->refreshFromProcessor();

    editor->xSliderMembers[2]->setValue(0.42, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(parameter(4), 0.42f);
    EXPECT_TRUE(editor->saveButton->isEnabled());

    editor->portamentoSlider->setValue(0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(parameter(1), 0.25f);
    EXPECT_TRUE(editor->releasePortamentoToggle->isVisible()); // the mode controls followed

    // "poly sens" 0.5 at an internal rate of 88200 Hz: a window of 3087 samples.
    processor.setRateAndBufferSizeDetails(44100.0, deviceBlock);
    // Preparing at 44100 Hz must yield the doubled internal rate asserted next, on which the
    // window size depends.
    processor.prepareToPlay(44100.0, deviceBlock);
    ASSERT_EQ(processor.internalSampleRate, 88200.0f);
    editor->polySensSlider->setValue(0.5, juce::sendNotificationSync);
    EXPECT_EQ(processor.polySensitivity, 0.5);
    EXPECT_EQ(processor.polySensitivityWindow, 3087);
    EXPECT_EQ(steps(), 0);
}

// A plain click may or may not move the thumb, depending on where it lands, so the expected step
// count follows whether the value actually changed.
TEST_F(EditorHandlersTest, ASliderPressAndReleaseRecordsOneStepOnlyWhenTheValueChanged)
{
    reopenWith("sin(VCO1) * X1");
    auto& x1 = *editor->xSliderMembers[0];
    press(x1, {16, 60});
    release(x1, {16, 60});
    const bool changedByClick = x1.getValue() != 0.0;
    EXPECT_EQ(steps(), changedByClick ? 1 : 0);

    const int before = steps();
    const double value = x1.getValue();
    // Dragging upward from y=110 to y=30 moves the value, so one step is expected for this
    // press-release pair.
    press(x1, {16, 110});
    drag(x1, {16, 30});
    release(x1, {16, 30});
    ASSERT_NE(x1.getValue(), value);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_TRUE(processor.modifiedSinceLoad);
    EXPECT_TRUE(editor->undoButton->isEnabled());

    // Pressed and released where the thumb is: nothing recorded.
    const int after = steps();
    auto& volume = *editor->volumeSlider;
    const double volumeBefore = volume.getValue();
    press(volume, {20, 84});
    // The value is put back without notification before the release, so the release compares equal
    // values and should record nothing.
    volume.setValue(volumeBefore, juce::dontSendNotification);
    release(volume, {20, 84});
    // The release itself could still move the thumb; the no-step check is only made when the value
    // really stayed the same.
    if (volume.getValue() == volumeBefore)
    {
        EXPECT_EQ(steps(), after);
    }
}

// Each case names the button, whether its click adds an undo step, whether it enables save, and a
// check that the processor took the change.
TEST_F(EditorHandlersTest, ButtonsAndToggles)
{
    struct Case
    {
        juce::Button* button;
        bool recordsStep;
        bool enablesSave;
        std::function<bool()> applied;
    };
    auto& p = processor;
    // Mode and portamento are set before reopening so the editor is built in monophonic mode.
    p.playMode = PlayMode::monophonic;
    p.portamento = 0.5;
    openEditor();
    // The filter cases end on button 0 and the mode cases end on monophonic, so every click
    // selects a value different from the one before it.
    const Case cases[] = {
        {editor->filterButtons[1].get(), true, true, [&] { return p.filterType == FilterType::lp24; }},
        {editor->filterButtons[2].get(), true, true, [&] { return p.filterType == FilterType::bandPass; }},
        {editor->filterButtons[3].get(), true, true, [&] { return p.filterType == FilterType::highPass; }},
        {editor->filterButtons[4].get(), true, true, [&] { return p.filterType == FilterType::off; }},
        {editor->filterButtons[0].get(), true, true, [&] { return p.filterType == FilterType::lp12; }},
        {editor->modeButtons[1].get(), true, true, [&] { return p.playMode == PlayMode::polyphonic; }},
        {editor->modeButtons[2].get(), true, true, [&] { return p.playMode == PlayMode::monopoly; }},
        {editor->modeButtons[0].get(), true, true, [&] { return p.playMode == PlayMode::monophonic; }},
        {editor->susPedMonoToggle.get(), false, true, [&] { return p.sustainPedalMono == 1; }},
        {editor->retriggerToggle.get(), false, true, [&] { return p.retrigger == 1; }},
        {editor->releasePortamentoToggle.get(), false, true, [&] { return p.releasePortamento == 1; }},
        {editor->multiThreadToggle.get(), false, false, [&] { return p.isMultiThreaded(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button->getName().toStdString());
        // Save is disabled before each case so each case's save state is caused by its own click
        // alone.
        editor->setSaveEnabled(false);
        const int before = steps();
        // Made visible so the click reaches the button even when the current mode would hide it.
        c.button->setVisible(true);
        if (c.button == editor->multiThreadToggle.get())
            switchToggle(*c.button, true); // hidden: switched as the hidden-controls key would show it
        else
            clickCentre(*c.button);
        // Toggles change the processor and enable save, but only the filter and mode buttons add
        // an undo step; the multi-thread toggle does neither.
        EXPECT_TRUE(c.applied());
        EXPECT_EQ(steps(), before + (c.recordsStep ? 1 : 0));
        EXPECT_EQ(editor->saveButton->isEnabled(), c.enablesSave);
    }
    // Off greys the filter fields.
    clickCentre(*editor->filterButtons[4]);
    // Choosing "off" must show the filter fields in grey, and choosing a filter again must restore
    // white text.
    EXPECT_EQ(editor->frequencyLabel->findColour(juce::Label::textColourId), juce::Colour(0xFF888888));
    clickCentre(*editor->filterButtons[0]);
    EXPECT_EQ(editor->frequencyLabel->findColour(juce::Label::textColourId), juce::Colour(0xFFFFFFFF));

    // SAVE AS, left again, changes nothing of the sound and records no step.
    const auto before = chunk();
    const int stepsBefore = steps();
    clickCentre(*editor->saveAsButton);
    EXPECT_TRUE(editor->saveAsActive);
    editor->leaveSaveAsMode();
    EXPECT_EQ(chunk(), before);
    EXPECT_EQ(steps(), stepsBefore);
}

TEST_F(EditorHandlersTest, SymbolListToggleMakesAndDeletesTheWindow)
{
    // The symbol list window is created when the toggle turns on and deleted when it turns off;
    // neither records an undo step.
    switchToggle(*editor->symbolListButton, true);
    EXPECT_NE(editor->symbolListWindow, nullptr);
    switchToggle(*editor->symbolListButton, false);
    EXPECT_EQ(editor->symbolListWindow, nullptr);
    EXPECT_EQ(steps(), 0);
}

TEST_F(EditorHandlersTest, FormulaEntryCompilesRecordsAndShowsErrors)
{
    // Typing a valid wave formula compiles it, creates the implied VCO1 slot, refreshes the rows
    // and records one step.
    enterText(*editor->waveFormLabel, "sin(VCO1) * ENV1");
    EXPECT_EQ(processor.formulaSlots[TessalyAudioProcessor::waveFormSlot]->text, "sin(VCO1) * ENV1");
    EXPECT_NE(processor.formulaSlots[0], nullptr);
    EXPECT_TRUE(vco(0).isVisible()); // refreshed: the implied VCO1 row is shown
    EXPECT_NE(editor->getAttackEditor(0)->getCurve(), nullptr);
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(editor->saveButton->isEnabled());

    // A refused formula: the slot keeps its text, the message shows, a step is recorded all the same.
    const auto good = chunk();
    // The unbalanced parenthesis is refused: the label returns to the old text and the message is
    // framed by "!! " and " !!".
    enterText(*editor->waveFormLabel, "sin(VCO1");
    EXPECT_EQ(editor->waveFormLabel->getText(), "sin(VCO1) * ENV1");
    EXPECT_TRUE(editor->messageLabel->getText().startsWith("!! "));
    EXPECT_TRUE(editor->messageLabel->getText().endsWith(" !!"));
    EXPECT_TRUE(processor.errorText.isEmpty());
    EXPECT_EQ(steps(), 2);
    EXPECT_EQ(chunk(), good);

    // The implied VCO1 field compiles at its own position.
    enterText(vco(0), "f * 2");
    EXPECT_EQ(processor.formulaSlots[0]->text, "f * 2");
    // A VCO formula that refers to its own VCO breaks the order rule, so slot 0 keeps "f * 2".
    enterText(vco(0), "VCO1 * 2"); // the order rule refuses it
    EXPECT_EQ(processor.formulaSlots[0]->text, "f * 2");
    EXPECT_TRUE(editor->messageLabel->getText().startsWith("!! "));

    // A VCO or Y field without a slot changes nothing, though the step is recorded.
    const auto before = chunk();
    const int stepsBefore = steps();
    // VCO5 and Y7 have no slot here, so their text is dropped, yet each entry still records a
    // step.
    enterText(vco(4), "f");
    enterText(yField(6), "X1");
    EXPECT_EQ(chunk(), before);
    EXPECT_EQ(processor.formulaSlots[4], nullptr);
    EXPECT_EQ(steps(), stepsBefore + 2);

    enterText(*editor->frequencyLabel, "1000 * X2");
    enterText(*editor->resonanceLabel, "0.5");
    EXPECT_EQ(processor.formulaSlots[TessalyAudioProcessor::frequencySlot]->text, "1000 * X2");
    EXPECT_EQ(processor.formulaSlots[TessalyAudioProcessor::resonanceSlot]->text, "0.5");
    // The frequency formula names X2, so X2's slider becomes visible.
    EXPECT_TRUE(editor->xSliderMembers[1]->isVisible());
}

TEST_F(EditorHandlersTest, MacroBodiesAreTakenOrRefused)
{
    // The wave calls g, so the g field is shown and can be edited.
    reopenWith("sin(VCO1) * g(X1, 2, 3)");
    ASSERT_TRUE(editor->gLabel->isVisible());
    enterText(*editor->gLabel, "x * y");
    EXPECT_EQ(processor.gFunctionText, "x * y");
    EXPECT_EQ(steps(), 1);

    // A broken body is refused; the stored text and the label both keep the last good body.
    enterText(*editor->gLabel, "x * (y");
    EXPECT_EQ(processor.gFunctionText, "x * y");
    EXPECT_EQ(editor->gLabel->getText(), "x * y");
    EXPECT_TRUE(editor->messageLabel->getText().startsWith("!! ")) << "the message says why";
    EXPECT_EQ(steps(), 2);
}

TEST_F(EditorHandlersTest, RightClickOnAnXSliderWritesItsValueIntoTheFormulas)
{
    // Slot 9 holds Y1's formula, which names X3; the wave names Y1 and X4 but not X3.
    ASSERT_TRUE(setWave("sin(VCO1) * Y1 + X4"));
    ASSERT_TRUE(setSlot(9, "X3*2"));
    openEditor();
    auto& x3 = *editor->xSliderMembers[2];
    ASSERT_TRUE(x3.isVisible());
    x3.setValue(0.5, juce::sendNotificationSync);
    const auto waveBefore = editor->waveFormLabel->getText();

    // Right-click writes X3's value with two decimals in place of the token, so "X3*2" at 0.5
    // becomes "0.50*2", and the wave stays as it was.
    click(x3, {16, 60}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(processor.formulaSlots[9]->text, "0.50*2");
    EXPECT_EQ(yField(0).getText(), "0.50*2");
    EXPECT_EQ(editor->waveFormLabel->getText(), waveBefore);
    EXPECT_DOUBLE_EQ(x3.getValue(), 0.5); // the slider keeps its value
    EXPECT_EQ(steps(), 1);
    EXPECT_FALSE(editor->suppressUndo);

    // One undo restores both slot 9 and its field.
    clickCentre(*editor->undoButton);
    EXPECT_EQ(processor.formulaSlots[9]->text, "X3*2");
    EXPECT_EQ(yField(0).getText(), "X3*2");

    // No field holds the token: still one step.
    auto& x4 = *editor->xSliderMembers[3];
    x4.setValue(1.0, juce::sendNotificationSync);
    // X4 appears only in the wave formula, so its value 1.0 is written there as "1.00".
    click(x4, {16, 60}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE(editor->waveFormLabel->getText().contains("1.00"));
}

TEST_F(EditorHandlersTest, AnyTypedTextCompilesOrIsRefusedWithAMessage)
{
    reopenWith("sin(VCO1) * g(1, 2, 3) * Y1");
    juce::String longText;
    for (int i = 0; i < 2000; ++i)
        longText << "sin(VCO1) + ";
    longText << "1";
    // Inputs that stress the parser: a very long sum, non-ASCII text, control characters,
    // unbalanced parentheses, an empty string, an overflowing literal and 5000 open parentheses.
    const juce::String texts[] = {longText,
                                  juce::String::fromUTF8("\xc3\xa9t\xc3\xa9 * \xe2\x88\x9a"
                                                         "2"),
                                  juce::String::charToString(1) + "\t\n\r" + juce::String::charToString(127),
                                  "((((((sin(VCO1)",
                                  ")))",
                                  "",
                                  "1e999 * nan",
                                  juce::String::repeatedString("(", 5000)};
    // The g, h and message fields have no slot in the lookup below, so for them only errorText is
    // checked.
    juce::Label* fields[] = {editor->waveFormLabel.get(),
                             editor->frequencyLabel.get(),
                             editor->resonanceLabel.get(),
                             &vco(0),
                             &yField(0),
                             editor->gLabel.get(),
                             editor->hLabel.get(),
                             editor->messageLabel.get()};
    for (auto* field : fields)
        for (const auto& text : texts)
        {
            editor->messageLabel->setText({}, juce::dontSendNotification);
            int slot = -1;
            // Finds the slot that belongs to the field: 20 is the wave, 18 the frequency, 19 the
            // resonance, 0 VCO1 and 9 Y1; it stays -1 when the field has none or the slot is
            // empty.
            for (int k : {0, 9, 18, 19, 20})
                if (processor.formulaSlots[k] != nullptr && (field == editor->waveFormLabel.get()    ? k == 20
                                                             : field == editor->frequencyLabel.get() ? k == 18
                                                             : field == editor->resonanceLabel.get() ? k == 19
                                                             : field == &vco(0)                      ? k == 0
                                                             : field == &yField(0)                   ? k == 9
                                                                                                     : false))
                    slot = k;
            enterText(*field, text);
            EXPECT_TRUE(processor.errorText.isEmpty());
            // The slot is checked again, since a typed text may leave it empty.
            if (slot >= 0 && processor.formulaSlots[slot] != nullptr)
            {
                // Taken as typed, or refused with a message.
                EXPECT_TRUE(processor.formulaSlots[slot]->text == text ||
                            editor->messageLabel->getText().startsWith("!! "))
                    << field->getName() << ": " << text.substring(0, 40);
            }
            // Lets queued messages run between entries, so timed effects of one entry do not pile
            // into the next.
            pump(1);
        }
    // Still a working sound.
    for (int slot : {18, 19, 20})
        EXPECT_NE(processor.formulaSlots[slot], nullptr);
}

// A formula confirmed with Return, a click on the empty panel, Return again: the panel holds the
// keyboard focus, no button does, and the second Return changes nothing.
TEST_F(EditorHandlersTest, ReturnAfterAClickOnTheEmptyPanelChangesNothing)
{
    // Without X sliders the panel has more empty room for the click below.
    reopenWith("sin(VCO1)"); // no X slider shown
    for (int i = 0; i < 9; ++i)
        ASSERT_FALSE(editor->xSliderMembers[i]->isVisible());
    processor.playMode = PlayMode::polyphonic;
    editor->refreshFromProcessor();

    typeAndReturn(*editor->waveFormLabel, "0.5 * sin(VCO1)");
    ASSERT_EQ(processor.formulaSlots[TessalyAudioProcessor::waveFormSlot]->text, "0.5 * sin(VCO1)");
    ASSERT_EQ(steps(), 1);

    // An empty spot of the panel, away from every control.
    juce::Point<int> empty;
    // Scans a 10-pixel grid for a point where the editor itself, not a child, is hit; the origin
    // marks "not found" because the scan never visits (0,0).
    for (int y = 300; y < 500 && empty.isOrigin(); y += 10)
        for (int x = 400; x < 1000 && empty.isOrigin(); x += 10)
            if (editor->getComponentAt(x, y) == editor.get())
                empty = {x, y};
    ASSERT_FALSE(empty.isOrigin());
    click(*editor, empty);
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_EQ(focused, editor.get());
    EXPECT_EQ(dynamic_cast<juce::Button*>(focused), nullptr);

    const auto before = chunk();
    // Neither Return nor Space may trigger anything once the panel holds the focus.
    for (int key : {(int)juce::KeyPress::returnKey, (int)juce::KeyPress::spaceKey})
        pressKey(juce::KeyPress(key));
    pump(50);
    EXPECT_EQ(chunk(), before);
    EXPECT_EQ(processor.playMode, PlayMode::polyphonic);
    EXPECT_EQ(steps(), 1);

    // A click on a button acts, and leaves the keyboard focus with the panel.
    for (juce::Button* button :
         std::initializer_list<juce::Button*>{editor->modeButtons[0].get(), editor->filterButtons[3].get(),
                                              editor->retriggerToggle.get(), editor->undoButton.get()})
    {
        // Each click must act without leaving the clicked button focused; otherwise a later Return
        // would press it again.
        clickCentre(*button);
        EXPECT_FALSE(button->hasKeyboardFocus(false)) << button->getName();
    }
    // Clicking mode button 0 switched back from polyphonic, showing the clicks acted.
    EXPECT_EQ(processor.playMode, PlayMode::monophonic);
    const auto afterClicks = chunk();
    const int stepsAfterClicks = steps();
    pressKey(juce::KeyPress(juce::KeyPress::returnKey));
    pump(50);
    EXPECT_EQ(chunk(), afterClicks);
    EXPECT_EQ(steps(), stepsAfterClicks);
}

// A refused formula's message stays its full 10 s, also after a formula that is taken; then the
// preset's help text comes back.
TEST_F(EditorHandlersTest, AMessageStaysItsTenSecondsAfterAnAcceptedFormula)
{
    // The delay table is emptied before the editor is built.
    TessalyAudioProcessorEditor::delayTimes() = {};
    processor.helpText = "Turn X1";
    // Reopening shows the preset's help text, which the refused message will replace.
    reopenWith("sin(VCO1)");
    ASSERT_EQ(editor->messageLabel->getText(), "Turn X1");

    typeAndReturn(*editor->waveFormLabel, "0.5 * foo(VCO1)");
    // The message showed, and its 10 s began, within the call.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto refused = editor->messageLabel->getText();
    ASSERT_TRUE(refused.startsWith("!! ")) << refused;
    pump(300);
    // This formula is accepted, yet the message from the refused one must still be shown
    // afterwards.
    typeAndReturn(*editor->waveFormLabel, "0.5 * sin(VCO1)");
    ASSERT_EQ(processor.formulaSlots[TessalyAudioProcessor::waveFormSlot]->text, "0.5 * sin(VCO1)");
    EXPECT_EQ(editor->messageLabel->getText(), refused) << "the accepted formula cleared the message";
    typeAndReturn(*editor->waveFormLabel, "0.25 * sin(VCO1)");
    // More accepted edits, a filter click and an undo, none of which may cut the message short.
    enterText(*editor->frequencyLabel, "1000");
    clickCentre(*editor->filterButtons[FilterType::highPass]);
    clickCentre(*editor->undoButton);

    // Polls every 20 ms until the message changes, giving up after 12 s.
    while (editor->messageLabel->getText() == refused &&
           juce::Time::getMillisecondCounterHiRes() - start < 12000)
        pump(20);
    const double shown = juce::Time::getMillisecondCounterHiRes() - start;
    // The message must have stayed between 9.5 s and 11 s from just after the refusal, then given
    // way to the help text.
    EXPECT_GT(shown, 9500.0);
    EXPECT_LT(shown, 11000.0);
    EXPECT_EQ(editor->messageLabel->getText(), "Turn X1");
}

// A message reads as typed, whatever the characters: messages are built from UTF-8 text.
TEST_F(EditorHandlersTest, ANonAsciiCharacterInAMessageReadsAsTyped)
{
    reopenWith("sin(VCO1)");
    struct Case
    {
        const char* typed;   // UTF-8
        const char* message; // UTF-8
    };
    const Case cases[] = {
        {"caf\xc3\xa9", "!! syntax error : \"caf\xc3\xa9\" not recognized !!"},
        {"2 * \xce\xbb", "!! syntax error : \" \xce\xbb\" not recognized !!"},
        {"sin(V\xc3\xa9)", "!! syntax error : \"V\xc3\xa9\" not recognized !!"},
        {"\xf0\x9f\x8e\xb9(VCO1)", "!! syntax error : \"\xf0\x9f\x8e\xb9(VCO1)\" not recognized !!"},
    };
    // Each typed text is refused, so the wave slot keeps "sin(VCO1)", and the message must hold
    // the unrecognised part unchanged.
    for (const auto& c : cases)
    {
        typeAndReturn(*editor->waveFormLabel, juce::String::fromUTF8(c.typed));
        EXPECT_EQ(editor->messageLabel->getText(), juce::String::fromUTF8(c.message));
        EXPECT_EQ(processor.formulaSlots[TessalyAudioProcessor::waveFormSlot]->text, "sin(VCO1)");
        EXPECT_TRUE(processor.errorText.isEmpty());
    }
}

TEST_F(EditorHandlersTest, ValueBoxTextGivesAValueInRange)
{
    reopenWith("sin(VCO1) * X1");
    auto& x1 = *editor->xSliderMembers[0];
    // Out-of-range, infinite and not-a-number entries, then a valid one; the last entry sets the
    // value checked after the loop.
    for (const char* text :
         {"nan", "inf", "-inf", "-1e400", "1e400", "99999999999999999999999", "-0.5", "0.37"})
    {
        typeIntoValueBox(x1, text);
        EXPECT_GE(x1.getValue(), 0.0) << text;
        EXPECT_LE(x1.getValue(), 1.0) << text;
        // Parameter 2 is X1's parameter, so the text must never reach it as a non-finite value.
        EXPECT_TRUE(std::isfinite(parameter(2))) << text;
        EXPECT_TRUE(std::isfinite(processor.sliderValues[0])) << text;
    }
    // 0.37 is the last text typed, so it is the value that remains.
    EXPECT_DOUBLE_EQ(x1.getValue(), 0.37);
    EXPECT_EQ(steps(), 0); // typing into a value box records nothing
}
} // namespace
