/*
 * Gives the application's processor its editor window, which is built around this processor.
 */
#include "app/TessalyAudioProcessorWithEditor.h"

#include "editor/TessalyAudioProcessorEditor.h"

juce::AudioProcessorEditor* TessalyAudioProcessorWithEditor::createEditor()
{
    return new TessalyAudioProcessorEditor(*this);
}
