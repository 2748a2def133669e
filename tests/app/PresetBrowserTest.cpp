// The preset browser through its controls: the lists, choosing, stepping, saving and deleting.

#include "PresetBrowserTestSupport.h"

#include <vector>

namespace
{
constexpr int allIndex = 10; // item index of "All" in the category list
constexpr int othersCategory = 8;
} // namespace

TEST_F(PresetBrowserTest, NewUserPresetsTakeFreedNumbersThenTheFirstMissingOne)
{
    struct Case
    {
        const char* files;           // per number: p a preset, d a deleted one, . no file
        std::vector<int> listed;     // user numbers listed at the start
        std::vector<int> newNumbers; // where three new presets are written, in turn
    };
    const Case cases[] = {
        {"", {}, {0, 1, 2}},
        {"pp.p", {0, 1}, {2, 4, 5}},
        {"pdpdp", {0, 2, 4}, {1, 3, 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.files);
        closeEditor();
        clearUserFolder();
        const juce::String files(c.files);
        for (int n = 0; n < files.length(); ++n)
        {
            if (files[n] == 'p')
                writeUser(n, "Old" + juce::String(n), 1);
            else if (files[n] == 'd')
                deleteUserPreset(n);
        }
        openEditor();

        std::vector<int> listed;
        for (const auto& e : editor->allPresets)
            if (!e.factory)
                listed.push_back(e.index);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.listed);

        chooseCategory(allIndex);
        for (int k = 0; k < 3; ++k)
        {
            const auto name = "New" + juce::String(k);
            saveAs(name);
            EXPECT_EQ(headerOf(c.newNumbers[(size_t)k]), name + "/8");
            EXPECT_EQ(presets().getText(), name);
            EXPECT_EQ(presets().getItemText(presets().getNumItems() - 1), "Delete " + name);
        }
        // Every file is listed now, the one past the first gap included.
        for (int n = 0; n < files.length(); ++n)
        {
            if (files[n] == 'p')
            {
                EXPECT_TRUE(
                    entries(editor->allPresets).contains("Old" + juce::String(n) + "*" + juce::String(n)));
            }
        }
    }
}

TEST_F(PresetBrowserTest, ListsSortByCodePointsAndAUserPresetComesBeforeTheFactoryOneOfItsName)
{
    openEditor();
    const PresetEntry factory = editor->presetsByCategory[1][0];
    ASSERT_TRUE(factory.factory);
    closeEditor();
    writeUser(0, "alpha", 1);
    writeUser(1, "Zebra", 1);
    writeUser(2, factory.name, factory.category);
    writeUser(3, factory.name, factory.category);
    openEditor();

    for (const auto* list : {&editor->allPresets, &editor->presetsByCategory[1]})
    {
        const auto names = entries(*list);
        EXPECT_LT(names.indexOf("Zebra*1"), names.indexOf("alpha*0"));
        // Equal names: the higher user number, the lower one, then the factory preset.
        const int first = names.indexOf(factory.name + "*3");
        ASSERT_GE(first, 0);
        EXPECT_EQ(names[first + 1], factory.name + "*2");
        EXPECT_EQ(names[first + 2], factory.name);
        for (int i = 1; i < list->size(); ++i)
            EXPECT_LE((*list)[i - 1].name.compare((*list)[i].name), 0);
    }
    for (int c = 0; c < 10; ++c)
        for (const auto& e : editor->presetsByCategory[c])
            EXPECT_EQ(e.category, c);
    EXPECT_EQ(TessalyAudioProcessorEditor::categoryName(0), "Basses");
    EXPECT_EQ(TessalyAudioProcessorEditor::categoryName(9), "Templates");
    EXPECT_EQ(TessalyAudioProcessorEditor::categoryName(10), "");
    EXPECT_EQ(TessalyAudioProcessorEditor::categoryName(-1), "");

    // "Delete " deletes the user preset of that name that comes first, never the factory one.
    chooseCategory(1);
    choosePreset(factory.name, false);
    ASSERT_EQ(presets().getText(), factory.name);
    EXPECT_EQ(presets().getItemText(presets().getNumItems() - 1), "Delete " + factory.name);
    choosePreset(presets().getNumItems() - 1);
    EXPECT_EQ(questions.joinIntoString(";"), " | Delete " + factory.name + "?");
    EXPECT_EQ(headerOf(3), "DELETED PRESET/10");
    EXPECT_EQ(headerOf(2), factory.name + "/" + juce::String(factory.category));
    EXPECT_TRUE(entries(editor->allPresets).contains(factory.name));
    EXPECT_EQ(editor->reusableUserIndices, juce::Array<int>({3}));
}

