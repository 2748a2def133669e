// The preset browser through its controls: the lists, choosing, stepping, saving and deleting.

#include "PresetBrowserTestSupport.h"

#include <vector>

namespace
{
constexpr int allIndex = 10; // item index of "All" in the category list
constexpr int othersCategory = 8;
} // namespace

// Each row writes the files its string describes, opens the editor and checks which user numbers
// the scan lists. It then saves three presets with All shown and checks where each lands. Numbers
// with no file and numbers holding a deleted-preset record are free: in "pdfDb.pl" the saves take
// 1, then 5, then 8, the first number past the string. Entries that cannot be read are not reused,
// so in "pupfp" the saves go to 5, 6 and 7.
TEST_F(PresetBrowserTest, NewUserPresetsTakeTheLowestFreeNumber)
{
    struct Case
    {
        // Position n in this string is user number n. Its length also bounds the FIFO watchdog and
        // the final loop that checks every file is still there.
        const char* files;           // per number: p a preset, d a deleted one, . no file, or an
                                     // entry that cannot be read (writeOdd: u f D b l)
        std::vector<int> listed;     // user numbers listed at the start
        // Read as c.newNumbers[k] for k from 0 to 2, so every row must give exactly three numbers.
        std::vector<int> newNumbers; // where three new presets are written, in turn
    };
    const Case cases[] = {
        {"", {}, {0, 1, 2}},
        // Every file is listed, also past a number without one.
        {"pp.p", {0, 1, 3}, {2, 4, 5}},
        {"pdpdp", {0, 2, 4}, {1, 3, 5}},
        // Files past one that cannot be read are listed, and none is written over.
        {"pupfp", {0, 2, 4}, {5, 6, 7}},
        {"Dbl", {}, {3, 4, 5}},
        {"pdfDb.pl", {0, 6}, {1, 5, 8}},
        {"..p.d", {2}, {0, 1, 3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.files);
        closeEditor();
        clearUserFolder();
        const juce::String files(c.files);
        // The folder is built before the editor opens, so the editor's first scan is the one
        // checked below.
        for (int n = 0; n < files.length(); ++n)
        {
            // A 'p' gets the name Old<n> in category 1, so it can be found again later as
            // "Old<n>*<n>". A 'd' becomes a deleted-preset record. Any other letter except '.'
            // goes to writeOdd as an entry that cannot be read.
            if (files[n] == 'p')
                writeUser(n, "Old" + juce::String(n), 1);
            else if (files[n] == 'd')
                deleteUserPreset(n);
            else if (files[n] != '.')
                writeOdd(n, (char)files[n]);
        }
        // The watchdog is made before openEditor so that it is in place while the scan reads the
        // folder. freedAReader at the end reports whether a read had to be freed from one of the
        // FIFOs that fifosAmong picks.
        const FifoWatchdog watchdog(fifosAmong(files.length()));
        openEditor();

        // Only user entries are collected, and sorting them makes the check independent of the
        // order in which the list itself is kept.
        std::vector<int> listed;
        for (const auto& e : editor->allPresets)
            if (!e.factory)
                listed.push_back(e.index);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.listed);

        // With All shown, SAVE AS stores othersCategory, which is why each expected header below
        // ends in "/8".
        chooseCategory(allIndex);
        for (int k = 0; k < 3; ++k)
        {
            const auto name = "New" + juce::String(k);
            saveAs(name);
            // headerOf gives the name and category stored in the file of that number. This one
            // check therefore covers both the number chosen and what was written there.
            EXPECT_EQ(headerOf(c.newNumbers[(size_t)k]), name + "/8");
            EXPECT_EQ(presets().getText(), name);
            // The preset list's last item deletes the preset now selected, so the fresh save is
            // already the one shown and selected.
            EXPECT_EQ(presets().getItemText(presets().getNumItems() - 1), "Delete " + name);
        }
        // Every file is listed, and the others are kept.
        for (int n = 0; n < files.length(); ++n)
        {
            // Every preset written at the start must still be listed under its own name and
            // number. Every unreadable entry must be left as it was, which shows that no save
            // wrote over it.
            if (files[n] == 'p')
            {
                EXPECT_TRUE(
                    entries(editor->allPresets).contains("Old" + juce::String(n) + "*" + juce::String(n)));
            }
            else if (files[n] != 'd' && files[n] != '.')
            {
                EXPECT_TRUE(oddIntact(n, (char)files[n])) << n;
            }
        }
        EXPECT_FALSE(watchdog.freedAReader()) << "the scan waited on a FIFO";
    }
}

