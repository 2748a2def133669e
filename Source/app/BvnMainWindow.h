#pragma once

#include "app/BvnStandAloneApplication.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The application's top-level window: a menu bar with one menu, two commands that show the audio and
// MIDI settings dialog and the MIDI-in filter dialog, and both dialogs, built once and kept hidden
// until their command runs.
class BvnStandAloneApplication::MainWindow : public juce::DocumentWindow,
                                             public juce::MenuBarModel,
                                             public juce::ApplicationCommandTarget
{
public:
    enum CommandIds
    {
        audioSettingsCommand = 1,
        midiInFilterCommand = 2
    };
    enum MenuItemIds
    {
        exitItem = 3
    };

    // A dialog window that Escape and its close button hide.
    class DialogWindow : public juce::DocumentWindow
    {
    public:
        explicit DialogWindow(juce::Colour background);

        bool keyPressed(const juce::KeyPress& key) override;
        void closeButtonPressed() override;
    };

    class AudioDeviceSelectorComponentWindow : public DialogWindow
    {
    public:
        AudioDeviceSelectorComponentWindow();
    };

    class MidiInFilterDocumentWindow : public DialogWindow
    {
    public:
        MidiInFilterDocumentWindow();
    };

    MainWindow(const juce::String& name, BvnStandAloneApplication* app);
    ~MainWindow() override;

    // juce::DocumentWindow
    bool keyPressed(const juce::KeyPress& key) override;
    void closeButtonPressed() override;

    // juce::MenuBarModel
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    virtual void addExtraMenuItems(juce::PopupMenu& menu);

    AudioDeviceSelectorComponentWindow audioSettingsWindow;
    MidiInFilterDocumentWindow midiInFilterWindow;

protected:
    BvnStandAloneApplication* app;

private:
    void showDialog(DialogWindow& dialog);
};
