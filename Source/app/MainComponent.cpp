/*
 * Hosts the processor's editor as the window content and passes keys to it, using a fixed reserved
 * size when there is no editor.
 */
#include "app/MainComponent.h"

MainComponent::MainComponent(juce::AudioProcessor* processorToUse, juce::AudioProcessorPlayer*)
    : processor(processorToUse)
{
    // May yield null; the size helpers then fall back to noEditorWidth by noEditorHeight.
    editor.reset(processor->createEditorIfNeeded());
    if (editor != nullptr)
    {
        editor->setOpaque(true);
        addAndMakeVisible(editor.get());
    }
    // The height adds room for the menu bar on top of the editor's height.
    setSize(editorWidth(), editorHeight() + getLookAndFeel().getDefaultMenuBarHeight());
}

MainComponent::~MainComponent()
{
    editor.reset();
}

void MainComponent::paint(juce::Graphics&) {}

bool MainComponent::keyPressed(const juce::KeyPress& key)
{
    return editor != nullptr && editor->keyPressed(key);
}

void MainComponent::resized() {}

void MainComponent::setMidiChannel(int) {}

juce::MidiInputCallback* MainComponent::getMidiInputCallback()
{
    return nullptr;
}

int MainComponent::editorWidth() const
{
    return editor != nullptr ? editor->getWidth() : noEditorWidth;
}

int MainComponent::editorHeight() const
{
    return editor != nullptr ? editor->getHeight() : noEditorHeight;
}
