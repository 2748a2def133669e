/*
 * Tests the stand-alone window's settings-file document against real processors. Processors are
 * compared through the chunks they write: `sound` leaves out header and volume, and `fullState`
 * keeps everything. A save must write exactly `sound`'s bytes, and a load must apply the same
 * bytes as `setStateInformation` would. Any refused input must fail with "loading failed" and
 * leave the full state byte for byte unchanged. The last tests point HOME at a temporary folder to
 * check which folder the dialogs start in and which file names are proposed.
 */
#include "app/TessalyMainWindow.h"

#include <gtest/gtest.h>

#include "../FifoWatchdog.h"
#include "engine/PresetStorage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace
{
using TslFile = TessalyStandAloneApplication::TessalyMainWindow::TslFile;

// Writes the processor's state into a fresh block; the two flags choose whether the header and the
// volume go in. Every comparison in these tests is between such blocks, so equality means equal
// bytes, not just equal sound.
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
    // The temporary path is made into a folder here and removed with everything in it by the
    // destructor, so each test starts with an empty folder.
    SettingsFileTest()
    {
        folder = juce::File::createTempFile("tessaly-settings-test");
        folder.createDirectory();

        // Two different sounds with their own names, categories, factory flags and volumes.
        EXPECT_TRUE(first.loadPreset(true, 4));
        // Parameter 0 is the one the first test reads back as `volume` (0.8 for `second`), so each
        // fixture processor gets its own volume.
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
    // If the two sounds were already equal, the later check that `second` took `first`'s sound
    // would prove nothing.
    ASSERT_NE(sound(first), sound(second));
    const auto file = folder.getChildFile("lead.tsl");

    TslFile saving(&first);
    ASSERT_TRUE(saving.saveDocument(file).wasOk());
    juce::MemoryBlock written;
    ASSERT_TRUE(file.loadFileAsData(written));
    // The file holds the headerless, volume-less chunk and nothing more.
    EXPECT_EQ(written, sound(first));

    TslFile loading(&second);
    ASSERT_TRUE(loading.loadDocument(file).wasOk());
    // Only the sound moves across; the name, category, factory flag and volume set in the fixture
    // stay `second`'s.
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
    // Entries that are no regular file, and one too large to be a sound: none is waited on.
    const auto fifo = folder.getChildFile("fifo.tsl");
    // Opening a FIFO for reading can block until a writer appears; the watchdog made over it below
    // is asked at the end whether a load ever did.
    ASSERT_TRUE(makeFifo(fifo));
    const auto linkToFifo = folder.getChildFile("link to fifo.tsl");
    ASSERT_TRUE(fifo.createSymbolicLink(linkToFifo, true));
    const auto big = folder.getChildFile("big.tsl");
    // A valid sound padded with zeros by `resize_file` to 9 × 1024 × 1024 = 9437184 bytes, above 8
    // MiB (8388608). The start of the file is a real sound, so only the size can explain a
    // refusal.
    ASSERT_TRUE(
        big.replaceWithData(chunkOf(first, false, false).getData(), chunkOf(first, false, false).getSize()));
    std::filesystem::resize_file(big.getFullPathName().toStdString(), 9 * 1024 * 1024);
    const FifoWatchdog watchdog({fifo});

    const std::pair<const char*, juce::File> cases[] = {
        {"empty file", empty},
        {"folder", subFolder},
        {"missing file", folder.getChildFile("missing.tsl")},
        {"no path", juce::File()},
        {"FIFO", fifo},
        {"link to a FIFO", linkToFifo},
        {"over 8 MB", big},
    };
    // Taken with `fullState`, so a failed load that touched the name or volume would also show.
    const auto before = fullState(second);
    for (const auto& [what, file] : cases)
    {
        // A fresh document for each case, so no case inherits another's state.
        const auto result = TslFile(&second).loadDocument(file);
        EXPECT_TRUE(result.failed()) << what;
        EXPECT_EQ(result.getErrorMessage(), "loading failed") << what;
        EXPECT_EQ(fullState(second), before) << what;
    }
    EXPECT_FALSE(watchdog.freedAReader()) << "a load waited on the FIFO";
}

TEST_F(SettingsFileTest, AcceptedBytesLoadAsTheReaderTakesThemTheRestFail)
{
    // Two processors in step: one loads files through the document, the other reads the same bytes
    // directly when the document accepts them.  Truncated and corrupted settings files and random
    // bytes.
    TessalyAudioProcessorWithEditor viaDocument;
    TessalyAudioProcessorWithEditor direct;
    TslFile document(&viaDocument);

    std::vector<juce::MemoryBlock> inputs;
    const auto valid = sound(first);
    // Prefixes of 1, 8, 15, … bytes, each shorter than the whole chunk.
    for (size_t length = 1; length < valid.getSize(); length += 7)
        inputs.emplace_back(valid.getData(), length);
    // A fixed seed gives the same inputs on every run, so a failure can be repeated by input
    // index.
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i)
    {
        juce::MemoryBlock corrupted(valid);
        // Four overwrites at random positions. Positions may repeat and a new byte may equal the
        // old one, so a copy can differ in fewer than four bytes.
        for (int flips = 0; flips < 4; ++flips)
            corrupted[random() % corrupted.getSize()] = (char)random();
        inputs.push_back(corrupted);
    }
    for (int i = 0; i < 40; ++i)
    {
        // Between 1 and 200 random bytes.
        juce::MemoryBlock noise(1 + random() % 200);
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char)random();
        inputs.push_back(noise);
    }

    const auto file = folder.getChildFile("bytes.tsl");
    int loaded = 0, refused = 0;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        ASSERT_TRUE(file.replaceWithData(inputs[i].getData(), inputs[i].getSize()));
        const auto result = document.loadDocument(file);
        if (result.wasOk())
        {
            ++loaded;
            // `direct` gets the bytes only when the document accepted them. The assertion after
            // each input therefore checks two things: an accepted load equals a direct read, and a
            // refused one changed nothing in either processor.
            direct.setStateInformation(inputs[i].getData(), (int)inputs[i].getSize());
        }
        else
        {
            ++refused;
            EXPECT_EQ(result.getErrorMessage(), "loading failed");
        }
        ASSERT_EQ(fullState(viaDocument), fullState(direct)) << "input " << i;
    }
    // Most corrupted copies keep their records' lengths and load; random bytes and cuts inside a
    // record are refused.
    EXPECT_GE(loaded, 20);
    // Every noise input must be refused (40), plus about half of the prefixes. For example, a
    // 700-byte chunk gives 100 prefixes, so at least 40 + 50 = 90 refusals are required.
    EXPECT_GE(refused, 40 + (int)(valid.getSize() / 14));
}

