// The preset browser: the lists of presets, choosing, stepping, saving and deleting.

#include "editor/TessalyAudioProcessorEditor.h"
#include "engine/PresetStorage.h"
#include "engine/StateChunk.h"
#include "engine/TessalyAudioProcessor.h"
#include "engine/UserPresetFile.h"

namespace
{
const char* const categoryTexts[TessalyAudioProcessorEditor::numCategories] = {
    "Basses", "Leads", "Pads", "Brasses", "Keyboards", "Strings", "Drums", "SFX", "Others", "Templates"};

const juce::Colour saveAsIdleColour(0xFFBBBBFF);
const juce::Colour saveAsBlinkColour(0xFFFBFFBB);
const juce::Colour categoryIdleTextColour(0xFF000000);
const juce::Colour categoryBlinkTextColour(0xFFBBBBFF);

// Before the first entry whose name compares greater than or equal, by code points.
void insertSorted(juce::Array<PresetEntry>& list, const PresetEntry& entry)
{
    int i = 0;
    while (i < list.size() && list.getReference(i).name.compare(entry.name) < 0)
        ++i;
    list.insert(i, entry);
}

} // namespace

juce::String TessalyAudioProcessorEditor::categoryName(int category)
{
    if (category < 0 || category >= numCategories)
        return {};
    return categoryTexts[category];
}

int TessalyAudioProcessorEditor::splitTrailingNumber(const juce::String& name, juce::String& base)
{
    base = name;
    juce::String digits;
    while (base.isNotEmpty())
    {
        const auto last = base.getLastCharacter();
        if (last < '0' || last > '9')
            break;
        digits = juce::String::charToString(last) + digits;
        base = base.dropLastCharacters(1);
    }
    if (digits.isEmpty())
        return -1;
    // Long digit strings saturate rather than overflow.
    const auto value = digits.getLargeIntValue();
    return value > 0x7FFFFFFE || digits.length() > 18 ? 0x7FFFFFFE : (int)value;
}

void TessalyAudioProcessorEditor::rebuildPresetList()
{
    reusableUserIndices.clear();
    for (auto& list : presetsByCategory)
        list.clear();
    allPresets.clear();

    // The scan that loading by name makes too.  A user file that is there but cannot be read
    // (no readable header, over the size limit, a folder, a FIFO, a category below 0, an empty
    // name) is passed over and its number never reused, so that no new preset overwrites it.
    nextNewUserIndex = scanPresets(
        [this](const ScannedPreset& preset)
        {
            if (preset.kind == ScannedPreset::Kind::listed)
            {
                const PresetEntry entry{preset.name, preset.category, preset.index, preset.factory};
                insertSorted(allPresets, entry);
                insertSorted(presetsByCategory[entry.category], entry);
            }
            else if (preset.kind == ScannedPreset::Kind::deleted && !preset.factory)
            {
                reusableUserIndices.add(preset.index);
            }
            return true;
        });
}

juce::Array<PresetEntry>& TessalyAudioProcessorEditor::getSelectedPresetList()
{
    const int c = categoryCombo->getSelectedItemIndex();
    if (c >= 0 && c < numCategories)
        return presetsByCategory[c];
    return allPresets;
}

bool TessalyAudioProcessorEditor::isLoadedEntry(const PresetEntry& entry) const
{
    const auto& p = getProcessor();
    if (entry.name != p.presetName)
        return false;
    return entry.factory ? p.presetIsFactory && loadedUserIndex < 0 : entry.index == loadedUserIndex;
}

int TessalyAudioProcessorEditor::findShownEntry(const juce::Array<PresetEntry>& list) const
{
    int named = -1;
    for (int i = 0; i < list.size(); ++i)
    {
        if (isLoadedEntry(list.getReference(i)))
            return i;
        if (list.getReference(i).name == getProcessor().presetName)
            named = i;
    }
    return named;
}

