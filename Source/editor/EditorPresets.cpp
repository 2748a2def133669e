// The preset browser: the lists of presets, choosing, stepping, saving and deleting.

#include "editor/TessalyAudioProcessorEditor.h"
#include "engine/PresetStorage.h"
#include "engine/StateChunk.h"
#include "engine/TessalyAudioProcessor.h"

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

// The header of a preset; false when it is missing or cannot be read.
enum class Header
{
    missing,
    unreadable,
    read
};

Header readHeader(bool factory, int index, juce::String& name, int& category)
{
    const PresetBytes bytes = loadPresetBytes(factory, index);
    if (bytes.data == nullptr)
        return Header::missing;
    const char* cursor = bytes.data;
    if (!readPresetHeader(cursor, name, category, bytes.data, bytes.size))
        return Header::unreadable;
    return Header::read;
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

    auto add = [this](const PresetEntry& entry)
    {
        insertSorted(allPresets, entry);
        insertSorted(presetsByCategory[entry.category], entry);
    };

    for (int n = 0; n < numFactoryPresets; ++n)
    {
        PresetEntry entry{{}, 0, n, true};
        if (readHeader(true, n, entry.name, entry.category) != Header::read)
            break;
        if (entry.category >= 0 && entry.category < numCategories && entry.name.isNotEmpty())
            add(entry);
    }

    // User files up to the first missing one.  A file without a readable header, with a
    // category below 0 or an empty name is passed over and its number never reused, so that no
    // new preset overwrites it.
    int n = 0;
    for (;; ++n)
    {
        PresetEntry entry{{}, 0, n, false};
        const auto header = readHeader(false, n, entry.name, entry.category);
        if (header == Header::missing)
            break;
        if (header == Header::unreadable || entry.category < 0)
            continue;
        if (entry.category >= numCategories)
            reusableUserIndices.add(n);
        else if (entry.name.isNotEmpty())
            add(entry);
    }
    nextNewUserIndex = n;
}

juce::Array<PresetEntry>& TessalyAudioProcessorEditor::getSelectedPresetList()
{
    const int c = categoryCombo->getSelectedItemIndex();
    if (c >= 0 && c < numCategories)
        return presetsByCategory[c];
    return allPresets;
}

void TessalyAudioProcessorEditor::fillPresetCombo(juce::NotificationType notification)
{
    presetCombo->clear(juce::dontSendNotification);
    const auto& list = getSelectedPresetList();
    const auto& current = getProcessor().presetName;

    int currentId = 0;
    bool currentIsUser = false;
    for (int k = 1; k <= list.size(); ++k)
    {
        const auto& entry = list.getReference(k - 1);
        presetCombo->addItem(entry.name, k);
        if (entry.name == current)
        {
            currentId = k;
            currentIsUser = currentIsUser || !entry.factory;
        }
    }
    if (currentIsUser)
    {
        presetCombo->addSeparator();
        presetCombo->addItem("Delete " + current, list.size() + 1);
    }

    if (currentId != 0)
        presetCombo->setSelectedId(currentId, notification);
    else if (!list.isEmpty())
        presetCombo->setSelectedId(1, notification);
}

void TessalyAudioProcessorEditor::comboBoxChanged(juce::ComboBox* comboBox)
{
    if (comboBox == presetCombo.get())
        presetChosen();
    else if (comboBox == categoryCombo.get())
        categoryChosen();
}

void TessalyAudioProcessorEditor::presetChosen()
{
    const int i = presetCombo->getSelectedItemIndex();
    const auto& list = getSelectedPresetList();
    if (i < 0)
    {
        proposeUniqueName();
        return;
    }
    if (i >= list.size())
    {
        deleteChosen();
        return;
    }
    if (saveAsActive)
        return;

    auto& p = getProcessor();
    if (!confirmDiscardChanges())
    {
        presetCombo->setText(p.presetName, juce::dontSendNotification);
        return;
    }
    if (presetCombo->getText() != p.presetName)
        loadChosenPreset(list.getReference(i));
}

void TessalyAudioProcessorEditor::loadChosenPreset(const PresetEntry& entry)
{
    auto& p = getProcessor();
    if (p.loadPreset(entry.factory, entry.index))
        loadedUserIndex = entry.factory ? -1 : entry.index;
    refreshFromProcessor();
    setSaveEnabled(false);
    clearUndoHistory();
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    p.modifiedSinceLoad = false;
    fillPresetCombo(juce::dontSendNotification);
}

