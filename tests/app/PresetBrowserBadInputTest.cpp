// User preset files are shared between users: the browser meets files of any bytes, names of any
// text and folders of any size.

#include "PresetBrowserTestSupport.h"

#include <climits>

namespace
{
juce::MemoryBlock bytes(std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (const int v : values)
    {
        const char c = (char)v;
        block.append(&c, 1);
    }
    return block;
}

void appendInt(juce::MemoryBlock& block, int32_t value)
{
    const auto little = juce::ByteOrder::swapIfBigEndian((uint32_t)value);
    block.append(&little, 4);
}

// A header of tag PGNM with count n and the given name bytes, then CATG with a category.
juce::MemoryBlock header(int32_t n, const juce::MemoryBlock& name, int32_t category, bool withCategory = true)
{
    juce::MemoryBlock block("PGNM", 4);
    appendInt(block, n);
    block.append(name.getData(), name.getSize());
    if (withCategory)
    {
        block.append("CATG", 4);
        appendInt(block, category);
    }
    return block;
}

juce::MemoryBlock text(const char* s)
{
    return juce::MemoryBlock(s, strlen(s) + 1);
}
} // namespace

juce::MemoryBlock withTag(juce::MemoryBlock block, const char* tag)
{
    block.copyFrom(tag, 0, 4);
    return block;
}

juce::MemoryBlock cut(juce::MemoryBlock block, size_t bytesOff)
{
    block.setSize(block.getSize() - bytesOff);
    return block;
}

TEST_F(PresetBrowserTest, UserFilesOfAnyBytesAreListedSafely)
{
    struct Case
    {
        const char* label;
        juce::MemoryBlock file;
        bool listed;   // as a preset
        bool reusable; // its number may take a new preset
        char odd = 0;  // in place of the bytes, an entry PresetBrowserTest::writeOdd makes
    };
    const Case cases[] = {
        {"empty", {}, false, false},
        {"shorter than a header", bytes({'P', 'G', 'N', 'M', 1}), false, false},
        {"other tag", withTag(header(5, text("Name"), 1), "XXXX"), false, false},
        {"count 0", header(0, {}, 1), false, false},
        {"count negative", header(-5, text("Name"), 1), false, false},
        {"count huge", header(INT_MAX, text("Name"), 1), false, false},
        {"count past the end", header(100, text("Name"), 1), false, false},
        {"no zero byte", header(4, juce::MemoryBlock("Name", 4), 1), false, false},
        {"no category", header(5, text("Name"), 1, false), false, false},
        {"category cut short", cut(header(5, text("Name"), 1), 2), false, false},
        {"category -1", header(5, text("Name"), -1), false, false},
        {"category lowest", header(5, text("Name"), INT_MIN), false, false},
        {"category 10", header(5, text("Name"), 10), false, true},
        {"category highest", header(5, text("Name"), INT_MAX), false, true},
        {"name not UTF-8", header(3, bytes({0xFF, 0xFE, 0}), 1), false, false},
        {"name empty", header(1, bytes({0}), 1), false, false},
        {"name with bytes after its zero", header(8, juce::MemoryBlock("Ok\0junk", 8), 1), true, false},
        {"category 9", header(5, text("Name"), 9), true, false},
        // There, but not a file that can be read: passed over, its number kept.
        {"a FIFO", {}, false, false, 'f'},
        {"a folder", {}, false, false, 'D'},
        {"over the size limit, with a header", {}, false, false, 'b'},
        {"a link to nothing", {}, false, false, 'l'},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        closeEditor();
        clearUserFolder();
        writeUser(0, "Before", 1);
        if (c.odd != 0)
            writeOdd(1, c.odd);
        else
            writeBytes(1, c.file);
        writeUser(2, "After", 1);
        const FifoWatchdog watchdog(fifosAmong(3));
        openEditor();

        // Files past the odd one are listed too.
        const auto all = entries(editor->allPresets);
        EXPECT_TRUE(all.contains("Before*0"));
        EXPECT_TRUE(all.contains("After*2"));
        bool oddListed = false;
        for (const auto& e : editor->allPresets)
            oddListed = oddListed || (!e.factory && e.index == 1);
        EXPECT_EQ(oddListed, c.listed);
        EXPECT_EQ(editor->reusableUserIndices.contains(1), c.reusable);
        EXPECT_EQ(editor->nextNewUserIndex, 3);
        EXPECT_TRUE(editor->presetsByCategory[10].isEmpty());

        // Every category's list matches its items, one for one.
        for (int category = 0; category <= 10; ++category)
        {
            chooseCategory(category);
            const auto& list = editor->getSelectedPresetList();
            ASSERT_GE(presets().getNumItems(), list.size());
            for (int i = 0; i < list.size(); ++i)
            {
                EXPECT_EQ(presets().getItemText(i), list[i].name);
                if (category < 10)
                {
                    EXPECT_EQ(list[i].category, category);
                }
            }
        }

        // A new preset goes to a deleted one's number, never over a file it could not read.
        saveAs("New one");
        EXPECT_EQ(headerOf(c.reusable ? 1 : 3), "New one/8");
        if (c.odd != 0)
        {
            EXPECT_TRUE(oddIntact(1, c.odd));
        }
        else if (!c.reusable)
        {
            EXPECT_EQ(fileText(1), c.file.isEmpty()
                                       ? std::string()
                                       : std::string((const char*)c.file.getData(), c.file.getSize()));
        }
        EXPECT_FALSE(watchdog.freedAReader()) << "the scan waited on a FIFO";
    }
}

