#pragma once

#include "EditorSoundTestSupport.h"

#include "engine/StateChunk.h"

#include <string>

// The editor harness with a user preset folder emptied before each test and ways to act on the
// preset browser as a user does: choosing from the two lists, typing a name, pressing buttons.
class PresetBrowserTest : public EditorSoundTest
{
protected:
    PresetBrowserTest()
    {
        clearUserFolder();
        TessalyAudioProcessorEditor::delayTimes() = {};
    }

    ~PresetBrowserTest() override
    {
        closeEditor();
        TessalyAudioProcessorEditor::delayTimes() = {};
        clearUserFolder();
    }

    static juce::File userFolder() { return getUserPresetFolder(); }

    static void clearUserFolder()
    {
        for (const auto& file : userFolder().findChildFiles(juce::File::findFiles, false, "*"))
            file.deleteFile();
    }

    // User file n holding the processor's sound under a name and category.
    void writeUser(int n, const juce::String& name, int category)
    {
        juce::MemoryBlock block;
        writeStringRecord(block, "PGNM", name);
        writeIntRecord(block, "CATG", category);
        writeIntRecord(block, "FACT", 0);
        processor.writeStateChunk(block, false, false);
        ASSERT_TRUE(getUserPresetFile("user", n).replaceWithData(block.getData(), block.getSize()));
    }

    static void writeBytes(int n, const juce::MemoryBlock& block)
    {
        const auto file = getUserPresetFile("user", n);
        if (block.isEmpty()) // replaceWithData would delete the file
            ASSERT_TRUE(file.deleteFile() && file.create());
        else
            ASSERT_TRUE(file.replaceWithData(block.getData(), block.getSize()));
    }

    // All bytes of user file n.
    static std::string fileText(int n)
    {
        juce::MemoryBlock block;
        getUserPresetFile("user", n).loadFileAsData(block);
        return block.isEmpty() ? std::string() : std::string((const char*)block.getData(), block.getSize());
    }

    // The name and category in the header of user file n, or "-" when it has none.
    static juce::String headerOf(int n)
    {
        juce::String name;
        int category = 0;
        if (!readPresetNameAndCategory(false, n, name, category))
            return "-";
        return name + "/" + juce::String(category);
    }

    juce::ComboBox& presets() { return *editor->presetCombo; }
    juce::ComboBox& categories() { return *editor->categoryCombo; }

    void chooseCategory(int index) { categories().setSelectedItemIndex(index, juce::sendNotificationSync); }
    void choosePreset(int index) { presets().setSelectedItemIndex(index, juce::sendNotificationSync); }

    // Chooses the entry of the shown list with that name and kind.
    void choosePreset(const juce::String& name, bool factory)
    {
        const auto& list = editor->getSelectedPresetList();
        for (int i = 0; i < list.size(); ++i)
            if (list[i].name == name && list[i].factory == factory)
            {
                choosePreset(i);
                return;
            }
        ADD_FAILURE() << "not listed: " << name;
    }

    // Typing a name into the editable preset list and confirming it with Return.
    void typeName(const juce::String& name)
    {
        juce::Label* label = nullptr;
        for (auto* child : presets().getChildren())
            if ((label = dynamic_cast<juce::Label*>(child)) != nullptr)
                break;
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->isEditable());
        if (!label->isBeingEdited())
            label->showEditor();
        auto* field = label->getCurrentTextEditor();
        ASSERT_NE(field, nullptr);
        field->setText(name, false);
        const juce::KeyPress returnKey(juce::KeyPress::returnKey);
        if (!(field->hasKeyboardFocus(false) && pressKey(returnKey)))
            field->keyPressed(returnKey);
        pump(30);
    }

    void pressButton(juce::Button& button)
    {
        ASSERT_TRUE(button.isShowing() && button.isEnabled()) << button.getName();
        clickCentre(button);
    }

    // SAVE AS, a typed name, SAVE AS again to finish.
    void saveAs(const juce::String& name)
    {
        pressButton(*editor->saveAsButton);
        typeName(name);
        pressButton(*editor->saveAsButton);
    }

    juce::StringArray shownNames()
    {
        juce::StringArray names;
        for (int i = 0; i < presets().getNumItems(); ++i)
            names.add(presets().getItemText(i));
        return names;
    }

    // The list's entries, each as "name" with "*" for a user preset and its file number.
    juce::StringArray entries(const juce::Array<PresetEntry>& list)
    {
        juce::StringArray out;
        for (const auto& e : list)
            out.add(e.factory ? e.name : e.name + "*" + juce::String(e.index));
        return out;
    }

    juce::MemoryBlock chunkWithoutVolume()
    {
        juce::MemoryBlock block;
        processor.writeStateChunk(block, true, false);
        return block;
    }
};
