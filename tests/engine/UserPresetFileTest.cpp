/*
 * Tests the user preset store: picking the lowest free number for a new preset, saves that race
 * each other under the folder's lock, replacing a file only when a check on its current contents
 * passes, and reading what a numbered file holds. SetUp points the store at a fresh temporary
 * folder through setUserPresetFolderOverride, and TearDown clears the override again. The tests
 * build folder contents by hand: presets, deleted records, read-only files, directories, FIFOs,
 * dangling links and broken headers. They then compare every file byte for byte before and after,
 * so any write over an existing file shows up. A FifoWatchdog is given the FIFOs so that a save
 * which blocked on opening one is reported.
 */
#include "../FifoWatchdog.h"
#include "engine/PresetStorage.h"
#include "engine/StateChunk.h"
#include "engine/UserPresetFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Builds a minimal preset of three records: name, category (1 unless given) and a waveform
// formula. Tests vary the name or category so that two blocks differ in their bytes.
juce::MemoryBlock preset(const juce::String& name, int category = 1)
{
    juce::MemoryBlock block;
    writeStringRecord(block, "PGNM", name);
    writeIntRecord(block, "CATG", category);
    writeStringRecord(block, "WVFM", "sin(VCO1)");
    return block;
}

// Renders the file's contents with "#" and the byte count appended, so blocks whose text reads the
// same but whose lengths differ still compare unequal. A file that cannot be loaded gives a fixed
// marker instead.
std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block))
        return "<unreadable>";
    return block.toString().toStdString() + "#" + std::to_string(block.getSize());
}

// Renders a block in memory the same way, so a file can be compared directly with the block it
// should hold.
std::string bytesOf(const juce::MemoryBlock& block)
{
    return block.toString().toStdString() + "#" + std::to_string(block.getSize());
}

// Mode 0444 clears every write bit, so the store has to treat the file as read-only. The test
// stops here if chmod fails.
void makeReadOnly(const juce::File& file)
{
    ASSERT_EQ(chmod(file.getFullPathName().toRawUTF8(), 0444), 0);
}

class UserPresetFileTest : public ::testing::Test
{
protected:
    // The unique temporary path is turned into a directory, and the preset folder sits inside it.
    // getUserPresetFolder runs after the override is set, as it does again whenever a case deletes
    // and rebuilds the folder.
    void SetUp() override
    {
        root = juce::File::createTempFile("user-presets");
        ASSERT_TRUE(root.createDirectory());
        folder = root.getChildFile("Tessaly");
        setUserPresetFolderOverride(folder);
        getUserPresetFolder();
    }

    // The override is cleared before the root is deleted, so nothing after this test still points
    // at the removed folder.
    void TearDown() override
    {
        setUserPresetFolderOverride({});
        root.deleteRecursively();
    }

    // Path of user preset number n inside the overridden folder.
    static juce::File user(int n) { return getUserPresetFile("user", n); }

    // Asserts that the whole block was written, so a case never runs against a half-built folder.
    static void write(int n, const juce::MemoryBlock& block)
    {
        ASSERT_TRUE(user(n).replaceWithData(block.getData(), block.getSize()));
    }

    // The folder's entries other than user<N>.tsl files that are expected: none may be left behind.
    int entriesInFolder() const { return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories); }

    // root is the temporary parent removed in TearDown; folder is the preset folder inside it,
    // which cases delete and rebuild.
    juce::File root;
    juce::File folder;
};

