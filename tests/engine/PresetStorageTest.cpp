#include "ChunkBuilder.h"
#include "TestProcessor.h"
#include "engine/PresetStorage.h"
#include "formula/FormulaSlot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

namespace
{
constexpr int waveForm = TessalyAudioProcessor::waveFormSlot;

std::string fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block))
        return "<unreadable>";
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

void writeBytes(const juce::File& file, const std::vector<char>& bytes)
{
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
}

std::vector<char> presetBytes(const std::string& name, int category)
{
    return ChunkBuilder()
        .text("PGNM", name)
        .integer("CATG", category)
        .integer("FACT", 0)
        .text("WVFM", "sin(VCO1) * 0.5")
        .text("HELP", "user preset " + name)
        .bytes;
}

std::vector<char> chunkOf(TessalyAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.writeStateChunk(block, true, true);
    const char* data = static_cast<const char*>(block.getData());
    return std::vector<char>(data, data + block.getSize());
}

// Points the user preset folder and the factory source folder at a fresh
// temporary folder for each test.
class PresetStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile("presets");
        ASSERT_TRUE(root.createDirectory());
        userFolder = root.getChildFile("user presets");
        setUserPresetFolderOverride(userFolder);
        setFactorySourceFolderOverride(root.getChildFile("resource"));
    }

    void TearDown() override
    {
        setUserPresetFolderOverride({});
        setFactorySourceFolderOverride({});
        root.deleteRecursively();
    }

    juce::File userFile(int index) const
    {
        return userFolder.getChildFile("user" + juce::String(index) + ".tsl");
    }

    juce::File root;
    juce::File userFolder;
    TestProcessor processor;
};

TEST_F(PresetStorageTest, UserPresetFileIsNamedByNumberAndItsFolderIsMade)
{
    EXPECT_FALSE(userFolder.exists());
    const juce::File file = getUserPresetFile("user", 12);
    EXPECT_TRUE(userFolder.isDirectory());
    EXPECT_EQ(file, userFolder.getChildFile("user12.tsl"));
    EXPECT_EQ(getUserPresetFile("user", 0).getFileName(), "user0.tsl");
}

TEST_F(PresetStorageTest, ReadWholeFileGivesAllBytesOrNone)
{
    getUserPresetFolder();
    const std::vector<char> bytes = {'a', 0, 'b', '\xff'};
    writeBytes(userFile(1), bytes);
    ASSERT_TRUE(userFile(2).create());
    ASSERT_TRUE(userFolder.getChildFile("folder").createDirectory());
    const juce::File tooBig = userFolder.getChildFile("big.tsl");
    ASSERT_TRUE(tooBig.create());
    std::filesystem::resize_file(tooBig.getFullPathName().toStdString(), (uintmax_t)maxPresetFileSize + 1);

    int size = -5;
    auto data = readWholeFile(userFile(1), size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<char>(data.get(), data.get() + size), bytes);

    size = -5;
    EXPECT_NE(readWholeFile(userFile(2), size), nullptr);
    EXPECT_EQ(size, 0);

    for (const juce::File& missing : {userFile(3), userFolder.getChildFile("folder"), juce::File(), tooBig})
    {
        size = -5;
        EXPECT_EQ(readWholeFile(missing, size), nullptr) << missing.getFullPathName();
        EXPECT_EQ(size, -5);
    }
}

TEST_F(PresetStorageTest, WriteReplacesTheFileOnlyWhenTheWriteSucceeds)
{
    getUserPresetFolder();
    juce::MemoryBlock first("first version", 13);
    juce::MemoryBlock second("second", 6);

    EXPECT_TRUE(writeMemoryBlockToFile(first, userFile(0)));
    EXPECT_EQ(fileBytes(userFile(0)), "first version");
    EXPECT_TRUE(writeMemoryBlockToFile(second, userFile(0)));
    EXPECT_EQ(fileBytes(userFile(0)), "second");
    EXPECT_TRUE(writeMemoryBlockToFile(juce::MemoryBlock(), userFile(0)));
    EXPECT_EQ(userFile(0).getSize(), 0);

    // A target that cannot be replaced stays as it was, and no temporary file is left.
    ASSERT_TRUE(userFile(1).createDirectory());
    ASSERT_TRUE(userFile(1).getChildFile("inside").replaceWithText("kept"));
    EXPECT_FALSE(writeMemoryBlockToFile(second, userFile(1)));
    EXPECT_EQ(userFile(1).getChildFile("inside").loadFileAsString(), "kept");
    EXPECT_FALSE(writeMemoryBlockToFile(second, userFolder.getChildFile("no such folder/user0.tsl")));
    EXPECT_EQ(userFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);
}

