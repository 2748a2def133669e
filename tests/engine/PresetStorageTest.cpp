/*
 * Tests the preset storage layer against a temporary folder: naming user preset files, reading
 * only regular files within the size limit, replacing files on write, the deleted-preset record,
 * loading by index and by name, and the folder scan. The fixture points the user folder and the
 * factory source folder at a fresh temporary root in SetUp and drops those overrides in TearDown,
 * so each test starts with no user files and a new TestProcessor. Helpers build preset bytes with
 * ChunkBuilder and take the processor's state chunk as a vector, so a failed load can be shown to
 * leave the state byte for byte as it was. Any FIFO a test makes is watched by a FifoWatchdog, and
 * every test expects freedAReader to stay false, that is, no read waited on the FIFO.
 */
#include "../FifoWatchdog.h"
#include "ChunkBuilder.h"
#include "TestProcessor.h"
#include "engine/PresetStorage.h"
#include "engine/RegularFile.h"
#include "formula/FormulaSlot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Silences deprecation warnings from GCC-like compilers for everything up to the matching end
// marker at the foot of the file.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

namespace
{
// Index of the wave form slot, used to read back the formula text a load produced.
constexpr int waveForm = TessalyAudioProcessor::waveFormSlot;

// Returns the whole file as a std::string so embedded zero bytes compare exactly; on a failed load
// it returns a marker that none of the expected values equal, so a missing file fails the
// comparison instead of passing as empty.
std::string fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block))
        return "<unreadable>";
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// A fatal assertion inside a void helper returns only from the helper, so a failed write stops
// here, and the calling test goes on with a missing file.
void writeBytes(const juce::File& file, const std::vector<char>& bytes)
{
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
}

// A minimal user preset whose help text "user preset <name>" lets a test tell which file was
// loaded, with FACT 0 and a plain sine wave form.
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

// Snapshot of the processor's state chunk as a vector, so two snapshots compare with == to prove
// that a refused load changed nothing.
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
    // createTempFile gives a unique path that does not exist yet, and createDirectory turns it
    // into the root. The user folder and the resource folder are only named here, not made,
    // because later tests check that one is made on demand and that the other is never made.
    void SetUp() override
    {
        root = juce::File::createTempFile("presets");
        ASSERT_TRUE(root.createDirectory());
        userFolder = root.getChildFile("user presets");
        setUserPresetFolderOverride(userFolder);
        setFactorySourceFolderOverride(root.getChildFile("resource"));
    }

    // Empty files drop the overrides before the whole tree is removed, along with any FIFOs and
    // links the test made in it.
    void TearDown() override
    {
        setUserPresetFolderOverride({});
        setFactorySourceFolderOverride({});
        root.deleteRecursively();
    }

    // Builds the expected path by hand rather than through getUserPresetFile, so the naming is
    // checked from outside and the folder is not created as a side effect.
    juce::File userFile(int index) const
    {
        return userFolder.getChildFile("user" + juce::String(index) + ".tsl");
    }

    juce::File root;
    juce::File userFolder;
    // gtest builds a new fixture for each test, so every test gets a processor in its default
    // state.
    TestProcessor processor;
};

TEST_F(PresetStorageTest, UserPresetFileIsNamedByNumberAndItsFolderIsMade)
{
    // The folder is absent until getUserPresetFile is asked for a file, which makes it.
    EXPECT_FALSE(userFolder.exists());
    const juce::File file = getUserPresetFile("user", 12);
    EXPECT_TRUE(userFolder.isDirectory());
    EXPECT_EQ(file, userFolder.getChildFile("user12.tsl"));
    EXPECT_EQ(getUserPresetFile("user", 0).getFileName(), "user0.tsl");
}

