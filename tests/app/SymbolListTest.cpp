/*
 * These tests check the symbol list component and the document window that shows it. The list
 * draws a 626×969 crop of the "symbol_sheet" picture, starting 100 pixels in from its top-left
 * corner. The window wraps the list in a viewport on a white background, and the viewport scrolls
 * once the window is smaller than the list. Escape with no modifier asks for a close.
 * CountingWindow replaces the close action with a counter, so a key's effect can be seen without
 * closing anything; every window here is built with a null editor.
 */
#include "PictureTestSupport.h"

#include "editor/SymbolList.h"
#include "editor/TessalyAudioProcessorEditor.h"

#include <gtest/gtest.h>

namespace
{
// Counts the closes that the window asks for.
class CountingWindow : public TessalyAudioProcessorEditor::SymbolListDocumentWindow
{
public:
    // Passes a null editor, as every window in these tests does.
    CountingWindow() : SymbolListDocumentWindow(nullptr) {}
    // Counts each close request instead of acting on it, so a test sees exactly how many closes
    // keyPressed asked for.
    void closeButtonPressed() override { ++closes; }
    int closes = 0;
};

TEST(SymbolListTest, ShowsTheSheetWithoutItsMargin)
{
    SymbolList list;
    EXPECT_EQ(list.getWidth(), 626);
    EXPECT_EQ(list.getHeight(), 969);
    const auto sheet = PictureTestSupport::picture("symbol_sheet");
    // 826 = 626 + 2×100 and 1169 = 969 + 2×100: the sheet has a 100-pixel margin on every side
    // that the list leaves out.
    ASSERT_EQ(sheet.getWidth(), 826);
    ASSERT_EQ(sheet.getHeight(), 1169);

    const auto image = PictureTestSupport::render(list);
    int compared = 0;
    // Samples every third row and fifth column, which is 323 rows × 126 columns = 40698 pixels,
    // comparing each with the sheet pixel 100 to the right and 100 down.
    for (int y = 0; y < 969; y += 3)
        for (int x = 0; x < 626; x += 5)
        {
            ASSERT_EQ(image.getPixelAt(x, y), sheet.getPixelAt(x + 100, y + 100)) << x << ", " << y;
            ++compared;
        }
    // Guards against the loops shrinking unnoticed; the strides above give 40698 comparisons.
    EXPECT_GT(compared, 30000);
}

TEST(SymbolListTest, TheWindowShowsTheListInAViewport)
{
    TessalyAudioProcessorEditor::SymbolListDocumentWindow window(nullptr);
    EXPECT_EQ(window.getName(), "Symbol List");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isOnDesktop());
    EXPECT_TRUE(window.isResizable());
    EXPECT_EQ(window.getBackgroundColour(), juce::Colour(0xFFFFFFFF));
    auto* viewport = dynamic_cast<juce::Viewport*>(window.getContentComponent());
    ASSERT_NE(viewport, nullptr);
    ASSERT_NE(dynamic_cast<SymbolList*>(viewport->getViewedComponent()), nullptr);
    EXPECT_EQ(viewport->getWidth(), 626);
    EXPECT_EQ(viewport->getHeight(), 969);

    // Larger than the sheet: white beside it.  Smaller: the viewport scrolls.
    window.setSize(window.getWidth() + 200, window.getHeight() + 100);
    EXPECT_GT(viewport->getWidth(), 626);
    auto image = PictureTestSupport::render(window);
    // With the viewport about 200 pixels wider than the sheet, a point 20 pixels inside its right
    // edge lies beside the sheet, where the white background shows.
    const auto beside = viewport->getBounds().getTopRight() + juce::Point<int>(-20, 30);
    EXPECT_EQ(image.getPixelAt(beside.x, beside.y), juce::Colour(0xFFFFFFFF));
    const auto sheet = PictureTestSupport::picture("symbol_sheet");
    const auto inside = viewport->getPosition() + juce::Point<int>(300, 400);
    // Viewport point (300, 400) maps to sheet pixel (400, 500) because the list starts past the
    // sheet's 100-pixel margin.
    EXPECT_EQ(image.getPixelAt(inside.x, inside.y), sheet.getPixelAt(400, 500));

    // 300×300 is smaller than the 626×969 list in both directions, so the viewport can scroll both
    // ways.
    window.setSize(300, 300);
    EXPECT_LT(viewport->getViewHeight(), 969);
    EXPECT_TRUE(viewport->canScrollVertically());
    EXPECT_TRUE(viewport->canScrollHorizontally());
    viewport->setViewPosition(200, 400);
    EXPECT_EQ(viewport->getViewPosition(), juce::Point<int>(200, 400));
}

TEST(SymbolListTest, EscapeClosesButShiftEscapeDoesNot)
{
    CountingWindow window;
    // Escape with Shift, Ctrl or Alt and a plain letter are all left unhandled and request no
    // close.
    EXPECT_FALSE(
        window.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(
        window.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(
        window.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE(window.keyPressed(juce::KeyPress('a')));
    EXPECT_EQ(window.closes, 0);
    EXPECT_TRUE(window.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(window.closes, 1);
}

TEST(SymbolListTest, ClosingWithoutAnEditorDoesNothing)
{
    TessalyAudioProcessorEditor::SymbolListDocumentWindow window(nullptr);
    window.closeButtonPressed();
    // With no editor the close does nothing, yet Escape is still reported as handled and the
    // window stays visible.
    EXPECT_TRUE(window.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_TRUE(window.isVisible());
}
} // namespace
