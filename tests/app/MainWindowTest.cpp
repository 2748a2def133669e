/*
 * Builds the standalone main window over a real processor, player and device manager, with an
 * application subclass whose quit requests are only counted. The tests check its single menu, its
 * two commands with their keys, the audio settings and MIDI-in filter dialogs those commands show,
 * how Escape and the close button hide the dialogs, and the layout of editor and keyboard under
 * the menu bar. The fixture registers the window's commands and resets the key mappings the way
 * start-up does, so menu items and key presses resolve through the same command manager the tests
 * query.
 */
#include "app/MainComponentWithKeyboard.h"
#include "app/TessalyMainWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using MainWindow = BvnStandAloneApplication::MainWindow;
using TessalyMainWindow = TessalyStandAloneApplication::TessalyMainWindow;

// The application object as command manager; asking it to quit is only counted.
class CountingApplication : public TessalyStandAloneApplication
{
public:
    void systemRequestedQuit() override { ++quitRequests; }
    int quitRequests = 0;
};

class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest()
    {
        // The device selector looks for devices: never on the user's own JACK server.
        setenv("JACK_DEFAULT_SERVER", "tessaly-tests-no-server", 1);
        window = std::make_unique<TessalyMainWindow>("Tessaly", &processor, &player, &devices, &app);
        // What start-up does once the window stands.
        window->setApplicationCommandManagerToWatch(&app);
        app.registerAllCommandsForTarget(window.get());
        // Resetting to defaults maps each command's default key press, which the command test
        // looks up.
        app.getKeyMappings()->resetToDefaultMappings();
    }

    // The window goes first, before the application, processor, player and device manager it was
    // handed.
    ~MainWindowTest() override { window.reset(); }

    CountingApplication app;
    TessalyAudioProcessorWithEditor processor;
    MyAudioProcessorPlayer player;
    juce::AudioDeviceManager devices;
    std::unique_ptr<TessalyMainWindow> window;
};

// One menu item reduced to what the menu test compares; operator== and the stream operator below
// let vectors of them compare and print in gtest failures.
struct MenuEntry
{
    int id;
    juce::String text;
    bool separator;
    bool command; // shown with the key of the command, which the command manager invokes

    bool operator==(const MenuEntry& o) const
    {
        return id == o.id && text == o.text && separator == o.separator && command == o.command;
    }
};

std::ostream& operator<<(std::ostream& os, const MenuEntry& e)
{
    return os << e.id << " '" << e.text << "' " << (e.separator ? "separator " : "")
              << (e.command ? "command" : "");
}

// The keys the two commands must carry; commandModifier is Ctrl outside macOS.
const juce::KeyPress ctrlComma(',', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress ctrlM('M', juce::ModifierKeys::commandModifier, 0);

TEST_F(MainWindowTest, OneMenuWithTheTwoCommandsTheSettingsFileItemsAndExit)
{
    EXPECT_EQ(window->getMenuBarNames(), juce::StringArray("Menu"));

    std::vector<MenuEntry> entries;
    const auto menu = window->getMenuForIndex(0, "Menu");
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back({item.itemID, item.text, item.isSeparator, item.commandManager == &app});
        EXPECT_TRUE(item.isEnabled) << item.text;
        EXPECT_FALSE(item.isTicked) << item.text;
    }
    // Ids 1 and 2 are the commands, 4 and 5 the settings-file items, then a separator with id 0
    // and Exit with id 3, in this order.
    const std::vector<MenuEntry> expected = {
        {1, "Audio & MIDI Settings...", false, true},
        {2, "Midi In Filter...", false, true},
        {4, "Load Synth's Settings...", false, false},
        {5, "Save Synth's Current Settings...", false, false},
        {0, "", true, false},
        {3, "Exit", false, false},
    };
    EXPECT_EQ(entries, expected);

    // Any other index gives an empty menu.
    EXPECT_EQ(window->getMenuForIndex(1, "Other").getNumItems(), 0);
}