// A new preset takes the lowest number with no file or with a deleted preset that may be written,
// and passes over everything else that is there, whatever it is.
TEST_F(UserPresetFileTest, NewPresetTakesTheLowestFreeNumber)
{
    struct Case
    {
        const char* files; // per number: p preset, d deleted, r read-only deleted, D folder, f FIFO,
                           // l link to nothing, u unreadable header, . nothing
        int expected;
    };
    // Traces: "pdp" gives 1, because number 1 is a writable deleted preset. "pr" gives 2, because
    // a read-only deleted record is passed over. "Dflu" gives 4, because a directory, a FIFO, a
    // dangling link and a broken header are all skipped. "ppp.d" gives 3, because the gap comes
    // before the deleted record.
    const Case cases[] = {
        {"", 0},     {"ppp", 3},   {"p.p", 1},  {"pdp", 1}, {"ppp.d", 3}, {"pr", 2},
        {"Dflu", 4}, {"Dfl.d", 3}, {"pppd", 3}, {"rrd", 2}, {"u", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.files);
        // Each case starts from an empty folder, so files from the previous case cannot change its
        // answer.
        folder.deleteRecursively();
        getUserPresetFolder();
        const juce::String files(c.files);
        std::vector<juce::File> fifos;
        for (int n = 0; n < files.length(); ++n)
        {
            const auto file = user(n);
            switch (files[n])
            {
            case 'p':
                write(n, preset("P" + juce::String(n)));
                break;
            case 'd':
                write(n, deletedPresetRecord());
                break;
            case 'r':
                write(n, deletedPresetRecord());
                makeReadOnly(file);
                break;
            case 'D':
                ASSERT_TRUE(file.createDirectory());
                break;
            case 'f':
                ASSERT_TRUE(makeFifo(file));
                fifos.push_back(file);
                break;
            case 'l':
                // The link is made at user(n) and points to a sibling named "nowhere", which never
                // exists.
                ASSERT_TRUE(file.getSiblingFile("nowhere").createSymbolicLink(file, true));
                break;
            case 'u':
                // Only the name record's tag, with nothing after it, so the header cannot be read.
                ASSERT_TRUE(file.replaceWithText("PGNM"));
                break;
            default:
                break;
            }
        }
        std::vector<std::string> before;
        for (int n = 0; n < files.length(); ++n)
            before.push_back(files[n] == 'f' ? std::string() : bytesOf(user(n)));
        const FifoWatchdog watchdog(fifos);

        const auto block = preset("New");
        EXPECT_EQ(writeNewUserPresetFile(block), c.expected);
        // The chosen number must hold exactly the new block, whether it was empty before or held a
        // deleted record.
        EXPECT_EQ(bytesOf(user(c.expected)), bytesOf(block));
        for (int n = 0; n < files.length(); ++n)
        {
            if (n != c.expected && files[n] != 'f')
            {
                EXPECT_EQ(bytesOf(user(n)), before[(size_t)n]) << n;
            }
        }
        // Every character other than '.' made one entry. A new preset adds one more only if its
        // number had nothing there. For "ppp.d": 5 − 1 + 1 = 5 entries.
        const bool newFile = c.expected >= files.length() || files[c.expected] == '.';
        EXPECT_EQ(entriesInFolder(),
                  files.length() - (int)files.retainCharacters(".").length() + (newFile ? 1 : 0))
            << "a temporary file was left behind";
        EXPECT_FALSE(watchdog.freedAReader()) << "waited on a FIFO";
    }
}

