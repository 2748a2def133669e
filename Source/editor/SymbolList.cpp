/*
 * Shows the formula symbol sheet in its own scrollable, resizable window, opened from the editor.
 * SymbolList sizes itself to the sheet minus the margin on every side and paints the image shifted
 * up and left by that margin, so only the inner part shows. SymbolListDocumentWindow puts a
 * SymbolList inside a viewport that it keeps itself. Its close button and Escape key do not close
 * the window directly: they switch off the editor's symbol list toggle.
 */
#include "editor/SymbolList.h"

#include "editor/TessalyAudioProcessorEditor.h"
#include "TessalyPictures.h"

SymbolList::SymbolList()
    : symbolSheetImage(juce::ImageCache::getFromMemory(TessalyPictures::symbol_sheet_png,
                                                       TessalyPictures::symbol_sheet_pngSize))
{
    // 826 - 200 by 1169 - 200, so 626 by 969 pixels.
    setSize(sheetWidth - 2 * margin, sheetHeight - 2 * margin);
}

SymbolList::~SymbolList() = default;

void SymbolList::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFFFFFFFF));
    g.setColour(juce::Colour(0xFF000000));
    // If the picture failed to load, the white fill is all that shows.
    if (symbolSheetImage.isValid())
        g.drawImage(symbolSheetImage, -margin, -margin, sheetWidth, sheetHeight, 0, 0,
                    symbolSheetImage.getWidth(), symbolSheetImage.getHeight());
}

void SymbolList::resized() {}

TessalyAudioProcessorEditor::SymbolListDocumentWindow::SymbolListDocumentWindow(
    TessalyAudioProcessorEditor* ed)
    : juce::DocumentWindow("Symbol List", juce::Colour(0xFFFFFFFF), juce::DocumentWindow::allButtons, true),
      editor(ed)
{
    // The native title bar comes first, so that fitting the window to its content leaves no gap.
    setUsingNativeTitleBar(true);
    viewport = std::make_unique<juce::Viewport>(juce::String());
    auto* list = new SymbolList();
    // The viewport is told to delete the list when done with it, so the list is never deleted
    // here.
    viewport->setViewedComponent(list, true);
    // Sizing the viewport to the whole list lets the window open showing the full sheet without
    // scrolling.
    viewport->setSize(list->getWidth(), list->getHeight());
    // The window resizes to fit this content but does not own it; the viewport unique_ptr member
    // does.
    setContentNonOwned(viewport.get(), true);

    setVisible(true);
    centreWithSize(getWidth(), getHeight());
    setResizable(true, false);
}

TessalyAudioProcessorEditor::SymbolListDocumentWindow::~SymbolListDocumentWindow()
{
    // The content is detached before the viewport is freed, so the window never holds a pointer to
    // a deleted component.
    clearContentComponent();
    viewport.reset();
}

bool TessalyAudioProcessorEditor::SymbolListDocumentWindow::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Only a plain Escape closes; with Shift, Ctrl or Alt held the key is passed on by returning
    // false.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() &&
        !mods.isAltDown())
    {
        closeButtonPressed();
        return true;
    }
    return false;
}

void TessalyAudioProcessorEditor::SymbolListDocumentWindow::closeButtonPressed()
{
    // Switching the toggle off synchronously lets the button's listeners react before this
    // returns.
    if (editor != nullptr && editor->symbolListButton != nullptr)
        editor->symbolListButton->setToggleState(false, juce::sendNotificationSync);
}