void TessalyAudioProcessorEditor::fillPresetCombo(juce::NotificationType notification)
{
    presetCombo->clear(juce::dontSendNotification);
    deleteItemUserIndex = -1;
    const auto& list = getSelectedPresetList();
    for (int k = 1; k <= list.size(); ++k)
        presetCombo->addItem(list.getReference(k - 1).name, k);

    // The entry the sound came from; failing that, one of its name.  Only the user file the sound
    // came from is offered for deletion.
    const int shown = findShownEntry(list);
    if (shown >= 0 && !list.getReference(shown).factory && isLoadedEntry(list.getReference(shown)))
    {
        presetCombo->addSeparator();
        presetCombo->addItem("Delete " + list.getReference(shown).name, list.size() + 1);
        deleteItemUserIndex = list.getReference(shown).index;
    }

    // Without the sound in the list nothing is selected, unless a chosen category loads its first
    // preset.
    if (shown >= 0)
        presetCombo->setSelectedId(shown + 1, notification);
    else if (!list.isEmpty() && notification != juce::dontSendNotification)
        presetCombo->setSelectedId(1, notification);
}

void TessalyAudioProcessorEditor::showSoundInBrowser()
{
    const int shown = categoryCombo->getSelectedItemIndex();
    const int c = getProcessor().presetCategory;
    if (shown >= 0 && shown < numCategories && c >= 0 && c < numCategories && c != shown &&
        findShownEntry(presetsByCategory[c]) >= 0)
        categoryCombo->setSelectedItemIndex(c, juce::dontSendNotification);
    fillPresetCombo(juce::dontSendNotification);
}

void TessalyAudioProcessorEditor::showLoadedPreset()
{
    const int shown = findShownEntry(getSelectedPresetList());
    if (shown >= 0)
        presetCombo->setSelectedItemIndex(shown, juce::dontSendNotification);
    else
        presetCombo->setText(getProcessor().presetName, juce::dontSendNotification);
}

void TessalyAudioProcessorEditor::comboBoxChanged(juce::ComboBox* comboBox)
{
    if (comboBox == presetCombo.get())
        presetChosen();
    else if (comboBox == categoryCombo.get())
        categoryChosen();
}

// Around a step that may ask the discard question and then load a preset: when the outermost
// such step has loaded none, the changed flag is set again if it was set before.
class TessalyAudioProcessorEditor::DiscardStep
{
public:
    explicit DiscardStep(TessalyAudioProcessorEditor& editorToUse)
        : editor(editorToUse), wasModified(editor.getProcessor().modifiedSinceLoad),
          loadsBefore(editor.presetLoadCount)
    {
        ++editor.discardStepDepth;
    }

    ~DiscardStep()
    {
        if (--editor.discardStepDepth == 0 && wasModified && editor.presetLoadCount == loadsBefore)
            editor.getProcessor().modifiedSinceLoad = true;
    }

private:
    TessalyAudioProcessorEditor& editor;
    const bool wasModified;
    const int loadsBefore;

    JUCE_DECLARE_NON_COPYABLE(DiscardStep)
};

void TessalyAudioProcessorEditor::presetChosen()
{
    const int i = presetCombo->getSelectedItemIndex();
    const auto& list = getSelectedPresetList();
    if (i < 0)
    {
        if (saveAsActive)
            proposeUniqueName();
        return;
    }
    if (saveAsActive)
        return; // a listed name becomes the typed one
    if (i >= list.size())
    {
        // Only the "Delete " item of the preset the sound came from deletes anything.
        if (i == list.size() && deleteItemUserIndex >= 0 && presetCombo->getSelectedId() == list.size() + 1)
            deleteChosen();
        else
            fillPresetCombo(juce::dontSendNotification);
        return;
    }
    // Items that no longer match the shown list are shown again, and nothing is loaded.
    if (presetCombo->getItemText(i) != list.getReference(i).name)
    {
        fillPresetCombo(juce::dontSendNotification);
        return;
    }

    const PresetEntry entry = list.getReference(i);
    if (isLoadedEntry(entry))
        return; // nothing to load, nothing to lose

    const DiscardStep step(*this);
    if (!confirmDiscardChanges())
    {
        showLoadedPreset();
        return;
    }
    loadChosenPreset(entry);
}

