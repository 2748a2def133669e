/*
 * Implements the main window's menu, its two commands and the hidden dialogs they show. The
 * application registers the window as a command target: getCommandInfo gives each command its name
 * and default key, and perform shows the matching dialog through showDialog. showDialog puts a
 * hidden dialog back on the desktop before it shows it and brings it to the front. Closing the
 * main window or choosing Exit asks the application to quit, while closing a dialog only hides it.
 */
#include "app/BvnMainWindow.h"

#include "app/MainComponent.h"

using MainWindow = BvnStandAloneApplication::MainWindow;

MainWindow::DialogWindow::DialogWindow(juce::Colour background)
    : juce::DocumentWindow({}, background, maximiseButton | closeButton, false)
{
    // The title bar is chosen before the window reaches the desktop: switching it later makes a new
    // native window and brings it to the front, which would map the hidden dialog.
    setUsingNativeTitleBar(true);
    addToDesktop();
    // Centres the dialog at its present size while it stays hidden, since nothing here makes it
    // visible.
    centreWithSize(getWidth(), getHeight());
}

bool MainWindow::DialogWindow::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    // Only a bare Escape hides the dialog; with Shift, Ctrl or Alt held, or for any other key,
    // false leaves the key unconsumed.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !modifiers.isShiftDown() &&
        !modifiers.isCtrlDown() && !modifiers.isAltDown())
    {
        closeButtonPressed();
        return true;
    }
    return false;
}

void MainWindow::DialogWindow::closeButtonPressed()
{
    setVisible(false);
}

MainWindow::AudioDeviceSelectorComponentWindow::AudioDeviceSelectorComponentWindow()
    : DialogWindow(juce::Colour(0xffffa0ff))
{
}

MainWindow::MidiInFilterDocumentWindow::MidiInFilterDocumentWindow() : DialogWindow(juce::Colour(0xffffffff))
{
}

MainWindow::MainWindow(const juce::String& name, BvnStandAloneApplication* application)
    : juce::DocumentWindow(name, juce::Colour(0xffd3d3d3), allButtons, true), app(application)
{
    // The application's key mappings turn key presses in this window into its commands; the
    // destructor removes the same listener.
    addKeyListener(app->getKeyMappings());
}

MainWindow::~MainWindow()
{
    setMenuBar(nullptr);
    removeKeyListener(app->getKeyMappings());
}

bool MainWindow::keyPressed(const juce::KeyPress& key)
{
    // Keys reach the editor only when the content is a MainComponent; otherwise the key is not
    // consumed.
    if (auto* content = dynamic_cast<MainComponent*>(getContentComponent()))
        return content->keyPressed(key);
    return false;
}

void MainWindow::closeButtonPressed()
{
    // Unlike the dialogs, closing this window quits the application instead of hiding it.
    app->systemRequestedQuit();
}

juce::StringArray MainWindow::getMenuBarNames()
{
    return {"Menu"};
}

juce::PopupMenu MainWindow::getMenuForIndex(int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    // Index 0 is the single name from getMenuBarNames; any other index gets an empty menu.
    if (topLevelMenuIndex == 0)
    {
        // Command items take their text and shortcut from getCommandInfo through the application's
        // command manager.
        menu.addCommandItem(app, audioSettingsCommand);
        menu.addCommandItem(app, midiInFilterCommand);
        // Adds nothing here; an override can add items before the separator.
        addExtraMenuItems(menu);
        menu.addSeparator();
        // Exit is a plain item rather than a command, so menuItemSelected handles it; its id 3
        // stays apart from the command ids 1 and 2.
        menu.addItem(exitItem, "Exit");
    }
    return menu;
}

void MainWindow::menuItemSelected(int menuItemID, int)
{
    if (menuItemID == exitItem)
        app->systemRequestedQuit();
}

void MainWindow::addExtraMenuItems(juce::PopupMenu&) {}

juce::ApplicationCommandTarget* MainWindow::getNextCommandTarget()
{
    // No further target, so commands this window does not handle go no further.
    return nullptr;
}

void MainWindow::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.add(audioSettingsCommand);
    commands.add(midiInFilterCommand);
}

void MainWindow::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    switch (commandID)
    {
    case audioSettingsCommand:
        result.setInfo("Audio & MIDI Settings...", "Audio & MIDI Settings...", "param", 0);
        // commandModifier is Command on macOS and Ctrl elsewhere.
        result.addDefaultKeypress(',', juce::ModifierKeys::commandModifier);
        break;
    case midiInFilterCommand:
        result.setInfo("Midi In Filter...", "Select Midi In chanel and pitch range", "param", 0);
        result.addDefaultKeypress('M', juce::ModifierKeys::commandModifier);
        break;
    default:
        break;
    }
}

bool MainWindow::perform(const InvocationInfo& info)
{
    switch (info.commandID)
    {
    case audioSettingsCommand:
        showDialog(audioSettingsWindow);
        return true;
    case midiInFilterCommand:
        showDialog(midiInFilterWindow);
        return true;
    default:
        return false;
    }
}

void MainWindow::showDialog(DialogWindow& dialog)
{
    // Without a window manager nothing raises a window that is shown again, and the main window's
    // native window is newer than the dialogs'.  A hidden dialog therefore gets a new native window,
    // which starts above the others, at the dialog's position.
    if (!dialog.isVisible())
    {
        dialog.removeFromDesktop();
        dialog.addToDesktop();
    }
    dialog.setVisible(true);
    // Passing true also gives the dialog keyboard focus, so Escape reaches its keyPressed.
    dialog.toFront(true);
}
