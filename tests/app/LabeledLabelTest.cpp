/*
 * Checks that a LabeledLabel keeps its caption 70 pixels wide directly left of the field, with the
 * same top and height, that caption and field show and hide together, and that the field renders
 * any text under the skin's look and feel. The fixture adds field and caption as siblings of one
 * parent, so the caption's bounds are in the parent's coordinates.
 */
#include "PictureTestSupport.h"

#include "editor/BvnLookAndFeel.h"
#include "editor/LabeledLabel.h"

#include <gtest/gtest.h>

namespace
{
class LabeledLabelTest : public ::testing::Test
{
protected:
    LabeledLabelTest() : field("Y label", "Y1 = ")
    {
        parent.setSize(1280, 571);
        parent.addAndMakeVisible(field);
        parent.addAndMakeVisible(field.getCaptionLabel());
    }

    juce::Component parent;
    LabeledLabel field;
};

TEST_F(LabeledLabelTest, TheCaptionStandsSeventyPixelsLeftOfTheField)
{
    EXPECT_EQ(field.getText(), "Y1 = ");
    EXPECT_EQ(field.getName(), "Y label");
    auto& caption = field.getCaptionLabel();
    EXPECT_EQ(caption.getText(), "Y1 = ");
    EXPECT_TRUE(caption.getName().isEmpty());
    EXPECT_EQ(caption.getFont().getHeight(), 12.0f);
    EXPECT_EQ(caption.getJustificationType(), juce::Justification::centredRight);

    // The caption takes the 70 pixels before the field's x: 1020 - 70 = 950.
    field.setBoundsAndLayout(1020, 150, 250, 15);
    EXPECT_EQ(caption.getBounds(), juce::Rectangle<int>(950, 150, 70, 15));

    // A move alone needs the resize step; a new size runs it by itself.
    field.setBounds(1020, 308, 250, 15);
    // JUCE calls resized only when the size changes, so after a move alone the test calls it
    // itself.
    field.resized();
    EXPECT_EQ(caption.getBounds(), juce::Rectangle<int>(950, 308, 70, 15));
    field.setBounds(1020, 160, 250, 12);
    EXPECT_EQ(caption.getBounds(), juce::Rectangle<int>(950, 160, 70, 12));
}

TEST_F(LabeledLabelTest, CaptionAndFieldShowAndHideTogether)
{
    auto& caption = field.getCaptionLabel();
    for (bool visible : {false, true, false})
    {
        field.setVisible(visible);
        EXPECT_EQ(field.isVisible(), visible);
        EXPECT_EQ(caption.isVisible(), visible);
    }
}

TEST_F(LabeledLabelTest, AnyTextIsShown)
{
    const auto background = PictureTestSupport::picture("background");
    BvnLookAndFeel skin(nullptr, const_cast<juce::Image*>(&background));
    parent.setLookAndFeel(&skin);
    field.setEditable(true, true, false);
    field.setBoundsAndLayout(1020, 150, 250, 15);

    // Very long text, multi-byte UTF-8, control characters and the empty string.
    const juce::String texts[] = {
        juce::String::repeatedString("sin(VCO1) + ", 2000),
        juce::String(juce::CharPointer_UTF8(
            "\xc3\xa9t\xc3\xa9 \xe2\x88\x9a \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb9")),
        juce::String("a\tb\nc\rd") + juce::String::charToString(1) + juce::String::charToString(0x7f),
        juce::String(),
    };
    for (const auto& text : texts)
    {
        field.setText(text, juce::dontSendNotification);
        EXPECT_EQ(field.getText(), text);
        const auto image = PictureTestSupport::render(parent);
        // (1100, 157) lies inside the field's 1020..1270 by 150..165 area, so it must be opaque
        // whatever the text.
        EXPECT_EQ(image.getPixelAt(1100, 157).getAlpha(), 255);
    }
    field.showEditor();
    field.hideEditor(true);
    // The look and feel is removed while skin still exists, since the parent holds a pointer to
    // it.
    parent.setLookAndFeel(nullptr);
}
} // namespace
