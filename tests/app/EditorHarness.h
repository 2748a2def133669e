#pragma once

#include "app/TessalyAudioProcessorWithEditor.h"
#include "editor/TessalyAudioProcessorEditor.h"
#include "engine/PresetStorage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The editor window on a processor prepared at a device rate, without an audio device, in a home
// folder of its own, so that no test touches real presets or settings.  The helpers act as a user
// does: through the controls (text entered, toggles switched, the mouse pressed, dragged and
// released at pixel positions), never by calling the editor's handlers.
class EditorHarness : public ::testing::Test
{
public:
    static constexpr double deviceRate = 48000.0;
    static constexpr int deviceBlock = 512;

    static void SetUpTestSuite()
    {
        home() = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("tessaly-editor-home", "");
        home().createDirectory();
        setenv("HOME", home().getFullPathName().toRawUTF8(), 1);
        const auto appData = home().getChildFile(".config/Tessaly");
        appData.createDirectory();
        setUserPresetFolderOverride(appData);
        setFactorySourceFolderOverride(home().getChildFile("BVN/Tessaly/Source/resource"));
    }

    static void TearDownTestSuite() { home().deleteRecursively(); }

    static juce::File& home()
    {
        static juce::File folder;
        return folder;
    }

protected:
    EditorHarness()
    {
        processor.setRateAndBufferSizeDetails(deviceRate, deviceBlock);
        processor.prepareToPlay(deviceRate, deviceBlock);
        TessalyAudioProcessorEditor::setQuestionFunction(
            [this](const juce::String& title, const juce::String& message)
            {
                questions.add(title + " | " + message);
                return answerOk;
            });
    }

    ~EditorHarness() override
    {
        closeEditor();
        TessalyAudioProcessorEditor::setQuestionFunction(nullptr);
        processor.releaseResources();
    }

    // The editor as the window content obtains it, on the desktop so that it gets mouse and keys.
    TessalyAudioProcessorEditor& openEditor()
    {
        closeEditor();
        editor.reset(dynamic_cast<TessalyAudioProcessorEditor*>(processor.createEditorIfNeeded()));
        EXPECT_NE(editor, nullptr);
        editor->setOpaque(true);
        editor->addToDesktop(0);
        editor->setTopLeftPosition(0, 0);
        editor->setVisible(true);
        editor->toFront(true); // the active application, as when a user works in it
        pump(50);
        return *editor;
    }

    // As at shut-down: the processor forgets the editor before the window goes.
    void closeEditor()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    // Runs the message loop, so that asynchronous updates and repaints happen.
    static void pump(int milliseconds = 20)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
    }

    // Typing into a field and confirming it.
    static void enterText(juce::Label& label, const juce::String& text)
    {
        label.setText(text, juce::sendNotificationSync);
    }

    static void switchToggle(juce::Button& button, bool on)
    {
        button.setToggleState(on, juce::sendNotificationSync);
    }

    // Mouse at a pixel of a component (its own coordinates), through the window's peer as the
    // system delivers it.  Buttons and modifier keys come in mods.
    void moveMouse(juce::Component& component, juce::Point<int> at)
    {
        mouse(component, at, juce::ModifierKeys());
    }

    void press(juce::Component& component, juce::Point<int> at,
               juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier))
    {
        mouseTime += 1000; // never a double click
        heldMods = mods;
        mouse(component, at, juce::ModifierKeys());
        mouse(component, at, mods);
    }

    void drag(juce::Component& component, juce::Point<int> to) { mouse(component, to, heldMods); }

    void release(juce::Component& component, juce::Point<int> at)
    {
        mouse(component, at, heldMods.withoutMouseButtons());
        heldMods = juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = heldMods;
    }

    void click(juce::Component& component, juce::Point<int> at,
               juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier))
    {
        press(component, at, mods);
        release(component, at);
    }

    void clickCentre(juce::Component& component) { click(component, component.getLocalBounds().getCentre()); }

    // A key press as the system delivers it to the focused component of the window.
    bool pressKey(const juce::KeyPress& key)
    {
        auto* peer = editor->getPeer();
        return peer != nullptr && peer->handleKeyPress(key);
    }

    TessalyAudioProcessorWithEditor processor;
    std::unique_ptr<TessalyAudioProcessorEditor> editor;

    // The questions asked, as "title | message", and the answer every question gets.
    juce::StringArray questions;
    bool answerOk = true;

private:
    void mouse(juce::Component& component, juce::Point<int> at, juce::ModifierKeys mods)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        const auto inWindow = editor->getLocalPoint(&component, at);
        mouseTime += 10;
        // The system keeps the keyboard's modifier keys here; the mouse events read them back.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inWindow.toFloat(), mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, mouseTime);
    }

    juce::int64 mouseTime = juce::Time::currentTimeMillis();
    juce::ModifierKeys heldMods;
};