void TessalyAudioProcessorEditor::loadChosenPreset(const PresetEntry& entry)
{
    auto& p = getProcessor();
    UserPresetFile file;
    bool loaded = false;
    if (entry.factory)
        loaded = p.loadPreset(true, entry.index);
    else
    {
        // Only a preset: by now the file may hold a deleted one, or nothing that can be read.
        file = readUserPresetFile(entry.index);
        if (file.kind == ScannedPreset::Kind::listed)
        {
            p.setStateInformation(file.bytes.getData(), (int)file.bytes.getSize());
            p.presetIsFactory = false;
            loaded = true;
        }
    }
    if (!loaded)
    {
        // The file can no longer be read: the sound, its history and its changed flag stay, and
        // the lists show the files as they are now.
        rebuildPresetList();
        fillPresetCombo(juce::dontSendNotification);
        showStatus("Loading failed");
        return;
    }
    ++presetLoadCount;
    loadedUserIndex = entry.factory ? -1 : entry.index;
    loadedUserBytes = std::move(file.bytes);
    refreshFromProcessor();
    setSaveEnabled(false);
    clearUndoHistory();
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    p.modifiedSinceLoad = false;
    // A file replaced on disk since the lists were made: they show it as it is now.
    if (!entry.factory && (file.name != entry.name || file.category != entry.category))
        rebuildPresetList();
    showSoundInBrowser();
}

void TessalyAudioProcessorEditor::deleteChosen()
{
    const int target = deleteItemUserIndex;
    const auto& list = getSelectedPresetList();
    int i = 0;
    while (i < list.size() && (list.getReference(i).factory || list.getReference(i).index != target))
        ++i;
    if (i == list.size())
    {
        fillPresetCombo(juce::dontSendNotification);
        return;
    }

    if (askOkCancel({}, presetCombo->getText() + "?"))
    {
        // Only while the file still holds that preset (another instance may have changed it).
        const auto name = list.getReference(i).name;
        const auto result = replaceUserPresetFile(target, deletedPresetRecord(),
                                                  [&name](const UserPresetFile& file)
                                                  { return file.holdsListedPreset(name); });
        // Written, or the file holds something else by now: either way not the sound any more.
        const bool failed = result == UserPresetWrite::readOnly || result == UserPresetWrite::failed;
        if (!failed && loadedUserIndex == target)
        {
            loadedUserIndex = -1;
            loadedUserBytes.reset();
        }
        rebuildPresetList();
        fillPresetCombo(juce::dontSendNotification);
        if (failed)
            showStatus("Deleting failed");
    }
    else
    {
        presetCombo->setSelectedItemIndex(i, juce::dontSendNotification);
    }
}

void TessalyAudioProcessorEditor::categoryChosen()
{
    if (saveAsActive)
    {
        fillPresetsForSaveAs();
        return;
    }
    const DiscardStep step(*this);
    if (confirmDiscardChanges())
    {
        fillPresetCombo(juce::sendNotificationSync);
        return;
    }
    // The category of the sound again, and its list with it.
    const int c = getProcessor().presetCategory;
    categoryCombo->setSelectedItemIndex(c >= 0 && c < numCategories ? c : numCategories,
                                        juce::dontSendNotification);
    fillPresetCombo(juce::dontSendNotification);
}

bool TessalyAudioProcessorEditor::confirmDiscardChanges()
{
    auto& p = getProcessor();
    if (!p.modifiedSinceLoad)
        return true;
    if (!askOkCancel("You will loose all your changes !", "Continue ?"))
        return false;
    p.modifiedSinceLoad = false;
    return true;
}

void TessalyAudioProcessorEditor::presetButtonClicked(juce::Button* button)
{
    if (button == saveButton.get())
        saveClicked();
    else if (button == prevButton.get())
        prevClicked();
    else if (button == nextButton.get())
        nextClicked();
    else if (button == saveAsButton.get())
    {
        if (saveAsActive)
            saveAsConfirmed();
        else
            startSaveAs();
    }
    else if (button == saveFactoryPresetButton.get())
        saveFactoryPresetClicked();
}

