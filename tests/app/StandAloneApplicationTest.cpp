/*
 * Tests the standalone application's start-up and shut-down, and how they read and write the
 * settings file under an isolated home folder. TestApplication exposes the processor and main
 * window, and counts quit requests rather than quitting. The fixture points HOME at a temporary
 * folder and restores the environment afterwards. It writes and reads the settings XML directly
 * and compares the processor with a fresh reference processor that loaded the expected preset. A
 * test writes settings and user presets first, then calls start (initialise), then shutdown, then
 * reads what was stored. Tests with several runs call newApplication between them.
 */
#include "../FifoWatchdog.h"
#include "app/MainComponentWithKeyboard.h"
#include "app/TessalyMainWindow.h"
#include "editor/TessalyAudioProcessorEditor.h"
#include "engine/PresetStorage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace
{
using Settings = std::map<juce::String, juce::String>;

// The application with its parts in view; asking it to quit is only counted.
class TestApplication : public TessalyStandAloneApplication
{
public:
    // Counting the request keeps the test running and shows how many requests arrived.
    void systemRequestedQuit() override { ++quitRequests; }

    // These members are null again after shutdown, as the first test checks.
    TessalyAudioProcessorWithEditor* getTessalyProcessor() { return processor.get(); }
    MainWindow* getMainWindow() { return mainWindow.get(); }

    int quitRequests = 0;
};

// Runs each test with a home folder of its own, so that the user's settings, presets and JACK server
// are never touched.
class StandAloneApplicationTest : public ::testing::Test
{
protected:
    StandAloneApplicationTest()
    {
        // The temporary file name becomes a folder, which stands in as the home for this test.
        home = juce::File::createTempFile("tessaly-home");
        home.createDirectory();
        // Records each variable, or that it was unset, so the destructor can restore exactly that.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "JACK_DEFAULT_SERVER"})
            if (const char* value = getenv(name))
                savedEnvironment[name] = value;
            else
                savedEnvironment[name] = std::nullopt;
        // With XDG_CONFIG_HOME unset, settings land under HOME/.config, which is where
        // settingsFile looks. The JACK variable names a server of the tests' own.
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_CONFIG_HOME");
        setenv("JACK_DEFAULT_SERVER", "tessaly-tests-no-server", 1);
        // The user presets where the program keeps them, in this home folder.
        setUserPresetFolderOverride({});
    }

    ~StandAloneApplicationTest() override
    {
        // Unset variables are removed again rather than set to an empty value.
        for (const auto& [name, value] : savedEnvironment)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        // Removes everything the test wrote, including presets and settings.
        home.deleteRecursively();
    }

    juce::File settingsFile() const { return home.getChildFile(".config/Tessaly/Tessaly.settings"); }

    // Writes the PROPERTIES/VALUE layout that readSettings parses; keys not given are simply
    // absent. A failed ASSERT here ends only this helper, not the calling test.
    void writeSettings(const Settings& values)
    {
        juce::XmlElement root("PROPERTIES");
        for (const auto& [key, value] : values)
        {
            auto* e = root.createNewChildElement("VALUE");
            e->setAttribute("name", key);
            e->setAttribute("val", value);
        }
        ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE(root.writeTo(settingsFile()));
    }

    // The keys and values of the settings file; empty when it is missing or not XML.
    Settings readSettings() const
    {
        // parse gives null for a missing or non-XML file, which leaves the map empty; a repeated
        // name keeps its last value.
        Settings values;
        if (auto root = juce::XmlDocument::parse(settingsFile()))
            for (auto* e : root->getChildWithTagNameIterator("VALUE"))
                values[e->getStringAttribute("name")] = e->getStringAttribute("val");
        return values;
    }

    // Initialises with an empty command line; the processor and window must both exist afterwards.
    void start()
    {
        app->initialise({});
        ASSERT_NE(app->getTessalyProcessor(), nullptr);
        ASSERT_NE(app->getMainWindow(), nullptr);
    }

    // A new application object for another run; only one exists at a time.
    void newApplication()
    {
        // The old application is destroyed before the new one is built.
        app.reset();
        app = std::make_unique<TestApplication>();
    }

    // The processor's five MIDI filter fields, in the order expectFilter compares them.
    struct Filter
    {
        bool filterChannel;
        int channel;
        bool filterRange;
        int highest;
        int lowest;
    };

    // The processor holds what loading the preset of this name gives a new processor: that preset,
    // name included, when it exists.
    void expectPresetLoaded(const juce::String& name)
    {
        // A new processor loading the same name gives the expected state, including whatever
        // loadPresetByName yields for a missing name.
        TessalyAudioProcessorWithEditor reference;
        reference.loadPresetByName(name);
        auto* p = app->getTessalyProcessor();
        EXPECT_EQ(p->presetName, reference.presetName) << name;
        // Comparing the serialised bytes compares the whole sound state, not just the name.
        EXPECT_EQ(fullState(*p), fullState(reference)) << name;
    }

    // The name that shut-down stores after starting with this preset.
    static juce::String storedNameAfterLoading(const juce::String& name)
    {
        TessalyAudioProcessorWithEditor reference;
        reference.loadPresetByName(name);
        return reference.presetName;
    }

    // Serialises the processor's state into a block so that two processors can be compared byte
    // for byte.
    static juce::MemoryBlock fullState(TessalyAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.writeStateChunk(block, true, true);
        return block;
    }

    // The preset lists show the preset that is loaded.
    void expectListsShowTheSound()
    {
        auto* p = app->getTessalyProcessor();
        // The active editor must be the plugin's own editor.
        auto* editor = dynamic_cast<TessalyAudioProcessorEditor*>(p->getActiveEditor());
        ASSERT_NE(editor, nullptr);
        // The category combo shows the processor's category, the preset combo shows its name, and
        // the selected entry in the shown list carries that name.
        EXPECT_EQ(editor->categoryCombo->getSelectedItemIndex(), p->presetCategory);
        EXPECT_EQ(editor->presetCombo->getText(), p->presetName);
        const int i = editor->presetCombo->getSelectedItemIndex();
        ASSERT_GE(i, 0);
        ASSERT_LT(i, editor->getSelectedPresetList().size());
        EXPECT_EQ(editor->getSelectedPresetList()[i].name, p->presetName);
    }

    void expectFilter(const Filter& f)
    {
        auto* p = app->getProcessor();
        EXPECT_EQ(p->filterMidiChannel, f.filterChannel);
        EXPECT_EQ(p->midiChannel, f.channel);
        EXPECT_EQ(p->filterMidiRange, f.filterRange);
        EXPECT_EQ(p->highestNote, f.highest);
        EXPECT_EQ(p->lowestNote, f.lowest);
    }

    juce::File home;
    std::map<std::string, std::optional<std::string>> savedEnvironment;
    std::unique_ptr<TestApplication> app = std::make_unique<TestApplication>();
};

// The five filter keys as the application writes them from the processor's fields.
Settings filterKeys(bool filterChannel, int channel, bool filterRange, int highest, int lowest)
{
    return {{"filter_midi_chanel", filterChannel ? "1" : "0"},
            {"midi_chanel", juce::String(channel)},
            {"filter_midi_range", filterRange ? "1" : "0"},
            {"highest_note", juce::String(highest)},
            {"lowest_note", juce::String(lowest)}};
}

// The seven keys every shut-down is expected to write.
const juce::StringArray allKeys{"program",      "filter_midi_chanel", "midi_chanel",     "filter_midi_range",
                                "highest_note", "lowest_note",        "audioDeviceState"};

// With no settings file: preset "Space Invaders Lead", filters off, channel 1, notes 0..127.
TEST_F(StandAloneApplicationTest, FirstRunTakesTheDefaultsAndWritesEveryKey)
{
    EXPECT_EQ(app->getApplicationName(), "Tessaly");
    EXPECT_EQ(app->getApplicationVersion(), "3.0");
    EXPECT_TRUE(app->moreThanOneInstanceAllowed());
    ASSERT_FALSE(settingsFile().exists());

    start();
    EXPECT_EQ(app->getTessalyProcessor()->presetName, "Space Invaders Lead");
    expectPresetLoaded("Space Invaders Lead");
    expectFilter({false, 1, false, 127, 0});

    auto* window = app->getMainWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->getName(), "Tessaly");
    EXPECT_NE(dynamic_cast<MainComponentWithKeyboard*>(window->getContentComponent()), nullptr);
    // The commands answer their keys from start-up on.
    EXPECT_EQ(app->getKeyMappings()->findCommandForKeyPress(
                  juce::KeyPress('M', juce::ModifierKeys::commandModifier, 0)),
              2);
    // Command 2 answers command-M and command 1 answers command-comma.
    EXPECT_EQ(app->getKeyMappings()->findCommandForKeyPress(
                  juce::KeyPress(',', juce::ModifierKeys::commandModifier, 0)),
              1);

    // Shut-down releases the processor and window and writes the settings.
    app->shutdown();
    EXPECT_EQ(app->getTessalyProcessor(), nullptr);
    EXPECT_EQ(app->getMainWindow(), nullptr);

    const auto stored = readSettings();
    for (const auto& key : allKeys)
        EXPECT_EQ(stored.count(key), 1u) << key;
    auto expected = filterKeys(false, 1, false, 127, 0);
    // The stored program is the name a processor has after loading the start-up preset.
    expected["program"] = storedNameAfterLoading("Space Invaders Lead");
    for (const auto& [key, value] : expected)
        EXPECT_EQ(stored.at(key), value) << key;
}