// Where each record of a written chunk ends, found from its tag's kind: a text or curve record is
// 8 bytes and its declared payload, any other record 8 bytes.
std::vector<size_t> recordEnds(const juce::MemoryBlock& chunk)
{
    // Each record starts with a 4-byte tag followed by a 4-byte little-endian integer; for records
    // with a length, that integer is the payload size.
    const auto* bytes = static_cast<const unsigned char*>(chunk.getData());
    // Assembles a little-endian int32: bytes 0x2C 0x01 0x00 0x00 give 300.
    auto int32At = [bytes](size_t at)
    {
        return (int32_t)((uint32_t)bytes[at] | ((uint32_t)bytes[at + 1] << 8) |
                         ((uint32_t)bytes[at + 2] << 16) | ((uint32_t)bytes[at + 3] << 24));
    };
    const std::vector<std::string> textTags = {"PGNM", "PTNG", "PTNH", "WVFM", "FREQ", "RESO", "HELP"};
    const std::vector<std::string> indexedWithLength = {"VCO", "EXP", "WAV", "GGG", "ENV", "REL"};

    std::vector<size_t> ends;
    size_t at = 0;
    while (at + 8 <= chunk.getSize())
    {
        const std::string tag(reinterpret_cast<const char*>(bytes + at), 4);
        // RELP is an int record; REL1..REL9 are curves.
        const bool indexed = tag[3] >= '1' && tag[3] <= '9';
        const bool withLength = std::find(textTags.begin(), textTags.end(), tag) != textTags.end() ||
                                (indexed && std::find(indexedWithLength.begin(), indexedWithLength.end(),
                                                      tag.substr(0, 3)) != indexedWithLength.end());
        // A `WVFM` record declaring 12 bytes advances by 20; any other record advances by 8.
        at += 8 + (withLength ? (size_t)int32At(at + 4) : 0);
        ends.push_back(at);
    }
    // The walk must land exactly on the chunk's end; otherwise the record table above is wrong and
    // cuts would be sorted into the wrong branch.
    EXPECT_EQ(at, chunk.getSize());
    return ends;
}