void TessalyAudioProcessorEditor::cancelSaveAs(bool withStatus)
{
    leaveSaveAsMode();
    rebuildPresetList();
    fillPresetCombo(juce::dontSendNotification);
    if (withStatus)
        showStatus("Saving canceled");
}

void TessalyAudioProcessorEditor::prevClicked()
{
    stepPreset(false);
}

void TessalyAudioProcessorEditor::nextClicked()
{
    stepPreset(true);
}

// The step's loads come synchronously, so that the changed flag comes back when none was made.
void TessalyAudioProcessorEditor::stepPreset(bool forward)
{
    {
        const DiscardStep step(*this);
        if (!confirmDiscardChanges())
            return;
        if (saveAsActive)
            cancelSaveAs(true);

        const auto& shownList = getSelectedPresetList();
        int i = presetCombo->getSelectedItemIndex();
        if (i < 0)
        {
            // The sound is not in the list: the step starts where its name sorts.
            int position = 0;
            while (position < shownList.size() &&
                   shownList.getReference(position).name.compare(getProcessor().presetName) < 0)
                ++position;
            i = forward ? position - 1 : position;
        }
        if (forward ? i + 1 < shownList.size() : i > 0)
        {
            presetCombo->setSelectedItemIndex(forward ? i + 1 : i - 1, juce::sendNotificationSync);
        }
        else
        {
            // Past the end of the category: the next or previous one, at its first or last preset.
            const int c = categoryCombo->getSelectedItemIndex();
            const int categoryCount = numCategories + 1;
            categoryCombo->setSelectedItemIndex(forward ? (c + 1) % categoryCount
                                                : c > 0 ? c - 1
                                                        : numCategories,
                                                juce::dontSendNotification);
            categoryChosen();
            const auto& list = getSelectedPresetList();
            if (!list.isEmpty())
                presetCombo->setSelectedItemIndex(forward ? 0 : list.size() - 1, juce::sendNotificationSync);
        }
    }
    refreshFromProcessor();
    // Disabled after a load; a step that loaded nothing keeps the sound's changes savable.
    setSaveEnabled(getProcessor().modifiedSinceLoad);
}

const PresetEntry* TessalyAudioProcessorEditor::findListedUserPreset(int index) const
{
    if (index < 0)
        return nullptr;
    for (const auto& entry : allPresets)
        if (!entry.factory && entry.index == index)
            return &entry;
    return nullptr;
}

void TessalyAudioProcessorEditor::findLoadedUserPreset()
{
    // The file a load by name takes: start-up loads the sound that way.
    auto& p = getProcessor();
    loadedUserIndex = -1;
    bool factory = true;
    int index = -1;
    if (!p.presetIsFactory && findPresetByName(p.presetName, factory, index) && !factory)
    {
        loadedUserIndex = index;
        const auto file = readUserPresetFile(index);
        loadedUserBytes = file.holdsListedPreset(p.presetName) ? file.bytes : juce::MemoryBlock();
    }
}

juce::MemoryBlock TessalyAudioProcessorEditor::userPresetChunk() const
{
    auto& p = getProcessor();
    const bool wasFactory = p.presetIsFactory;
    p.presetIsFactory = false;
    juce::MemoryBlock block;
    p.writeStateChunk(block, true, false);
    p.presetIsFactory = wasFactory;
    return block;
}

void TessalyAudioProcessorEditor::userPresetWritten(int index, const juce::MemoryBlock& block)
{
    getProcessor().presetIsFactory = false;
    loadedUserIndex = index;
    loadedUserBytes = block;
}

void TessalyAudioProcessorEditor::saveClicked()
{
    if (saveAsActive)
    {
        saveAsConfirmed();
        return;
    }

    // Only the user preset the sound came from, while it is still listed under the sound's name
    // (an UNDO may have brought back another name); any other sound is kept under a new name.
    const auto* entry = findListedUserPreset(loadedUserIndex);
    if (entry == nullptr || entry->name != getProcessor().presetName || !saveIntoLoadedFile(*entry))
        startSaveAs();
}