// Settings written before start, followed by the processor state expected from them.
struct StoredCase
{
    const char* name;
    Settings stored;
    const char* presetName;
    bool filterChannel;
    int channel;
    bool filterRange;
    int highest;
    int lowest;
};

class StoredSettingsTest : public StandAloneApplicationTest, public ::testing::WithParamInterface<StoredCase>
{
};

TEST_P(StoredSettingsTest, AreTakenAsStoredAndWrittenBackUnchanged)
{
    const auto& c = GetParam();
    // Written before start so that initialise reads them.
    writeSettings(c.stored);

    start();
    expectPresetLoaded(c.presetName);
    expectListsShowTheSound();
    expectFilter({c.filterChannel, c.channel, c.filterRange, c.highest, c.lowest});

    // MIDI through the window content with these settings in force.
    auto* content = dynamic_cast<MainComponentWithKeyboard*>(app->getMainWindow()->getContentComponent());
    ASSERT_NE(content, nullptr);
    // Notes 0, 60 and 127 span the whole range, so with some cases' filters a few may be filtered
    // out. Only their handling under those settings is exercised.
    for (int key : {0, 60, 127})
    {
        content->handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, key, (juce::uint8)100));
        content->handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOff(1, key));
    }

    app->shutdown();
    auto stored = readSettings();
    // operator[] inserts an empty value for a missing key, so a missing key compares as an empty
    // string.
    EXPECT_EQ(stored["program"], storedNameAfterLoading(c.presetName));
    for (const auto& [key, value] :
         filterKeys(c.filterChannel, c.channel, c.filterRange, c.highest, c.lowest))
        EXPECT_EQ(stored[key], value) << key;
}

