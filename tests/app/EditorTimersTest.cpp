// The editor's keys, its timer, the delay threads, the saturation signal and closing the window.

#include "PresetBrowserTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Colours the editor sets; the tests compare against these exact values.
const juce::Colour red(0xE0FF0000);
const juce::Colour transparent(0x00000000);
const juce::Colour blinkButton(0xFFFBFFBB);
const juce::Colour idleButton(0xFFBBBBFF);

const juce::KeyPress escape(juce::KeyPress::escapeKey);

// Builds a key press with the given modifier flags and no text character, as a window delivers a
// shortcut.
juce::KeyPress withMods(int code, int mods)
{
    return juce::KeyPress(code, juce::ModifierKeys(mods), 0);
}

// The number of the program's threads alive now.
int threadCount()
{
    // Linux lists one directory per live thread of the process under /proc/self/task, so counting
    // child directories counts threads.
    return juce::File("/proc/self/task").getNumberOfChildFiles(juce::File::findDirectories);
}
} // namespace

// Adds a fake audio thread and loud or quiet sounds to the preset browser fixture, for tests that
// need blocks running while the window's timer and delay threads work.
class EditorTimersTest : public PresetBrowserTest
{
protected:
    // Blocks as the audio device would call them, on a thread of their own, with one key held.
    void startPlaying()
    {
        // Set before the thread starts, so its loop does not see false and exit at once.
        playing = true;
        audio = std::thread(
            [this]
            {
                juce::AudioBuffer<float> buffer(2, deviceBlock);
                juce::MidiBuffer midi;
                // The note on goes only into the first block; clearing the buffer after each block
                // keeps the key held without retriggering it.
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
                while (playing)
                {
                    processor.processBlock(buffer, midi);
                    midi.clear();
                    if (saturating)
                        lastSaturatedBlock = juce::Time::getMillisecondCounterHiRes();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
    }

    void stopPlaying()
    {
        // The loop checks the flag once per block, so joining waits at most about one block plus
        // the 10 ms sleep.
        playing = false;
        if (audio.joinable())
            audio.join();
    }

    // Joins the audio thread before the base fixture goes, because destroying a std::thread that
    // is still joinable calls std::terminate.
    ~EditorTimersTest() override { stopPlaying(); }

    // Under the processor lock, since blocks may be running.
    void makeLoudSound()
    {
        // Holding the processor's lock keeps processBlock from running while the formula is
        // swapped.
        const juce::ScopedLock lock(processor);
        // The amplitude of 100, with no filter to damp it, is what the tests expect to show as a
        // red, saturating wave.
        ASSERT_TRUE(setWave("sin(VCO1) * 100"));
        processor.filterType = FilterType::off;
    }

    void makeQuietSound()
    {
        const juce::ScopedLock lock(processor);
        // A tiny amplitude, so blocks keep running without saturating and the red background can
        // end.
        ASSERT_TRUE(setWave("sin(VCO1) * 0.001"));
    }

    juce::Colour waveFormBackground()
    {
        return editor->waveFormLabel->findColour(juce::Label::backgroundColourId);
    }

    std::thread audio;
    std::atomic<bool> playing{false};
    std::atomic<bool> saturating{true};
    std::atomic<double> lastSaturatedBlock{0.0};
};

TEST_F(EditorTimersTest, EscapeLeavesSaveAsAndCtrlShiftUShowsTheHiddenControls)
{
    openEditor();
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int alt = juce::ModifierKeys::altModifier;
    struct Case
    {
        bool inSaveAs;
        juce::KeyPress key;
        bool used;
    };
    // Escape leaves SAVE AS only without Shift or Ctrl, and only while SAVE AS is active;
    // Ctrl+Shift+U is used even with Alt added, but not with one of Ctrl and Shift alone or with
    // another letter.
    const Case cases[] = {
        {false, escape, false},
        {true, withMods(juce::KeyPress::escapeKey, shift), false},
        {true, withMods(juce::KeyPress::escapeKey, ctrl), false},
        {true, escape, true},
        {false, withMods('U', ctrl), false},
        {false, withMods('U', shift), false},
        {false, withMods('V', ctrl | shift), false},
        {false, withMods('U', ctrl | shift), true},
        {false, withMods('U', ctrl | shift | alt), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key.getTextDescription());
        if (c.inSaveAs)
            pressButton(*editor->saveAsButton);
        // A known text, so the cancel message checked below can only come from this key.
        editor->messageLabel->setText("before", juce::dontSendNotification);
        EXPECT_EQ(editor->keyPressed(c.key, editor.get()), c.used);
        if (c.inSaveAs && !c.used)
        {
            EXPECT_TRUE(editor->saveAsActive);
        }
        if (c.inSaveAs && c.used)
        {
            EXPECT_FALSE(editor->saveAsActive);
            EXPECT_EQ(editor->messageLabel->getText(), "Saving canceled");
        }
        // Resets the mode so each case starts outside SAVE AS, whatever the previous case did.
        editor->leaveSaveAsMode();
    }

    // Through the window: shows, then hides, the two hidden controls.
    editor->multiThreadToggle->setVisible(false);
    editor->saveFactoryPresetButton->setVisible(false);
    // Each recorded step takes 10 units in the history, so the count is compared in units.
    const auto steps = editor->getNumberOfUnitsTakenUpByStoredCommands();
    ASSERT_TRUE(pressKey(withMods('U', ctrl | shift)));
    EXPECT_TRUE(editor->multiThreadToggle->isVisible());
    EXPECT_TRUE(editor->saveFactoryPresetButton->isVisible());
    // The shortcut also leaves the message label editable by a single click, with white text in
    // both the label and its editor.
    EXPECT_TRUE(editor->messageLabel->isEditableOnSingleClick());
    EXPECT_FALSE(editor->messageLabel->isEditableOnDoubleClick());
    EXPECT_EQ(editor->messageLabel->findColour(juce::Label::textColourId), juce::Colour(0xFFFFFFFF));
    EXPECT_EQ(editor->messageLabel->findColour(juce::TextEditor::textColourId), juce::Colour(0xFFFFFFFF));
    ASSERT_TRUE(pressKey(withMods('U', ctrl | shift)));
    EXPECT_FALSE(editor->multiThreadToggle->isVisible());
    EXPECT_FALSE(editor->saveFactoryPresetButton->isVisible());
    EXPECT_TRUE(editor->messageLabel->isEditableOnSingleClick());

    // Typing into the message sets the help text as one step.
    enterText(*editor->messageLabel, "Play it softly");
    EXPECT_EQ(processor.helpText, "Play it softly");
    // Exactly 10 more units means the whole typed text became one step.
    EXPECT_EQ(editor->getNumberOfUnitsTakenUpByStoredCommands(), steps + 10);
}

TEST_F(EditorTimersTest, SaveAsBlinksEveryThreeHundredMillisecondsFromPhaseTrue)
{
    openEditor();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pressButton(*editor->saveAsButton);
    std::vector<std::pair<double, juce::Colour>> changes;
    auto colour = [this] { return editor->saveAsButton->findColour(juce::TextButton::buttonColourId); };
    auto last = colour();
    // Samples the button colour every 5 ms for 1.8 s and records each change with its time, about
    // six changes at a 300 ms period.
    while (juce::Time::getMillisecondCounterHiRes() - start < 1800)
    {
        pump(5);
        if (colour() != last)
        {
            last = colour();
            changes.emplace_back(juce::Time::getMillisecondCounterHiRes() - start, last);
        }
    }
    ASSERT_GE(changes.size(), 3u);
    // The first change, about 300 ms after pressing SAVE AS, is to the blink colour, so blinking
    // starts in its true phase.
    EXPECT_EQ(changes[0].second, blinkButton);
    // Wide margins: the sanitizer builds run beside other tests on a busy machine.
    EXPECT_NEAR(changes[0].first, 300.0, 250.0);
    EXPECT_EQ(changes[1].second, idleButton);
    EXPECT_NEAR(changes[1].first - changes[0].first, 300.0, 250.0);
    EXPECT_EQ(changes[2].second, blinkButton);
    // The category combo's text follows the blink: the idle button colour value while the button
    // shows the blink colour, black otherwise.
    EXPECT_EQ(editor->categoryCombo->findColour(juce::ComboBox::textColourId),
              juce::Colour(changes.back().second == blinkButton ? 0xFFBBBBFF : 0xFF000000));

    // Leaving sets the idle colours, and a late step leaves them so.
    // The name's text field has the focus: Escape leaves SAVE AS all the same.
    ASSERT_TRUE(editor->presetCombo->getChildComponent(0)->hasKeyboardFocus(true));
    ASSERT_TRUE(pressKey(escape));
    EXPECT_FALSE(editor->saveAsActive);
    EXPECT_EQ(editor->messageLabel->getText(), "Saving canceled");
    EXPECT_FALSE(editor->presetCombo->isTextEditable());
    // Forces one more blink step after leaving; 700 ms covers more than two periods, and the
    // colours must stay idle and the thread stopped.
    editor->twinkleThread->triggerAsyncUpdate();
    pump(700);
    EXPECT_EQ(colour(), idleButton);
    EXPECT_EQ(editor->categoryCombo->findColour(juce::ComboBox::textColourId), juce::Colour(0xFF000000));
    EXPECT_FALSE(editor->twinkleThread->isThreadRunning());
}

TEST_F(EditorTimersTest, HelpTextComesBackAfterTheFirstMessageOfASeries)
{
    // Status messages are held for 1000 ms, the time this test measures against.
    TessalyAudioProcessorEditor::delayTimes().status = 1000;
    processor.helpText = "Turn X1";
    openEditor();
    EXPECT_EQ(editor->messageLabel->getText(), "Turn X1");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The unclosed parenthesis fails to compile and shows an error message, which starts the
    // series.
    enterText(*editor->waveFormLabel, "sin(VCO1");
    EXPECT_TRUE(editor->messageLabel->getText().startsWith("!! "));
    pump(400);
    pressButton(*editor->saveAsButton);
    typeName({});
    // SAVE AS with an empty name, ended by a second press, shows the cancel message 400 ms into
    // the series.
    pressButton(*editor->saveAsButton);
    EXPECT_EQ(editor->messageLabel->getText(), "Saving canceled");
    pump(400);
    // At 800 ms the cancel message still shows; the help text has not come back yet.
    EXPECT_EQ(editor->messageLabel->getText(), "Saving canceled");
    // Waits for the help text to return, giving up after 3 s so a stuck message fails rather than
    // hangs.
    while (editor->messageLabel->getText() == "Saving canceled" &&
           juce::Time::getMillisecondCounterHiRes() - start < 3000)
        pump(5);
    // The help text returns about 1000 ms after the first message, not after the cancel message at
    // 400 ms, so later messages do not restart the delay.
    EXPECT_NEAR(juce::Time::getMillisecondCounterHiRes() - start, 1000.0, 200.0);
    // The finished SAVE AS emptied the help text, and that is what comes back.
    EXPECT_EQ(editor->messageLabel->getText(), processor.helpText);
}

TEST_F(EditorTimersTest, HostChangeOfASliderShowsWithinATimerTickWithoutAStep)
{
    ASSERT_TRUE(setWave("sin(VCO1) * X3"));
    openEditor();
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    processor.setParameter(4, 0.77f);
    processor.setParameter(0, 0.25f);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    pump(60);
    EXPECT_NEAR(editor->xSliderMembers[2]->getValue(), 0.77, 1e-6);
    // The volume slider shows the square root of the parameter: 0.25 shows as 0.5, matching the
    // squared volume the undo tests see.
    EXPECT_NEAR(editor->volumeSlider->getValue(), 0.5, 1e-6);
    // A change from outside the window records no undo step and does not mark the sound modified.
    EXPECT_FALSE(editor->canUndo());
    EXPECT_FALSE(editor->undoButton->isEnabled());
    EXPECT_FALSE(processor.modifiedSinceLoad);
}

// With the real one-second time: red, a short gap about every second, transparent within a
// second after the last saturated block.
TEST_F(EditorTimersTest, SaturationShowsRedWithShortGapsAndEndsWithinASecond)
{
    makeLoudSound();
    openEditor();
    EXPECT_EQ(waveFormBackground(), transparent);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto elapsed = [start] { return juce::Time::getMillisecondCounterHiRes() - start; };
    startPlaying();
    std::vector<std::pair<double, juce::Colour>> changes;
    auto last = waveFormBackground();
    auto watchUntil = [&](double until)
    {
        while (elapsed() < until)
        {
            pump(5);
            if (waveFormBackground() != last)
            {
                last = waveFormBackground();
                changes.emplace_back(elapsed(), last);
            }
        }
    };
    // Three seconds of saturation leave room for at least two red periods with their gaps.
    watchUntil(3000);
    // The audio thread stops marking blocks and the sound turns quiet; from here the red must
    // clear.
    saturating = false;
    makeQuietSound();
    const double quietFrom = elapsed();
    watchUntil(quietFrom + 1800);
    stopPlaying();

    ASSERT_GE(changes.size(), 5u);
    EXPECT_EQ(changes[0].second, red);
    EXPECT_LT(changes[0].first, 400.0);
    // Red about a second, then a gap too short to be more than a flicker.
    int gaps = 0;
    // Changes alternate from red at index 0: each odd index starts a gap and the next one ends it.
    // The loop stops at a gap that ends after the sound went quiet.
    for (size_t i = 1; i + 1 < changes.size(); i += 2)
    {
        if (changes[i + 1].first > quietFrom)
            break;
        EXPECT_EQ(changes[i].second, transparent);
        // Each red period before a gap lasts about a second, within 300 ms.
        EXPECT_NEAR(changes[i].first - changes[i - 1].first, 1000.0, 300.0);
        EXPECT_LT(changes[i + 1].first - changes[i].first, 400.0);
        ++gaps;
    }
    EXPECT_GE(gaps, 2);
    EXPECT_EQ(changes.back().second, transparent);
    EXPECT_LT(changes.back().first - quietFrom, 1600.0);
    EXPECT_EQ(waveFormBackground(), transparent);
}

// Closing ends at once and cleanly, whatever is going on; reopening while a saturating sound
// plays works (run under the sanitizers for use after free and leaks).
TEST_F(EditorTimersTest, ClosingEndsAtOnceAndCleanlyInAnyState)
{
    // Each state to close the window in, with how many of the three delay threads should be
    // running then.
    struct Case
    {
        const char* state;
        int threads; // delay threads running when the window closes
    };
    // The symbol list starts no delay thread; SAVE AS, a status message and saturation together
    // run all three.
    const Case cases[] = {{"SAVE AS", 1}, {"status", 1}, {"saturating", 1}, {"symbol list", 0}, {"all", 3}};
    // The audio thread plays through every case and every reopen, so closing always overlaps live
    // blocks.
    startPlaying();
    for (const auto& c : cases)
    {
        const juce::String state(c.state);
        SCOPED_TRACE(c.state);
        const bool all = state == "all";
        if (state == "saturating" || all)
            makeLoudSound();
        else
            makeQuietSound();
        openEditor();
        if (state == "SAVE AS" || all)
        {
            pressButton(*editor->saveAsButton);
            typeName("Never saved");
        }
        if (state == "status" || all)
            editor->showStatus("Saving done");
        if (state == "symbol list" || all)
            switchToggle(*editor->symbolListButton, true);
        // Saturating cases get 400 ms, so the red background and its thread are up before closing.
        pump(state == "saturating" || all ? 400 : 50);
        if (state == "saturating" || all)
        {
            EXPECT_EQ(waveFormBackground(), red);
        }
        const int running = editor->twinkleThread->isThreadRunning() +
                            editor->stopMessageThread->isThreadRunning() +
                            editor->stopSaturationThread->isThreadRunning();
        EXPECT_EQ(running, c.threads);

        const auto name = processor.presetName;
        const int threadsBefore = threadCount();
        const auto before = juce::Time::getMillisecondCounterHiRes();
        closeEditor();
        // Closing must not wait for the delay threads to run out; it has to finish within 250 ms.
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - before, 250.0);
        // Polls for up to about 200 ms while the threads exit.
        for (int wait = 0; wait < 100 && threadCount() > threadsBefore - running; ++wait)
            juce::Thread::sleep(2);
        // The process lost exactly the delay threads counted above: none outlives the window, and
        // no other thread went with them.
        EXPECT_EQ(threadCount(), threadsBefore - running);
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
        // The name typed into SAVE AS is never applied, and no file is written to the user folder.
        EXPECT_EQ(processor.presetName, name);
        EXPECT_EQ(userFolder().getNumberOfChildFiles(juce::File::findFiles), 0);
        // Nothing pending reaches the deleted window.
        pump(300);
    }

    // Closed and reopened again and again while the sound saturates.
    makeLoudSound();
    for (int i = 0; i < 20; ++i)
    {
        openEditor();
        // Waits from 0 to 59 ms, stepping by 7 modulo 60 (0, 7, 14 … 56, 3, 10), so the window
        // closes at varied points of its timers.
        pump(i * 7 % 60);
        closeEditor();
    }
    stopPlaying();
}

TEST_F(EditorTimersTest, TheWindowIsCutOffFromTheAudioThreadBeforeItGoes)
{
    openEditor();
    // The window itself detaches, under the processor lock, also where its owner forgets to.
    auto* window = editor.release();
    // The processor still points at the window after release, since only the owning pointer let it
    // go.
    EXPECT_EQ(processor.getActiveEditor(), window);
    // Deleted directly, without the fixture's close path, so only the window's own destructor can
    // clear the processor's active editor.
    delete window;
    EXPECT_EQ(processor.getActiveEditor(), nullptr);
}