TEST_F(PresetStorageTest, ReadWholeFileGivesAllBytesOrNone)
{
    // Called only to make the folder, so the files below can be created in it.
    getUserPresetFolder();
    const std::vector<char> bytes = {'a', 0, 'b', '\xff'};
    writeBytes(userFile(1), bytes);
    ASSERT_TRUE(userFile(2).create());
    ASSERT_TRUE(userFolder.getChildFile("folder").createDirectory());
    const juce::File tooBig = userFolder.getChildFile("big.tsl");
    ASSERT_TRUE(tooBig.create());
    // Grows the empty file to one byte past maxPresetFileSize without writing any content.
    std::filesystem::resize_file(tooBig.getFullPathName().toStdString(), (uintmax_t)maxPresetFileSize + 1);
    const juce::File atTheLimit = userFolder.getChildFile("limit.tsl");
    ASSERT_TRUE(atTheLimit.create());
    // Exactly at the limit, which must still read: the bound is inclusive.
    std::filesystem::resize_file(atTheLimit.getFullPathName().toStdString(), (uintmax_t)maxPresetFileSize);
    const juce::File fifo = userFolder.getChildFile("fifo.tsl");
    ASSERT_TRUE(makeFifo(fifo));
    const juce::File linkToFifo = userFolder.getChildFile("link to fifo.tsl");
    ASSERT_TRUE(fifo.createSymbolicLink(linkToFifo, true));
    const juce::File linkToNothing = userFolder.getChildFile("link to nothing.tsl");
    // User file 9 is never created, so this link dangles.
    ASSERT_TRUE(userFile(9).createSymbolicLink(linkToNothing, true));
    const juce::File linkToFile = userFolder.getChildFile("link to file.tsl");
    ASSERT_TRUE(userFile(1).createSymbolicLink(linkToFile, true));
    // Watches the FIFO so that a read that blocked on opening it would be released and reported,
    // rather than hanging the test.
    const FifoWatchdog watchdog({fifo});

    // -5 is a sentinel: on success readWholeFile overwrites the size, and on every refusal it must
    // leave the size untouched.
    int size = -5;
    auto data = readWholeFile(userFile(1), size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<char>(data.get(), data.get() + size), bytes);

    size = -5;
    data = readWholeFile(linkToFile, size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<char>(data.get(), data.get() + size), bytes);

    size = -5;
    // An empty file gives a non-null buffer with size 0, which keeps it apart from a missing file.
    EXPECT_NE(readWholeFile(userFile(2), size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_NE(readWholeFile(atTheLimit, size), nullptr);
    EXPECT_EQ(size, maxPresetFileSize);

    // Covers a missing file, a folder, the default empty File, one byte over the limit, the FIFO,
    // a link to it and a dangling link.
    for (const juce::File& missing : {userFile(3), userFolder.getChildFile("folder"), juce::File(), tooBig,
                                      fifo, linkToFifo, linkToNothing})
    {
        size = -5;
        EXPECT_EQ(readWholeFile(missing, size), nullptr) << missing.getFullPathName();
        EXPECT_EQ(size, -5);
    }
    EXPECT_FALSE(watchdog.freedAReader()) << "a read waited on the FIFO";
}

// Which entries count as there, and which of those can be read, for presets, settings files and
// sound files alike.
TEST_F(PresetStorageTest, OnlyRegularFilesAreReadAndAnythingElseThatIsThereCountsAsThere)
{
    getUserPresetFolder();
    // Each case names an entry, makes it, and gives the kind and read result expected for it.
    struct Case
    {
        const char* label;
        std::function<bool(const juce::File&)> make;
        FileKind kind;
        FileReadResult result;
    };
    const juce::File target = userFolder.getChildFile("target");
    ASSERT_TRUE(target.replaceWithText("target"));
    const Case cases[] = {
        {"regular file", [](const juce::File& f) { return f.replaceWithText("x"); }, FileKind::regular,
         FileReadResult::read},
        {"empty file", [](const juce::File& f) { return f.create().wasOk(); }, FileKind::regular,
         FileReadResult::read},
        {"link to a file", [&](const juce::File& f) { return target.createSymbolicLink(f, true); },
         FileKind::regular, FileReadResult::read},
        {"nothing", [](const juce::File&) { return true; }, FileKind::missing, FileReadResult::missing},
        {"folder", [](const juce::File& f) { return f.createDirectory().wasOk(); }, FileKind::other,
         FileReadResult::unreadable},
        {"FIFO", [](const juce::File& f) { return makeFifo(f); }, FileKind::other,
         FileReadResult::unreadable},
        {"link to nothing",
         [&](const juce::File& f) { return userFolder.getChildFile("gone").createSymbolicLink(f, true); },
         FileKind::other, FileReadResult::unreadable},
        {"link to itself", [](const juce::File& f) { return f.createSymbolicLink(f, true); }, FileKind::other,
         FileReadResult::unreadable},
        {"device", [](const juce::File& f) { return juce::File("/dev/zero").createSymbolicLink(f, true); },
         FileKind::other, FileReadResult::unreadable},
        {"over the size",
         [](const juce::File& f)
         {
             if (!f.create())
                 return false;
             // 1001 bytes is one over the limit of 1000 passed to readRegularFile below, so this
             // regular file is refused for size alone.
             std::filesystem::resize_file(f.getFullPathName().toStdString(), 1001);
             return true;
         },
         FileKind::regular, FileReadResult::unreadable},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A fresh name for each case, entry0, entry1 and so on, so no entry made by one case is
        // reused by the next.
        const juce::File file = userFolder.getChildFile("entry" + juce::String(n++));
        ASSERT_TRUE(c.make(file));
        const FifoWatchdog watchdog({file});
        EXPECT_EQ(kindOfFile(file), c.kind);
        // The block starts with nine stale bytes so the check below sees it emptied on every
        // result other than read.
        juce::MemoryBlock bytes("left over", 9);
        EXPECT_EQ(readRegularFile(file, 1000, bytes), c.result);
        if (c.result != FileReadResult::read)
        {
            EXPECT_EQ(bytes.getSize(), 0u);
        }
        EXPECT_FALSE(watchdog.freedAReader());
    }
    // The default File has an empty path and counts as missing.
    EXPECT_EQ(kindOfFile(juce::File()), FileKind::missing);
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
    // An empty block still writes, leaving a zero-length file.
    EXPECT_TRUE(writeMemoryBlockToFile(juce::MemoryBlock(), userFile(0)));
    EXPECT_EQ(userFile(0).getSize(), 0);

    // A target that cannot be replaced stays as it was, and no temporary file is left.
    ASSERT_TRUE(userFile(1).createDirectory());
    // A file inside makes the folder non-empty, so the write can neither replace it nor remove it.
    ASSERT_TRUE(userFile(1).getChildFile("inside").replaceWithText("kept"));
    EXPECT_FALSE(writeMemoryBlockToFile(second, userFile(1)));
    EXPECT_EQ(userFile(1).getChildFile("inside").loadFileAsString(), "kept");
    // The write does not make a missing parent folder.
    EXPECT_FALSE(writeMemoryBlockToFile(second, userFolder.getChildFile("no such folder/user0.tsl")));
    // Two entries, user0.tsl and the folder user1.tsl: no temporary file was left and no folder
    // was made.
    EXPECT_EQ(userFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);
}

TEST_F(PresetStorageTest, DeletedPresetIsThe31ByteRecord)
{
    writeBytes(getUserPresetFile("user", 2), presetBytes("Doomed", 3));
    deleteUserPreset(2);
    // The name chunk takes 4 + 4 + 15 bytes ("DELETED PRESET" plus its zero) and the CATG tag with
    // its value 10 takes 8, so 23 + 8 = 31. The LoadByName cases below label that same category
    // value deleted.
    const std::string expected("PGNM\x0f\0\0\0DELETED PRESET\0CATG\x0a\0\0\0", 31);
    EXPECT_EQ(fileBytes(userFile(2)), expected);
}

TEST_F(PresetStorageTest, MissingPresetLoadsNothing)
{
    processor.presetName = "Current";
    processor.presetIsFactory = false;
    const std::vector<char> before = chunkOf(processor);
    // One past the last factory preset, a negative index, a user number with no file, and a
    // negative user number.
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
    // Compiles a non-default formula first, so the check after loading shows the empty chunk reset
    // the slot to "0".
    ASSERT_TRUE(processor.setFormula(processor.formulaSlots[waveForm], -1, {}, {}));
    processor.presetIsFactory = true;

    EXPECT_TRUE(processor.loadPreset(false, 0));
    EXPECT_EQ(processor.formulaSlots[waveForm]->text, "0");
    EXPECT_FALSE(processor.presetIsFactory);

    juce::String name = "unchanged";
    int category = -1;
    // The file is present and loads, yet it has no name to read, so this fails and leaves the name
    // as it was.
    EXPECT_FALSE(readPresetNameAndCategory(false, 0, name, category));
    EXPECT_EQ(name, "unchanged");
}

TEST_F(PresetStorageTest, UserPresetSavesAndLoads)
{
    ASSERT_TRUE(processor.loadPreset(true, 16));
    EXPECT_TRUE(processor.presetIsFactory);
    processor.presetName = "My Sine";
    processor.presetCategory = 2;
    // Changes parameter 0, so the check below shows it is not written as VOLU into a user preset.
    processor.setParameter(0, 0.25f);

    processor.savePreset(5, false);
    EXPECT_FALSE(processor.presetIsFactory);

    // Saved while it was a factory sound: the file says so; loading it does not.
    const std::string saved = fileBytes(userFile(5));
    ASSERT_GE(saved.size(), 32u);
    // The tag, the length 8 in little-endian, then "My Sine" with its terminating zero: 16 bytes.
    EXPECT_EQ(saved.substr(0, 16), std::string("PGNM\x08\0\0\0My Sine\0", 16));
    // FACT is 1 because the flag was set when the save ran, yet loading this file below still
    // clears presetIsFactory.
    EXPECT_EQ(saved.substr(16, 16), std::string("CATG\x02\0\0\0FACT\x01\0\0\0", 16));
    EXPECT_EQ(saved.find("VOLU"), std::string::npos);

    TestProcessor other;
    other.presetIsFactory = true;
    ASSERT_TRUE(other.loadPreset(false, 5));
    EXPECT_FALSE(other.presetIsFactory);
    EXPECT_EQ(other.presetName, "My Sine");
    EXPECT_EQ(other.presetCategory, 2);
    // The wave form comes from factory preset 16, loaded before the save.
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
    // The expected bytes are the chunk written with the second flag false, which the saved file
    // must match exactly.
    processor.writeStateChunk(expected, true, false);
    const juce::File folder = root.getChildFile("resource");
    const juce::File file = folder.getChildFile("user4.tsl");

    // With no resource folder nothing is written, yet the save still clears presetIsFactory.
    processor.savePreset(4, true); // no folder
    EXPECT_FALSE(folder.exists());
    EXPECT_FALSE(processor.presetIsFactory);

    ASSERT_TRUE(folder.createDirectory());
    processor.presetIsFactory = true;
    // The folder now exists but the file does not, and the save does not create it.
    processor.savePreset(4, true); // no file
    EXPECT_FALSE(file.exists());
    EXPECT_FALSE(processor.presetIsFactory);

    ASSERT_TRUE(file.replaceWithText("old"));
    processor.presetIsFactory = true;
    // An existing source file is overwritten in full with the state chunk.
    processor.savePreset(4, true);
    juce::MemoryBlock written;
    ASSERT_TRUE(file.loadFileAsData(written));
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(processor.presetIsFactory);
    // A factory save never writes to the user folder.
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
        // Sizes of the two embedded blocks, 646 and 262 bytes.
        EXPECT_EQ(size, index == 4 ? 646 : 262);
    }
    EXPECT_STREQ(factoryResourceNames[0], "user0_tsl");
    EXPECT_STREQ(factoryResourceNames[85], "user85_tsl");

    // user86_tsl is one past the last name, the dotted form is a file name rather than a resource
    // name, and empty and null names are refused too; each leaves size at 0.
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
    // Category 9 and the empty help text belong to the factory Sin Wave, not the user file
    // (category 4, help "user preset Sin Wave").
    EXPECT_EQ(processor.presetCategory, 9);
    EXPECT_EQ(processor.helpText, "");
}

// A file removed by hand hides none of the later ones.
TEST_F(PresetStorageTest, LoadByNameSearchesEveryUserFile)
{
    writeBytes(getUserPresetFile("user", 0), presetBytes("First", 1));
    writeBytes(getUserPresetFile("user", 1), presetBytes("Second", 2));
    writeBytes(getUserPresetFile("user", 3), presetBytes("Beyond the gap", 3));
    // deleteUserPreset on 4, with gaps at 2 and from 5 to 11: none of them may end the search
    // before 12.
    deleteUserPreset(4);
    writeBytes(getUserPresetFile("user", 12), presetBytes("Far", 4));

    processor.presetIsFactory = true;
    processor.loadPresetByName("Second");
    EXPECT_EQ(processor.presetName, "Second");
    EXPECT_EQ(processor.helpText, "user preset Second");
    EXPECT_FALSE(processor.presetIsFactory);

    for (const char* name : {"Beyond the gap", "Far"})
    {
        EXPECT_TRUE(processor.loadPresetByName(name)) << name;
        EXPECT_EQ(processor.presetName, name);
        EXPECT_EQ(processor.helpText, juce::String("user preset ") + name);
    }

    const std::vector<char> before = chunkOf(processor);
    // Matching is exact: the deleted placeholder name, a different case, a trailing space and the
    // empty name all fail and leave the state unchanged.
    for (const char* name : {"DELETED PRESET", "second", "Second ", ""})
    {
        EXPECT_FALSE(processor.loadPresetByName(name)) << name;
        EXPECT_EQ(chunkOf(processor), before) << name;
    }

    // A deleted preset is passed over without ending the pass.
    deleteUserPreset(0);
    // With file 0 now a deleted record, the search goes on to file 1.
    processor.loadPresetByName("Second");
    EXPECT_EQ(processor.presetName, "Second");
}

// Loading by name takes the browser's rule: what the browser does not list is passed over, and
// the files after it are still looked at.
TEST_F(PresetStorageTest, LoadByNamePassesOverWhatTheBrowserDoesNotList)
{
    struct Case
    {
        const char* label;
        std::function<bool(const juce::File&)> make; // user file 0
        // True in every case: each entry in file 0 counts as existing, yet none may be loaded by
        // name.
        bool exists;                                 // as loadPresetBytes tells
    };
    // The inner lambda captures the vector by value, so the bytes outlive the temporary passed to
    // bytesOf.
    auto bytesOf = [](std::vector<char> bytes)
    { return [bytes](const juce::File& f) { return f.replaceWithData(bytes.data(), bytes.size()); }; };
    const Case cases[] = {
        {"no category", bytesOf(ChunkBuilder().text("PGNM", "Twin").bytes), true},
        {"category -1", bytesOf(presetBytes("Twin", -1)), true},
        {"empty name", bytesOf(presetBytes("", 2)), true},
        {"deleted", bytesOf(ChunkBuilder().text("PGNM", "Twin").integer("CATG", 10).bytes), true},
        {"empty file", [](const juce::File& f) { return f.create().wasOk(); }, true},
        {"folder", [](const juce::File& f) { return f.createDirectory().wasOk(); }, true},
        {"FIFO", [](const juce::File& f) { return makeFifo(f); }, true},
        {"link to nothing",
         [](const juce::File& f) { return f.getSiblingFile("gone").createSymbolicLink(f, true); }, true},
        {"over the size limit",
         [](const juce::File& f)
         {
             const auto bytes = presetBytes("Twin", 2);
             if (!f.replaceWithData(bytes.data(), bytes.size()))
                 return false;
             std::filesystem::resize_file(f.getFullPathName().toStdString(),
                                          (uintmax_t)maxPresetFileSize + 1);
             return true;
         },
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Removes the folder so each case starts empty; getUserPresetFile makes it again.
        userFolder.deleteRecursively();
        ASSERT_TRUE(c.make(getUserPresetFile("user", 0)));
        writeBytes(getUserPresetFile("user", 1), presetBytes("Behind", 1));
        // Category 3 marks file 2's Twin, so the category after loading shows file 2 was chosen
        // and not file 0.
        writeBytes(getUserPresetFile("user", 2), presetBytes("Twin", 3));
        const FifoWatchdog watchdog({getUserPresetFile("user", 0)});

        EXPECT_EQ(loadPresetBytes(false, 0).exists, c.exists);
        EXPECT_TRUE(loadPresetBytes(false, 1).exists);
        // No file 3 exists.
        EXPECT_FALSE(loadPresetBytes(false, 3).exists);

        processor.presetName = "Current";
        EXPECT_TRUE(processor.loadPresetByName("Behind"));
        EXPECT_EQ(processor.presetName, "Behind");
        EXPECT_EQ(processor.helpText, "user preset Behind");

        // A name that file 0 may carry is found in the listed file 2 only.
        bool factory = true;
        int index = -1;
        ASSERT_TRUE(findPresetByName("Twin", factory, index));
        EXPECT_FALSE(factory);
        EXPECT_EQ(index, 2);
        EXPECT_TRUE(processor.loadPresetByName("Twin"));
        EXPECT_EQ(processor.presetCategory, 3);

        // An empty name is never found, even where file 0 has an empty name.
        EXPECT_FALSE(findPresetByName("", factory, index));
        const auto before = chunkOf(processor);
        EXPECT_FALSE(processor.loadPresetByName(""));
        EXPECT_FALSE(processor.loadPresetByName("Nowhere"));
        EXPECT_EQ(chunkOf(processor), before);
        EXPECT_FALSE(watchdog.freedAReader()) << "a read waited on the FIFO";
    }
}

// The scan lists, marks deleted and passes over exactly as the browser's lists need, visits every
// user file of the folder, and tells the lowest free number.
TEST_F(PresetStorageTest, ScanVisitsEveryUserFileOfTheFolder)
{
    writeBytes(getUserPresetFile("user", 0), presetBytes("Zero", 1));
    deleteUserPreset(1);
    // A folder in place of file 2 is passed over, yet it still takes the number.
    ASSERT_TRUE(getUserPresetFile("user", 2).createDirectory());
    writeBytes(getUserPresetFile("user", 3), presetBytes("Three", 9));
    writeBytes(getUserPresetFile("user", 5), presetBytes("Beyond the gap", 1));
    writeBytes(getUserPresetFile("user", 10), presetBytes("Ten", 1));
    // The largest int is still a valid number.
    writeBytes(getUserPresetFile("user", 2147483647), presetBytes("Highest", 1));
    // Not user preset files: the number written otherwise, out of range, or other names.
    for (const char* other :
         {"user01.tsl", "user-1.tsl", "user+1.tsl", "user.tsl", "user 6.tsl", "user6.TSL", "user6.tsl.bak",
          "User6.tsl", "user2147483648.tsl", "user99999999999.tsl", "user6_temp1a2b.tsl", "x"})
        writeBytes(userFolder.getChildFile(other), presetBytes(other, 1));

    juce::StringArray seen;
    // Returning true asks the scan to go on.
    const int next = scanPresets(
        [&](const ScannedPreset& preset)
        {
            if (!preset.factory)
                seen.add(juce::String(preset.index) + ":" + preset.name + ":" +
                         juce::String((int)preset.kind));
            else
                EXPECT_EQ(preset.kind, ScannedPreset::Kind::listed) << preset.index;
            return true;
        });
    // Numbers 0 to 3 are taken, 1 by the deleted record and 2 by the folder, so the lowest free
    // number is 4.
    EXPECT_EQ(next, 4);
    // Each kind is printed cast to int: 0 for ordinary presets, 1 for the deleted record, 2 for
    // the folder.
    EXPECT_EQ(seen.joinIntoString(" "),
              "0:Zero:0 1:DELETED PRESET:1 2::2 3:Three:0 5:Beyond the gap:0 10:Ten:0 2147483647:Highest:0");
    EXPECT_EQ(listUserPresetNumbers(), (std::vector<int>{0, 1, 2, 3, 5, 10, 2147483647}));

    int visited = 0;
    // The third call returns false, which stops the scan, and a stopped scan returns -1.
    EXPECT_EQ(scanPresets([&](const ScannedPreset&) { return ++visited < 3; }), -1);
    EXPECT_EQ(visited, 3);

    userFolder.deleteRecursively();
    // With no folder there are no user entries, so the callback never returns false, the scan ends
    // normally and 0 is the lowest free number.
    EXPECT_EQ(scanPresets([](const ScannedPreset& preset) { return preset.factory; }), 0);
}
} // namespace

// Closes the warning suppression opened at the top of the file.
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
