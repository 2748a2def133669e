/*
 * Adds an on-screen keyboard below the editor and feeds MIDI into the player's message collector.
 * The collector listens to the keyboard state, so notes played on screen and notes from
 * handleIncomingMidiMessage both reach the player. All other messages get a time stamp and are
 * queued directly.
 */
#include "app/MainComponentWithKeyboard.h"

MainComponentWithKeyboard::MainComponentWithKeyboard(juce::AudioProcessor* processorToUse,
                                                     juce::AudioProcessorPlayer* player)
    : MainComponent(processorToUse, player), messageCollector(&player->getMidiMessageCollector())
{
    keyboardState.addListener(messageCollector);

    keyboardComponent = std::make_unique<juce::MidiKeyboardComponent>(
        keyboardState, juce::KeyboardComponentBase::horizontalKeyboard);
    addAndMakeVisible(keyboardComponent.get());
    keyboardComponent->setMidiChannel(1);

    setSize(editorWidth(), editorHeight() + getLookAndFeel().getDefaultMenuBarHeight() + keyboardHeight);
}

MainComponentWithKeyboard::~MainComponentWithKeyboard()
{
    keyboardComponent.reset();
    keyboardState.removeListener(messageCollector);
}

void MainComponentWithKeyboard::resized()
{
    if (keyboardComponent != nullptr)
        keyboardComponent->setBounds(0, getHeight() - keyboardHeight, getWidth(), keyboardHeight);
}

void MainComponentWithKeyboard::setMidiChannel(int channel)
{
    // A channel outside 1..16 falls back to 1; for example 0 or 17 gives channel 1.
    if (channel < 1 || channel > 16)
        channel = 1;
    // The keyboard releases the keys it holds when its channel changes.
    keyboardComponent->setMidiChannel(channel);
}

juce::MidiInputCallback* MainComponentWithKeyboard::getMidiInputCallback()
{
    return this;
}

void MainComponentWithKeyboard::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    if (message.isNoteOn())
    {
        // Velocity 0..127 becomes 0..1 for the keyboard state; for example 127 gives 1.0 and 64
        // about 0.5.
        keyboardState.noteOn(message.getChannel(), message.getNoteNumber(), message.getVelocity() / 127.0f);
    }
    else if (message.isNoteOff())
    {
        keyboardState.noteOff(message.getChannel(), message.getNoteNumber(), message.getVelocity() / 127.0f);
    }
    else
    {
        juce::MidiMessage copy(message);
        // The stamp is in seconds on the high-resolution millisecond counter, the clock the
        // collector also uses.
        copy.setTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001);
        messageCollector->addMessageToQueue(copy);
    }
}