// Two user presets take the name and category of a factory preset, so that the order of equal
// names can be checked in both the All list and the per-category list.
TEST_F(PresetBrowserTest, ListsSortByCodePointsAndAUserPresetComesBeforeTheFactoryOneOfItsName)
{
    openEditor();
    // The first entry of category 1 is copied before the editor closes, so that its name and
    // category are kept for the writes below.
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
        // juce::String::compare orders by code points, so "Zebra" (upper-case Z) comes before
        // "alpha" (lower-case a).
        EXPECT_LT(names.indexOf("Zebra*1"), names.indexOf("alpha*0"));
        // Equal names: the higher user number, the lower one, then the factory preset.
        const int first = names.indexOf(factory.name + "*3");
        ASSERT_GE(first, 0);
        EXPECT_EQ(names[first + 1], factory.name + "*2");
        EXPECT_EQ(names[first + 2], factory.name);
        // Neighbours never compare greater, so the whole list is in non-decreasing code-point
        // order.
        for (int i = 1; i < list->size(); ++i)
            EXPECT_LE((*list)[i - 1].name.compare((*list)[i].name), 0);
    }
    // Categories 0 to 9 each hold only presets of their own number. Outside that range,
    // categoryName gives an empty string, as the checks below show.
    for (int c = 0; c < 10; ++c)
        for (const auto& e : editor->presetsByCategory[c])
            EXPECT_EQ(e.category, c);
    EXPECT_EQ(TessalyAudioProcessorEditor::categoryName(0), "Basses");
    EXPECT_EQ(TessalyAudioProcessorEditor::categoryName(9), "Templates");
    EXPECT_EQ(TessalyAudioProcessorEditor::categoryName(10), "");
    EXPECT_EQ(TessalyAudioProcessorEditor::categoryName(-1), "");

    // "Delete " deletes the user preset of that name that comes first, never the factory one.
    chooseCategory(1);
    // With false, the entry picked here is a user one: the delete that follows marks user file 3,
    // the first of the equal names listed.
    choosePreset(factory.name, false);
    ASSERT_EQ(presets().getText(), factory.name);
    EXPECT_EQ(presets().getItemText(presets().getNumItems() - 1), "Delete " + factory.name);
    choosePreset(presets().getNumItems() - 1);
    // questions collects every question the editor asks; joined, it holds exactly this one.
    EXPECT_EQ(questions.joinIntoString(";"), " | Delete " + factory.name + "?");
    // A deleted user file keeps a record that reads "DELETED PRESET" with category 10. User 2 and
    // the factory entry are left as they were.
    EXPECT_EQ(headerOf(3), "DELETED PRESET/10");
    EXPECT_EQ(headerOf(2), factory.name + "/" + juce::String(factory.category));
    EXPECT_TRUE(entries(editor->allPresets).contains(factory.name));
    // The freed number 3 is now kept as one that later saves can take.
    EXPECT_EQ(editor->reusableUserIndices, juce::Array<int>({3}));
}

// splitTrailingNumber returns the trailing digits as a number, or -1 if there are none, and puts
// everything before them in base. "12" gives an empty base, and "x1y" keeps its inner digit as
// part of the base.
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
        // Names go through fromUTF8 so that each row's C string is read as UTF-8.
        EXPECT_EQ(TessalyAudioProcessorEditor::splitTrailingNumber(juce::String::fromUTF8(c.name), base),
                  c.number)
            << c.name;
        EXPECT_EQ(base, c.base) << c.name;
    }
    juce::String base;
    // A run of digits far too long for an int still splits off the base "x" and yields a positive
    // number.
    EXPECT_GT(
        TessalyAudioProcessorEditor::splitTrailingNumber("x" + juce::String::repeatedString("9", 40), base),
        0);
    EXPECT_EQ(base, "x");
}

// Across the rows: a factory name with the same base and a number not below the typed one pushes
// the proposal one past the highest such number, so Pad3 against Pad5 becomes Pad6. A bare typed
// name against a bare factory name becomes base plus 2. Pad7 against Pad5, and Pad1 against Pad,
// stay as typed, as does a name of another base.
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
        // The list is replaced in memory only, so the proposal sees just these names and not what
        // lies on disk.
        editor->allPresets.clear();
        for (const auto* name : c.factoryNames)
            editor->allPresets.add({name, 2, 0, true});
        // A user preset of the name is no reason to change it.
        editor->allPresets.add({c.typed, 2, 0, false});

        pressButton(*editor->saveAsButton);
        typeName(c.typed);
        // The proposal replaces the typed text in the preset box. Escape then ends SAVE AS without
        // saving, which leaves each row to start afresh.
        EXPECT_EQ(presets().getText(), c.proposed);
        EXPECT_TRUE(pressKey(juce::KeyPress(juce::KeyPress::escapeKey)));
        EXPECT_FALSE(editor->saveAsActive);
    }
}

TEST_F(PresetBrowserTest, SaveAsStoresTheShownCategoryAndOverwritingKeepsTheOldOne)
{
    writeUser(0, "Kept", 5);
    openEditor();

    // With a category shown, SAVE AS stores that category; user 0 is taken, so the preset goes to
    // number 1.
    chooseCategory(3);
    saveAs("In three");
    EXPECT_EQ(headerOf(1), "In three/3");

    chooseCategory(allIndex);
    saveAs("Anywhere");
    EXPECT_EQ(headerOf(2), "Anywhere/8");
    // With All shown, the preset is stored as othersCategory (8), while the category list stays on
    // All.
    EXPECT_EQ(processor.presetCategory, othersCategory);
    EXPECT_EQ(categories().getSelectedItemIndex(), allIndex);

    // Overwriting an existing name with All shown asks first and keeps the old file's number and
    // category. The next free number, 3, stays without a file.
    saveAs("Kept");
    EXPECT_EQ(questions.joinIntoString(";"), " | Kept already exists, overwrite?");
    EXPECT_EQ(headerOf(0), "Kept/5");
    EXPECT_EQ(processor.presetCategory, 5);
    EXPECT_EQ(editor->messageLabel->getText(), "Saving done");
    EXPECT_FALSE(getUserPresetFile("user", 3).exists());

    // With a category shown, overwriting moves the preset there.
    chooseCategory(7);
    // With category 7 shown, the same overwrite stores 7 instead of the old 5.
    saveAs("Kept");
    EXPECT_EQ(headerOf(0), "Kept/7");
}

