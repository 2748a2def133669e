/*
 * Paints the editor's background panel, logo and captions into a PictureKit::Canvas, then audits
 * the finished background. paintBackground lays its fills and engraved lines at fixed pixel
 * positions. It then adds slider scales whose rows and columns come from PanelLayout's track,
 * groove and thumb-face boxes, looked up by member name through control(). checkBackground must
 * run on the same canvas after paintBackground, because it reads the painted image back. Every
 * problem found is recorded on the canvas as a fault instead of stopping the drawing.
 */
#include "PanelPainter.h"

#include "editor/PanelLayout.h"

#include <cmath>

using namespace PictureKit;
using PanelLayout::Box;

namespace PanelPainter
{
namespace
{
// In this file it is used only to print a ground's bounds in fault messages.
juce::Rectangle<float> toRect(const Box& b)
{
    return {(float)b.x, (float)b.y, (float)b.w, (float)b.h};
}

// A fine engraved line through pixel positions: a dark line with a lit line below and right of it.
void engrave(juce::Graphics& g, std::initializer_list<juce::Point<int>> points)
{
    juce::Path path;
    bool first = true;
    for (auto p : points)
    {
        // The half-pixel offset puts each 1-pixel stroke on a pixel's centre, so integer points
        // light exactly one row or column instead of smearing across two.
        const float x = (float)p.x + 0.5f, y = (float)p.y + 0.5f;
        if (first)
            path.startNewSubPath(x, y);
        else
            path.lineTo(x, y);
        first = false;
    }
    // The lit line is stroked first, shifted one pixel right and down, so the dark line drawn
    // after it covers any overlap and only the offset shows.
    g.setColour(Palette::highlight);
    g.strokePath(path, juce::PathStrokeType(1.0f), juce::AffineTransform::translation(1.0f, 1.0f));
    g.setColour(Palette::channelDark);
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

// A rectangle with only its corners rounded, filled.
void fillRounded(juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour c)
{
    g.setColour(c);
    g.fillRoundedRectangle(r, radius);
}

// Scale ticks beside a vertical slider's groove, for the values 0.1 .. 1 (0 lies under the thumb's
// face and is left out).
void verticalScale(juce::Graphics& g, const PanelLayout::Control& c)
{
    const Box track = PanelLayout::sliderTrack(c);
    const Box gr = PanelLayout::groove(c);
    const Box face = PanelLayout::thumbFaceSource(c);
    for (int i = 1; i <= 10; ++i)
    {
        // Value i/10 runs from the track's bottom up to its top at i = 10; e.g. track.y 10 and
        // track.h 100 give, for i = 5, row bounds.y + 10 + 50.
        const int row = c.bounds.y + track.y + (int)std::lround((1.0 - i / 10.0) * track.h);
        // Ticks on the row just above the face box's top, or below it, are skipped, so the scale
        // stops short of the thumb.
        if (row >= face.y - 1)
            continue;
        // Half and full scale get longer, darker ticks (5 px at 85% alpha) than the others (3 px
        // at 55%).
        const int len = (i == 5 || i == 10) ? 5 : 3;
        g.setColour(Palette::inkSoft.withAlpha(i == 5 || i == 10 ? 0.85f : 0.55f));
        // Ticks stand 3 px clear of the groove on both sides: the left ones end 3 px before gr.x,
        // the right ones start 3 px past its right edge.
        g.fillRect(gr.x - 3 - len, row, len, 1);
        g.fillRect(gr.right() + 3, row, len, 1);
    }
}

// Ticks above a horizontal slider's groove, for the values 0.1 .. 1.
void horizontalScale(juce::Graphics& g, const PanelLayout::Control& c)
{
    const Box track = PanelLayout::sliderTrack(c);
    const Box gr = PanelLayout::groove(c);
    const Box face = PanelLayout::thumbFaceSource(c);
    for (int i = 1; i <= 10; ++i)
    {
        // Columns grow left to right; e.g. track.w 200 and i = 3 put the tick 60 px from the
        // track's left edge.
        const int col = c.bounds.x + track.x + (int)std::lround(i / 10.0 * track.w);
        // Columns left of one past the face box's right edge are skipped.
        if (col < face.right() + 1)
            continue;
        const int len = (i == 5 || i == 10) ? 4 : 2;
        g.setColour(Palette::inkSoft.withAlpha(i == 5 || i == 10 ? 0.85f : 0.55f));
        // One row of ticks only, standing 2 px above the groove's top and growing upward by len.
        g.fillRect(col, gr.y - 2 - len, 1, len);
    }
}

// Linear search by member name. An unknown name triggers jassertfalse, which stops only debug
// builds, and then falls back to the first control.
const PanelLayout::Control& control(const char* member)
{
    for (const auto& c : PanelLayout::controls)
        if (juce::String(c.member) == member)
            return c;
    jassertfalse;
    return PanelLayout::controls[0];
}

// Relative luminance of an sRGB colour.
double luminance(juce::Colour c)
{
    // sRGB linearisation followed by the Rec. 709 weights, as WCAG contrast uses; white gives 1
    // and black 0.
    auto channel = [](juce::uint8 v)
    {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.getRed()) + 0.7152 * channel(c.getGreen()) + 0.0722 * channel(c.getBlue());
}
} // namespace

double contrastAgainstBlack(juce::Colour c)
{
    // Black's luminance is 0, so the WCAG ratio (L1 + 0.05) / (L2 + 0.05) reduces to this; white
    // gives 1.05 / 0.05 = 21 and black gives 1.
    return (luminance(c) + 0.05) / 0.05;
}

// Later layers overpaint earlier ones, so the order of the blocks below matters.
void paintBackground(Canvas& canvas, const Fonts&)
{
    auto& g = canvas.graphics();
    const float w = (float)canvas.width(), h = (float)canvas.height();

    // The panel: a light, warm ground, a shade lighter at the top.
    g.setGradientFill(juce::ColourGradient(Palette::ground.brighter(0.03f), 0.0f, 0.0f,
                                           Palette::ground.darker(0.02f), 0.0f, h, false));
    g.fillRect(0.0f, 0.0f, w, h);

    // The preset browser's zone, lit a little, closed by engraved lines, with a soft shadow below.
    {
        // The shadow strip fades from translucent black at row 94 to nothing at row 98, just below
        // the zone's bottom edge at 94.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0x22000000), 0.0f, 94.0f,
                                               juce::Colour(0x00000000), 0.0f, 98.0f, false));
        g.fillRect(390, 94, 293, 4);
        juce::Path zone;
        // The outline steps in at row 58: it runs full width to column 726 above that row and
        // narrows to column 682 between rows 58 and 94.
        zone.startNewSubPath(389.0f, 0.0f);
        zone.lineTo(726.0f, 0.0f);
        zone.lineTo(726.0f, 58.0f);
        zone.lineTo(682.0f, 58.0f);
        zone.lineTo(682.0f, 94.0f);
        zone.lineTo(389.0f, 94.0f);
        zone.closeSubPath();
        g.setColour(Palette::zonePreset);
        g.fillPath(zone);
        // The engraving traces the zone's left, bottom and stepped right edges; the top lies on
        // the picture's edge and is left open.
        engrave(g, {{388, 0}, {388, 93}, {681, 93}, {681, 57}, {725, 57}, {725, 0}});
    }

