// The preset browser names the sound that plays and keeps what a save should keep: the help text,
// and a name that brings the saved sound back.

#include "PresetBrowserTestSupport.h"

#include "formula/FormulaSlot.h"

#include <functional>

namespace
{
constexpr int allIndex = 10; // item index of "All" in the category list
} // namespace

// The preset box shows the sound that plays, or nothing selected; PREV and NEXT step from it.
TEST_F(PresetBrowserTest, ThePresetBoxNamesTheSoundThatPlays)
{
    auto edit = [this] { enterText(*editor->waveFormLabel, "sin(VCO1) * 0.3"); };
    auto replaceOnDisk = [](int n, const juce::String& name, int category)
    {
        juce::MemoryBlock block;
        writeStringRecord(block, "PGNM", name);
        writeIntRecord(block, "CATG", category);
        writeStringRecord(block, "WVFM", "sin(VCO1) * 0.6");
        writeBytes(n, block);
    };
    auto deleteChosen = [this]
    {
        ASSERT_TRUE(presets().getItemText(presets().getNumItems() - 1).startsWith("Delete "));
        choosePreset(presets().getNumItems() - 1);
    };

    struct Case
    {
        const char* label;
        std::function<void()> act;
        const char* sound;    // the preset name of the sound that plays afterwards
        int category;         // the category list's item index afterwards
        const char* selected; // what the preset box shows, "" for nothing selected
    };
    const Case cases[] = {
        {"UNDO after a SAVE AS into another category",
         [&]
         {
             chooseCategory(5);
             chooseUser(0);
             edit();
             pressButton(*editor->saveAsButton);
             chooseCategory(3);
             typeName("B");
             pressButton(*editor->saveAsButton);
             ASSERT_EQ(headerOf(5), "B/3");
             pressButton(*editor->undoButton);
         },
         "A", 5, "A"},
        {"Delete: nothing selected",
         [&]
         {
             chooseCategory(6);
             chooseUser(2);
             deleteChosen();
         },
         "M2", 6, ""},
        {"Delete, then NEXT: the preset after the deleted one",
         [&]
         {
             chooseCategory(6);
             chooseUser(2);
             deleteChosen();
             pressButton(*editor->nextButton);
         },
         "M3", 6, "M3"},
        {"Delete, then PREV: the preset before the deleted one",
         [&]
         {
             chooseCategory(6);
             chooseUser(2);
             deleteChosen();
             pressButton(*editor->prevButton);
         },
         "M1", 6, "M1"},
        {"Delete of the first preset, then PREV: the last of the category before",
         [&]
         {
             chooseCategory(7);
             chooseUser(4);
             ASSERT_EQ(presets().getSelectedItemIndex(), 0);
             deleteChosen();
             pressButton(*editor->prevButton);
         },
         "M3", 6, "M3"},
        {"an entry whose file was replaced on disk",
         [&]
         {
             chooseCategory(5);
             choosePreset("Violin", true);
             replaceOnDisk(0, "New", 5);
             chooseUser(0);
         },
         "New", 5, "New"},
        {"an entry whose file was replaced by a preset of another category",
         [&]
         {
             chooseCategory(5);
             choosePreset("Violin", true);
             replaceOnDisk(0, "Elsewhere", 2);
             chooseUser(0);
         },
         "Elsewhere", 2, "Elsewhere"},
        {"an entry whose file was replaced, with All shown",
         [&]
         {
             chooseCategory(allIndex);
             replaceOnDisk(0, "New", 2);
             chooseUser(0);
         },
         "New", allIndex, "New"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        closeEditor();
        clearUserFolder();
        ASSERT_TRUE(processor.loadPreset(true, 4));
        writeUser(0, "A", 5);
        writeUser(1, "M1", 6);
        writeUser(2, "M2", 6);
        writeUser(3, "M3", 6);
        writeUser(4, "A", 7);
        openEditor();
        answerOk = true;
        c.act();
        pump(50);

        if (c.sound != nullptr)
        {
            EXPECT_EQ(processor.presetName, c.sound);
        }
        EXPECT_EQ(categories().getSelectedItemIndex(), c.category);
        const auto& list = editor->getSelectedPresetList();
        const int i = presets().getSelectedItemIndex();
        if (i >= 0)
        {
            ASSERT_LT(i, list.size());
            EXPECT_EQ(list[i].name, processor.presetName);
            EXPECT_EQ(presets().getText(), processor.presetName);
        }
        else
        {
            EXPECT_EQ(presets().getText(), "");
        }
        if (c.selected != nullptr)
        {
            EXPECT_EQ(presets().getText(), c.selected);
        }
    }
}

// Finishing SAVE AS clears the message field, and that is all: the sound keeps its help text.
TEST_F(PresetBrowserTest, SaveAsKeepsTheHelpText)
{
    struct Case
    {
        const char* typed;
        bool ok;
        int file; // the file that holds the saved sound, -1 for none
    };
    const Case cases[] = {{"Another name", true, 1}, {"Own", true, 0}, {"Own", false, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.typed) + (c.ok ? " OK" : " Cancel"));
        closeEditor();
        clearUserFolder();
        processor.helpText = "Turn X1 for the filter";
        writeUser(0, "Own", 5);
        const auto own = fileText(0);
        openEditor();
        answerOk = c.ok;
        chooseCategory(5);
        chooseUser(0);
        ASSERT_EQ(processor.helpText, "Turn X1 for the filter");
        ASSERT_FALSE(processor.modifiedSinceLoad);

        saveAs(c.typed);
        EXPECT_EQ(processor.helpText, "Turn X1 for the filter");
        EXPECT_FALSE(processor.modifiedSinceLoad);
        EXPECT_FALSE(editor->canUndo());
        if (c.file >= 0)
        {
            processor.helpText = "";
            ASSERT_TRUE(processor.loadPreset(false, c.file));
            EXPECT_EQ(processor.helpText, "Turn X1 for the filter");
        }
        else
        {
            EXPECT_EQ(fileText(0), own);
        }
    }
}

// A typed name that a factory preset has is made unique however it is confirmed, so that the
// saved sound comes back by its name after a restart.
TEST_F(PresetBrowserTest, AFactoryNameIsMadeUniqueHoweverItIsConfirmed)
{
    for (const bool withReturn : {true, false})
    {
        SCOPED_TRACE(withReturn ? "Return" : "a click");
        closeEditor();
        clearUserFolder();
        ASSERT_TRUE(processor.loadPreset(true, 4));
        openEditor();
        enterText(*editor->frequencyLabel, "20000");

        pressButton(*editor->saveAsButton);
        if (withReturn)
        {
            typeName("Space Invaders Lead");
            pressButton(*editor->saveAsButton);
        }
        else
        {
            // Typed, then a press and release together on the button, with no wait between.
            typeNameWithoutConfirming("Space Invaders Lead");
            clickCentre(*editor->saveAsButton);
        }
        pump(50);
        EXPECT_EQ(headerOf(0), "Space Invaders Lead2/1");
        EXPECT_EQ(processor.presetName, "Space Invaders Lead2");
        EXPECT_EQ(presets().getText(), "Space Invaders Lead2");

        // After a restart the name loads the saved sound.
        closeEditor();
        ASSERT_TRUE(processor.loadPreset(true, 0));
        ASSERT_TRUE(processor.loadPresetByName("Space Invaders Lead2"));
        EXPECT_FALSE(processor.presetIsFactory);
        EXPECT_EQ(processor.formulaSlots[TessalyAudioProcessor::frequencySlot]->text, "20000");
    }
}