TEST_F(PresetStorageTest, DeletedPresetIsThe31ByteRecord)
{
    writeBytes(getUserPresetFile("user", 2), presetBytes("Doomed", 3));
    deleteUserPreset(2);
    const std::string expected("PGNM\x0f\0\0\0DELETED PRESET\0CATG\x0a\0\0\0", 31);
    EXPECT_EQ(fileBytes(userFile(2)), expected);
}

TEST_F(PresetStorageTest, MissingPresetLoadsNothing)
{
    processor.presetName = "Current";
    processor.presetIsFactory = false;
    const std::vector<char> before = chunkOf(processor);
    for (const auto& [factory, index] :
         {std::pair{true, numFactoryPresets}, {true, -1}, {false, 0}, {false, -1}})
    {
        EXPECT_FALSE(processor.loadPreset(factory, index)) << factory << " " << index;
        EXPECT_EQ(chunkOf(processor), before);
    }
}

TEST_F(PresetStorageTest, EmptyUserFileIsPresentAndLoadsAsEmptyChunk)
{
    ASSERT_TRUE(getUserPresetFile("user", 0).create());
    processor.formulaSlots[waveForm]->text = "sin(VCO1)";
    ASSERT_TRUE(processor.setFormula(processor.formulaSlots[waveForm], -1, {}, {}));
    processor.presetIsFactory = true;

    EXPECT_TRUE(processor.loadPreset(false, 0));
    EXPECT_EQ(processor.formulaSlots[waveForm]->text, "0");
    EXPECT_FALSE(processor.presetIsFactory);

    juce::String name = "unchanged";
    int category = -1;
    EXPECT_FALSE(readPresetNameAndCategory(false, 0, name, category));
    EXPECT_EQ(name, "unchanged");
}

TEST_F(PresetStorageTest, UserPresetSavesAndLoads)
{
    ASSERT_TRUE(processor.loadPreset(true, 16));
    EXPECT_TRUE(processor.presetIsFactory);
    processor.presetName = "My Sine";
    processor.presetCategory = 2;
    processor.setParameter(0, 0.25f);

    processor.savePreset(5, false);
    EXPECT_FALSE(processor.presetIsFactory);

    // Saved while it was a factory sound: the file says so; loading it does not.
    const std::string saved = fileBytes(userFile(5));
    ASSERT_GE(saved.size(), 32u);
    EXPECT_EQ(saved.substr(0, 16), std::string("PGNM\x08\0\0\0My Sine\0", 16));
    EXPECT_EQ(saved.substr(16, 16), std::string("CATG\x02\0\0\0FACT\x01\0\0\0", 16));
    EXPECT_EQ(saved.find("VOLU"), std::string::npos);

    TestProcessor other;
    other.presetIsFactory = true;
    ASSERT_TRUE(other.loadPreset(false, 5));
    EXPECT_FALSE(other.presetIsFactory);
    EXPECT_EQ(other.presetName, "My Sine");
    EXPECT_EQ(other.presetCategory, 2);
    EXPECT_EQ(other.formulaSlots[waveForm]->text, "sin(VCO1)*ENV1");

    juce::String name;
    int category = -1;
    EXPECT_TRUE(readPresetNameAndCategory(false, 5, name, category));
    EXPECT_EQ(name, "My Sine");
    EXPECT_EQ(category, 2);
}

TEST_F(PresetStorageTest, FactorySaveRewritesOnlyAnExistingSourceFile)
{
    ASSERT_TRUE(processor.loadPreset(true, 4));
    juce::MemoryBlock expected;
    processor.writeStateChunk(expected, true, false);
    const juce::File folder = root.getChildFile("resource");
    const juce::File file = folder.getChildFile("user4.tsl");

    processor.savePreset(4, true); // no folder
    EXPECT_FALSE(folder.exists());
    EXPECT_FALSE(processor.presetIsFactory);

    ASSERT_TRUE(folder.createDirectory());
    processor.presetIsFactory = true;
    processor.savePreset(4, true); // no file
    EXPECT_FALSE(file.exists());
    EXPECT_FALSE(processor.presetIsFactory);

    ASSERT_TRUE(file.replaceWithText("old"));
    processor.presetIsFactory = true;
    processor.savePreset(4, true);
    juce::MemoryBlock written;
    ASSERT_TRUE(file.loadFileAsData(written));
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(processor.presetIsFactory);
    EXPECT_FALSE(userFolder.getChildFile("user4.tsl").exists());
}

