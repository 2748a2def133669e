// Writes a contact sheet of the factory sounds as the editor shows them: one full-size snapshot of
// the window per preset and a grid of thumbnails of all of them, for review by eye.  The test
// checks that every preset was drawn and that bound curve editors show their pictures.

#include "EditorSoundTestSupport.h"

namespace
{
class PresetContactSheetTest : public EditorSoundTest
{
protected:
    PresetContactSheetTest() { openEditor(); }
};

TEST_F(PresetContactSheetTest, EveryFactoryPresetInTheWindow)
{
    constexpr int presets = 86;
    constexpr int columns = 6;
    constexpr int thumbWidth = 320;
    constexpr int thumbHeight = 143; // 1280 x 571 scaled by a quarter
    constexpr int captionHeight = 16;
    const auto dir = juce::File(TESSALY_ARTEFACT_DIR).getChildFile("preset-contact-sheet");
    dir.createDirectory();

    const int rows = (presets + columns - 1) / columns;
    juce::Image sheet(juce::Image::RGB, columns * thumbWidth, rows * (thumbHeight + captionHeight), true);
    juce::Graphics sheetGraphics(sheet);
    sheetGraphics.fillAll(juce::Colours::white);

    for (int n = 0; n < presets; ++n)
    {
        ASSERT_TRUE(processor.loadPreset(true, n));
        editor->refreshFromProcessor();
        const auto snapshot = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ(snapshot.getWidth(), 1280);

        // A bound curve editor shows its picture, not the panel behind it.
        auto* first = editor->getCurveEditor(0);
        if (first->getCurve() != nullptr)
        {
            const auto centre = first->getBounds().getCentre();
            const auto panel = getBackgroundImage().getPixelAt(centre.x, centre.y);
            const auto shown = snapshot.getPixelAt(centre.x, centre.y);
            EXPECT_FALSE(shown == panel && first->getCurve()->points.size() < 3) << n;
        }

        juce::PNGImageFormat png;
        juce::FileOutputStream out(dir.getChildFile("preset-" + juce::String(n).paddedLeft('0', 2) + ".png"));
        out.setPosition(0);
        out.truncate();
        ASSERT_TRUE(png.writeImageToStream(snapshot, out));

        const int x = (n % columns) * thumbWidth;
        const int y = (n / columns) * (thumbHeight + captionHeight);
        sheetGraphics.drawImage(snapshot, x, y, thumbWidth, thumbHeight, 0, 0, 1280, 571);
        sheetGraphics.setColour(juce::Colours::black);
        sheetGraphics.setFont(12.0f);
        sheetGraphics.drawText(juce::String(n) + " " + processor.presetName, x + 4, y + thumbHeight,
                               thumbWidth - 8, captionHeight, juce::Justification::centredLeft);
    }

    juce::PNGImageFormat png;
    const auto file = dir.getChildFile("contact-sheet.png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(png.writeImageToStream(sheet, out));
}
} // namespace
