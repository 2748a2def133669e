#include "app/TessalyAudioProcessorWithEditor.h"

// No editor window yet: the window content shows an empty panel.
juce::AudioProcessorEditor* TessalyAudioProcessorWithEditor::createEditor()
{
    return nullptr;
}
