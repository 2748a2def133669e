#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

// What every picture of the generator shares: the typefaces loaded from font files, the palette,
// and drawing helpers that check that every text and mark stays inside its box and its picture.
namespace PictureKit
{
// Typefaces loaded from the font files handed to the generator (never from the system's lookup).
struct Fonts
{
    juce::Typeface::Ptr regular, bold;

    juce::Font plain(float height) const { return juce::Font(regular).withHeight(height); }
    juce::Font strong(float height) const { return juce::Font(bold).withHeight(height); }
};

// Loads both typefaces; false with a message when a file is missing or unreadable.
bool loadFonts(const juce::File& regularFile, const juce::File& boldFile, Fonts& fonts, juce::String& error);

// The panel's palette.
namespace Palette
{
const juce::Colour ground(0xFFDDD9D1);      // the panel
const juce::Colour zonePreset(0xFFE4E1DB);  // the preset browser's zone
const juce::Colour zoneRows(0xFFD6D3CD);    // the formula rows' zone
const juce::Colour ink(0xFF2D2B35);         // printed text
const juce::Colour inkSoft(0xFF6F6B74);     // scales and quiet marks
const juce::Colour channelDark(0xFF9A958C); // floor of a channel between zones
const juce::Colour highlight(0xFFF6F4EF);   // lit edge
const juce::Colour well(0xFF4A4856);        // the curve well
const juce::Colour wellDeep(0xFF3A3945);
const juce::Colour indigo(0xFF3C2AA5); // the curves' colour
const juce::Colour pink(0xFFFF40C0);   // the combo boxes' colour
const juce::Colour paper(0xFFFAF8F3);  // curve pictures
const juce::Colour gridMinor(0xFFE9EBF1);
const juce::Colour gridMajor(0xFFD5D9E4);
const juce::Colour axis(0xFF8C8E9B);
} // namespace Palette

// A picture being drawn, with the faults found while drawing it.
class Canvas
{
public:
    Canvas(int width, int height, bool opaque);

    juce::Graphics& graphics() { return g; }
    juce::Image& image() { return picture; }
    int width() const { return picture.getWidth(); }
    int height() const { return picture.getHeight(); }

    // One line of text in the box with the justification; records a fault when the glyphs'
    // ink leaves the box or the picture.  Returns the ink's bounds.
    juce::Rectangle<float> text(const juce::String& s, const juce::Font& font, juce::Colour colour,
                                juce::Rectangle<float> box, juce::Justification justification);

    // One line of text with its baseline at (x, y): left, centre or right aligned at x.  The ink must
    // lie inside the box.
    juce::Rectangle<float> textAt(const juce::String& s, const juce::Font& font, juce::Colour colour, float x,
                                  float baseline, juce::Justification justification,
                                  juce::Rectangle<float> box);

    // Records a fault when the rectangle leaves the picture.
    void checkInside(juce::Rectangle<float> mark, const juce::String& what);
    void fault(const juce::String& message) { faults.push_back(message); }

    const std::vector<juce::String>& getFaults() const { return faults; }

    // Width of a text's ink in a font.
    static float inkWidth(const juce::String& s, const juce::Font& font);

private:
    juce::Image picture;
    juce::Graphics g;
    std::vector<juce::String> faults;
};

// Letters spaced out by the given number of pixels (for small capitals).
juce::GlyphArrangement spacedLine(const juce::String& s, const juce::Font& font, float tracking);
} // namespace PictureKit
