#include "app/TessalyMainWindow.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using TslFile = TessalyStandAloneApplication::TessalyMainWindow::TslFile;

juce::MemoryBlock chunkOf(TessalyAudioProcessor& p, bool withHeader, bool withVolume)
{
    juce::MemoryBlock block;
    p.writeStateChunk(block, withHeader, withVolume);
    return block;
}

// Everything the processor keeps of a sound, name and volume included.
juce::MemoryBlock fullState(TessalyAudioProcessor& p)
{
    return chunkOf(p, true, true);
}

// The sound alone, as a settings file carries it.
juce::MemoryBlock sound(TessalyAudioProcessor& p)
{
    return chunkOf(p, false, false);
}

class SettingsFileTest : public ::testing::Test
{
protected:
    SettingsFileTest()
    {
        folder = juce::File::createTempFile("tessaly-settings-test");
        folder.createDirectory();

        // Two different sounds with their own names, categories, factory flags and volumes.
        EXPECT_TRUE(first.loadPreset(true, 4));
        first.updateParameter(2, 0.25f);
        first.updateParameter(0, 0.4f);
        first.presetName = "Alpha";
        first.presetCategory = 3;
        first.presetIsFactory = true;

        EXPECT_TRUE(second.loadPreset(true, 16));
        second.updateParameter(0, 0.8f);
        second.presetName = "Beta";
        second.presetCategory = 7;
        second.presetIsFactory = false;
    }

    ~SettingsFileTest() override { folder.deleteRecursively(); }

    juce::File folder;
    TessalyAudioProcessorWithEditor first;
    TessalyAudioProcessorWithEditor second;
};

TEST_F(SettingsFileTest, SavedAndLoadedBackTheSoundComesButNotItsNameCategoryFactoryFlagOrVolume)
{
    ASSERT_NE(sound(first), sound(second));
    const auto file = folder.getChildFile("lead.tsl");

    TslFile saving(&first);
    ASSERT_TRUE(saving.saveDocument(file).wasOk());
    juce::MemoryBlock written;
    ASSERT_TRUE(file.loadFileAsData(written));
    EXPECT_EQ(written, sound(first));

    TslFile loading(&second);
    ASSERT_TRUE(loading.loadDocument(file).wasOk());
    EXPECT_EQ(sound(second), sound(first));
    EXPECT_EQ(second.presetName, "Beta");
    EXPECT_EQ(second.presetCategory, 7);
    EXPECT_FALSE(second.presetIsFactory);
    EXPECT_FLOAT_EQ((float)second.volume, 0.8f);
}

TEST_F(SettingsFileTest, EmptyFolderOrMissingFilesFailToLoadAndLeaveTheSoundAsItWas)
{
    const auto empty = folder.getChildFile("empty.tsl");
    ASSERT_TRUE(empty.create());
    const auto subFolder = folder.getChildFile("folder.tsl");
    ASSERT_TRUE(subFolder.createDirectory());

    const std::pair<const char*, juce::File> cases[] = {
        {"empty file", empty},
        {"folder", subFolder},
        {"missing file", folder.getChildFile("missing.tsl")},
        {"no path", juce::File()},
    };
    const auto before = fullState(second);
    for (const auto& [what, file] : cases)
    {
        const auto result = TslFile(&second).loadDocument(file);
        EXPECT_TRUE(result.failed()) << what;
        EXPECT_EQ(result.getErrorMessage(), "loading failed") << what;
        EXPECT_EQ(fullState(second), before) << what;
    }
}

TEST_F(SettingsFileTest, AnyBytesAreTakenAsTheChunkReaderTakesThemAndNeverFail)
{
    // Two processors in step: one loads files through the document, the other reads the same bytes
    // directly.  Truncated and corrupted settings files and random bytes.
    TessalyAudioProcessorWithEditor viaDocument;
    TessalyAudioProcessorWithEditor direct;
    TslFile document(&viaDocument);

    std::vector<juce::MemoryBlock> inputs;
    const auto valid = sound(first);
    for (size_t length = 1; length < valid.getSize(); length += 7)
        inputs.emplace_back(valid.getData(), length);
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i)
    {
        juce::MemoryBlock corrupted(valid);
        for (int flips = 0; flips < 4; ++flips)
            corrupted[random() % corrupted.getSize()] = (char)random();
        inputs.push_back(corrupted);
    }
    for (int i = 0; i < 40; ++i)
    {
        juce::MemoryBlock noise(1 + random() % 200);
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char)random();
        inputs.push_back(noise);
    }

    const auto file = folder.getChildFile("bytes.tsl");
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        ASSERT_TRUE(file.replaceWithData(inputs[i].getData(), inputs[i].getSize()));
        EXPECT_TRUE(document.loadDocument(file).wasOk()) << i;
        direct.setStateInformation(inputs[i].getData(), (int)inputs[i].getSize());
        ASSERT_EQ(fullState(viaDocument), fullState(direct)) << "input " << i;
    }
}

TEST_F(SettingsFileTest, SavingReplacesAnExistingFileWhole)
{
    const auto file = folder.getChildFile("old.tsl");
    juce::MemoryBlock longer(sound(first).getSize() * 3, true);
    ASSERT_TRUE(file.replaceWithData(longer.getData(), longer.getSize()));

    ASSERT_TRUE(TslFile(&first).saveDocument(file).wasOk());
    juce::MemoryBlock written;
    ASSERT_TRUE(file.loadFileAsData(written));
    EXPECT_EQ(written, sound(first));
}

TEST_F(SettingsFileTest, SavesThatCannotBeWrittenFailAndKeepWhatWasThere)
{
    const auto subFolder = folder.getChildFile("folder.tsl");
    ASSERT_TRUE(subFolder.createDirectory());
    const auto missingFolder = folder.getChildFile("missing").getChildFile("file.tsl");

    for (const auto& file : {subFolder, missingFolder})
    {
        const auto result = TslFile(&first).saveDocument(file);
        EXPECT_TRUE(result.failed()) << file.getFullPathName();
        EXPECT_EQ(result.getErrorMessage(), "saving failed");
    }
    EXPECT_TRUE(subFolder.isDirectory());
    EXPECT_FALSE(missingFolder.exists());
}

TEST_F(SettingsFileTest, DocumentIsCalledSettingsAndRemembersNoFile)
{
    TslFile document(&first);
    EXPECT_EQ(document.getDocumentTitle(), "Settings");
    document.setLastDocumentOpened(folder.getChildFile("some.tsl"));
    EXPECT_EQ(document.getLastDocumentOpened(), juce::File());
}
} // namespace
