#include "app/TessalyMainWindow.h"

#include "engine/PresetStorage.h"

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
    // An empty file would reset every formula: it is refused like an unreadable one.
    if (bytes == nullptr || size <= 0)
        return juce::Result::fail("loading failed");

    processor->setStateInformation(bytes.get(), size);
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
    return {};
}

void TslFile::setLastDocumentOpened(const juce::File&) {}
