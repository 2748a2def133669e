#include "app/TessalyStandAloneApplication.h"

#include "app/TessalyMainWindow.h"

const juce::String programKey("program");

TessalyStandAloneApplication::TessalyStandAloneApplication() = default;

TessalyStandAloneApplication::~TessalyStandAloneApplication() = default;

void TessalyStandAloneApplication::systemRequestedQuit()
{
    quit();
}

void TessalyStandAloneApplication::createProcessor()
{
    juce::String name = getSettings()->getValue(programKey);
    processor = std::make_unique<TessalyAudioProcessorWithEditor>();
    // A name that no listed preset has any more (deleted, or its file unreadable) starts with the
    // default preset too, as an empty one does, rather than with the silent defaults.
    if (name.isEmpty() || !processor->loadPresetByName(name))
        processor->loadPresetByName(defaultPresetName);
    player->setProcessor(processor.get());
}

void TessalyStandAloneApplication::createMainWindow()
{
    mainWindow = std::make_unique<TessalyMainWindow>(getApplicationName(), processor.get(), player.get(),
                                                     deviceManager.get(), this);
}

AudioProcessorWITHMidiInFilter* TessalyStandAloneApplication::getProcessor()
{
    return processor.get();
}

void TessalyStandAloneApplication::shutdown()
{
    if (processor != nullptr)
    {
        if (auto* settings = getSettings())
            settings->setValue(programKey, processor->presetName);

        // The editor is deleted with the window; the audio thread must no longer find it.  Holding
        // the processor lock keeps a block that already looked it up from running meanwhile.
        const juce::ScopedLock processorLock(*processor);
        processor->editorBeingDeleted(processor->getActiveEditor());
    }

    BvnStandAloneApplication::shutdown();

    processor.reset();
}