bool TessalyAudioProcessorEditor::saveIntoLoadedFile(const PresetEntry& entry)
{
    auto& p = getProcessor();
    const auto block = userPresetChunk();
    auto expected = loadedUserBytes;
    UserPresetWrite result;
    for (;;)
    {
        UserPresetFile held;
        result = replaceUserPresetFile(
            entry.index, block,
            [&expected](const UserPresetFile& file)
            { return file.read == FileReadResult::read && file.bytes == expected; },
            &held);
        if (result != UserPresetWrite::refused)
            break;
        if (!held.holdsListedPreset(entry.name))
        {
            // Another preset, or none, is there now.
            loadedUserIndex = -1;
            loadedUserBytes.reset();
            rebuildPresetList();
            fillPresetCombo(juce::dontSendNotification);
            return false;
        }
        // Changed on disk since it was loaded or saved here: written over only when the musician
        // says so, and only as it was when asked.
        if (!askOkCancel({}, entry.name + " was changed on disk, overwrite?"))
        {
            showStatus("Saving canceled");
            refreshFromProcessor();
            return true;
        }
        expected = std::move(held.bytes);
    }

    if (result == UserPresetWrite::written)
    {
        userPresetWritten(entry.index, block);
        showStatus("Saving done");
        setSaveEnabled(false);
        p.modifiedSinceLoad = false;
    }
    else
    {
        showStatus("Saving failed");
    }
    rebuildPresetList();
    fillPresetCombo(juce::dontSendNotification);
    refreshFromProcessor();
    return true;
}

void TessalyAudioProcessorEditor::saveAsConfirmed()
{
    auto& p = getProcessor();
    const bool wasModified = p.modifiedSinceLoad;
    finishSaveAs();
    refreshFromProcessor();
    if (lastSaveAsWrote)
    {
        setSaveEnabled(false);
        p.modifiedSinceLoad = false;
        return;
    }
    // Nothing written (cancelled, an empty name, a failed write): the discard question still
    // guards the sound, and SAVE still saves it.
    p.modifiedSinceLoad = wasModified || p.modifiedSinceLoad;
    setSaveEnabled(p.modifiedSinceLoad);
}

void TessalyAudioProcessorEditor::startSaveAs()
{
    saveAsActive = true;
    presetCombo->setEditableText(true);
    // A sound that the list does not show is offered under its own name.
    if (presetCombo->getText().isEmpty())
        presetCombo->setText(getProcessor().presetName, juce::dontSendNotification);
    fillPresetsForSaveAs();
    presetCombo->showEditor();
    // Escape reaches the window also while the name is typed.
    if (auto* field = presetNameField(); field != nullptr && field->getCurrentTextEditor() != nullptr)
        field->getCurrentTextEditor()->addKeyListener(this);
    startTwinkling();
    setSaveEnabled(true);
}

void TessalyAudioProcessorEditor::fillPresetsForSaveAs()
{
    const auto typed = presetCombo->getText();
    presetCombo->clear(juce::dontSendNotification);
    const auto& list = getSelectedPresetList();
    for (int k = 1; k <= list.size(); ++k)
    {
        const auto& entry = list.getReference(k - 1);
        presetCombo->addItem(entry.name, k);
        if (entry.factory)
            presetCombo->setItemEnabled(k, false);
    }
    presetCombo->setText(typed, juce::dontSendNotification);
    proposeUniqueName();
}

void TessalyAudioProcessorEditor::proposeUniqueName()
{
    juce::String base;
    int n = splitTrailingNumber(presetCombo->getText(), base);
    bool collision = false;
    for (const auto& entry : allPresets)
    {
        if (!entry.factory)
            continue;
        juce::String otherBase;
        const int m = splitTrailingNumber(entry.name, otherBase);
        if (otherBase == base && n <= m)
        {
            collision = true;
            n = m <= 1 ? 2 : m + 1;
        }
    }
    if (collision)
        presetCombo->setText(base + juce::String(n), juce::dontSendNotification);
}

