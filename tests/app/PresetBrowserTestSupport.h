#pragma once

#include "../FifoWatchdog.h"
#include "EditorSoundTestSupport.h"

#include "engine/StateChunk.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

    // Every entry: files, folders, FIFOs and links.
    static void clearUserFolder()
    {
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(userFolder().getFullPathName().toStdString(), error))
            std::filesystem::remove_all(entry.path(), error);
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
        typeNameWithoutConfirming(name);
        auto* field = presetNameEditor();
        ASSERT_NE(field, nullptr);
        const juce::KeyPress returnKey(juce::KeyPress::returnKey);
        if (!(field->hasKeyboardFocus(false) && pressKey(returnKey)))
            field->keyPressed(returnKey);
        pump(30);
    }

    // The field of the editable preset list.
    juce::Label* presetNameLabel()
    {
        for (auto* child : presets().getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
        return nullptr;
    }

    // The text editor of the preset list's field while a name is typed.
    juce::TextEditor* presetNameEditor()
    {
        auto* label = presetNameLabel();
        return label != nullptr ? label->getCurrentTextEditor() : nullptr;
    }

    // Typing a name into the editable preset list, with the field still open.
    void typeNameWithoutConfirming(const juce::String& name)
    {
        auto* label = presetNameLabel();
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->isEditable());
        if (!label->isBeingEdited())
            label->showEditor();
        auto* field = label->getCurrentTextEditor();
        ASSERT_NE(field, nullptr);
        field->setText(name, false);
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

    // Chooses the user preset of file n from the shown list.
    void chooseUser(int n)
    {
        const auto& list = editor->getSelectedPresetList();
        for (int i = 0; i < list.size(); ++i)
            if (!list[i].factory && list[i].index == n)
            {
                choosePreset(i);
                return;
            }
        ADD_FAILURE() << "not listed: user file " << n;
    }

    // One turn of the mouse wheel over a component, as the system delivers it.
    void wheel(juce::Component& component, float deltaY)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(component.isShowing() && component.isEnabled()) << component.getName();
        juce::MouseWheelDetails details{0.0f, deltaY, false, false, false};
        const auto at = editor->getLocalPoint(&component, component.getLocalBounds().getCentre()).toFloat();
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at,
                               juce::Time::currentTimeMillis(), details);
    }

    // Typing a value into a slider's text box and confirming it.
    static void typeValue(juce::Slider& slider, const juce::String& text)
    {
        for (auto* child : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*>(child))
            {
                box->setText(text, juce::sendNotificationSync);
                return;
            }
        ADD_FAILURE() << "no text box: " << slider.getName();
    }

    // User file n as an entry that is there but cannot be read as a preset:
    // u a header cut short, f a FIFO, D a folder, b a 9 MB file whose header names "Huge",
    // l a link to nothing.
    void writeOdd(int n, char kind)
    {
        const auto file = getUserPresetFile("user", n);
        switch (kind)
        {
        case 'u':
            ASSERT_TRUE(file.replaceWithData("PGNM\x05\0\0\0Nam", 11));
            break;
        case 'f':
            ASSERT_TRUE(makeFifo(file));
            break;
        case 'D':
            ASSERT_TRUE(file.createDirectory());
            break;
        case 'b':
            writeUser(n, "Huge", 1);
            std::filesystem::resize_file(file.getFullPathName().toStdString(), bigFileSize);
            break;
        case 'l':
            ASSERT_TRUE(file.getSiblingFile("nowhere").createSymbolicLink(file, true));
            break;
        default:
            FAIL() << kind;
        }
    }

    // Whether user file n is still what writeOdd made of it.
    static bool oddIntact(int n, char kind)
    {
        const auto file = getUserPresetFile("user", n);
        switch (kind)
        {
        case 'u':
            return fileText(n) == std::string("PGNM\x05\0\0\0Nam", 11);
        case 'f':
            return isFifo(file);
        case 'D':
            return file.isDirectory();
        case 'b':
            return file.getSize() == (juce::int64)bigFileSize && headerOf(n) == "-";
        case 'l':
            return file.isSymbolicLink() && !file.exists();
        default:
            return false;
        }
    }

    static constexpr uintmax_t bigFileSize = 9 * 1024 * 1024;

    // The FIFOs among user files 0..count-1, for a watchdog.
    static std::vector<juce::File> fifosAmong(int count)
    {
        std::vector<juce::File> fifos;
        for (int n = 0; n < count; ++n)
            if (isFifo(getUserPresetFile("user", n)))
                fifos.push_back(getUserPresetFile("user", n));
        return fifos;
    }

    static void makeReadOnly(int n)
    {
        ASSERT_EQ(chmod(getUserPresetFile("user", n).getFullPathName().toRawUTF8(), 0444), 0);
    }

    static bool isReadOnly(int n)
    {
        struct stat info = {};
        return stat(getUserPresetFile("user", n).getFullPathName().toRawUTF8(), &info) == 0 &&
               (info.st_mode & 0222) == 0;
    }

    // Runs body with the user preset folder read-only, as for a musician without write access to
    // it: its write permissions go, and a test running as root acts as nobody meanwhile.
    static void withReadOnlyFolder(const std::function<void()>& body)
    {
        const auto path = userFolder().getFullPathName();
        ASSERT_EQ(chmod(path.toRawUTF8(), 0555), 0);
        const bool root = geteuid() == 0;
        const bool dropped = root && seteuid(65534) == 0;
        EXPECT_TRUE(!root || dropped);
        if (!root || dropped)
            body();
        if (dropped)
        {
            EXPECT_EQ(seteuid(0), 0);
        }
        EXPECT_EQ(chmod(path.toRawUTF8(), 0755), 0);
    }

    juce::MemoryBlock chunkWithoutVolume()
    {
        juce::MemoryBlock block;
        processor.writeStateChunk(block, true, false);
        return block;
    }
};
