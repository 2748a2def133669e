#pragma once

#include "app/BvnMainWindow.h"
#include "app/TessalyStandAloneApplication.h"

#include <juce_gui_extra/juce_gui_extra.h>

// The main window of Tessaly: the editor above the on-screen keyboard, and two menu items that load
// and save the sound as a settings file.
class TessalyStandAloneApplication::TessalyMainWindow : public BvnStandAloneApplication::MainWindow
{
public:
    enum TessalyMenuItemIds
    {
        loadSettingsItem = 4,
        saveSettingsItem = 5
    };

    // The whole sound, without its name, category, factory flag and volume, as a file of the user's
    // choice.
    class TslFile : public juce::FileBasedDocument
    {
    public:
        explicit TslFile(TessalyAudioProcessor* processor);

        juce::String getDocumentTitle() override;
        juce::Result loadDocument(const juce::File& file) override;
        juce::Result saveDocument(const juce::File& file) override;
        juce::File getLastDocumentOpened() override;
        void setLastDocumentOpened(const juce::File& file) override;
        // The sound's name with the extension "tsl", in defaultFolder.
        juce::File getSuggestedSaveAsFile(const juce::File& defaultFile) override;

        // Where the file dialogs start: the documents folder, made when missing, else the home folder.
        static juce::File defaultFolder();

    private:
        TessalyAudioProcessor* processor;
    };

    TessalyMainWindow(const juce::String& name, TessalyAudioProcessor* processor,
                      juce::AudioProcessorPlayer* player, juce::AudioDeviceManager* deviceManager,
                      BvnStandAloneApplication* app);
    ~TessalyMainWindow() override;

    void addExtraMenuItems(juce::PopupMenu& menu) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

    TslFile settingsDocument;
};
