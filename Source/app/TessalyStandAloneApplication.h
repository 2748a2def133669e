#pragma once

#include "app/BvnStandAloneApplication.h"
#include "app/TessalyAudioProcessorWithEditor.h"

#include <memory>

// Settings key of the preset that was current at shut-down.
extern const juce::String programKey;

// Tessaly as a desktop application.
class TessalyStandAloneApplication : public BvnStandAloneApplication
{
public:
    class TessalyMainWindow;

    // The preset loaded when the settings name none.
    static constexpr const char* defaultPresetName = "Space Invaders Lead";

    TessalyStandAloneApplication();
    ~TessalyStandAloneApplication() override;

    const juce::String getApplicationName() override { return "Tessaly"; }
    const juce::String getApplicationVersion() override { return "3.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void shutdown() override;
    void systemRequestedQuit() override;

    void createProcessor() override;
    void createMainWindow() override;
    AudioProcessorWITHMidiInFilter* getProcessor() override;

protected:
    std::unique_ptr<TessalyAudioProcessorWithEditor> processor;
};