TEST_F(PresetBrowserTest, TrailingNumbersSplitOff)
{
    struct Case
    {
        const char* name;
        const char* base;
        int number;
    };
    const Case cases[] = {{"Pad12", "Pad", 12}, {"Pad", "Pad", -1},   {"12", "", 12},    {"", "", -1},
                          {"a0", "a", 0},       {"Pad 7", "Pad ", 7}, {"x1y", "x1y", -1}};
    for (const auto& c : cases)
    {
        juce::String base;
        EXPECT_EQ(TessalyAudioProcessorEditor::splitTrailingNumber(juce::String::fromUTF8(c.name), base),
                  c.number)
            << c.name;
        EXPECT_EQ(base, c.base) << c.name;
    }
    juce::String base;
    EXPECT_GT(
        TessalyAudioProcessorEditor::splitTrailingNumber("x" + juce::String::repeatedString("9", 40), base),
        0);
    EXPECT_EQ(base, "x");
}

TEST_F(PresetBrowserTest, TypedNamesAreMadeToDifferFromFactoryNames)
{
    struct Case
    {
        std::vector<const char*> factoryNames;
        const char* typed;
        const char* proposed;
    };
    const Case cases[] = {
        {{"Pad"}, "Pad", "Pad2"},           {{"Pad", "Pad2"}, "Pad", "Pad3"}, {{"Pad5"}, "Pad3", "Pad6"},
        {{"Pad5", "Pad6"}, "Pad3", "Pad7"}, {{"Pad5"}, "Pad7", "Pad7"},       {{"Pad"}, "Pad1", "Pad1"},
        {{"Pad2"}, "Pad", "Pad3"},          {{"Lead"}, "Pad", "Pad"},
    };
    openEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        editor->allPresets.clear();
        for (const auto* name : c.factoryNames)
            editor->allPresets.add({name, 2, 0, true});
        // A user preset of the name is no reason to change it.
        editor->allPresets.add({c.typed, 2, 0, false});

        pressButton(*editor->saveAsButton);
        typeName(c.typed);
        EXPECT_EQ(presets().getText(), c.proposed);
        EXPECT_TRUE(pressKey(juce::KeyPress(juce::KeyPress::escapeKey)));
        EXPECT_FALSE(editor->saveAsActive);
    }
}

TEST_F(PresetBrowserTest, SaveAsStoresTheShownCategoryAndOverwritingKeepsTheOldOne)
{
    writeUser(0, "Kept", 5);
    openEditor();

    chooseCategory(3);
    saveAs("In three");
    EXPECT_EQ(headerOf(1), "In three/3");

    chooseCategory(allIndex);
    saveAs("Anywhere");
    EXPECT_EQ(headerOf(2), "Anywhere/8");
    EXPECT_EQ(processor.presetCategory, othersCategory);
    EXPECT_EQ(categories().getSelectedItemIndex(), allIndex);

    saveAs("Kept");
    EXPECT_EQ(questions.joinIntoString(";"), " | Kept already exists, overwrite?");
    EXPECT_EQ(headerOf(0), "Kept/5");
    EXPECT_EQ(processor.presetCategory, 5);
    EXPECT_EQ(editor->messageLabel->getText(), "Saving done");
    EXPECT_FALSE(getUserPresetFile("user", 3).exists());

    // With a category shown, overwriting moves the preset there.
    chooseCategory(7);
    saveAs("Kept");
    EXPECT_EQ(headerOf(0), "Kept/7");
}