TEST_F(PresetBrowserTest, PrevAndNextStepAcrossCategories)
{
    openEditor();
    // After the category change, the first Basses preset is playing, as the next check confirms.
    chooseCategory(1);
    chooseCategory(0);
    const auto firstBass = editor->presetsByCategory[0][0].name;
    EXPECT_EQ(processor.presetName, firstBass);

    // PREV from the first preset of Basses wraps to the last entry of All. Loading it leaves
    // nothing modified, so SAVE is disabled.
    pressButton(*editor->prevButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), allIndex);
    EXPECT_EQ(processor.presetName, editor->allPresets.getLast().name);
    EXPECT_EQ(presets().getSelectedItemIndex(), editor->allPresets.size() - 1);
    EXPECT_FALSE(editor->saveButton->isEnabled());

    // NEXT from the last entry of All wraps back to the first preset of Basses.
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
    // The list of category 2 is emptied in memory only, to show how a step into a category with no
    // presets behaves.
    editor->presetsByCategory[2].clear();

    // NEXT into the empty category shows it with no items and leaves the sound exactly as it was.
    pressButton(*editor->nextButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), 2);
    EXPECT_EQ(presets().getNumItems(), 0);
    EXPECT_EQ(chunkWithoutVolume(), sound);

    // The next NEXT goes on to the first preset of category 3.
    pressButton(*editor->nextButton);
    pump(50);
    EXPECT_EQ(categories().getSelectedItemIndex(), 3);
    EXPECT_EQ(processor.presetName, editor->presetsByCategory[3][0].name);

    // PREV passes back through the empty category to the last preset of category 1.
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
    // The same steps run once with every question answered OK and once with Cancel.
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
        // An edit sets the changed flag, which is what makes the category change below ask first.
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
            // Cancel keeps the category, the edits and the flag.
            EXPECT_EQ(categories().getSelectedItemIndex(), 4);
            EXPECT_EQ(chunkWithoutVolume(), edited);
            EXPECT_TRUE(processor.modifiedSinceLoad);
            // Choosing a preset asks too; Cancel shows the current one again.
            questions.clear();
            choosePreset("Other", false);
            EXPECT_EQ(questions.size(), 1);
            EXPECT_EQ(presets().getText(), "Mine");
            EXPECT_EQ(chunkWithoutVolume(), edited);
            // The flag is cleared by hand, so that the delete part below is not preceded by a
            // discard question.
            processor.modifiedSinceLoad = false;
        }

        // Delete.
        chooseCategory(4);
        choosePreset("Mine", false);
        const auto before = fileText(0);
        questions.clear();
        // The last item is "Delete Mine".
        choosePreset(presets().getNumItems() - 1);
        EXPECT_EQ(questions.joinIntoString(";"), " | Delete Mine?");
        if (ok)
        {
            // OK leaves the deleted-preset record in user file 0, and the name drops out of the
            // list shown.
            EXPECT_EQ(headerOf(0), "DELETED PRESET/10");
            EXPECT_FALSE(shownNames().contains("Mine"));
        }
        else
        {
            // Cancel leaves the file and the selection as they were.
            EXPECT_EQ(fileText(0), before);
            EXPECT_EQ(presets().getText(), "Mine");
            EXPECT_EQ(presets().getSelectedItemIndex(), shownNames().indexOf("Mine"));
        }

        // Overwrite.
        choosePreset("Other", false);
        const auto other = fileText(1);
        // After an edit, the flag is cleared by hand so that the only question SAVE AS asks is the
        // overwrite one.
        enterText(*editor->waveFormLabel, "sin(VCO1)*0.25");
        processor.modifiedSinceLoad = false;
        questions.clear();
        saveAs("Other");
        EXPECT_EQ(questions.joinIntoString(";"), " | Other already exists, overwrite?");
        EXPECT_EQ(editor->messageLabel->getText(), ok ? "Saving done" : "Saving canceled");
        // Only OK writes, and the edit makes the new file differ from the old one.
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
    // One UNDO leaves a step to redo, so that both histories are non-empty before the preset is
    // chosen.
    pressButton(*editor->undoButton);
    ASSERT_TRUE(editor->redoButton->isEnabled());

    // Choosing a preset empties both histories and disables UNDO, REDO and SAVE.
    chooseCategory(2);
    choosePreset(editor->presetsByCategory[2].size() - 1);
    EXPECT_FALSE(editor->canUndo());
    EXPECT_FALSE(editor->canRedo());
    EXPECT_FALSE(editor->undoButton->isEnabled());
    EXPECT_FALSE(editor->redoButton->isEnabled());
    EXPECT_FALSE(editor->saveButton->isEnabled());
    EXPECT_FALSE(processor.modifiedSinceLoad);
}