    // The wave form, filter, frequency and resonance rows, on a lit zone of their own.
    g.setColour(Palette::zonePreset);
    // The row zone covers rows 124 to 245, with a 1 px dark channel on row 123 above it and an
    // engraved line at column 880 closing its right end.
    g.fillRect(0, 124, 880, 122);
    g.setColour(Palette::channelDark);
    g.fillRect(0, 123, 880, 1);
    engrave(g, {{880, 123}, {880, 245}});

    // The X sliders and the formula rows: a quieter column on the right.
    g.setColour(Palette::zoneRows);
    // The right column spans columns 941 to 1279 and rows 0 to 570, and is split at row 140 by an
    // engraved line.
    g.fillRect(941, 0, 1280 - 941, 571);
    engrave(g, {{941, 140}, {1279, 140}});

    // The curve well: one quiet recess under both curve layouts.
    {
        const juce::Rectangle<float> rim(1.0f, 246.0f, 948.0f, 330.0f);
        // The rim starts one pixel up and left of the well and ends one pixel right of it, so the
        // highlight shows as a lit edge along the well's top, left and right.
        fillRounded(g, rim, 4.0f, Palette::highlight);
        const juce::Rectangle<float> well(2.0f, 247.0f, 946.0f, 330.0f);
        fillRounded(g, well, 4.0f, Palette::wellDeep);
        // The gradient runs from the deep shade at row 248 to the well colour at row 262 and holds
        // the well colour below that, giving the recess a shadowed top. It fills the well inset by
        // 1 px and extended 2 px at the bottom.
        g.setGradientFill(
            juce::ColourGradient(Palette::wellDeep, 0.0f, 248.0f, Palette::well, 0.0f, 262.0f, false));
        g.fillRoundedRectangle(well.reduced(1.0f, 1.0f).withTrimmedBottom(-2.0f), 3.0f);
    }

