#pragma once

#include "engine/AudioProcessorWITHMidiInFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The MIDI-in filter dialog's content: one channel and a range of notes that pass.  Every change is
// written into the processor's filter fields at once; there is no OK or Cancel.
class MidiInFilterComponent : public juce::Component,
                              public juce::Button::Listener,
                              public juce::ComboBox::Listener,
                              public juce::Slider::Listener
{
public:
    explicit MidiInFilterComponent(AudioProcessorWITHMidiInFilter* processor);
    ~MidiInFilterComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void sliderValueChanged(juce::Slider* slider) override;

    void updateNoteLabels();

    // C-2 for note 0, C3 for note 60; sharps only for C# and F#, flats for the other black keys;
    // empty outside 0..127.
    static juce::String noteName(int note);

    AudioProcessorWITHMidiInFilter* processor;
    std::unique_ptr<juce::ToggleButton> channelToggle;
    std::unique_ptr<juce::ToggleButton> rangeToggle;
    std::unique_ptr<juce::ComboBox> channelCombo;
    std::unique_ptr<juce::Slider> rangeSlider;
    std::unique_ptr<juce::Label> lowestNoteLabel;
    std::unique_ptr<juce::Label> highestNoteLabel;
    std::unique_ptr<juce::Label> fromLabel;
    std::unique_ptr<juce::Label> toLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiInFilterComponent)
};
