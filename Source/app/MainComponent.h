#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

// The main window's content: the processor's editor in the top left corner.
class MainComponent : public juce::Component
{
public:
    // The area kept for the editor while the processor makes none.
    static constexpr int noEditorWidth = 1280;
    static constexpr int noEditorHeight = 571;

    MainComponent(juce::AudioProcessor* processor, juce::AudioProcessorPlayer* player);
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    virtual void setMidiChannel(int channel);
    virtual juce::MidiInputCallback* getMidiInputCallback();

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }

protected:
    // The editor's size, or the area kept for it when there is none.
    int editorWidth() const;
    int editorHeight() const;

    juce::AudioProcessor* processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