TEST_F(PresetBrowserTest, PrevAndNextStepAcrossCategories)
{
    openEditor();
    chooseCategory(1);
    chooseCategory(0);
    const auto firstBass = editor->presetsByCategory[0][0].name;
    EXPECT_EQ(processor.presetName, firstBass);

    pressButton(*editor->prevButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), allIndex);
    EXPECT_EQ(processor.presetName, editor->allPresets.getLast().name);
    EXPECT_EQ(presets().getSelectedItemIndex(), editor->allPresets.size() - 1);
    EXPECT_FALSE(editor->saveButton->isEnabled());

    pressButton(*editor->nextButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), 0);
    EXPECT_EQ(processor.presetName, firstBass);

    pressButton(*editor->nextButton);
    pump(50);
    EXPECT_EQ(processor.presetName, editor->presetsByCategory[0][1].name);
    pressButton(*editor->prevButton);
    pump(50);
    EXPECT_EQ(processor.presetName, firstBass);

    // From "Templates" NEXT goes to "All", PREV from "Basses" ... and "All" back to "Templates".
    chooseCategory(9);
    choosePreset(editor->presetsByCategory[9].size() - 1);
    pressButton(*editor->nextButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), allIndex);
    EXPECT_EQ(processor.presetName, editor->allPresets[0].name);
    pressButton(*editor->prevButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), 9);
    EXPECT_EQ(processor.presetName, editor->presetsByCategory[9].getLast().name);
}

TEST_F(PresetBrowserTest, StepIntoAnEmptyCategoryKeepsTheSoundAndTheNextStepMovesOn)
{
    openEditor();
    chooseCategory(1);
    choosePreset(editor->presetsByCategory[1].size() - 1);
    const auto sound = chunkWithoutVolume();
    editor->presetsByCategory[2].clear();

    pressButton(*editor->nextButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), 2);
    EXPECT_EQ(presets().getNumItems(), 0);
    EXPECT_EQ(chunkWithoutVolume(), sound);

    pressButton(*editor->nextButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), 3);
    EXPECT_EQ(processor.presetName, editor->presetsByCategory[3][0].name);

    pressButton(*editor->prevButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), 2);
    pressButton(*editor->prevButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), 1);
    EXPECT_EQ(processor.presetName, editor->presetsByCategory[1].getLast().name);
}

TEST_F(PresetBrowserTest, EachQuestionAskedAndAnswered)
{
    for (const bool ok : {true, false})
    {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        closeEditor();
        clearUserFolder();
        writeUser(0, "Mine", 4);
        writeUser(1, "Other", 4);
        openEditor();
        answerOk = ok;

        // Discard: after an edit, choosing another category asks first.
        chooseCategory(4);
        choosePreset("Mine", false);
        enterText(*editor->waveFormLabel, "sin(VCO1)*0.5");
        ASSERT_TRUE(processor.modifiedSinceLoad);
        const auto edited = chunkWithoutVolume();
        questions.clear();
        chooseCategory(0);
        EXPECT_EQ(questions.joinIntoString(";"), "You will loose all your changes ! | Continue ?");
        if (ok)
        {
            EXPECT_EQ(categories().getSelectedItemIndex(), 0);
            EXPECT_EQ(processor.presetName, editor->presetsByCategory[0][0].name);
            EXPECT_FALSE(processor.modifiedSinceLoad);
        }
        else
        {
            EXPECT_EQ(categories().getSelectedItemIndex(), 4);
            EXPECT_EQ(chunkWithoutVolume(), edited);
            EXPECT_TRUE(processor.modifiedSinceLoad);
            // Choosing a preset asks too; Cancel shows the current one again.
            questions.clear();
            choosePreset("Other", false);
            EXPECT_EQ(questions.size(), 1);
            EXPECT_EQ(presets().getText(), "Mine");
            EXPECT_EQ(chunkWithoutVolume(), edited);
            processor.modifiedSinceLoad = false;
        }

        // Delete.
        chooseCategory(4);
        choosePreset("Mine", false);
        const auto before = fileText(0);
        questions.clear();
        choosePreset(presets().getNumItems() - 1);
        EXPECT_EQ(questions.joinIntoString(";"), " | Delete Mine?");
        if (ok)
        {
            EXPECT_EQ(headerOf(0), "DELETED PRESET/10");
            EXPECT_FALSE(shownNames().contains("Mine"));
        }
        else
        {
            EXPECT_EQ(fileText(0), before);
            EXPECT_EQ(presets().getText(), "Mine");
            EXPECT_EQ(presets().getSelectedItemIndex(), shownNames().indexOf("Mine"));
        }

        // Overwrite.
        choosePreset("Other", false);
        const auto other = fileText(1);
        enterText(*editor->waveFormLabel, "sin(VCO1)*0.25");
        processor.modifiedSinceLoad = false;
        questions.clear();
        saveAs("Other");
        EXPECT_EQ(questions.joinIntoString(";"), " | Other already exists, overwrite?");
        EXPECT_EQ(editor->messageLabel->getText(), ok ? "Saving done" : "Saving canceled");
        if (!ok)
            EXPECT_EQ(fileText(1), other);
        else
            EXPECT_NE(fileText(1), other);
    }
}