// Values are taken as stored, not clamped: channel 99, a "7" read as on, highest below lowest,
// negative and huge numbers. Keys left out take their defaults. Each case's name becomes its test
// name.
INSTANTIATE_TEST_SUITE_P(Values, StoredSettingsTest,
                         ::testing::Values(StoredCase{"AnotherPresetAndFilters",
                                                      {{"program", "Sin Wave"},
                                                       {"filter_midi_chanel", "1"},
                                                       {"midi_chanel", "16"},
                                                       {"filter_midi_range", "1"},
                                                       {"highest_note", "80"},
                                                       {"lowest_note", "40"}},
                                                      "Sin Wave",
                                                      true,
                                                      16,
                                                      true,
                                                      80,
                                                      40},
                                           StoredCase{"EmptyProgramGivesTheStartUpPreset",
                                                      {{"program", ""}},
                                                      "Space Invaders Lead",
                                                      false,
                                                      1,
                                                      false,
                                                      127,
                                                      0},
                                           StoredCase{"OutOfRangeValues",
                                                      {{"filter_midi_chanel", "1"},
                                                       {"midi_chanel", "99"},
                                                       {"filter_midi_range", "7"},
                                                       {"highest_note", "30"},
                                                       {"lowest_note", "90"}},
                                                      "Space Invaders Lead",
                                                      true,
                                                      99,
                                                      true,
                                                      30,
                                                      90},
                                           // A name that no listed preset has starts as an empty one does.
                                           StoredCase{"ProgramNamingNoPresetGivesTheStartUpPreset",
                                                      {{"program", "No Such Preset"}},
                                                      "Space Invaders Lead",
                                                      false,
                                                      1,
                                                      false,
                                                      127,
                                                      0},
                                           StoredCase{"ProgramNamingADeletedPresetGivesTheStartUpPreset",
                                                      {{"program", "DELETED PRESET"}},
                                                      "Space Invaders Lead",
                                                      false,
                                                      1,
                                                      false,
                                                      127,
                                                      0},
                                           StoredCase{"NegativeAndHugeValues",
                                                      {{"midi_chanel", "-5"},
                                                       {"highest_note", "100000"},
                                                       {"lowest_note", "-100000"}},
                                                      "Space Invaders Lead",
                                                      false,
                                                      -5,
                                                      false,
                                                      100000,
                                                      -100000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandAloneApplicationTest, StoredProgramNamingAUserPresetLoadsThatPreset)
{
    // A user preset of its own name in the settings folder, with a sound unlike the defaults.
    {
        // Writes user slot 0 under the test home with a changed parameter, so its sound differs
        // from the defaults. The scope destroys the maker before the application starts.
        TessalyAudioProcessorWithEditor maker;
        ASSERT_TRUE(maker.loadPreset(true, 16));
        maker.updateParameter(2, 0.3f);
        maker.presetName = "Tessaly Test Sound";
        maker.presetCategory = 2;
        maker.savePreset(0, false);
    }
    // Only the channel is stored besides the program, so the other filter fields must keep their
    // defaults.
    writeSettings({{"program", "Tessaly Test Sound"}, {"midi_chanel", "5"}});

    start();
    EXPECT_EQ(app->getTessalyProcessor()->presetName, "Tessaly Test Sound");
    expectPresetLoaded("Tessaly Test Sound");
    expectFilter({false, 5, false, 127, 0});
    app->shutdown();
    // The user preset's name is written back unchanged.
    EXPECT_EQ(readSettings()["program"], "Tessaly Test Sound");
}

// The user preset the program was on was deleted, or its file can no longer be read: the next
// start plays the start-up preset and shows it, rather than a silent sound under the old name.
TEST_F(StandAloneApplicationTest, StoredProgramWhosePresetIsGoneStartsWithTheStartUpPreset)
{
    // One pass deletes the preset; the other truncates its file to 20 bytes.
    for (const bool deleted : {true, false})
    {
        SCOPED_TRACE(deleted ? "deleted" : "unreadable");
        {
            TessalyAudioProcessorWithEditor maker;
            ASSERT_TRUE(maker.loadPreset(true, 16));
            maker.presetName = "Was Here";
            maker.presetCategory = 2;
            maker.savePreset(0, false);
        }
        if (deleted)
            deleteUserPreset(0);
        else
            std::filesystem::resize_file(getUserPresetFile("user", 0).getFullPathName().toStdString(), 20);
        writeSettings({{"program", "Was Here"}});

        // A fresh application object for each pass, since the previous one has already shut down.
        newApplication();
        start();
        EXPECT_EQ(app->getTessalyProcessor()->presetName, "Space Invaders Lead");
        expectPresetLoaded("Space Invaders Lead");
        expectListsShowTheSound();
        app->shutdown();
        // The start-up preset's name replaces the missing one in the settings.
        EXPECT_EQ(readSettings()["program"], "Space Invaders Lead");
        // Clears slot 0 so the next pass starts with no user preset.
        getUserPresetFile("user", 0).deleteFile();
    }
}

// A FIFO, a folder and a file over the size limit among the user presets: start-up neither waits
// nor stops at them, loads the preset named after them, lists the others and writes over none.
TEST_F(StandAloneApplicationTest, UserPresetsThatCannotBeReadLeaveStartUpAndTheListsAlone)
{
    // A failed ASSERT inside the lambda ends only the lambda.
    auto save = [](int n, const juce::String& name)
    {
        TessalyAudioProcessorWithEditor maker;
        ASSERT_TRUE(maker.loadPreset(true, 16));
        maker.presetName = name;
        maker.presetCategory = 2;
        maker.savePreset(n, false);
    };
    save(0, "Before");
    // Slot 1 is a FIFO, slot 2 a folder and slot 3 a file grown to 9 × 1024 × 1024 = 9,437,184
    // bytes.
    ASSERT_TRUE(makeFifo(getUserPresetFile("user", 1)));
    ASSERT_TRUE(getUserPresetFile("user", 2).createDirectory());
    save(3, "Huge");
    constexpr uintmax_t bigSize = 9 * 1024 * 1024;
    std::filesystem::resize_file(getUserPresetFile("user", 3).getFullPathName().toStdString(), bigSize);
    save(4, "After");
    writeSettings({{"program", "After"}});

    // Its freedAReader() is checked after shut-down to tell whether start-up waited on the FIFO.
    const FifoWatchdog watchdog({getUserPresetFile("user", 1)});
    const auto began = juce::Time::getMillisecondCounterHiRes();
    start();
    // Start-up must finish within 10 seconds.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - began, 10000.0);
    EXPECT_EQ(app->getTessalyProcessor()->presetName, "After");
    expectListsShowTheSound();

    auto* editor = dynamic_cast<TessalyAudioProcessorEditor*>(app->getTessalyProcessor()->getActiveEditor());
    ASSERT_NE(editor, nullptr);
    juce::StringArray users;
    // User entries are collected as name*index; only slots 0 and 4 are expected, so slots 1 to 3
    // are left out of the lists.
    for (const auto& e : editor->allPresets)
        if (!e.factory)
            users.add(e.name + "*" + juce::String(e.index));
    // Sorting fixes the order so the joined string can be compared.
    users.sort(false);
    EXPECT_EQ(users.joinIntoString(" "), "After*4 Before*0");
    // The next new user preset goes to slot 5, one past slot 4.
    EXPECT_EQ(editor->nextNewUserIndex, 5);

    app->shutdown();
    EXPECT_FALSE(watchdog.freedAReader()) << "start-up waited on the FIFO";
    EXPECT_EQ(readSettings()["program"], "After");
    // The FIFO, the folder and the large file are all left as they were.
    EXPECT_TRUE(isFifo(getUserPresetFile("user", 1)));
    EXPECT_TRUE(getUserPresetFile("user", 2).isDirectory());
    EXPECT_EQ(getUserPresetFile("user", 3).getSize(), (juce::int64)bigSize);
    // Removes slots 0 to 4, including the folder.
    for (int n = 0; n <= 4; ++n)
        getUserPresetFile("user", n).deleteRecursively();
}

// The settings file's name taken by a FIFO or a folder: start-up neither waits nor fails, the
// settings take their defaults, and shut-down leaves the entry as it was.
TEST_F(StandAloneApplicationTest, SettingsFileThatIsNotARegularFileGivesTheDefaults)
{
    for (const bool fifo : {true, false})
    {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        // Clears what the previous pass left at the settings path.
        settingsFile().deleteRecursively();
        ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE(fifo ? makeFifo(settingsFile()) : settingsFile().createDirectory().wasOk());

        const FifoWatchdog watchdog({settingsFile()});
        newApplication();
        const auto began = juce::Time::getMillisecondCounterHiRes();
        start();
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - began, 10000.0);
        expectPresetLoaded("Space Invaders Lead");
        expectFilter({false, 1, false, 127, 0});
        // A changed channel gives shut-down something new to store, yet the entry must stay as it
        // was.
        app->getProcessor()->midiChannel = 7;
        app->shutdown();
        EXPECT_FALSE(watchdog.freedAReader()) << "start-up waited on the FIFO";
        EXPECT_TRUE(fifo ? isFifo(settingsFile()) : settingsFile().isDirectory());
    }
    // Leaves no FIFO or folder behind for the fixture's cleanup.
    settingsFile().deleteRecursively();
}

TEST_F(StandAloneApplicationTest, SettingsFileThatIsNotXmlGivesTheDefaults)
{
    ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory());
    // Text with control bytes and a broken tag, which the XML parser rejects.
    ASSERT_TRUE(settingsFile().replaceWithText("program = Sin Wave\n\x01\x02 not <xml"));

    start();
    expectPresetLoaded("Space Invaders Lead");
    expectFilter({false, 1, false, 127, 0});
    app->shutdown();

    const auto stored = readSettings();
    // Shut-down writes a complete settings file over the bad one.
    for (const auto& key : allKeys)
        EXPECT_EQ(stored.count(key), 1u) << key;
}

