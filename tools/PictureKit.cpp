/*
 * Implements the shared picture helpers: loading two typefaces from files, a Canvas owning an
 * image and a Graphics that draws into it, and text placement that measures glyph ink to record
 * faults. text() turns a box and justification into a pixel-rounded origin and hands it to
 * textAt(), which draws and checks. checkInside() and fault() only append messages, leaving
 * callers to decide what the faults mean.
 */
#include "PictureKit.h"

namespace PictureKit
{
bool loadFonts(const juce::File& regularFile, const juce::File& boldFile, Fonts& fonts, juce::String& error)
{
    // The regular face loads first; if it fails, the bold face is not tried, so error names only
    // the first file that failed.
    auto load = [&](const juce::File& file, juce::Typeface::Ptr& face)
    {
        juce::MemoryBlock data;
        if (!file.existsAsFile() || !file.loadFileAsData(data) || data.getSize() == 0)
        {
            error = "cannot read font file " + file.getFullPathName();
            return false;
        }
        face = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
        if (face == nullptr)
        {
            error = "cannot load font file " + file.getFullPathName();
            return false;
        }
        return true;
    };
    return load(regularFile, fonts.regular) && load(boldFile, fonts.bold);
}

// picture is declared before g, so the Graphics is built on an image that already exists; clearing
// starts it fully transparent, which shows as black in an RGB image.
Canvas::Canvas(int width, int height, bool opaque)
    : picture(opaque ? juce::Image::RGB : juce::Image::ARGB, width, height, true, juce::SoftwareImageType()),
      g(picture)
{
}

float Canvas::inkWidth(const juce::String& s, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, s, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, false).getWidth();
}

void Canvas::checkInside(juce::Rectangle<float> mark, const juce::String& what)
{
    const auto bounds = picture.getBounds().toFloat();
    // An empty mark always passes.
    if (!mark.isEmpty() && !bounds.contains(mark))
        fault(what + " leaves the picture: " + mark.toString());
}

juce::Rectangle<float> Canvas::text(const juce::String& s, const juce::Font& font, juce::Colour colour,
                                    juce::Rectangle<float> box, juce::Justification justification)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, s, 0.0f, 0.0f);
    // Advance bounds, which include whitespace, place the text; the ink bounds taken in textAt
    // test the box.
    const auto advance = glyphs.getBoundingBox(0, -1, true);
    float x = box.getX();
    if (justification.testFlags(juce::Justification::horizontallyCentred))
        x = box.getCentreX() - advance.getWidth() * 0.5f;
    else if (justification.testFlags(juce::Justification::right))
        x = box.getRight() - advance.getWidth();
    // Vertically the ascent-to-baseline of capitals is centred, so mixed texts sit alike.
    float baseline = box.getBottom() - font.getDescent();
    if (justification.testFlags(juce::Justification::verticallyCentred))
        baseline = box.getCentreY() + font.getAscent() * 0.36f;
    else if (justification.testFlags(juce::Justification::top))
        baseline = box.getY() + font.getAscent();
    // x is already aligned, so textAt gets left justification and shifts it no further.
    return textAt(s, font, colour, std::round(x), std::round(baseline), juce::Justification::left, box);
}

juce::Rectangle<float> Canvas::textAt(const juce::String& s, const juce::Font& font, juce::Colour colour,
                                      float x, float baseline, juce::Justification justification,
                                      juce::Rectangle<float> box)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, s, 0.0f, 0.0f);
    const float advance = glyphs.getBoundingBox(0, -1, true).getWidth();
    float left = x;
    if (justification.testFlags(juce::Justification::horizontallyCentred))
        left = std::round(x - advance * 0.5f);
    else if (justification.testFlags(juce::Justification::right))
        left = std::round(x - advance);
    glyphs.moveRangeOfGlyphs(0, -1, left, baseline);

    const auto ink = glyphs.getBoundingBox(0, -1, false);
    if (!box.contains(ink))
        fault("text \"" + s + "\" overflows its box " + box.toString() + ": " + ink.toString());
    checkInside(ink, "text \"" + s + "\"");

    g.setColour(colour);
    glyphs.draw(g);
    return ink;
}

juce::GlyphArrangement spacedLine(const juce::String& s, const juce::Font& font, float tracking)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, s, 0.0f, 0.0f);
    // Glyph i moves right by i × tracking, so every gap widens by the same amount; e.g. tracking
    // 1.2 shifts the fourth glyph 3.6 px.
    for (int i = 1; i < glyphs.getNumGlyphs(); ++i)
        glyphs.moveRangeOfGlyphs(i, 1, tracking * (float)i, 0.0f);
    return glyphs;
}
} // namespace PictureKit