TEST_F(PresetBrowserTest, ChoosingAPresetClearsTheUndoHistory)
{
    openEditor();
    enterText(*editor->waveFormLabel, "sin(VCO1)*0.5");
    ASSERT_TRUE(editor->undoButton->isEnabled());
    pressButton(*editor->undoButton);
    ASSERT_TRUE(editor->redoButton->isEnabled());

    chooseCategory(2);
    choosePreset(editor->presetsByCategory[2].size() - 1);
    EXPECT_FALSE(editor->canUndo());
    EXPECT_FALSE(editor->canRedo());
    EXPECT_FALSE(editor->undoButton->isEnabled());
    EXPECT_FALSE(editor->redoButton->isEnabled());
    EXPECT_FALSE(editor->saveButton->isEnabled());
    EXPECT_FALSE(processor.modifiedSinceLoad);
}

TEST_F(PresetBrowserTest, SaveAsLeavesTheSoundUnmodifiedInEveryOutcome)
{
    struct Case
    {
        const char* typed;
        bool ok;
        const char* status;
    };
    const Case cases[] = {
        {"Brand new", true, "Saving done"},
        {"Existing", true, "Saving done"},
        {"Existing", false, "Saving canceled"},
        {"", true, "Saving canceled"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.typed) + (c.ok ? " OK" : " Cancel"));
        closeEditor();
        clearUserFolder();
        writeUser(0, "Existing", 2);
        openEditor();
        answerOk = c.ok;
        pressButton(*editor->saveAsButton);
        EXPECT_TRUE(editor->saveButton->isEnabled());
        enterText(*editor->waveFormLabel, editor->waveFormLabel->getText() + " * 0.5");
        ASSERT_TRUE(processor.modifiedSinceLoad);
        typeName(c.typed);
        pressButton(*editor->saveAsButton);
        EXPECT_FALSE(processor.modifiedSinceLoad);
        EXPECT_FALSE(editor->saveAsActive);
        EXPECT_FALSE(presets().isTextEditable());
        EXPECT_EQ(editor->messageLabel->getText(), c.status);
        EXPECT_FALSE(editor->saveButton->isEnabled());
    }
}

TEST_F(PresetBrowserTest, SavedSoundComesBackWhenChosenAgain)
{
    openEditor();
    chooseCategory(5);
    enterText(*editor->waveFormLabel, "sin(VCO1)*X3");
    editor->xSliderMembers[2]->setValue(0.37, juce::sendNotificationSync);
    saveAs("My Strings");
    const auto saved = chunkWithoutVolume();
    EXPECT_EQ(processor.presetName, "My Strings");
    EXPECT_FALSE(processor.presetIsFactory);

    processor.volume = 0.3;
    choosePreset(0);
    EXPECT_NE(chunkWithoutVolume(), saved);
    choosePreset("My Strings", false);
    EXPECT_EQ(chunkWithoutVolume(), saved);
    EXPECT_TRUE(editor->saveButton->isVisible());
}