// A SAVE AS that wrote the sound leaves it unmodified; one that wrote nothing keeps the changed
// flag and SAVE, so that the next preset choice still asks before the edits go.
TEST_F(PresetBrowserTest, SaveAsClearsTheChangedFlagOnlyWhenItWrote)
{
    struct Case
    {
        const char* typed;
        bool ok;
        const char* status;
        bool wrote;
    };
    // An empty typed name ends SAVE AS as canceled, just like a Cancel on the overwrite question.
    const Case cases[] = {
        {"Brand new", true, "Saving done", true},
        {"Existing", true, "Saving done", true},
        {"Existing", false, "Saving canceled", false},
        {"", true, "Saving canceled", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.typed) + (c.ok ? " OK" : " Cancel"));
        closeEditor();
        clearUserFolder();
        writeUser(0, "Existing", 2);
        openEditor();
        chooseCategory(2);
        chooseUser(0);
        const auto existing = fileText(0);
        answerOk = c.ok;
        // SAVE stays enabled while SAVE AS is active, because the sound came from user file 0
        // unchanged.
        pressButton(*editor->saveAsButton);
        EXPECT_TRUE(editor->saveButton->isEnabled());
        // The edit is made while SAVE AS is active, so the save that follows carries it.
        enterText(*editor->waveFormLabel, editor->waveFormLabel->getText() + " * 0.5");
        ASSERT_TRUE(processor.modifiedSinceLoad);
        typeName(c.typed);
        pressButton(*editor->saveAsButton);
        // The flag, SAVE's state and the file all follow from whether anything was written.
        EXPECT_EQ(processor.modifiedSinceLoad, !c.wrote);
        EXPECT_FALSE(editor->saveAsActive);
        EXPECT_FALSE(presets().isTextEditable());
        EXPECT_EQ(editor->messageLabel->getText(), c.status);
        EXPECT_EQ(editor->saveButton->isEnabled(), !c.wrote);
        // A row that wrote nothing goes on to show that the edits are still guarded by the discard
        // question.
        if (c.wrote)
            continue;

        // The edits are kept: another preset is loaded only after the question.
        EXPECT_EQ(fileText(0), existing);
        const auto edited = chunkWithoutVolume();
        questions.clear();
        answerOk = false;
        // "Nexus" is picked as a factory preset. With Cancel, it is not loaded and the edits stay.
        choosePreset("Nexus", true);
        EXPECT_EQ(questions.size(), 1);
        EXPECT_EQ(chunkWithoutVolume(), edited);
        EXPECT_TRUE(processor.modifiedSinceLoad);
    }
}

