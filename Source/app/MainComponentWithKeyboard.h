#pragma once

#include "app/MainComponent.h"

// The window content with the 60-pixel on-screen keyboard below the editor.  It is the MIDI callback
// of every enabled input: notes go through the keyboard state, which shows them and queues them for
// the player; everything else goes to the player's queue directly.
class MainComponentWithKeyboard : public MainComponent, public juce::MidiInputCallback
{
public:
    static constexpr int keyboardHeight = 60;

    MainComponentWithKeyboard(juce::AudioProcessor* processor, juce::AudioProcessorPlayer* player);
    ~MainComponentWithKeyboard() override;

    void resized() override;
    void setMidiChannel(int channel) override;
    juce::MidiInputCallback* getMidiInputCallback() override;

    // MIDI thread.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    juce::MidiKeyboardState keyboardState;
    std::unique_ptr<juce::MidiKeyboardComponent> keyboardComponent;

private:
    juce::MidiMessageCollector* messageCollector;
};