// After "Delete " the sound stays loaded while the list shows another preset: SAVE must not write
// the sound over that one.
TEST_F(PresetBrowserTest, SaveWritesOnlyThePresetTheSoundCameFrom)
{
    writeUser(0, "A first", 6);
    writeUser(1, "B second", 6);
    openEditor();
    chooseCategory(6);
    choosePreset("A first", false);
    const auto second = fileText(1);

    // SAVE writes the preset it was loaded from.
    enterText(*editor->waveFormLabel, "sin(VCO1)*0.4");
    pressButton(*editor->saveButton);
    EXPECT_EQ(editor->messageLabel->getText(), "Saving done");
    EXPECT_FALSE(processor.modifiedSinceLoad);
    EXPECT_TRUE(fileText(0).find("sin(VCO1)*0.4") != std::string::npos);

    choosePreset(presets().getNumItems() - 1); // "Delete A first"
    ASSERT_EQ(headerOf(0), "DELETED PRESET/10");
    enterText(*editor->waveFormLabel, "sin(VCO1)*0.3");
    pressButton(*editor->saveButton);
    EXPECT_EQ(fileText(1), second);
    EXPECT_EQ(headerOf(0), "DELETED PRESET/10");
    // It starts SAVE AS instead, so the sound can be kept under a name.
    EXPECT_TRUE(editor->saveAsActive);
    typeName("A again");
    pressButton(*editor->saveButton);
    EXPECT_EQ(headerOf(0), "A again/6");
    EXPECT_EQ(fileText(1), second);
}

TEST_F(PresetBrowserTest, AFolderThatCannotBeWrittenShowsTheSaveFailedAndLosesNothing)
{
    writeUser(0, "Mine", 1);
    openEditor();
    chooseCategory(1);
    choosePreset("Mine", false);
    const auto kept = fileText(0);
    enterText(*editor->waveFormLabel, "sin(VCO1)*0.2");

    // The folder lies below a plain file, so it can be neither made nor written.
    const auto blocker = home().getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    const auto realFolder = userFolder();
    setUserPresetFolderOverride(blocker.getChildFile("Tessaly"));

    pressButton(*editor->saveButton);
    EXPECT_EQ(editor->messageLabel->getText(), "Saving failed");
    EXPECT_TRUE(processor.modifiedSinceLoad);
    EXPECT_TRUE(editor->saveButton->isEnabled());

    saveAs("Elsewhere");
    EXPECT_EQ(editor->messageLabel->getText(), "Saving failed");
    EXPECT_EQ(processor.presetName, "Mine");
    EXPECT_TRUE(processor.modifiedSinceLoad);

    setUserPresetFolderOverride(realFolder);
    blocker.deleteFile();
    EXPECT_EQ(fileText(0), kept);
    EXPECT_FALSE(getUserPresetFile("user", 1).exists());

    // The discard question still guards the sound.
    questions.clear();
    answerOk = false;
    chooseCategory(0);
    EXPECT_EQ(questions.size(), 1);
}

TEST_F(PresetBrowserTest, HiddenButtonRewritesOnlyAnExistingFactorySourceFile)
{
    openEditor();
    chooseCategory(0);
    choosePreset(0);
    const int n = editor->presetsByCategory[0][0].index;
    const auto folder = home().getChildFile("BVN/Tessaly/Source/resource");
    ASSERT_TRUE(folder.createDirectory());
    const auto file = folder.getChildFile("user" + juce::String(n) + ".tsl");
    ASSERT_TRUE(file.replaceWithText("old"));

    ASSERT_TRUE(pressKey(
        juce::KeyPress('U', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    pressButton(*editor->saveFactoryPresetButton);
    EXPECT_TRUE(file.loadFileAsString().startsWith("PGNM"));
    folder.getParentDirectory().getParentDirectory().getParentDirectory().deleteRecursively();
}

TEST_F(PresetBrowserTest, SaveAsFromAFactoryPresetProposesAnotherName)
{
    openEditor();
    chooseCategory(1);
    choosePreset(0);
    const auto name = processor.presetName;
    pressButton(*editor->saveAsButton);
    EXPECT_EQ(presets().getText(), name + "2");
    EXPECT_TRUE(presets().isTextEditable());
    // The factory items cannot be picked, the user ones can.
    for (int i = 0; i < presets().getNumItems(); ++i)
        EXPECT_EQ(presets().isItemEnabled(i + 1), !editor->presetsByCategory[1][i].factory);
}