TEST_F(PresetBrowserTest, SavedSoundComesBackWhenChosenAgain)
{
    openEditor();
    chooseCategory(5);
    enterText(*editor->waveFormLabel, "sin(VCO1)*X3");
    // The slider change is sent synchronously, so it is part of the sound before SAVE AS writes
    // it.
    editor->xSliderMembers[2]->setValue(0.37, juce::sendNotificationSync);
    saveAs("My Strings");
    const auto saved = chunkWithoutVolume();
    EXPECT_EQ(processor.presetName, "My Strings");
    EXPECT_FALSE(processor.presetIsFactory);

    processor.volume = 0.3;
    // Loading the first preset of the category changes the sound, so the comparison after choosing
    // again shows the saved sound really came back.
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
    // User file 1 is copied so that the later SAVEs can be shown to leave it untouched.
    const auto second = fileText(1);

    // SAVE writes the preset it was loaded from.
    enterText(*editor->waveFormLabel, "sin(VCO1)*0.4");
    // SAVE writes user file 0, the file "A first" was loaded from.
    pressButton(*editor->saveButton);
    EXPECT_EQ(editor->messageLabel->getText(), "Saving done");
    EXPECT_FALSE(processor.modifiedSinceLoad);
    EXPECT_TRUE(fileText(0).find("sin(VCO1)*0.4") != std::string::npos);

    // After the delete, the list shows another preset while the sound of "A first" is still
    // loaded.
    choosePreset(presets().getNumItems() - 1); // "Delete A first"
    ASSERT_EQ(headerOf(0), "DELETED PRESET/10");
    enterText(*editor->waveFormLabel, "sin(VCO1)*0.3");
    // SAVE writes neither the deleted file nor the preset now shown.
    pressButton(*editor->saveButton);
    EXPECT_EQ(fileText(1), second);
    EXPECT_EQ(headerOf(0), "DELETED PRESET/10");
    // It starts SAVE AS instead, so the sound can be kept under a name.
    EXPECT_TRUE(editor->saveAsActive);
    typeName("A again");
    // Pressing SAVE confirms the typed name. The save goes to number 0, because a deleted-preset
    // record leaves its number free, and category 6 is shown.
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
    // The override points below the plain file "blocker", so creating the folder or writing into
    // it fails.
    setUserPresetFolderOverride(blocker.getChildFile("Tessaly"));

    // The failure is reported, and the changed flag and SAVE stay as they were, so nothing is
    // lost.
    pressButton(*editor->saveButton);
    EXPECT_EQ(editor->messageLabel->getText(), "Saving failed");
    EXPECT_TRUE(processor.modifiedSinceLoad);
    EXPECT_TRUE(editor->saveButton->isEnabled());

    // A failed SAVE AS does not take the new name either.
    saveAs("Elsewhere");
    EXPECT_EQ(editor->messageLabel->getText(), "Saving failed");
    EXPECT_EQ(processor.presetName, "Mine");
    EXPECT_TRUE(processor.modifiedSinceLoad);

    // The real folder is restored before the files are checked, so that fileText reads from it.
    setUserPresetFolderOverride(realFolder);
    blocker.deleteFile();
    EXPECT_EQ(fileText(0), kept);
    // Neither save left a file behind: user 0 is unchanged, and no file 1 was made.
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
    // The source file exists beforehand with other text, so the check below shows it was
    // rewritten.
    ASSERT_TRUE(file.replaceWithText("old"));

    // Ctrl+Shift+U makes the save-factory-preset button usable for the press below.
    ASSERT_TRUE(pressKey(
        juce::KeyPress('U', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    pressButton(*editor->saveFactoryPresetButton);
    // The rewritten file starts with a PGNM record, the first record of a preset.
    EXPECT_TRUE(file.loadFileAsString().startsWith("PGNM"));
    // Three parents up from the resource folder is BVN under the home folder, so the whole tree
    // made here is removed.
    folder.getParentDirectory().getParentDirectory().getParentDirectory().deleteRecursively();
}

TEST_F(PresetBrowserTest, SaveAsFromAFactoryPresetProposesAnotherName)
{
    openEditor();
    chooseCategory(1);
    choosePreset(0);
    const auto name = processor.presetName;
    pressButton(*editor->saveAsButton);
    // From a factory preset, SAVE AS proposes the name with "2" added, as the proposal rule gives
    // for a bare factory name.
    EXPECT_EQ(presets().getText(), name + "2");
    EXPECT_TRUE(presets().isTextEditable());
    // The factory items cannot be picked, the user ones can.
    for (int i = 0; i < presets().getNumItems(); ++i)
        EXPECT_EQ(presets().isItemEnabled(i + 1), !editor->presetsByCategory[1][i].factory);
}

// Paths that once wrote into a user file that nobody chose to change, also where another instance
// or the musician by hand changes the folder while the window is open.  Each row acts as a
// musician does; after its mark, each user file has, by number: = stayed as it was, w was
// rewritten under the same name and category, x holds the deleted-preset record, n is a new preset
// file; no other file appears.
TEST_F(PresetBrowserTest, UserFilesChangeOnlyWhereTheMusicianSavedOrDeletedThatPreset)
{
    std::vector<std::string> marked;
    auto mark = [&]
    {
        marked.clear();
        for (int n = 0; n < 100; ++n)
            marked.push_back(getUserPresetFile("user", n).exists() ? fileText(n) : std::string("<none>"));
    };
    auto edit = [this] { enterText(*editor->waveFormLabel, "sin(VCO1) * 0.3"); };
    // The two files share a name and category and differ only in help text. The help text is what
    // tells which one was loaded.
    auto twins = [this]
    {
        processor.helpText = "zero";
        writeUser(0, "Twin", 5);
        processor.helpText = "one";
        writeUser(1, "Twin", 5);
    };
    // After "Show All, load Xylo, edit, choose another category, Cancel": the category list is
    // back on Keyboards, and so is the preset list.
    auto cancelledCategoryQuestion = [this, edit]
    {
        chooseCategory(allIndex);
        choosePreset("Xylo", true);
        edit();
        answerOk = false;
        chooseCategory(0);
        answerOk = true;
        EXPECT_EQ(categories().getSelectedItemIndex(), 4);
        EXPECT_EQ(shownNames(), entries(editor->presetsByCategory[4]));
    };
    auto deleteItem = [this]
    {
        ASSERT_TRUE(presets().getItemText(presets().getNumItems() - 1).startsWith("Delete "));
        choosePreset(presets().getNumItems() - 1);
    };
    auto loadA = [this]
    {
        chooseCategory(5);
        chooseUser(0);
        questions.clear();
    };
    // What another instance, or the musician by hand, writes into user file 0 meanwhile: preset A
    // with other bytes.
    auto changeAOnDisk = []
    {
        juce::MemoryBlock block;
        writeStringRecord(block, "PGNM", "A");
        writeIntRecord(block, "CATG", 5);
        writeStringRecord(block, "WVFM", "sin(VCO1) * 0.7");
        writeBytes(0, block);
    };

    struct Case
    {
        const char* label;
        std::function<void()> setUp; // the files, before the window opens
        std::function<void()> act;   // calls mark before the steps that matter
        const char* after;
    };
    // Each after string gives, by position, the expected state of user file n. Positions past its
    // end must have no file.
    const Case cases[] = {
        {"a cancelled category question, then PREV", [] {},
         [&]
         {
             // PREV from the restored Keyboards list loads another preset and writes no file.
             cancelledCategoryQuestion();
             mark();
             pressButton(*editor->prevButton);
             pump(50);
         },
         ""},
        {"a cancelled category question, then a pick near the end of the list", [] {},
         [&]
         {
             cancelledCategoryQuestion();
             mark();
             // The pick is made by index in the list shown, which must be the Keyboards list for
             // the name to load.
             const int i = shownNames().indexOf("Wurlitzer");
             ASSERT_GE(i, 0);
             choosePreset(i);
             pump(50);
             EXPECT_EQ(processor.presetName, "Wurlitzer");
         },
         ""},
        {"SAVE after UNDO across a SAVE AS", [this] { writeUser(0, "A", 5); },
         [&]
         {
             chooseCategory(5);
             chooseUser(0);
             edit();
             // SAVE AS writes "B" to user file 1. The UNDO brings back the sound and name of A,
             // after which SAVE does not write; it starts SAVE AS instead.
             saveAs("B");
             mark();
             pressButton(*editor->undoButton);
             EXPECT_EQ(processor.presetName, "A");
             pressButton(*editor->saveButton);
             // The sound is kept under a name of the musician's choice instead.
             EXPECT_TRUE(editor->saveAsActive);
             EXPECT_TRUE(pressKey(juce::KeyPress(juce::KeyPress::escapeKey)));
         },
         "=="},
        {"SAVE after UNDO of an edit made after a SAVE AS", [this] { writeUser(0, "A", 5); },
         [&]
         {
             chooseCategory(5);
             chooseUser(0);
             // Here the sound already came from B's file. Undoing only the later edit leaves the
             // name B, so SAVE writes user file 1 directly.
             saveAs("B");
             mark();
             edit();
             enterText(*editor->waveFormLabel, "sin(VCO1) * 0.2");
             pressButton(*editor->undoButton);
             EXPECT_EQ(processor.presetName, "B");
             pressButton(*editor->saveButton);
             EXPECT_FALSE(editor->saveAsActive);
         },
         "=w"},
        {"twins: SAVE writes the one chosen", twins,
         [&]
         {
             chooseCategory(5);
             // chooseUser picks user file 0 by number, so with two equal names the effect lands on
             // that file alone.
             chooseUser(0);
             edit();
             mark();
             pressButton(*editor->saveButton);
         },
         "w="},
        {"twins: Delete deletes the one chosen", twins,
         [&]
         {
             chooseCategory(5);
             chooseUser(0);
             mark();
             deleteItem();
         },
         "x="},
        {"twins: SAVE AS under their name overwrites the one chosen", twins,
         [&]
         {
             chooseCategory(5);
             chooseUser(0);
             edit();
             mark();
             // Overwriting by the shared name targets the file that was chosen, not the other one.
             saveAs("Twin");
             EXPECT_EQ(questions.joinIntoString(";"), " | Twin already exists, overwrite?");
         },
         "w="},
        {"twins at start-up: SAVE writes the one loaded by name",
         [&]
         {
             twins();
             // Loading by name happens before the editor opens. The help text "zero" in the act
             // shows that user file 0 was the one loaded.
             ASSERT_TRUE(processor.loadPresetByName("Twin"));
         },
         [&]
         {
             EXPECT_EQ(processor.helpText, "zero");
             edit();
             mark();
             pressButton(*editor->saveButton);
         },
         "w="},
        {"twins at start-up: Delete deletes the one loaded by name",
         [&]
         {
             twins();
             ASSERT_TRUE(processor.loadPresetByName("Twin"));
         },
         [&]
         {
             mark();
             deleteItem();
         },
         "x="},
        {"start-up past an unlisted file of the same name",
         [&]
         {
             processor.helpText = "unlisted";
             // Category -1 leaves file 0 unlisted. Loading by name then takes file 1, the listed
             // one, as its help text and category show.
             writeUser(0, "Twin", -1);
             processor.helpText = "listed";
             writeUser(1, "Twin", 5);
             ASSERT_TRUE(processor.loadPresetByName("Twin"));
         },
         [&]
         {
             EXPECT_EQ(processor.helpText, "listed");
             EXPECT_EQ(processor.presetCategory, 5);
             edit();
             mark();
             pressButton(*editor->saveButton);
         },
         "=w"},
        {"another window saved a new preset after the list was made: SAVE AS takes the next number", [] {},
         [&]
         {
             chooseCategory(allIndex);
             // The file is written after the list was made. SAVE AS still skips number 0 and takes
             // 1, and the list now holds "Theirs".
             writeUser(0, "Theirs", 5);
             mark();
             saveAs("Mine");
             EXPECT_EQ(headerOf(1), "Mine/8");
             EXPECT_TRUE(entries(editor->allPresets).contains("Theirs*0"));
         },
         "=n"},
        {"another window deleted the preset and saved another under its number: SAVE asks for a name",
         [this] { writeUser(0, "A", 5); },
         [&]
         {
             loadA();
             edit();
             // User file 0 now holds another preset, C. SAVE refuses to write over it and proposes
             // A's name for SAVE AS, which writes a new file at 1.
             deleteUserPreset(0);
             writeUser(0, "C", 5);
             mark();
             pressButton(*editor->saveButton);
             EXPECT_TRUE(editor->saveAsActive);
             EXPECT_EQ(presets().getText(), "A");
             pressButton(*editor->saveAsButton);
             EXPECT_EQ(headerOf(1), "A/5");
             EXPECT_EQ(editor->messageLabel->getText(), "Saving done");
         },
         "=n"},
        {"the preset now holds a deleted one: SAVE asks for a name", [this] { writeUser(0, "A", 5); },
         [&]
         {
             loadA();
             edit();
             // The file now holds a deleted-preset record, so SAVE starts SAVE AS. Escape leaves
             // every file as it was.
             deleteUserPreset(0);
             mark();
             pressButton(*editor->saveButton);
             EXPECT_TRUE(editor->saveAsActive);
             EXPECT_TRUE(pressKey(juce::KeyPress(juce::KeyPress::escapeKey)));
         },
         "="},
        {"the preset changed on disk, SAVE answered Cancel", [this] { writeUser(0, "A", 5); },
         [&]
         {
             loadA();
             edit();
             const auto edited = chunkWithoutVolume();
             // With the file's bytes changed since loading, SAVE asks first. Cancel keeps the
             // edits, the flag and SAVE.
             changeAOnDisk();
             mark();
             answerOk = false;
             pressButton(*editor->saveButton);
             EXPECT_EQ(questions.joinIntoString(";"), " | A was changed on disk, overwrite?");
             EXPECT_EQ(editor->messageLabel->getText(), "Saving canceled");
             EXPECT_EQ(chunkWithoutVolume(), edited);
             EXPECT_TRUE(processor.modifiedSinceLoad);
             EXPECT_TRUE(editor->saveButton->isEnabled());
         },
         "="},
        {"the preset changed on disk, SAVE answered OK", [this] { writeUser(0, "A", 5); },
         [&]
         {
             loadA();
             edit();
             changeAOnDisk();
             mark();
             pressButton(*editor->saveButton);
             EXPECT_EQ(questions.joinIntoString(";"), " | A was changed on disk, overwrite?");
             EXPECT_EQ(editor->messageLabel->getText(), "Saving done");
             // What was saved there is SAVE's to write over again, without a question.
             questions.clear();
             enterText(*editor->waveFormLabel, "sin(VCO1) * 0.1");
             pressButton(*editor->saveButton);
             EXPECT_TRUE(questions.isEmpty());
             EXPECT_TRUE(fileText(0).find("sin(VCO1) * 0.1") != std::string::npos);
         },
         "w"},
        {"a read-only preset: SAVE writes nothing and says so", [this] { writeUser(0, "A", 5); },
         [&]
         {
             loadA();
             edit();
             // With the file read-only, SAVE reports a failure, keeps the changed flag and leaves
             // the file read-only.
             makeReadOnly(0);
             mark();
             pressButton(*editor->saveButton);
             EXPECT_EQ(editor->messageLabel->getText(), "Saving failed");
             EXPECT_TRUE(processor.modifiedSinceLoad);
             EXPECT_TRUE(isReadOnly(0));
         },
         "="},
        {"a read-only preset: SAVE AS over its name writes nothing and says so",
         [this] { writeUser(0, "A", 5); },
         [&]
         {
             loadA();
             edit();
             makeReadOnly(0);
             mark();
             // The overwrite question is still asked, and the failure comes only from the write.
             saveAs("A");
             EXPECT_EQ(questions.joinIntoString(";"), " | A already exists, overwrite?");
             EXPECT_EQ(editor->messageLabel->getText(), "Saving failed");
             EXPECT_TRUE(isReadOnly(0));
         },
         "="},
        {"a read-only preset: Delete writes nothing and says so", [this] { writeUser(0, "A", 5); },
         [&]
         {
             loadA();
             makeReadOnly(0);
             mark();
             // A failed delete keeps the preset shown and its file as it was.
             deleteItem();
             EXPECT_EQ(editor->messageLabel->getText(), "Deleting failed");
             EXPECT_EQ(presets().getText(), "A");
         },
         "="},
        {"a read-only folder: Delete says it failed", [this] { writeUser(0, "A", 5); },
         [&]
         {
             loadA();
             mark();
             // withReadOnlyFolder runs the delete while the folder cannot be written, so the entry
             // stays listed.
             withReadOnlyFolder(deleteItem);
             EXPECT_EQ(editor->messageLabel->getText(), "Deleting failed");
             EXPECT_TRUE(entries(editor->allPresets).contains("A*0"));
         },
         "="},
        {"start-up past a file that cannot be read",
         [&]
         {
             // An unreadable entry at number 0 comes before "Behind". Loading by name passes it,
             // and SAVE writes only user file 1.
             writeOdd(0, 'u');
             writeUser(1, "Behind", 5);
             ASSERT_TRUE(processor.loadPresetByName("Behind"));
         },
         [&]
         {
             EXPECT_EQ(presets().getText(), "Behind");
             edit();
             mark();
             pressButton(*editor->saveButton);
         },
         "=w"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        closeEditor();
        clearUserFolder();
        // Every row starts from factory preset 4, the OK answer and an empty user folder, so files
        // written by earlier rows cannot change the outcome.
        ASSERT_TRUE(processor.loadPreset(true, 4));
        answerOk = true;
        c.setUp();
        openEditor();
        marked.clear();
        questions.clear();
        c.act();
        // A row that never called mark would have nothing to compare against, so it fails here.
        ASSERT_FALSE(marked.empty()) << "no mark";
        const juce::String after(c.after);
        for (int n = 0; n < (int)marked.size(); ++n)
        {
            SCOPED_TRACE("user" + juce::String(n) + ".tsl");
            // Positions past the after string count as '-': no file may exist there.
            const char expected = n < after.length() ? (char)after[n] : '-';
            const bool exists = getUserPresetFile("user", n).exists();
            if (expected == '-')
            {
                EXPECT_FALSE(exists);
            }
            else if (expected == 'n')
            {
                // An 'n' file was missing at the mark and now holds a readable header.
                EXPECT_EQ(marked[(size_t)n], "<none>");
                EXPECT_NE(headerOf(n), "-");
            }
            else if (expected == '=')
            {
                EXPECT_EQ(fileText(n), marked[(size_t)n]);
            }
            else if (expected == 'x')
            {
                EXPECT_EQ(headerOf(n), "DELETED PRESET/10");
            }
            else
            {
                // Rewritten, and still the same preset.
                EXPECT_NE(fileText(n), marked[(size_t)n]);
                // The header is parsed from the snapshot, so a rewritten file must keep the name
                // and category it had at the mark.
                juce::MemoryBlock before(marked[(size_t)n].data(), marked[(size_t)n].size());
                const char* cursor = (const char*)before.getData();
                juce::String name;
                int category = 0;
                ASSERT_TRUE(readPresetHeader(cursor, name, category, (const char*)before.getData(),
                                             (int)before.getSize()));
                EXPECT_EQ(headerOf(n), name + "/" + juce::String(category));
            }
        }
    }
}

// Every change of the sound sets the changed flag, so that choosing another preset asks first.
TEST_F(PresetBrowserTest, EveryEditOfTheSoundIsGuardedByTheDiscardQuestion)
{
    struct Case
    {
        const char* label;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"a formula", [this] { enterText(*editor->waveFormLabel, "sin(VCO1) * 0.3"); }},
        {"sus. ped. mono",
         [this] { switchToggle(*editor->susPedMonoToggle, !editor->susPedMonoToggle->getToggleState()); }},
        {"retrigger",
         [this] { switchToggle(*editor->retriggerToggle, !editor->retriggerToggle->getToggleState()); }},
        {"release portamento",
         [this] {
             // Each toggle is flipped from its current state, so the edit always changes the
             // sound.
             switchToggle(*editor->releasePortamentoToggle,
                          !editor->releasePortamentoToggle->getToggleState());
         }},
        {"a typed X value", [this] { typeValue(*editor->xSliderMembers[1], "0.42"); }},
        {"the mouse wheel on an X slider", [this] { wheel(*editor->xSliderMembers[0], 0.5f); }},
        {"the mouse wheel on portamento", [this] { wheel(*editor->portamentoSlider, 0.5f); }},
        {"the mouse wheel on poly sens", [this] { wheel(*editor->polySensSlider, 0.5f); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        closeEditor();
        clearUserFolder();
        ASSERT_TRUE(processor.loadPreset(true, 4));
        writeUser(0, "Mine", 5);
        openEditor();
        answerOk = true;
        chooseCategory(5);
        chooseUser(0);
        ASSERT_FALSE(processor.modifiedSinceLoad);
        const auto loaded = chunkWithoutVolume();

        c.edit();
        // Some edits, such as the wheel, may take effect only after queued messages run.
        pump(60);
        const auto edited = chunkWithoutVolume();
        // A row whose edit left the sound as loaded would prove nothing about the flag, so it
        // stops here.
        ASSERT_NE(edited, loaded) << "the edit changed nothing";
        EXPECT_TRUE(processor.modifiedSinceLoad);
        EXPECT_TRUE(editor->saveButton->isEnabled());

        questions.clear();
        answerOk = false;
        // Violin is a factory preset of the same category. With Cancel, the box goes back to
        // "Mine" and the edits stay.
        choosePreset("Violin", true);
        EXPECT_EQ(questions.size(), 1);
        EXPECT_EQ(chunkWithoutVolume(), edited);
        EXPECT_EQ(presets().getText(), "Mine");
    }
}

// The discard question answered OK is followed by a load; where none follows, the flag stays, and
// the next choice asks again.
TEST_F(PresetBrowserTest, AQuestionAnsweredOkThatLoadsNothingKeepsTheChangedFlag)
{
    struct Case
    {
        const char* label;
        // "Zz Mine" sorts last in Strings and "AA Mine" first, so that NEXT or PREV leaves the
        // category from the edited preset.
        const char* name; // of the user preset in "Strings" that is loaded and edited
        std::function<void()> step;
    };
    const Case cases[] = {
        {"a category that holds the sound", "Mine", [this] { chooseCategory(allIndex); }},
        {"NEXT into an empty category", "Zz Mine",
         [this]
         {
             // The neighbouring category is emptied in memory, so the step shows it with nothing
             // loaded.
             editor->presetsByCategory[6].clear();
             pressButton(*editor->nextButton);
             pump(50);
             EXPECT_EQ(categories().getSelectedItemIndex(), 6);
         }},
        {"PREV into an empty category", "AA Mine",
         [this]
         {
             editor->presetsByCategory[4].clear();
             pressButton(*editor->prevButton);
             pump(50);
             EXPECT_EQ(categories().getSelectedItemIndex(), 4);
         }},
        {"a preset whose file was removed, with a later one", "Mine",
         [this]
         {
             // Removing file 1 makes its load fail. The later file shows up in the list after it.
             writeUser(2, "Later", 5);
             ASSERT_TRUE(getUserPresetFile("user", 1).deleteFile());
             chooseUser(1);
             EXPECT_EQ(editor->messageLabel->getText(), "Loading failed");
             EXPECT_TRUE(entries(editor->allPresets).contains("Later*2"));
             EXPECT_EQ(presets().getText(), processor.presetName);
         }},
        {"a preset whose file holds a deleted one now", "Mine",
         [this]
         {
             deleteUserPreset(1);
             chooseUser(1);
             EXPECT_EQ(editor->messageLabel->getText(), "Loading failed");
             EXPECT_EQ(presets().getText(), processor.presetName);
         }},
        {"a preset whose file can no longer be read", "Mine",
         [this]
         {
             const auto gone = getUserPresetFile("user", 1);
             ASSERT_TRUE(gone.deleteFile());
             // A directory now stands at the file's path, so it can no longer be read as a preset
             // and drops out of the list.
             ASSERT_TRUE(gone.createDirectory());
             chooseUser(1);
             EXPECT_EQ(editor->messageLabel->getText(), "Loading failed");
             EXPECT_FALSE(entries(editor->allPresets).contains("Gone*1"));
             EXPECT_EQ(presets().getText(), processor.presetName);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        closeEditor();
        clearUserFolder();
        ASSERT_TRUE(processor.loadPreset(true, 4));
        // Both presets go to category 5, so they sit together in the list shown.
        writeUser(0, c.name, 5);
        writeUser(1, "Gone", 5);
        openEditor();
        answerOk = true;
        chooseCategory(5);
        chooseUser(0);
        enterText(*editor->waveFormLabel, "sin(VCO1) * 0.3");
        const auto edited = chunkWithoutVolume();

        questions.clear();
        c.step();
        // The one question is answered OK, yet the sound, the name and the changed flag all stay
        // as they were.
        EXPECT_EQ(questions.size(), 1);
        EXPECT_EQ(chunkWithoutVolume(), edited);
        EXPECT_EQ(processor.presetName, c.name);
        EXPECT_TRUE(processor.modifiedSinceLoad);
        EXPECT_TRUE(editor->saveButton->isEnabled());

        // The edits are still guarded.
        questions.clear();
        answerOk = false;
        // NEXT still asks, so the kept flag goes on guarding the edits.
        pressButton(*editor->nextButton);
        EXPECT_EQ(questions.size(), 1);
        EXPECT_EQ(chunkWithoutVolume(), edited);
    }
}