TEST_F(StandAloneApplicationTest, StoredDeviceStateThatCannotBeUsedStillStarts)
{
    // Not XML, a different root element, and an unknown device type.
    for (const char* state : {"not xml <<", "<OTHER deviceType=\"ALSA\"/>",
                              "<DEVICESETUP deviceType=\"No Such Type\" audioOutputDeviceName=\"nothing\"/>"})
    {
        writeSettings({{"audioDeviceState", state}});
        newApplication();
        // Uses initialise directly, so each state is reported by EXPECT and the loop carries on.
        app->initialise({});
        EXPECT_NE(app->getMainWindow(), nullptr) << state;
        EXPECT_NE(app->getTessalyProcessor(), nullptr) << state;
        app->shutdown();
    }
}

TEST_F(StandAloneApplicationTest, SettingsFolderThatCannotBeMadeLosesOnlyTheSettings)
{
    for (const char* blocked : {".config/Tessaly", ".config"})
    {
        // Wipes the previous pass. createDirectory below rebuilds home and the parents leading to
        // the blocked entry.
        home.deleteRecursively();
        ASSERT_TRUE(home.getChildFile(blocked).getParentDirectory().createDirectory());
        // A file takes the place of the settings folder, or of its parent.
        ASSERT_TRUE(home.getChildFile(blocked).replaceWithText("a file where a folder should be"));

        newApplication();
        app->initialise({});
        ASSERT_NE(app->getMainWindow(), nullptr) << blocked;
        EXPECT_TRUE(app->getMainWindow()->isVisible()) << blocked;
        expectPresetLoaded("Space Invaders Lead");
        app->shutdown();
        // Shut-down leaves the blocking file in place.
        EXPECT_TRUE(home.getChildFile(blocked).existsAsFile()) << blocked;
    }
}

TEST_F(StandAloneApplicationTest, TerminationSignalAsksToQuitLikeTheCloseButton)
{
    start();
    ASSERT_EQ(app->quitRequests, 0);
    // Sends a termination signal to this process.
    ASSERT_EQ(raise(SIGTERM), 0);
    // The request arrives through the message loop.
    for (int i = 0; i < 100 && app->quitRequests == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    // Exactly one quit request results from one signal.
    EXPECT_EQ(app->quitRequests, 1);
    app->shutdown();
    // Shut-down after the signal still stores the program.
    EXPECT_EQ(readSettings().count("program"), 1u);
}
} // namespace
