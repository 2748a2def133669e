#pragma once

#include "app/MyAudioProcessorPlayer.h"
#include "engine/AudioProcessorWITHMidiInFilter.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A standalone application around one audio processor with a MIDI-in filter: it owns the settings,
// the audio device, the player, the processor and the main window, wires them together at start-up
// and stores the settings at shut-down.  It is also the command manager of its main window.
class BvnStandAloneApplication : public juce::JUCEApplication, public juce::ApplicationCommandManager
{
public:
    class MainWindow;

    BvnStandAloneApplication();
    ~BvnStandAloneApplication() override;

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;

    virtual void createProcessor() = 0;
    virtual void createMainWindow() = 0;
    virtual int numOutputChannels() { return 2; }
    virtual AudioProcessorWITHMidiInFilter* getProcessor() = 0;

    // The settings file, null before start-up and after shut-down.
    juce::PropertiesFile* getSettings();

    // The options of the settings file; its folder is the application-data folder's "Tessaly".
    static juce::PropertiesFile::Options settingsOptions(const juce::String& applicationName);

protected:
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<MyAudioProcessorPlayer> player;
    std::unique_ptr<juce::ApplicationProperties> appProperties;

private:
    class TerminationRequest;

    void openSettings();
    void openAudioDevice();
    void enableMidiInputs();
    void loadMidiInFilterSettings();
    void registerMidiCallback();
    void removeMidiCallbacks();
    void storeMidiInFilterSettings();

    std::unique_ptr<TerminationRequest> terminationRequest;
    // The settings in memory only, in place of the file's, when the settings file's name is taken
    // by something other than a regular file (a FIFO would block the framework's read forever).
    std::unique_ptr<juce::PropertiesFile> settingsInMemory;
};