void TessalyAudioProcessorEditor::finishSaveAs()
{
    lastSaveAsWrote = false;
    // Only what the field shows: the sound's help text stays.
    messageLabel->setText({}, juce::dontSendNotification);

    // A typed name is made to differ from the factory names however it was confirmed (Return and
    // leaving the field have done so already).
    if (presetCombo->getSelectedItemIndex() < 0)
        proposeUniqueName();
    const auto text = presetCombo->getText();
    const int c = categoryCombo->getSelectedItemIndex();
    const bool categoryShown = c >= 0 && c < numCategories;

    // The presets as they are on disk now: another instance may have saved or deleted some.
    rebuildPresetList();
    // Of two user presets of that name, the one the sound came from.
    const PresetEntry* found = findListedUserPreset(loadedUserIndex);
    if (found != nullptr && found->name != text)
        found = nullptr;
    for (int i = 0; found == nullptr && i < allPresets.size(); ++i)
        if (!allPresets.getReference(i).factory && allPresets.getReference(i).name == text)
            found = &allPresets.getReference(i);

    if (found != nullptr)
    {
        const PresetEntry entry = *found;
        leaveSaveAsMode();
        if (askOkCancel({}, text + " already exists, overwrite?"))
            saveAsPreset(text, categoryShown ? c : entry.category, &entry);
        else
            showStatus("Saving canceled");
    }
    else if (text.isEmpty())
    {
        showStatus("Saving canceled");
        leaveSaveAsMode();
    }
    else
    {
        saveAsPreset(text, categoryShown ? c : 8, nullptr);
        leaveSaveAsMode();
    }

    rebuildPresetList();
    fillPresetCombo(juce::dontSendNotification);
}

void TessalyAudioProcessorEditor::saveAsPreset(const juce::String& name, int category,
                                               const PresetEntry* existing)
{
    auto& p = getProcessor();
    const auto previousName = p.presetName;
    const auto previousCategory = p.presetCategory;
    p.presetCategory = category;
    p.setPresetName(name);
    const auto block = userPresetChunk();

    int index = -1;
    auto result = UserPresetWrite::refused;
    if (existing != nullptr)
    {
        result = replaceUserPresetFile(existing->index, block,
                                       [&name](const UserPresetFile& file)
                                       { return file.holdsListedPreset(name); });
        if (result == UserPresetWrite::written)
            index = existing->index;
    }
    // No such preset any more: a new one.
    if (result == UserPresetWrite::refused)
        index = writeNewUserPresetFile(block);

    if (index >= 0)
    {
        userPresetWritten(index, block);
        lastSaveAsWrote = true;
        showStatus("Saving done");
    }
    else
    {
        // Nothing was stored: the sound keeps the name it had.
        p.setPresetName(previousName);
        p.presetCategory = previousCategory;
        showStatus("Saving failed");
    }
}

void TessalyAudioProcessorEditor::leaveSaveAsMode()
{
    saveAsActive = false;
    stopTwinkling();
    setTwinkleColours(false);
    if (auto* field = presetNameField(); field != nullptr && field->isBeingEdited())
        field->hideEditor(true);
    presetCombo->setEditableText(false);
}

juce::Label* TessalyAudioProcessorEditor::presetNameField() const
{
    for (auto* child : presetCombo->getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

void TessalyAudioProcessorEditor::setTwinkleColours(bool phase)
{
    saveAsButton->setColour(juce::TextButton::buttonColourId, phase ? saveAsBlinkColour : saveAsIdleColour);
    categoryCombo->setColour(juce::ComboBox::textColourId,
                             phase ? categoryBlinkTextColour : categoryIdleTextColour);
}

void TessalyAudioProcessorEditor::showStatus(const juce::String& text)
{
    messageLabel->setText(text, juce::dontSendNotification);
    startStatusTimeout();
}

void TessalyAudioProcessorEditor::saveFactoryPresetClicked()
{
    const int i = presetCombo->getSelectedItemIndex();
    const auto& list = getSelectedPresetList();
    if (i >= 0 && i < list.size() && list.getReference(i).factory)
        getProcessor().savePreset(list.getReference(i).index, true);
}
