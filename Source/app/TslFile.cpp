#include "app/TessalyMainWindow.h"

#include "editor/TessalyAudioProcessorEditor.h"
#include "engine/PresetStorage.h"
#include "engine/StateChunkProbe.h"

using TslFile = TessalyStandAloneApplication::TessalyMainWindow::TslFile;

TslFile::TslFile(TessalyAudioProcessor* processorToUse)
    : juce::FileBasedDocument("tsl", "*.tsl", "Load synth's settings...", "Save synth's current settings"),
      processor(processorToUse)
{
}

juce::String TslFile::getDocumentTitle()
{
    return "Settings";
}

juce::Result TslFile::loadDocument(const juce::File& file)
{
    int size = 0;
    const auto bytes = readWholeFile(file, size);
    // An empty file, or one from which the reader would take no record, would only reset every
    // formula; a file whose last record runs past its end would load part of a sound.  Both are
    // refused like an unreadable one and the sound stays as it is.
    if (bytes == nullptr || size <= 0 || !stateChunkHasRecordToTake(bytes.get(), size) ||
        stateChunkIsCutShort(bytes.get(), size))
        return juce::Result::fail("loading failed");

    processor->setStateInformation(bytes.get(), size);

    // The editor, when one is open, shows the loaded sound, which can be saved as a preset.
    if (auto* editor = dynamic_cast<TessalyAudioProcessorEditor*>(processor->getActiveEditor()))
    {
        editor->refreshFromProcessor();
        editor->setSaveEnabled(true);
    }
    return juce::Result::ok();
}

juce::Result TslFile::saveDocument(const juce::File& file)
{
    if (file.isDirectory())
        return juce::Result::fail("saving failed");

    juce::MemoryBlock block;
    processor->writeStateChunk(block, false, false);
    // The block goes to a temporary file first: a failed save leaves the old file as it was.
    if (!writeMemoryBlockToFile(block, file))
        return juce::Result::fail("saving failed");
    return juce::Result::ok();
}

juce::File TslFile::getLastDocumentOpened()
{
    // No document is remembered; the open dialog starts where the save dialog proposes.
    return defaultFolder();
}

juce::File TslFile::getSuggestedSaveAsFile(const juce::File&)
{
    auto name = juce::File::createLegalFileName(processor->presetName.trim());
    if (name.isEmpty())
        name = getDocumentTitle();
    return defaultFolder().getChildFile(name + ".tsl").getNonexistentSibling(true);
}

juce::File TslFile::defaultFolder()
{
    // The documents folder need not exist on a fresh account.
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    if (documents.isDirectory() || documents.createDirectory().wasOk())
        return documents;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

void TslFile::setLastDocumentOpened(const juce::File&) {}