// Every cut of Space Invaders Lead's settings file, loaded over another sound: a cut inside a record
// is refused and the sound stays byte for byte; a cut between records is a shorter file and loads as
// the reader takes it.
TEST_F(SettingsFileTest, ASettingsFileCutInsideARecordIsRefusedAndTheSoundStays)
{
    TessalyAudioProcessorWithEditor lead;
    ASSERT_TRUE(lead.loadPreset(true, 4));
    ASSERT_EQ(lead.presetName, "Space Invaders Lead");
    const auto whole = sound(lead);
    const auto ends = recordEnds(whole);
    // Many records means the cut loop crosses many record boundaries as well as many mid-record
    // cuts.
    ASSERT_GT(ends.size(), 20u);

    const auto before = fullState(second);
    const auto file = folder.getChildFile("cut.tsl");
    // Every prefix length from 1 up to one byte short of the whole chunk.
    for (size_t length = 1; length < whole.getSize(); ++length)
    {
        SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(whole.getSize()));
        ASSERT_TRUE(file.replaceWithData(whole.getData(), length));
        const auto result = TslFile(&second).loadDocument(file);
        if (std::find(ends.begin(), ends.end(), length) != ends.end())
        {
            EXPECT_TRUE(result.wasOk());
            // The reference goes through the same steps `second` went through, `before` and then
            // the prefix, so an accepted cut must leave both processors equal.
            TessalyAudioProcessorWithEditor reference;
            reference.setStateInformation(before.getData(), (int)before.getSize());
            reference.setStateInformation(whole.getData(), (int)length);
            EXPECT_EQ(fullState(second), fullState(reference));
            // `second` is put back to `before` so that every cut is loaded over the same sound;
            // the assertion stops the loop if the restore fails.
            second.setStateInformation(before.getData(), (int)before.getSize());
            ASSERT_EQ(fullState(second), before);
        }
        else
        {
            EXPECT_TRUE(result.failed());
            EXPECT_EQ(result.getErrorMessage(), "loading failed");
            ASSERT_EQ(fullState(second), before);
        }
    }
}

// Plays A4 for a while from a fresh start of the rate; the engine's random values start from the
// same seed each time, so the same sound gives the same samples.
std::vector<float> heldKey(TessalyAudioProcessor& p)
{
    // Seeding must come before `prepareToPlay`, since that call draws the phases.
    std::srand(5); // the oscillators' start phases are drawn when the engine is prepared
    // 40 blocks of 256 samples at 48 kHz give 10240 samples, about 0.21 s. The note starts 10
    // samples into the first block and is never released. Only the left channel is kept.
    p.setRateAndBufferSizeDetails(48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    std::vector<float> samples;
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 10);
        p.processBlock(buffer, midi);
        samples.insert(samples.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 256);
    }
    // Released so the next call's preparation starts from the same point.
    p.releaseResources();
    return samples;
}

TEST_F(SettingsFileTest, FilesThatAreNotASoundFailAndTheKeySoundsAsBefore)
{
    // 300 random bytes from seed 3.
    juce::MemoryBlock noise(300);
    std::mt19937 random(3);
    for (size_t b = 0; b < noise.getSize(); ++b)
        noise[b] = (char)random();
    const juce::String text = "Tessaly settings\nWave Form = sin(VCO1)\n";
    juce::MemoryBlock unknownTag;
    // An 8-byte record with a tag no reader knows and the value 1.
    unknownTag.append("ZZZZ\x01\x00\x00\x00", 8);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        {"random bytes", noise},
        {"text", juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8())},
        {"an unknown record", unknownTag},
    };

    // Built the same way as `first` in the fixture, so its samples are what `first` must still
    // play once every refused load is done. This checks the engine itself, not just the written
    // chunk.
    TessalyAudioProcessorWithEditor untouched;
    ASSERT_TRUE(untouched.loadPreset(true, 4));
    untouched.updateParameter(2, 0.25f);
    untouched.updateParameter(0, 0.4f);
    const auto expected = heldKey(untouched);
    // Two silent outputs would be equal whatever the loads did.
    ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 0.01f) << "the sound is silent";

    const auto before = fullState(first);
    for (const auto& [what, bytes] : cases)
    {
        const auto file = folder.getChildFile("not a sound.tsl");
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        const auto result = TslFile(&first).loadDocument(file);
        EXPECT_TRUE(result.failed()) << what;
        EXPECT_EQ(result.getErrorMessage(), "loading failed") << what;
        EXPECT_EQ(fullState(first), before) << what;
    }
    EXPECT_EQ(heldKey(first), expected);
}

TEST_F(SettingsFileTest, APresetFileAndASavedSettingsFileStillLoad)
{
    // Unlike a saved settings file, a preset's bytes include its name, so the name follows the
    // load.
    const auto preset = loadPresetBytes(true, 16);
    ASSERT_NE(preset.data, nullptr);
    const auto presetFile = folder.getChildFile("preset.tsl");
    ASSERT_TRUE(presetFile.replaceWithData(preset.data, (size_t)preset.size));
    ASSERT_TRUE(TslFile(&first).loadDocument(presetFile).wasOk());
    TessalyAudioProcessorWithEditor reference;
    // Starts from preset 4 like `first`, then reads the same preset bytes directly, so both should
    // end on the same sound.
    ASSERT_TRUE(reference.loadPreset(true, 4));
    reference.setStateInformation(preset.data, preset.size);
    EXPECT_EQ(sound(first), sound(reference));
    EXPECT_EQ(first.presetName, reference.presetName); // a preset file carries its name

    const auto saved = folder.getChildFile("saved.tsl");
    ASSERT_TRUE(TslFile(&second).saveDocument(saved).wasOk());
    TessalyAudioProcessorWithEditor third;
    ASSERT_TRUE(TslFile(&third).loadDocument(saved).wasOk());
    EXPECT_EQ(sound(third), sound(second));
}