void TessalyAudioProcessorEditor::deleteChosen()
{
    const auto text = presetCombo->getText();
    const auto name = text.startsWith("Delete ") ? text.substring(7) : text;
    const auto& list = getSelectedPresetList();
    int i = 0;
    while (i < list.size() && list.getReference(i).name != name)
        ++i;
    if (i == list.size())
        return;

    if (askOkCancel({}, text + "?"))
    {
        deleteUserPreset(list.getReference(i).index);
        rebuildPresetList();
        fillPresetCombo(juce::dontSendNotification);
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
    if (confirmDiscardChanges())
        fillPresetCombo(juce::sendNotificationSync);
    else
        categoryCombo->setSelectedItemIndex(getProcessor().presetCategory, juce::dontSendNotification);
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
    if (!confirmDiscardChanges())
        return;
    if (saveAsActive)
        cancelSaveAs(true);

    const int i = presetCombo->getSelectedItemIndex();
    if (i > 0)
    {
        presetCombo->setSelectedItemIndex(i - 1, juce::sendNotificationAsync);
    }
    else
    {
        const int c = categoryCombo->getSelectedItemIndex();
        categoryCombo->setSelectedItemIndex(c > 0 ? c - 1 : numCategories, juce::dontSendNotification);
        categoryChosen();
        const auto& list = getSelectedPresetList();
        if (!list.isEmpty())
            presetCombo->setSelectedItemIndex(list.size() - 1, juce::sendNotificationAsync);
    }
    stepFinished();
}

void TessalyAudioProcessorEditor::nextClicked()
{
    if (!confirmDiscardChanges())
        return;
    if (saveAsActive)
        cancelSaveAs(true);

    const int i = presetCombo->getSelectedItemIndex();
    if (i + 1 < getSelectedPresetList().size())
    {
        presetCombo->setSelectedItemIndex(i + 1, juce::sendNotificationAsync);
    }
    else
    {
        const int c = categoryCombo->getSelectedItemIndex();
        categoryCombo->setSelectedItemIndex((c + 1) % (numCategories + 1), juce::dontSendNotification);
        categoryChosen();
        if (!getSelectedPresetList().isEmpty())
            presetCombo->setSelectedId(1, juce::sendNotificationAsync);
    }
    stepFinished();
}

void TessalyAudioProcessorEditor::stepFinished()
{
    refreshFromProcessor();
    setSaveEnabled(false);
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
    auto& p = getProcessor();
    loadedUserIndex = -1;
    if (p.presetIsFactory)
        return;
    for (const auto& entry : allPresets)
        if (!entry.factory && entry.name == p.presetName &&
            (loadedUserIndex < 0 || entry.index < loadedUserIndex))
            loadedUserIndex = entry.index;
}

bool TessalyAudioProcessorEditor::writeUserPreset(int index)
{
    auto& p = getProcessor();
    const bool wasFactory = p.presetIsFactory;
    p.presetIsFactory = false;
    juce::MemoryBlock block;
    p.writeStateChunk(block, true, false);
    if (writeMemoryBlockToFile(block, getUserPresetFile("user", index)))
        return true;
    p.presetIsFactory = wasFactory;
    return false;
}

void TessalyAudioProcessorEditor::saveClicked()
{
    if (saveAsActive)
    {
        saveAsConfirmed();
        return;
    }

    // Only the user preset the sound came from, while it is still listed; any other sound is
    // kept under a new name.
    const auto* entry = findListedUserPreset(loadedUserIndex);
    if (entry == nullptr)
    {
        startSaveAs();
        return;
    }

    auto& p = getProcessor();
    if (writeUserPreset(entry->index))
    {
        showStatus("Saving done");
        refreshFromProcessor();
        setSaveEnabled(false);
        p.modifiedSinceLoad = false;
    }
    else
    {
        showStatus("Saving failed");
        refreshFromProcessor();
    }
}

void TessalyAudioProcessorEditor::saveAsConfirmed()
{
    auto& p = getProcessor();
    const bool wasModified = p.modifiedSinceLoad;
    finishSaveAs();
    refreshFromProcessor();
    setSaveEnabled(false);
    // A failed write keeps the discard question, so that the sound is not lost unasked.
    p.modifiedSinceLoad = lastSaveFailed && (wasModified || p.modifiedSinceLoad);
}

void TessalyAudioProcessorEditor::startSaveAs()
{
    saveAsActive = true;
    presetCombo->setEditableText(true);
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
    lastSaveFailed = false;
    messageLabel->setText({}, juce::sendNotificationSync);

    auto& p = getProcessor();
    const auto text = presetCombo->getText();
    const int c = categoryCombo->getSelectedItemIndex();
    const bool categoryShown = c >= 0 && c < numCategories;

    const PresetEntry* found = nullptr;
    for (const auto& entry : allPresets)
        if (!entry.factory && entry.name == text)
        {
            found = &entry;
            break;
        }

    auto save = [&](int index, int category)
    {
        const auto previousName = p.presetName;
        const auto previousCategory = p.presetCategory;
        p.presetCategory = category;
        p.setPresetName(text);
        if (writeUserPreset(index))
        {
            loadedUserIndex = index;
            showStatus("Saving done");
        }
        else
        {
            // Nothing was stored: the sound keeps the name it had.
            p.setPresetName(previousName);
            p.presetCategory = previousCategory;
            lastSaveFailed = true;
            showStatus("Saving failed");
        }
    };

    if (found != nullptr)
    {
        const PresetEntry entry = *found;
        leaveSaveAsMode();
        if (askOkCancel({}, text + " already exists, overwrite?"))
            save(entry.index, categoryShown ? c : entry.category);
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
        save(reusableUserIndices.isEmpty() ? nextNewUserIndex : reusableUserIndices.getFirst(),
             categoryShown ? c : 8);
        leaveSaveAsMode();
    }

    rebuildPresetList();
    fillPresetCombo(juce::dontSendNotification);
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
