// The editor's keys, its 50 ms timer, the saturation signal and the three delay threads.

#include "editor/TessalyAudioProcessorEditor.h"
#include "engine/TessalyAudioProcessor.h"

#include <cmath>

namespace
{
// Red at alpha E0 marks a saturation on the wave form field; transparent lets the panel show
// through again, and white is the text colour the Ctrl+Shift+U key gives the message label.
const juce::Colour saturationColour(0xE0FF0000);
const juce::Colour transparent(0x00000000);
const juce::Colour white(0xFFFFFFFF);

// After the red ends, a further saturation shows red again no sooner than this, so that the gap
// can be seen.
constexpr double saturationGapMilliseconds = 40.0;

double now()
{
    // All saturation times (signal, end and gap) come from this one high-resolution millisecond
    // counter, so they can be compared with each other directly.
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

// A function-local static: every editor shares this one DelayTimes, built on the first call, and
// each thread reads its wait in milliseconds from it when it starts.
TessalyAudioProcessorEditor::DelayTimes& TessalyAudioProcessorEditor::delayTimes()
{
    static DelayTimes times;
    return times;
}

// Audio thread: only a flag and a time; the timer shows them.
void TessalyAudioProcessorEditor::setControlHighlight(ParameterControlHighlightInfo info)
{
    // Only parameter 0 turning on counts; any other index, or a highlight turning off, leaves both
    // atomics as they were.
    if (info.parameterIndex != 0 || !info.isHighlighted)
        return;
    // The time is stored before the flag, and the flag with release, so the timer's acquire load
    // of the flag also sees this time.
    saturationSignalTime.store(now(), std::memory_order_relaxed);
    saturationSignalled.store(true, std::memory_order_release);
}

void TessalyAudioProcessorEditor::pollSaturation()
{
    // Runs on each timer tick; while nothing was signalled it returns before reading the time or
    // the thread.
    if (!saturationSignalled.load(std::memory_order_acquire))
        return;
    // Signals while the field is red change nothing.
    if (stopSaturationThread->isThreadRunning() || stopSaturationThread->isUpdatePending() ||
        saturationSignalTime.load(std::memory_order_relaxed) < saturationEndTime)
    {
        // The flag is consumed so a signal made during a red period, or stamped before its end,
        // shows nothing later.
        saturationSignalled.store(false, std::memory_order_relaxed);
        return;
    }
    // Too soon after the end: the flag stays set and a later tick tries again. With the end at
    // 1000.0 and a signal at 1010, ticks at 1020 and 1030 wait and the tick at 1050 turns the
    // field red.
    if (now() < saturationEndTime + saturationGapMilliseconds)
        return;
    saturationSignalled.store(false, std::memory_order_relaxed);
    waveFormLabel->setColour(juce::Label::backgroundColourId, saturationColour);
    // The thread was just seen not running, so this start always begins a new wait, and its update
    // ends the red through endSaturation.
    stopSaturationThread->start(delayTimes().saturation);
}

// Reached through StopSaturationThread's update on the message thread; the time stored here is
// what pollSaturation compares signals and the gap against.
void TessalyAudioProcessorEditor::endSaturation()
{
    waveFormLabel->setColour(juce::Label::backgroundColourId, transparent);
    saturationEndTime = now();
}

void TessalyAudioProcessorEditor::timerCallback()
{
    auto& p = getProcessor();
    // The slider shows the square root of the volume: a volume of 0.25 shows as 0.5.
    volumeSlider->setValue(std::sqrt(p.volume), juce::dontSendNotification);
    updateModeControls();
    // dontSendNotification keeps these writes from reaching the controls' listeners, so refreshing
    // from the processor is not taken for an edit.
    for (int i = 0; i < 9; ++i)
        (*xSliders[i])->setValue(p.sliderValues[i], juce::dontSendNotification);
    pollSaturation();
}

bool TessalyAudioProcessorEditor::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    // Returning true marks the key as used, so it is not passed on to other components.
    if (saveAsActive && key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isAnyModifierKeyDown())
    {
        cancelSaveAs(true);
        return true;
    }
    // The window system may give the letter in either case.
    if (mods.isCtrlDown() && mods.isShiftDown() && (key.getKeyCode() == 'U' || key.getKeyCode() == 'u'))
    {
        // Both controls take the state opposite to multiThreadToggle's present visibility, so they
        // always show or hide together.
        const bool show = !multiThreadToggle->isVisible();
        saveFactoryPresetButton->setVisible(show);
        multiThreadToggle->setVisible(show);
        messageLabel->setEditable(true, false, false);
        messageLabel->setColour(juce::TextEditor::textColourId, white);
        messageLabel->setColour(juce::Label::textColourId, white);
        return true;
    }
    return false;
}

void TessalyAudioProcessorEditor::startTwinkling()
{
    // A blink of an earlier SAVE AS still ending is ended first, so this one starts afresh.
    if (twinkleThread->isThreadRunning())
    {
        // start does nothing while the thread runs, so the old run is woken and waited for without
        // a time limit before the new start.
        twinkleThread->wake();
        twinkleThread->waitForThreadToExit(-1);
    }
    // A step the old run queued would otherwise arrive after the restart and flip the phase out of
    // turn.
    twinkleThread->cancelPendingUpdate();
    // The first step of every blink shows phase true.
    twinkleThread->twinklePhase = true;
    twinkleThread->start(delayTimes().blink);
}

void TessalyAudioProcessorEditor::stopTwinkling()
{
    // No wait here: the woken thread finds threadShouldExit set and its loop ends on its own.
    twinkleThread->cancelPendingUpdate();
    if (twinkleThread->isThreadRunning())
        twinkleThread->wake();
}

void TessalyAudioProcessorEditor::startStatusTimeout()
{
    // The update of a wait already over would cut the new message short.
    if (!stopMessageThread->isThreadRunning())
        stopMessageThread->cancelPendingUpdate();
    // If the thread is still running this start does nothing, and the wait already under way keeps
    // its end.
    stopMessageThread->start(delayTimes().status);
}

void TessalyAudioProcessorEditor::stopDelayThreads()
{
    // The pointer is taken by reference so the member is set to null, making a second call do
    // nothing.
    auto end = [](auto*& thread)
    {
        if (thread == nullptr)
            return;
        // Wake makes waitFullTime return at once with false, so no run posts another update; the
        // loop then polls every 2 ms until the thread has ended and only then deletes it.
        thread->wake();
        while (thread->isThreadRunning())
            juce::Thread::sleep(2);
        delete thread;
        thread = nullptr;
    };
    end(twinkleThread);
    end(stopMessageThread);
    end(stopSaturationThread);
}

TessalyAudioProcessorEditor::DelayThread::DelayThread(const juce::String& name,
                                                      TessalyAudioProcessorEditor* editorToUse)
    : juce::Thread(name), editor(editorToUse)
{
}

TessalyAudioProcessorEditor::DelayThread::~DelayThread()
{
    // A queued update is dropped, and stopThread(-1) waits without a limit, so neither the run nor
    // its update outlives the object.
    cancelPendingUpdate();
    wake();
    stopThread(-1);
}

void TessalyAudioProcessorEditor::DelayThread::start(int milliseconds)
{
    // A running thread keeps its current wait and wait length.
    if (isThreadRunning())
        return;
    // Clears a signal left by an earlier wake, which would otherwise end the new wait at once.
    wakeUp.reset();
    // Set before startThread so run reads the new length.
    waitMilliseconds = milliseconds;
    startThread();
}

void TessalyAudioProcessorEditor::DelayThread::wake()
{
    // The exit flag is set before the event is signalled, so the woken thread already sees it when
    // waitFullTime checks.
    signalThreadShouldExit();
    wakeUp.signal();
}

bool TessalyAudioProcessorEditor::DelayThread::waitFullTime()
{
    wakeUp.wait(waitMilliseconds);
    // True only when the whole wait passed without a wake or a stop; a wake gives false.
    return !threadShouldExit();
}

TessalyAudioProcessorEditor::TwinkleThread::TwinkleThread(TessalyAudioProcessorEditor* editorToUse)
    : DelayThread("Twinkle thread", editorToUse)
{
}

TessalyAudioProcessorEditor::TwinkleThread::~TwinkleThread()
{
    // Same teardown as the base class, done here while this subclass's handleAsyncUpdate still
    // exists.
    cancelPendingUpdate();
    wake();
    stopThread(-1);
}

void TessalyAudioProcessorEditor::TwinkleThread::run()
{
    // One step per blink period while SAVE AS lasts; a wake or the end of SAVE AS ends the loop.
    while (waitFullTime() && editor->saveAsActive)
        triggerAsyncUpdate();
}

void TessalyAudioProcessorEditor::TwinkleThread::handleAsyncUpdate()
{
    // A step arriving after SAVE AS ended leaves the colours that leaving set.
    if (!editor->saveAsActive)
        return;
    editor->setTwinkleColours(twinklePhase);
    // Steps alternate true, false, true, … starting from the phase startTwinkling set.
    twinklePhase = !twinklePhase;
}

TessalyAudioProcessorEditor::StopMessageThread::StopMessageThread(TessalyAudioProcessorEditor* editorToUse)
    : DelayThread("stop message thread", editorToUse)
{
}

TessalyAudioProcessorEditor::StopMessageThread::~StopMessageThread()
{
    cancelPendingUpdate();
    wake();
    stopThread(-1);
}

void TessalyAudioProcessorEditor::StopMessageThread::run()
{
    // A single wait: only when it runs its full length does the label go back to the help text.
    if (waitFullTime())
        triggerAsyncUpdate();
}

void TessalyAudioProcessorEditor::StopMessageThread::handleAsyncUpdate()
{
    // Runs on the message thread and replaces the status message with the processor's help text.
    editor->messageLabel->setText(editor->getProcessor().helpText, juce::dontSendNotification);
}

TessalyAudioProcessorEditor::StopSaturationThread::StopSaturationThread(
    TessalyAudioProcessorEditor* editorToUse)
    : DelayThread("saturation thread", editorToUse)
{
}

TessalyAudioProcessorEditor::StopSaturationThread::~StopSaturationThread()
{
    cancelPendingUpdate();
    wake();
    stopThread(-1);
}

void TessalyAudioProcessorEditor::StopSaturationThread::run()
{
    // A wake (on teardown) ends the wait without ending the red.
    if (waitFullTime())
        triggerAsyncUpdate();
}

void TessalyAudioProcessorEditor::StopSaturationThread::handleAsyncUpdate()
{
    editor->endSaturation();
}