// Instances saving at the same moment, and files copied in by hand meanwhile: every preset lands
// in a file of its own and nothing is written over.  A save that found the folder's lock held
// beyond its wait (the writers here save without pause) writes nothing.
TEST_F(UserPresetFileTest, SavesAtTheSameMomentNeverWriteOverEachOtherOrOverFilesThatAppear)
{
    // Three writers save 40 presets each, back to back.
    constexpr int perWriter = 40;
    // Each writer thread appends only to its own vector, so no lock is needed.
    std::vector<std::string> saved[3];
    // Counts saves that returned a negative number, meaning they wrote nothing.
    std::atomic<int> gaveUp{0};
    auto writer = [&](int w)
    {
        for (int k = 0; k < perWriter; ++k)
        {
            const auto name = "W" + std::to_string(w) + "-" + std::to_string(k);
            if (writeNewUserPresetFile(preset(juce::String(name))) >= 0)
                saved[w].push_back(name);
            else
                ++gaveUp;
        }
    };
    // By hand, without any lock: each copies a preset in under the next number it finds free.
    std::atomic<bool> stop{false};
    std::vector<std::string> copied;
    // The hand copier uses O_CREAT with O_EXCL, so it never overwrites a file. It tries numbers 0
    // to 399 with 200 µs pauses, racing the writers for free numbers.
    std::thread byHand(
        [&]
        {
            for (int n = 0; !stop && n < 400; ++n)
            {
                const auto file = user(n);
                const auto block = preset("Hand" + juce::String(n));
                const int fd = open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0)
                {
                    if (::write(fd, block.getData(), block.getSize()) == (ssize_t)block.getSize())
                        copied.push_back("Hand" + std::to_string(n));
                    close(fd);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back(writer, w);
    for (auto& t : writers)
        t.join();
    stop = true;
    byHand.join();
    // At least one save must land; otherwise the checks below would pass with nothing saved.
    EXPECT_LT(gaveUp, 3 * perWriter);

    std::multiset<std::string> names;
    // Every listed number must have a readable name. Each name should then appear exactly once.
    for (const int n : listUserPresetNumbers())
    {
        juce::String name;
        int category = 0;
        ASSERT_TRUE(readPresetNameAndCategory(false, n, name, category)) << n;
        names.insert(name.toStdString());
    }
    // Equal totals mean every listed preset is one that landed. No save that gave up left a file,
    // and none was written twice.
    size_t landed = copied.size();
    for (const auto& list : saved)
    {
        landed += list.size();
        for (const auto& name : list)
            EXPECT_EQ(names.count(name), 1u) << name;
    }
    for (const auto& name : copied)
        EXPECT_EQ(names.count(name), 1u) << name;
    // Saves that gave up left no file.
    EXPECT_EQ(names.size(), landed);
}

// A save waits while another instance holds the folder's lock, and lands once it is let go; held
// for good, the save gives up and writes nothing.
TEST_F(UserPresetFileTest, ASaveWaitsForAnotherInstancesWrite)
{
    // Opens the folder itself and takes an exclusive flock on it, acting as another instance that
    // holds the folder's lock.
    const int other = open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    // Lets the lock go after 300 ms. The save started meanwhile must wait for it, then take number
    // 0.
    std::thread letGo(
        [other]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            flock(other, LOCK_UN);
        });
    EXPECT_EQ(writeNewUserPresetFile(preset("After")), 0);
    letGo.join();

    // The lock is taken again and kept. Both a new save and a replacement must give up without
    // writing.
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    EXPECT_EQ(writeNewUserPresetFile(preset("Never")), -1);
    EXPECT_EQ(replaceUserPresetFile(
                  0, preset("Never"), [](const UserPresetFile&) { return true; }, nullptr),
              UserPresetWrite::failed);
    // Closing the descriptor drops the lock. Afterwards only preset 0 is listed, holds "After",
    // and is the folder's sole entry, so no temporary file remains.
    close(other);
    EXPECT_EQ(listUserPresetNumbers(), std::vector<int>{0});
    EXPECT_EQ(bytesOf(user(0)), bytesOf(preset("After")));
    EXPECT_EQ(entriesInFolder(), 1);
}

// The check passed to replaceUserPresetFile sees the file as it is when the write happens. When
// the check refuses, the file is left alone and its contents are handed back.
TEST_F(UserPresetFileTest, ReplacingLooksAtTheFileAtTheMomentOfWriting)
{
    write(0, preset("Mine"));
    const auto mine = bytesOf(user(0));
    const auto block = preset("Mine", 4);

    // Receives the file as read when the check refuses.
    UserPresetFile held;
    // The file holds "Mine" but the check asks for "Other", so the save is refused and nothing is
    // written.
    EXPECT_EQ(replaceUserPresetFile(
                  0, block, [](const UserPresetFile& f) { return f.holdsListedPreset("Other"); }, &held),
              UserPresetWrite::refused);
    EXPECT_EQ(bytesOf(user(0)), mine);
    EXPECT_EQ(held.name, "Mine");
    EXPECT_EQ(held.kind, ScannedPreset::Kind::listed);
    EXPECT_EQ(bytesOf(held.bytes), mine);

    // Now the check matches. The block differs from the file only in its category (4), and it
    // replaces the file.
    EXPECT_EQ(
        replaceUserPresetFile(0, block, [](const UserPresetFile& f) { return f.holdsListedPreset("Mine"); }),
        UserPresetWrite::written);
    EXPECT_EQ(bytesOf(user(0)), bytesOf(block));

    // A read-only preset is not replaced, and stays read-only.
    makeReadOnly(user(0));
    // The check passes, but the write bits are cleared, so the result is readOnly.
    EXPECT_EQ(replaceUserPresetFile(0, preset("Mine", 7), [](const UserPresetFile&) { return true; }),
              UserPresetWrite::readOnly);
    EXPECT_EQ(bytesOf(user(0)), bytesOf(block));
    EXPECT_EQ(std::filesystem::status(user(0).getFullPathName().toStdString()).permissions() &
                  std::filesystem::perms::owner_write,
              std::filesystem::perms::none);

    // A folder that cannot be made or written.
    const auto blocker = root.getChildFile("blocker");
    // A plain file named blocker means no folder can be created beneath it.
    ASSERT_TRUE(blocker.replaceWithText("x"));
    setUserPresetFolderOverride(blocker.getChildFile("Tessaly"));
    EXPECT_EQ(replaceUserPresetFile(0, block, [](const UserPresetFile&) { return true; }),
              UserPresetWrite::failed);
    EXPECT_EQ(writeNewUserPresetFile(block), -1);
    setUserPresetFolderOverride(folder);
    // Once the override is restored, the real folder still holds only user0.
    EXPECT_EQ(entriesInFolder(), 1);
}

TEST_F(UserPresetFileTest, ReadingTellsWhatTheFileHolds)
{
    // Number 0 holds a listed preset, 1 a deleted record, 2 unreadable text, 3 a read-only preset,
    // and 4 nothing.
    write(0, preset("Zero", 3));
    write(1, deletedPresetRecord());
    ASSERT_TRUE(user(2).replaceWithText("junk"));
    write(3, preset("Three"));
    makeReadOnly(user(3));

    const auto zero = readUserPresetFile(0);
    EXPECT_EQ(zero.read, FileReadResult::read);
    EXPECT_TRUE(zero.holdsListedPreset("Zero"));
    // Name matching is exact: a trailing space fails.
    EXPECT_FALSE(zero.holdsListedPreset("Zero "));
    EXPECT_EQ(zero.category, 3);
    EXPECT_FALSE(zero.readOnly);
    EXPECT_EQ(readUserPresetFile(1).kind, ScannedPreset::Kind::deleted);
    // A deleted record never counts as a listed preset, whatever name is asked for.
    EXPECT_FALSE(readUserPresetFile(1).holdsListedPreset("DELETED PRESET"));
    EXPECT_EQ(readUserPresetFile(2).kind, ScannedPreset::Kind::unreadable);
    EXPECT_TRUE(readUserPresetFile(3).readOnly);
    // A missing number reads as missing and is not reported read-only.
    EXPECT_EQ(readUserPresetFile(4).read, FileReadResult::missing);
    EXPECT_FALSE(readUserPresetFile(4).readOnly);
}
} // namespace
