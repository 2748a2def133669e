#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

// The synthesiser's editor window.
class TessalyAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    class SymbolListDocumentWindow;

    // The "symbol list" toggle: on while the symbol list window is open.
    std::unique_ptr<juce::ToggleButton> symbolListButton;
};

// The resizable "Symbol List" window: the symbol sheet in a viewport.  Closing it, or pressing
// Escape in it, turns the editor's "symbol list" toggle off, whose handler deletes the window.
class TessalyAudioProcessorEditor::SymbolListDocumentWindow : public juce::DocumentWindow
{
public:
    explicit SymbolListDocumentWindow(TessalyAudioProcessorEditor* editor);
    ~SymbolListDocumentWindow() override;

    bool keyPressed(const juce::KeyPress& key) override;
    void closeButtonPressed() override;

private:
    std::unique_ptr<juce::Viewport> viewport;
    TessalyAudioProcessorEditor* editor;
};