TEST_F(MainWindowTest, CommandsCarryTheirNamesCategoryAndKeys)
{
    juce::Array<juce::CommandID> ids;
    window->getAllCommands(ids);
    EXPECT_EQ(ids, juce::Array<juce::CommandID>({1, 2}));

    struct Case
    {
        juce::CommandID id;
        const char* shortName;
        const char* description;
        juce::KeyPress key;
    };
    const Case cases[] = {
        {1, "Audio & MIDI Settings...", "Audio & MIDI Settings...", ctrlComma},
        {2, "Midi In Filter...", "Select Midi In chanel and pitch range", ctrlM},
    };
    for (const auto& c : cases)
    {
        juce::ApplicationCommandInfo info(c.id);
        window->getCommandInfo(c.id, info);
        EXPECT_EQ(info.shortName, c.shortName);
        EXPECT_EQ(info.description, c.description);
        EXPECT_EQ(info.categoryName, "param");
        EXPECT_EQ(info.flags, 0);
        ASSERT_EQ(info.defaultKeypresses.size(), 1);
        EXPECT_EQ(info.defaultKeypresses[0], c.key);
        // With the fixture's default mappings each key resolves back to its command.
        EXPECT_EQ(app.getKeyMappings()->findCommandForKeyPress(c.key), c.id);
    }
    // The ASCII codes of ',' and 'M'.
    EXPECT_EQ(ctrlComma.getKeyCode(), 44);
    EXPECT_EQ(ctrlM.getKeyCode(), 77);

    // An unknown id leaves the info empty.
    juce::ApplicationCommandInfo unknown(9);
    window->getCommandInfo(9, unknown);
    EXPECT_TRUE(unknown.shortName.isEmpty());
    EXPECT_TRUE(unknown.defaultKeypresses.isEmpty());
    EXPECT_EQ(window->getNextCommandTarget(), nullptr);
}

TEST_F(MainWindowTest, ExitAndTheCloseButtonAskToQuitAndNothingElseDoes)
{
    struct Case
    {
        const char* action;
        std::function<void(TessalyMainWindow&)> run;
        int quits;
    };
    // Only Exit (id 3) and the close button ask to quit; command items 1 and 2 chosen through
    // menuItemSelected neither quit nor, as checked after the loop, open their dialogs.
    const Case cases[] = {
        {"Exit", [](TessalyMainWindow& w) { w.menuItemSelected(3, 0); }, 1},
        {"close button", [](TessalyMainWindow& w) { w.closeButtonPressed(); }, 1},
        {"command item 1", [](TessalyMainWindow& w) { w.menuItemSelected(1, 0); }, 0},
        {"command item 2", [](TessalyMainWindow& w) { w.menuItemSelected(2, 0); }, 0},
        {"unknown item", [](TessalyMainWindow& w) { w.menuItemSelected(42, 0); }, 0},
    };
    for (const auto& c : cases)
    {
        // Reset per case so each count covers one action.
        app.quitRequests = 0;
        c.run(*window);
        EXPECT_EQ(app.quitRequests, c.quits) << c.action;
    }
    EXPECT_FALSE(window->audioSettingsWindow.isVisible());
    EXPECT_FALSE(window->midiInFilterWindow.isVisible());
}

TEST_F(MainWindowTest, CommandsShowTheirDialogsWhichStartHiddenAndMayShowTogether)
{
    auto& audio = window->audioSettingsWindow;
    auto& filter = window->midiInFilterWindow;
    EXPECT_FALSE(audio.isVisible());
    EXPECT_FALSE(filter.isVisible());
    EXPECT_TRUE(audio.isOnDesktop());
    EXPECT_TRUE(filter.isOnDesktop());

    // perform returns true for the two command ids and false for any other, such as 7.
    EXPECT_TRUE(window->perform(juce::ApplicationCommandTarget::InvocationInfo(1)));
    EXPECT_TRUE(audio.isVisible());
    EXPECT_NE(dynamic_cast<juce::AudioDeviceSelectorComponent*>(audio.getContentComponent()), nullptr);
    EXPECT_EQ(audio.getWidth(), 500);
    EXPECT_EQ(audio.getHeight(), 450);
    EXPECT_EQ(audio.getBackgroundColour(), juce::Colour(0xffffa0ff));

    EXPECT_TRUE(window->perform(juce::ApplicationCommandTarget::InvocationInfo(2)));
    EXPECT_TRUE(filter.isVisible());
    // Showing one dialog leaves the other visible.
    EXPECT_TRUE(audio.isVisible());
    EXPECT_EQ(filter.getWidth(), 400);
    EXPECT_EQ(filter.getHeight(), 250);
    EXPECT_EQ(filter.getBackgroundColour(), juce::Colour(0xffffffff));

    EXPECT_FALSE(window->perform(juce::ApplicationCommandTarget::InvocationInfo(7)));
}

