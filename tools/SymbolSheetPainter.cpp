/*
 * Reads a '|'-separated table into Row records and paints them top to bottom onto a white page
 * through the Canvas, moving a single y cursor down as it goes. readTable rejects unknown kinds
 * and wrong field counts, so paint can index fields without checks once it has succeeded. Title,
 * section and note rows use the full text width, and entry rows are laid out in three columns.
 * Check rows are accepted by readTable but no branch of paint draws them. Text that overflows its
 * column or the page is reported through canvas.fault, and painting continues.
 */
#include "SymbolSheetPainter.h"

using namespace PictureKit;

namespace SymbolSheetPainter
{
// Stops at the first bad line and leaves in rows every row read before it. Blank lines, and lines
// whose first non-space character is '#', are skipped.
bool readTable(const juce::File& file, std::vector<Row>& rows, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }
    juce::StringArray lines;
    file.readLines(lines);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trimEnd();
        if (line.trim().isEmpty() || line.trimStart().startsWithChar('#'))
            continue;
        juce::StringArray fields;
        fields.addTokens(line, "|", "");
        for (auto& f : fields)
            f = f.trim();
        Row row{fields[0], {}};
        fields.remove(0);
        row.fields = fields;
        // These are field counts after the kind has been removed: an entry needs 5, a check needs
        // 2, and every other kind needs 1. For example, "entry|a|b|c|d|e" passes and "entry|a|b"
        // fails. The line number in the message counts from 1.
        const int wanted = row.kind == "entry" ? 5 : row.kind == "check" ? 2 : 1;
        if ((row.kind != "title" && row.kind != "section" && row.kind != "entry" && row.kind != "note" &&
             row.kind != "check") ||
            row.fields.size() != wanted)
        {
            error = file.getFileName() + ":" + juce::String(i + 1) + ": malformed line";
            return false;
        }
        rows.push_back(row);
    }
    return true;
}

namespace
{
const juce::Colour ruleColour(0xFF3C2AA5);
const juce::Colour text(0xFF1E1D24);
const juce::Colour quiet(0xFF5B5866);

// Wrapped text from the top-left corner; returns the height it took.
float paragraph(Canvas& canvas, const juce::String& s, const juce::Font& font, juce::Colour colour, float x,
                float y, float width, float lineGap)
{
    juce::GlyphArrangement glyphs;
    // The first baseline sits one ascent below y, so y is the top of the text; lines wrap at
    // width.
    glyphs.addJustifiedText(font, s, x, y + font.getAscent(), width, juce::Justification::left, lineGap);
    const auto ink = glyphs.getBoundingBox(0, -1, false);
    const auto all = glyphs.getBoundingBox(0, -1, true);
    // Ink bounds leave out trailing whitespace, so only visible glyphs more than half a pixel past
    // the column edge count as overflow. The returned height uses the bounds that include
    // whitespace.
    if (ink.getRight() > x + width + 0.5f)
        canvas.fault("sheet text overflows its column: " + s);
    canvas.checkInside(ink, "sheet text");
    canvas.graphics().setColour(colour);
    glyphs.draw(canvas.graphics());
    return all.getHeight();
}
} // namespace

void paint(Canvas& canvas, const Fonts& fonts, const std::vector<Row>& rows)
{
    auto& g = canvas.graphics();
    g.fillAll(juce::Colours::white);

    // Only the inner 626 x 969 is ever shown.
    const juce::Rectangle<float> page(100.0f, 100.0f, 626.0f, 969.0f);
    // With 26 px side margins and 22 px top and bottom margins, the text area runs from (126, 122)
    // to (700, 1047).
    const auto area = page.reduced(26.0f, 22.0f);
    const float symbolWidth = 128.0f, rangeWidth = 116.0f, gap = 12.0f;
    // In that area, symbols sit at x 126 and are 128 wide, meanings at x 266 and 306 wide, ranges
    // at x 584 and 116 wide, with 12 px between columns.
    const float meaningX = area.getX() + symbolWidth + gap;
    const float meaningWidth = area.getWidth() - symbolWidth - rangeWidth - 2 * gap;
    const float rangeX = area.getRight() - rangeWidth;

    const auto body = fonts.plain(11.0f);
    const auto symbolFont = fonts.strong(11.0f);
    float y = area.getY();

    for (const auto& row : rows)
    {
        if (row.kind == "title")
        {
            const auto font = fonts.strong(19.0f);
            canvas.textAt(row.fields[0], font, text, area.getX(), y + font.getAscent(),
                          juce::Justification::left, area);
            // y moves past the title line and 4 px, then past the 2 px rule and 8 px of space.
            y += font.getHeight() + 4.0f;
            g.setColour(ruleColour);
            g.fillRect(area.getX(), y, area.getWidth(), 2.0f);
            y += 8.0f;
        }
        else if (row.kind == "section")
        {
            // 9 px above each section separates it from the rows before it.
            y += 9.0f;
            const auto font = fonts.strong(10.5f);
            auto glyphs = spacedLine(row.fields[0].toUpperCase(), font, 1.0f);
            glyphs.moveRangeOfGlyphs(0, -1, area.getX(), y + font.getAscent());
            canvas.checkInside(glyphs.getBoundingBox(0, -1, false), "section heading");
            g.setColour(ruleColour);
            glyphs.draw(g);
            y += font.getHeight() + 2.0f;
            g.setColour(ruleColour.withAlpha(0.35f));
            g.fillRect(area.getX(), y, area.getWidth(), 1.0f);
            y += 5.0f;
        }
        else if (row.kind == "entry")
        {
            const float h1 =
                paragraph(canvas, row.fields[0], symbolFont, text, area.getX(), y, symbolWidth, 0.0f);
            const float h2 = paragraph(canvas, row.fields[1], body, text, meaningX, y, meaningWidth, 0.0f);
            const float h3 = paragraph(canvas, row.fields[2], body, quiet, rangeX, y, rangeWidth, 0.0f);
            // An entry row is as tall as its tallest wrapped column, never less than one body
            // line, plus 5 px.
            y += std::max({h1, h2, h3, body.getHeight()}) + 5.0f;
        }
        else if (row.kind == "note")
        {
            y += 2.0f;
            y += paragraph(canvas, row.fields[0], body, text, area.getX(), y, area.getWidth(), 0.0f) + 6.0f;
        }
    }
    // The check runs once after all rows, so the message reports the final cursor, e.g. 1060
    // against a bottom of 1047.
    if (y > area.getBottom())
        canvas.fault("the symbol sheet's text runs below its page: " + juce::String(y));
}
} // namespace SymbolSheetPainter