    // Scales beside the sliders.
    verticalScale(g, control("volumeSlider"));
    // The nine X sliders are found by their array member names, xSliders[0] to xSliders[8].
    for (int i = 0; i < 9; ++i)
        verticalScale(g, control(("xSliders[" + juce::String(i) + "]").toRawUTF8()));
    horizontalScale(g, control("portamentoSlider"));
    horizontalScale(g, control("polySensSlider"));
}

void paintLogo(Canvas& canvas, const Fonts& fonts)
{
    auto& g = canvas.graphics();

    // Emblem: a hexagon tiled with six triangles, one of them pink.
    const juce::Point<float> centre(40.0f, 46.0f);
    const float radius = 30.0f;
    const juce::Colour shades[6] = {
        Palette::indigo, Palette::indigo.brighter(0.55f), Palette::indigo.brighter(0.25f),
        Palette::pink,   Palette::indigo.brighter(0.8f),  Palette::indigo.darker(0.3f)};
    for (int i = 0; i < 6; ++i)
    {
        // Triangle i spans the 60° sector starting i·60° clockwise from straight up (screen y
        // grows downward), so i = 0 runs from top to upper right and the pink i = 3 from bottom to
        // lower left.
        const float a0 =
            juce::MathConstants<float>::pi / 3.0f * (float)i - juce::MathConstants<float>::halfPi;
        const float a1 = a0 + juce::MathConstants<float>::pi / 3.0f;
        juce::Path t;
        t.addTriangle(centre, centre + juce::Point<float>(std::cos(a0), std::sin(a0)) * radius,
                      centre + juce::Point<float>(std::cos(a1), std::sin(a1)) * radius);
        // With centre (40, 46) and radius 30 the hexagon spans x 14 to 66 and y 16 to 76.
        canvas.checkInside(t.getBounds(), "emblem");
        g.setColour(shades[i]);
        g.fillPath(t);
        g.setColour(juce::Colours::white.withAlpha(0.9f));
        // The white outline with curved joins separates neighbouring triangles.
        g.strokePath(t, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved));
    }

    // Wordmark.
    const auto font = fonts.strong(52.0f);
    // The text is left aligned at x 84 on baseline 64; its ink must fit the box spanning x 80 to
    // 336 and y 0 to 94, or a fault is recorded.
    canvas.textAt("Tessaly", font, Palette::ink, 84.0f, 64.0f, juce::Justification::left,
                  {80.0f, 0.0f, 256.0f, 94.0f});
}

// Same order as texts in paintCaption; caption i is written under name i.
const char* const captionFileNames[6] = {"caption_wave_form", "caption_filter", "caption_frequency",
                                         "caption_category",  "caption_preset", "caption_resonance"};