TEST_F(SettingsFileTest, SavingReplacesAnExistingFileWhole)
{
    const auto file = folder.getChildFile("old.tsl");
    // A zero-filled file three times longer than the sound. After the save, the file must be
    // exactly the sound, with no old tail left behind.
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

    // A folder standing at the path, and a path inside a folder that does not exist: both saves
    // fail. The folder stays, and no missing folder is created.
    for (const auto& file : {subFolder, missingFolder})
    {
        const auto result = TslFile(&first).saveDocument(file);
        EXPECT_TRUE(result.failed()) << file.getFullPathName();
        EXPECT_EQ(result.getErrorMessage(), "saving failed");
    }
    EXPECT_TRUE(subFolder.isDirectory());
    EXPECT_FALSE(missingFolder.exists());
}

// HOME points into the test's folder while it runs.
class FreshHome
{
public:
    explicit FreshHome(const juce::File& home)
    {
        // If HOME was unset, `previous` stays empty and the destructor sets HOME to an empty
        // string.
        if (const char* old = std::getenv("HOME"))
            previous = old;
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~FreshHome() { setenv("HOME", previous.c_str(), 1); }

private:
    std::string previous;
};

TEST_F(SettingsFileTest, OnAFreshAccountTheDialogsStartInAFolderThatExistsAndTheProposedNameSaves)
{
    const auto home = folder.getChildFile("home");
    const FreshHome fresh(home);
    const auto documents = home.getChildFile("Documents");
    // The folder must not exist yet, so that its presence afterwards shows that asking for a name
    // created it.
    ASSERT_FALSE(documents.exists());

    first.presetName = "Space Invaders Lead";
    TslFile document(&first);
    const auto proposed = document.getSuggestedSaveAsFile(juce::File());
    EXPECT_TRUE(documents.isDirectory());
    EXPECT_EQ(proposed, documents.getChildFile("Space Invaders Lead.tsl"));
    EXPECT_EQ(document.getLastDocumentOpened(), documents); // the open dialog starts there too

    ASSERT_TRUE(document.saveDocument(proposed).wasOk());
    ASSERT_TRUE(TslFile(&second).loadDocument(proposed).wasOk());
    EXPECT_EQ(sound(second), sound(first));

    // The name is taken as a file name; an existing file is not proposed again.
    struct Case
    {
        const char* presetName;
        const char* fileName;
    };
    // Each case runs after the file above was saved. An existing file gets "(2)" added, dots stay,
    // and '/', ':' and quotes are dropped, so `A/B: "test"` becomes "AB test". A name of only
    // spaces falls back to "Settings.tsl".
    const Case cases[] = {
        {"Space Invaders Lead", "Space Invaders Lead(2).tsl"},
        {"Bass v1.2", "Bass v1.2.tsl"},
        {"A/B: \"test\"", "AB test.tsl"},
        {"  ", "Settings.tsl"},
    };
    for (const auto& c : cases)
    {
        first.presetName = c.presetName;
        EXPECT_EQ(document.getSuggestedSaveAsFile(juce::File()).getFileName(), c.fileName) << c.presetName;
    }
}

TEST_F(SettingsFileTest, WithoutADocumentsFolderTheDialogsStartAtHome)
{
    const auto home = folder.getChildFile("home");
    const FreshHome fresh(home);
    // A file where the documents folder would be: the folder cannot be made.
    ASSERT_TRUE(home.getChildFile("Documents").replaceWithText("not a folder"));

    first.presetName = "Lead";
    TslFile document(&first);
    // With no documents folder, the proposed file sits directly in HOME.
    EXPECT_EQ(document.getSuggestedSaveAsFile(juce::File()), home.getChildFile("Lead.tsl"));
    EXPECT_EQ(document.getLastDocumentOpened(), home);
    EXPECT_TRUE(document.saveDocument(home.getChildFile("Lead.tsl")).wasOk());
}

TEST_F(SettingsFileTest, DocumentIsCalledSettingsAndRemembersNoFile)
{
    const FreshHome fresh(folder.getChildFile("home"));
    TslFile document(&first);
    EXPECT_EQ(document.getDocumentTitle(), "Settings");
    // Setting the last document must leave the start folder as it was.
    const auto start = document.getLastDocumentOpened();
    document.setLastDocumentOpened(folder.getChildFile("some.tsl"));
    EXPECT_EQ(document.getLastDocumentOpened(), start);
}
} // namespace