TEST_F(PresetStorageTest, FactoryBlocksAreFoundByName)
{
    for (int index : {4, 16})
    {
        int size = -1;
        const char* data = getNamedResource(factoryResourceNames[index], size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(data, 4), "PGNM");
        EXPECT_EQ(size, index == 4 ? 646 : 262);
    }
    EXPECT_STREQ(factoryResourceNames[0], "user0_tsl");
    EXPECT_STREQ(factoryResourceNames[85], "user85_tsl");

    for (const char* name : {"user86_tsl", "", "user4.tsl", static_cast<const char*>(nullptr)})
    {
        int size = -1;
        EXPECT_EQ(getNamedResource(name, size), nullptr);
        EXPECT_EQ(size, 0);
    }

    juce::String name;
    int category = -1;
    EXPECT_TRUE(readPresetNameAndCategory(true, 4, name, category));
    EXPECT_EQ(name, "Space Invaders Lead");
    EXPECT_EQ(category, 1);
    EXPECT_FALSE(readPresetNameAndCategory(true, numFactoryPresets, name, category));
}

TEST_F(PresetStorageTest, LoadByNameFindsFactoryPresetsFirst)
{
    processor.loadPresetByName("Space Invaders Lead");
    EXPECT_EQ(processor.presetName, "Space Invaders Lead");
    EXPECT_EQ(processor.presetCategory, 1);
    EXPECT_TRUE(processor.presetIsFactory);
    EXPECT_EQ(processor.formulaSlots[waveForm]->text,
              "(WAVE1(VCO3) + WAVE1(VCO2) + WAVE1(VCO1)) * ENV2 * (1 + WAVE2(t * 8) * ENV3)");

    // A user preset named like a factory preset is never loaded by name.
    writeBytes(getUserPresetFile("user", 0), presetBytes("Sin Wave", 4));
    processor.loadPresetByName("Sin Wave");
    EXPECT_TRUE(processor.presetIsFactory);
    EXPECT_EQ(processor.presetCategory, 9);
    EXPECT_EQ(processor.helpText, "");
}

TEST_F(PresetStorageTest, LoadByNameSearchesUserFilesUpToTheFirstGap)
{
    writeBytes(getUserPresetFile("user", 0), presetBytes("First", 1));
    writeBytes(getUserPresetFile("user", 1), presetBytes("Second", 2));
    writeBytes(getUserPresetFile("user", 3), presetBytes("Beyond the gap", 3));
    deleteUserPreset(4);

    processor.presetIsFactory = true;
    processor.loadPresetByName("Second");
    EXPECT_EQ(processor.presetName, "Second");
    EXPECT_EQ(processor.helpText, "user preset Second");
    EXPECT_FALSE(processor.presetIsFactory);

    const std::vector<char> before = chunkOf(processor);
    for (const char* name : {"Beyond the gap", "DELETED PRESET", "second", "Second ", ""})
    {
        processor.loadPresetByName(name);
        EXPECT_EQ(chunkOf(processor), before) << name;
    }

    // A deleted preset is passed over without ending the pass.
    deleteUserPreset(0);
    processor.loadPresetByName("Second");
    EXPECT_EQ(chunkOf(processor), before);
    processor.presetName = "other";
    processor.loadPresetByName("Second");
    EXPECT_EQ(processor.presetName, "Second");
}

TEST_F(PresetStorageTest, LoadByNameStopsAtAnUnreadableHeader)
{
    writeBytes(getUserPresetFile("user", 0), ChunkBuilder().text("PGNM", "No category").bytes);
    writeBytes(getUserPresetFile("user", 1), presetBytes("Behind", 1));
    processor.presetName = "Current";
    processor.loadPresetByName("Behind");
    EXPECT_EQ(processor.presetName, "Current");
    processor.loadPresetByName("No category");
    EXPECT_EQ(processor.presetName, "Current");
}
} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