TEST_F(MainWindowTest, EscapeWithoutShiftCtrlOrAltHidesADialogWhichComesBackWhereItWas)
{
    struct Case
    {
        juce::KeyPress key;
        bool hides;
    };
    const Case cases[] = {
        {juce::KeyPress(juce::KeyPress::escapeKey), true},
        {juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false},
        {juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false},
        {juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false},
        {juce::KeyPress('q'), false},
    };
    for (juce::DocumentWindow* dialog : {static_cast<juce::DocumentWindow*>(&window->audioSettingsWindow),
                                         static_cast<juce::DocumentWindow*>(&window->midiInFilterWindow)})
    {
        for (const auto& c : cases)
        {
            // Each case starts with the dialog shown so that a hide can be seen.
            dialog->setVisible(true);
            EXPECT_EQ(dialog->keyPressed(c.key), c.hides) << c.key.getTextDescription();
            EXPECT_EQ(dialog->isVisible(), !c.hides) << c.key.getTextDescription();
        }

        // The position set before closing must survive hiding and showing again through the
        // command.
        dialog->setTopLeftPosition(123, 145);
        dialog->closeButtonPressed();
        EXPECT_FALSE(dialog->isVisible());
        window->perform(
            juce::ApplicationCommandTarget::InvocationInfo(dialog == &window->audioSettingsWindow ? 1 : 2));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->getPosition(), juce::Point<int>(123, 145));
    }
}

TEST_F(MainWindowTest, EditorAreaAndKeyboardFillTheWindowBelowTheMenuBar)
{
    EXPECT_EQ(window->getName(), "Tessaly");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isUsingNativeTitleBar());
    EXPECT_FALSE(window->isResizable());
    EXPECT_EQ(window->getBackgroundColour(), juce::Colour(0xffd3d3d3));
    EXPECT_EQ(window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton,
              juce::ComponentPeer::windowHasCloseButton);

    auto* content = dynamic_cast<MainComponentWithKeyboard*>(window->getContentComponent());
    ASSERT_NE(content, nullptr);
    // With no editor the content falls back to MainComponent's fixed size, so the expected layout
    // holds either way.
    const int editorHeight =
        content->getEditor() != nullptr ? content->getEditor()->getHeight() : MainComponent::noEditorHeight;
    const int editorWidth =
        content->getEditor() != nullptr ? content->getEditor()->getWidth() : MainComponent::noEditorWidth;
    const int menuBarHeight = window->getLookAndFeel().getDefaultMenuBarHeight();

    ASSERT_NE(window->getMenuBarComponent(), nullptr);
    EXPECT_EQ(window->getMenuBarComponent()->getBounds(),
              juce::Rectangle<int>(0, 0, editorWidth, menuBarHeight));
    // The content starts under the menu bar and is the editor height plus the 60-pixel keyboard
    // strip, which sits at the editor's bottom edge in content coordinates.
    EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(0, menuBarHeight, editorWidth, editorHeight + 60));
    EXPECT_EQ(content->keyboardComponent->getBounds(),
              juce::Rectangle<int>(0, editorHeight, editorWidth, 60));
    // The window is exactly menu bar, editor and keyboard tall.
    EXPECT_EQ(window->getHeight(), menuBarHeight + editorHeight + 60);

    if (content->getEditor() == nullptr)
    {
        EXPECT_FALSE(window->keyPressed(juce::KeyPress('z'))); // the content has no editor to take it
    }
}
} // namespace
