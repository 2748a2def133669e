/*
 * Builds the desktop application's main window and wires the settings-file menu items to its
 * TslFile document. The constructor fills the window with the editor-and-keyboard content and adds
 * a menu bar. It also prepares the base window's audio-settings and MIDI-filter windows, each with
 * its content. The extra menu items are added to the base menu, and menuItemSelected sends their
 * IDs to the document's interactive load and save. The exit ID goes to the application's quit
 * request.
 */
#include "app/TessalyMainWindow.h"

#include "app/MainComponentWithKeyboard.h"
#include "app/MidiInFilterComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

using TessalyMainWindow = TessalyStandAloneApplication::TessalyMainWindow;

TessalyMainWindow::TessalyMainWindow(const juce::String& name, TessalyAudioProcessor* processor,
                                     juce::AudioProcessorPlayer* player,
                                     juce::AudioDeviceManager* deviceManager,
                                     BvnStandAloneApplication* application)
    : MainWindow(name, application), settingsDocument(processor)
{
    setUsingNativeTitleBar(true);
    // The second argument lets the window follow the content's size, so centring on getWidth() and
    // getHeight() uses the content's size.
    setContentOwned(new MainComponentWithKeyboard(processor, player), true);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
    // The content counts the menu bar's height, so the editor and keyboard fill the area below it.
    setMenuBar(this, getLookAndFeel().getDefaultMenuBarHeight());

    // Zero inputs and exactly one output channel, with MIDI inputs shown, no MIDI outputs, stereo
    // pairs shown and advanced options visible.
    auto* selector =
        new juce::AudioDeviceSelectorComponent(*deviceManager, 0, 0, 1, 1, true, false, true, false);
    // With false, the window does not resize to its content, so its size is set explicitly just
    // below.
    audioSettingsWindow.setContentOwned(selector, false);
    audioSettingsWindow.setBounds(audioSettingsWindow.getX(), audioSettingsWindow.getY(), 500, 450);

    auto* filter = new MidiInFilterComponent(processor);
    // Here the window follows the filter component, and its bounds start at the filter's own size.
    midiInFilterWindow.setContentOwned(filter, true);
    midiInFilterWindow.setBounds(midiInFilterWindow.getX(), midiInFilterWindow.getY(), filter->getWidth(),
                                 filter->getHeight());
}

TessalyMainWindow::~TessalyMainWindow() = default;

void TessalyMainWindow::addExtraMenuItems(juce::PopupMenu& menu)
{
    menu.addItem(loadSettingsItem, "Load Synth's Settings...");
    menu.addItem(saveSettingsItem, "Save Synth's Current Settings...");
}

void TessalyMainWindow::menuItemSelected(int menuItemID, int)
{
    switch (menuItemID)
    {
    case exitItem:
        app->systemRequestedQuit();
        break;
    case loadSettingsItem:
        // True shows a message when loading fails; the document's loadDocument refuses empty or
        // truncated files.
        settingsDocument.loadFromUserSpecifiedFile(true);
        break;
    case saveSettingsItem:
        // True asks before overwriting an existing file.
        settingsDocument.saveAsInteractive(true);
        break;
    // Any other ID is ignored here.
    default:
        break;
    }
}