TEST_F(PresetBrowserTest, ASaveAsNameOfAnyTextIsSavedInsideTheFileAndListed)
{
    const juce::String names[] = {
        "/",
        "..",
        "../../outside",
        "a/b\\c:d*e?f",
        juce::String::fromUTF8("Ünïcødé ♫ 音"),
        "  spaced  ",
        juce::String::repeatedString("Long", 1000),
        "Delete Me",
    };
    openEditor();
    chooseCategory(10);
    int n = 0;
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.substring(0, 40));
        saveAs(name);
        EXPECT_EQ(headerOf(n), name + "/8");
        EXPECT_EQ(presets().getText(), name);
        EXPECT_TRUE(entries(editor->allPresets).contains(name + "*" + juce::String(n)));
        ++n;
    }
    // Nothing was written outside the user folder's own numbered files.
    EXPECT_EQ(userFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), n);
    EXPECT_FALSE(userFolder().getSiblingFile("outside").exists());
}

TEST_F(PresetBrowserTest, ThousandsOfUserFilesAreListed)
{
    constexpr int count = 3000;
    for (int n = 0; n < count; ++n)
    {
        juce::MemoryBlock block;
        writeStringRecord(block, "PGNM", "Many " + juce::String(n).paddedLeft('0', 4));
        writeIntRecord(block, "CATG", n % 10);
        writeBytes(n, block);
    }
    openEditor();
    EXPECT_EQ(editor->nextNewUserIndex, count);
    int users = 0;
    for (const auto& e : editor->allPresets)
        users += e.factory ? 0 : 1;
    EXPECT_EQ(users, count);
    chooseCategory(10);
    EXPECT_EQ(presets().getNumItems(), editor->allPresets.size());
    EXPECT_EQ(presets().getItemText(editor->allPresets.size() - 1), editor->allPresets.getLast().name);
}

// Entries that appear in the folder while the window is open, copied in by hand or left by another
// program: neither SAVE AS nor SAVE writes over them.
TEST_F(PresetBrowserTest, EntriesThatAppearWhileTheWindowIsOpenAreNeverWrittenOver)
{
    // p: a preset copied in; the others as writeOdd makes them.
    for (const char kind : {'p', 'b', 'f', 'l', 'D', 'u'})
    {
        SCOPED_TRACE(juce::String::charToString(kind));
        auto appear = [this, kind](int n)
        {
            if (kind == 'p')
                writeUser(n, "Copied", 2);
            else
                writeOdd(n, kind);
        };
        auto intact = [this, kind](int n)
        { return kind == 'p' ? headerOf(n) == "Copied/2" : oddIntact(n, kind); };

        // A window opened on one user preset in category 1, with that category shown.
        auto reopenWith = [this](const char* name)
        {
            closeEditor();
            clearUserFolder();
            ASSERT_TRUE(processor.loadPreset(true, 4));
            writeUser(0, name, 1);
            openEditor();
            chooseCategory(1);
        };

        // SAVE AS, at the next free number of the list made when the window opened.
        ASSERT_NO_FATAL_FAILURE(reopenWith("Before"));
        appear(1);
        {
            const FifoWatchdog watchdog(fifosAmong(2));
            saveAs("New one");
            EXPECT_EQ(editor->messageLabel->getText(), "Saving done");
            EXPECT_TRUE(intact(1));
            EXPECT_EQ(headerOf(2), "New one/1");
            EXPECT_FALSE(watchdog.freedAReader()) << "waited on a FIFO";
        }

        // SAVE, after the preset's own file was replaced: it asks for a name instead.
        ASSERT_NO_FATAL_FAILURE(reopenWith("Mine"));
        chooseUser(0);
        enterText(*editor->waveFormLabel, "sin(VCO1) * 0.2");
        ASSERT_TRUE(getUserPresetFile("user", 0).deleteFile());
        appear(0);
        {
            const FifoWatchdog watchdog(fifosAmong(1));
            pressButton(*editor->saveButton);
            EXPECT_TRUE(editor->saveAsActive);
            pressButton(*editor->saveAsButton);
            EXPECT_EQ(editor->messageLabel->getText(), "Saving done");
            EXPECT_TRUE(intact(0));
            EXPECT_EQ(headerOf(1), "Mine/1");
            EXPECT_FALSE(watchdog.freedAReader()) << "waited on a FIFO";
        }
    }
}