void paintCaption(Canvas& canvas, const Fonts& fonts, int caption)
{
    static const char* const texts[6] = {"WAVE FORM", "FILTER", "FREQUENCY",
                                         "CATEGORY",  "PRESET", "RESONANCE"};
    // caption must be 0 to 5, the size of texts and of captionFileNames.
    const Box box = PanelLayout::captions[caption];

    // Baseline: capitals centred on the control's row, or just above the combo box.
    int centreRow = 0;
    // centreRow is in panel rows, 12 px below the listed row tops, so wave form centres on 136;
    // category and preset use a fixed 16 instead.
    switch (caption)
    {
    case PanelLayout::waveFormCaption:
        centreRow = 124 + 12;
        break;
    case PanelLayout::filterCaption:
        centreRow = 160 + 12;
        break;
    case PanelLayout::frequencyCaption:
        centreRow = 189 + 12;
        break;
    case PanelLayout::resonanceCaption:
        centreRow = 220 + 12;
        break;
    default:
        centreRow = 16;
        break;
    }
    const auto font = fonts.strong(11.0f);
    const float capHalf = 4.0f;
    // Subtracting box.y moves from panel rows to the caption picture's own rows, and adding half a
    // cap height (4 px at 11 pt) moves from the capitals' centre to their baseline; e.g. box.y 130
    // would give 136 - 130 + 4 = 10.
    const float baseline = (float)(centreRow - box.y) + capHalf;
    // Category and preset start 1 px in; the others start at panel column 12, converted to the
    // picture's own columns.
    const float left = (caption == PanelLayout::categoryCaption || caption == PanelLayout::presetCaption)
                           ? 1.0f
                           : (float)(12 - box.x);

    // The glyphs are drawn directly rather than through Canvas::text, so only the picture-bounds
    // check applies and there is no box check.
    auto glyphs = spacedLine(texts[caption], font, 1.2f);
    glyphs.moveRangeOfGlyphs(0, -1, left, baseline);
    const auto ink = glyphs.getBoundingBox(0, -1, false);
    canvas.checkInside(ink, juce::String("caption ") + texts[caption]);
    canvas.graphics().setColour(Palette::ink);
    glyphs.draw(canvas.graphics());
}

// The opacity scan reports only the first translucent pixel and then returns, so no ground check
// runs after it.
void checkBackground(Canvas& canvas)
{
    const auto& image = canvas.image();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 255)
            {
                canvas.fault("background not opaque at " + juce::String(x) + ", " + juce::String(y));
                return;
            }

    PanelLayout::forEachGround(
        [&](const PanelLayout::Ground& ground)
        {
            const Box b = ground.box;
            double sum[3] = {};
            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
            // Per channel it keeps the sum, minimum and maximum over the ground's box, which is
            // read straight from the image.
            for (int y = b.y; y < b.bottom(); ++y)
                for (int x = b.x; x < b.right(); ++x)
                {
                    const auto c = image.getPixelAt(x, y);
                    const int v[3] = {c.getRed(), c.getGreen(), c.getBlue()};
                    for (int k = 0; k < 3; ++k)
                    {
                        sum[k] += v[k];
                        lo[k] = std::min(lo[k], v[k]);
                        hi[k] = std::max(hi[k], v[k]);
                    }
                }
            const double n = (double)b.w * b.h;
            const juce::Colour mean((juce::uint8)std::lround(sum[0] / n),
                                    (juce::uint8)std::lround(sum[1] / n),
                                    (juce::uint8)std::lround(sum[2] / n));
            const juce::String where = juce::String(ground.what) + " at " + toRect(b).toString();
            // A channel that varies by more than 4 levels anywhere in the box counts as uneven;
            // there is one fault per uneven channel, so up to three for one ground.
            for (int k = 0; k < 3; ++k)
                if (hi[k] - lo[k] > 4)
                    canvas.fault("uneven ground under " + where);
            // Black needs at least 7:1 against the mean colour, which a mean luminance of 0.3 just
            // meets: (0.3 + 0.05) / 0.05 = 7.
            if (ground.blackText && contrastAgainstBlack(mean) < 7.0)
                canvas.fault("too little contrast for black under " + where);
        });
}
} // namespace PanelPainter
