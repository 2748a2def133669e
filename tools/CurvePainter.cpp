/*
 * Draws the background picture for one curve of the curve editor: paper, grid, axes, tick marks
 * and labels, for wave, G, envelope attack or envelope release curves. `paint` asks a processor to
 * build the chosen curve, so the picture uses the same value-to-pixel mapping as the curve itself.
 * It then records a 9 x 9 square for each of the curve's points in the file-wide `pointSquares`
 * and hands an `Axes` mapping to the painter for that kind. Every label and the rotated release
 * word are checked against those squares and the picture bounds, and any clash is reported to the
 * canvas as a fault. `pointSquares` must therefore be filled before any painter runs.
 */
#include "CurvePainter.h"

#include "editor/PanelLayout.h"
#include "engine/Curve.h"
#include "engine/TessalyAudioProcessor.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace PictureKit;

namespace CurvePainter
{
namespace
{
// A processor only to make the curves exactly as the engine makes them.
class CurveMaker : public TessalyAudioProcessor
{
public:
    // No editor is needed for making curves, so none is created.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

const juce::Colour labelColour(0xFF626574);
const juce::Colour nameColour(0xFF2D2B35);
// Label text for minus one, used at the negative ends of the axes.
const juce::String minus1 = juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")) + "1";

// Pixel positions of values on a picture: the grid mapping of the curve, then the compact mapping,
// then the 4-pixel margin that centres a point's square on its position.
struct Axes
{
    // A reference, so the curve must outlive the `Axes`; in `paint` it belongs to the static
    // processor.
    const Curve& curve;
    int kind;
    bool compact;

    // For example, if `valueToPixelX` gives 100 in a full-size picture, the column is 104.
    int col(double x) const
    {
        const int c = curve.valueToPixelX(x);
        return (compact ? PanelLayout::compactX(kind, c) : c) + 4;
    }
    int row(double v) const
    {
        const int r = curve.valueToPixelY(v);
        return (compact ? PanelLayout::compactY(kind, r) : r) + 4;
    }
    // Rows grow downward, so `top` is the row of `yMax` and `bottom` the row of `yMin`.
    int left() const { return col(curve.xMin); }
    int right() const { return col(curve.xMax); }
    int top() const { return row(curve.yMax); }
    int bottom() const { return row(curve.yMin); }
};

// Both ends are included: y0 = 10 and y1 = 20 fill 11 pixels. The rectangle is checked against the
// picture before it is filled.
void vLine(Canvas& canvas, int x, int y0, int y1, juce::Colour c)
{
    canvas.checkInside({(float)x, (float)y0, 1.0f, (float)(y1 - y0 + 1)}, "grid line");
    canvas.graphics().setColour(c);
    canvas.graphics().fillRect(x, y0, 1, y1 - y0 + 1);
}

void hLine(Canvas& canvas, int y, int x0, int x1, juce::Colour c)
{
    canvas.checkInside({(float)x0, (float)y, (float)(x1 - x0 + 1), 1.0f}, "grid line");
    canvas.graphics().setColour(c);
    canvas.graphics().fillRect(x0, y, x1 - x0 + 1, 1);
}

// Gives the curve's x value for a time in seconds, so grid lines land where the curve places that
// time. For example, 0.2 s maps to log(13), about 2.565, and 0 s maps to 0.
double attackArgument(double seconds)
{
    return std::log(60.0 * seconds + 1.0);
}
// The same for the release curve: 1 s maps to log(16.5555556), about 2.807.
double releaseArgument(double seconds)
{
    return std::log(15.5555556 * seconds + 1.0);
}

struct Style
{
    // `label` is used for axis numbers, `name` for the curve's name and `note` for small words
    // such as "legato".
    juce::Font label, name, note;
};

// The 9 x 9 squares that the curve editor draws on the points of the curve as it is made, in
// picture pixels: no text may lie under them.
std::vector<juce::Rectangle<float>> pointSquares;

void checkClearOfPoints(Canvas& canvas, juce::Rectangle<float> ink, const juce::String& what)
{
    // A fault is reported for each square the ink touches, but drawing still goes on. With no
    // squares recorded, nothing is checked.
    for (const auto& square : pointSquares)
        if (square.intersects(ink))
            canvas.fault(what + " lies under a point at " + square.toString());
}

// Text inside the picture with a one-pixel inset, clear of the points.
void label(Canvas& canvas, const juce::String& s, const juce::Font& f, juce::Colour c, float x,
           float baseline, juce::Justification j)
{
    // The text must stay one pixel inside the picture. The ink rectangle that `textAt` returns is
    // then tested against the point squares.
    const auto box =
        juce::Rectangle<float>(0.0f, 0.0f, (float)canvas.width(), (float)canvas.height()).reduced(1.0f);
    checkClearOfPoints(canvas, canvas.textAt(s, f, c, x, baseline, j, box), "\"" + s + "\"");
}

void paintWave(Canvas& canvas, const Axes& a, const Style& st, int index)
{
    const int l = a.left(), r = a.right(), t = a.top(), b = a.bottom(), zero = a.row(0.0);
    // Sixteenths across, with each fourth one major: i = 4 gives a major line at x = 0.25.
    for (int i = 1; i < 16; ++i)
        vLine(canvas, a.col(i / 16.0), t, b, i % 4 == 0 ? Palette::gridMajor : Palette::gridMinor);
    // Eighths from -7/8 to 7/8. Zero is skipped because the axis is drawn over it later.
    for (int i = -7; i <= 7; ++i)
        if (i != 0)
            hLine(canvas, a.row(i / 8.0), l, r, i % 4 == 0 ? Palette::gridMajor : Palette::gridMinor);
    hLine(canvas, t, l, r, Palette::gridMajor);
    hLine(canvas, b, l, r, Palette::gridMajor);
    // The frame and the axes come after the grid, so they lie on top of the grid lines.
    vLine(canvas, l, t, b, Palette::axis);
    vLine(canvas, r, t, b, Palette::gridMajor);
    hLine(canvas, zero, l, r, Palette::axis);

    // Ticks reach this far on each side of the line, so they span 5 or 7 pixels.
    const int tick = a.compact ? 2 : 3;
    for (double x : {0.25, 0.5, 0.75, 1.0})
        vLine(canvas, a.col(x), zero - tick, zero + tick, Palette::axis);
    for (double v : {-1.0, -0.5, 0.5, 1.0})
        hLine(canvas, a.row(v), l, l + tick, Palette::axis);

    const float gap = a.compact ? 2.0f : 3.0f;
    const float asc = st.label.getAscent() * 0.72f; // capital height
    // The first and last points sit on the zero line at both ends: the labels there stand beside
    // their squares, which reach 4 pixels to each side of a point.
    const float leftX = (float)l + 6;
    // A baseline of top + gap + capital height puts the top of the "1" gap pixels below the frame.
    label(canvas, "1", st.label, labelColour, leftX, (float)t + gap + asc, juce::Justification::left);
    label(canvas, minus1, st.label, labelColour, leftX, (float)b - gap, juce::Justification::left);
    label(canvas, "0", st.label, labelColour, leftX, (float)zero - gap, juce::Justification::left);
    label(canvas, "1", st.label, labelColour, (float)r - 6, (float)zero - gap, juce::Justification::right);
    if (!a.compact)
        label(canvas, "0.5", st.label, labelColour, (float)a.col(0.5), (float)zero + gap + asc + 1,
              juce::Justification::horizontallyCentred);

    // The name is shown 1-based, so index 0 is labelled "WAVE1".
    label(canvas, "WAVE" + juce::String(index + 1), st.name, nameColour, (float)r - gap,
          (float)t + gap + st.name.getAscent() * 0.72f, juce::Justification::right);
    if (a.curve.removeMean)
        label(canvas, "mean removed", st.note, labelColour, (float)r - gap, (float)b - gap,
              juce::Justification::right);
}

void paintG(Canvas& canvas, const Axes& a, const Style& st, int index)
{
    const int l = a.left(), r = a.right(), t = a.top(), b = a.bottom();
    const int cx = a.col(0.0), cy = a.row(0.0);
    // Both directions share the eighths grid. Zero is skipped here and drawn as the two axes
    // below.
    for (int i = -7; i <= 7; ++i)
    {
        if (i == 0)
            continue;
        const auto c = i % 4 == 0 ? Palette::gridMajor : Palette::gridMinor;
        vLine(canvas, a.col(i / 8.0), t, b, c);
        hLine(canvas, a.row(i / 8.0), l, r, c);
    }
    hLine(canvas, t, l, r, Palette::gridMajor);
    hLine(canvas, b, l, r, Palette::gridMajor);
    vLine(canvas, l, t, b, Palette::gridMajor);
    vLine(canvas, r, t, b, Palette::gridMajor);
    hLine(canvas, cy, l, r, Palette::axis);
    vLine(canvas, cx, t, b, Palette::axis);

    const int tick = a.compact ? 2 : 3;
    for (double v : {-1.0, -0.5, 0.5, 1.0})
    {
        vLine(canvas, a.col(v), cy - tick, cy + tick, Palette::axis);
        hLine(canvas, a.row(v), cx - tick, cx + tick, Palette::axis);
    }

    const float gap = a.compact ? 2.0f : 3.0f;
    const float asc = st.label.getAscent() * 0.72f;
    // The end points sit on the x axis: its end labels go below their squares.
    label(canvas, minus1, st.label, labelColour, (float)l + gap, (float)cy + 8 + asc,
          juce::Justification::left);
    label(canvas, "1", st.label, labelColour, (float)r - gap, (float)cy + 8 + asc,
          juce::Justification::right);
    // The vertical-axis labels stand right of the axis and clear of its 2- or 3-pixel ticks.
    label(canvas, "1", st.label, labelColour, (float)cx + gap + 2, (float)t + gap + asc,
          juce::Justification::left);
    label(canvas, minus1, st.label, labelColour, (float)cx + gap + 2, (float)b - gap,
          juce::Justification::left);
    label(canvas, "0", st.label, labelColour, (float)cx - gap, (float)cy + gap + asc + 1,
          juce::Justification::right);

    label(canvas, "G" + juce::String(index + 1), st.name, nameColour, (float)l + gap + 1,
          (float)t + gap + st.name.getAscent() * 0.72f, juce::Justification::left);
}

void paintAttack(Canvas& canvas, const Axes& a, const Style& st, int index)
{
    const int l = a.left(), r = a.right(), t = a.top(), b = a.bottom();
    // With a negative minimum, the time axis runs through zero in the middle; otherwise it is the
    // bottom edge.
    const bool signedRange = a.curve.yMin < 0.0;
    const int axisRow = signedRange ? a.row(0.0) : b;

    // Logarithmic time paper.
    for (double s : {0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0})
    {
        const bool major = s == 0.2 || s == 1.0;
        // The compact picture keeps only the major lines at 0.2 s and 1 s.
        if (a.compact && !major)
            continue;
        vLine(canvas, a.col(attackArgument(s)), t, b, major ? Palette::gridMajor : Palette::gridMinor);
    }
    const double step = signedRange ? 0.5 : 0.25;
    // The step is 0.5 for a signed range and 0.25 otherwise. The 1e-9 bounds keep `yMax` from
    // being drawn again and catch a zero reached by summing. With yMin = -1 the rows are -0.5, 0
    // and 0.5, and the row at 0 takes the axis colour.
    for (double v = a.curve.yMin + step; v < a.curve.yMax - 1e-9; v += step)
        hLine(canvas, a.row(v), l, r, std::abs(v) < 1e-9 ? Palette::axis : Palette::gridMinor);
    hLine(canvas, t, l, r, Palette::gridMajor);
    hLine(canvas, b, l, r, signedRange ? Palette::gridMajor : Palette::axis);
    vLine(canvas, l, t, b, Palette::axis);

    const int tick = a.compact ? 2 : 3;
    for (double s : {0.2, 1.0, 30.0})
        vLine(canvas, a.col(attackArgument(s)), axisRow - tick, std::min(axisRow + tick, b), Palette::axis);

    const float gap = a.compact ? 2.0f : 3.0f;
    const float asc = st.label.getAscent() * 0.72f;
    // Time labels above the time axis at the bottom, or below it in the middle.
    const float timeBaseline = signedRange ? (float)axisRow + gap + asc + 1 : (float)b - gap - 1;
    // The first point's square covers the corner at the start of the time axis.
    label(canvas, "0", st.label, labelColour, (float)l + 6, timeBaseline, juce::Justification::left);
    // Each time label stands just right of its tick.
    label(canvas, a.compact ? "0.2" : "0.2 s", st.label, labelColour, (float)a.col(attackArgument(0.2)) + 2,
          timeBaseline, juce::Justification::left);
    // Compact pictures drop the unit to save width.
    label(canvas, a.compact ? "1" : "1 s", st.label, labelColour, (float)a.col(attackArgument(1.0)) + 2,
          timeBaseline, juce::Justification::left);
    label(canvas, "30 s", st.label, labelColour, (float)r - gap, timeBaseline, juce::Justification::right);

    // The curve starts and ends at the top: "1" and the name stand beside the end points' squares.
    label(canvas, "1", st.label, labelColour, (float)l + 6, (float)t + gap + asc, juce::Justification::left);
    if (signedRange)
        label(canvas, minus1, st.label, labelColour, (float)l + gap + 1, (float)b - gap,
              juce::Justification::left);

    // The name's capital top sits gap + 1 pixels below the frame.
    const float nameBaseline = (float)t + gap + 1 + st.name.getAscent() * 0.72f;
    label(canvas, "ENV" + juce::String(index + 1), st.name, nameColour, (float)r - 6, nameBaseline,
          juce::Justification::right);
    // Shown for even indices, which are ENV1, ENV3 and so on in 1-based names.
    if (index % 2 == 0)
        label(canvas, "legato", st.note, labelColour, (float)r - 6,
              nameBaseline + st.note.getAscent() * 0.72f + (a.compact ? 2.0f : 4.0f),
              juce::Justification::right);
}

void paintRelease(Canvas& canvas, const Axes& a, const Style& st)
{
    const int l = a.left(), r = a.right(), t = a.top(), b = a.bottom();
    // Grid at half seconds, with 1 s major. The ticks below stand at 1 s and 2 s and rise from the
    // bottom line.
    for (double s : {0.5, 1.0, 1.5})
        vLine(canvas, a.col(releaseArgument(s)), t, b, s == 1.0 ? Palette::gridMajor : Palette::gridMinor);
    for (double v : {0.25, 0.5, 0.75})
        hLine(canvas, a.row(v), l, r, Palette::gridMinor);
    hLine(canvas, t, l, r, Palette::gridMajor);
    hLine(canvas, b, l, r, Palette::axis);
    vLine(canvas, r, t, b, Palette::gridMajor);
    const int tick = a.compact ? 2 : 3;
    vLine(canvas, a.col(releaseArgument(2.0)), b - tick, b, Palette::axis);
    vLine(canvas, a.col(releaseArgument(1.0)), b - tick, b, Palette::axis);

    // The compact gap is 1 pixel rather than 2, unlike the other painters.
    const float gap = a.compact ? 1.0f : 3.0f;
    const float asc = st.label.getAscent() * 0.72f;
    if (!a.compact)
    {
        // Too narrow for "1 s" and "2 s": each number stands just left of its tick, above the ticks
        // and the squares of the points on the bottom line, and the unit above the last one.  The
        // compact picture has room for none of them.
        const float baseline = (float)b - 6;
        label(canvas, "0", st.label, labelColour, (float)l + gap, baseline, juce::Justification::left);
        label(canvas, "1", st.label, labelColour, (float)a.col(releaseArgument(1.0)) - 1, baseline,
              juce::Justification::right);
        label(canvas, "2", st.label, labelColour, (float)r - 1, baseline, juce::Justification::right);
        label(canvas, "s", st.label, labelColour, (float)r - 1, baseline - asc - 3,
              juce::Justification::right);
        label(canvas, "1", st.label, labelColour, (float)r - gap, (float)t + gap + asc,
              juce::Justification::right);
    }

    // The word on its side, reading upwards.
    auto& g = canvas.graphics();
    juce::GlyphArrangement glyphs;
    // The word is laid out at the origin. Its width gives the length it will take up once turned
    // on its side.
    glyphs.addLineOfText(st.note, "release", 0.0f, 0.0f);
    const float length = glyphs.getBoundingBox(0, -1, true).getWidth();
    // Turned upward, the letters' ascent extends left of the baseline. Adding the capital height
    // therefore keeps the tops of the letters 1 or 3 pixels right of the left edge.
    const float x = (float)l + (a.compact ? 1.0f : 3.0f) + st.note.getAscent() * 0.72f;
    // Between the square of the first point at the top and those on the bottom line.
    const float y = a.compact ? (float)b - 6.0f : (float)(t + b) * 0.5f + length * 0.5f - 6.0f;
    // A rotation of -pi/2 maps (x, y) to (y, -x), so the text runs upward from (x, y).
    const auto turn = juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi).translated(x, y);
    const auto ink = glyphs.getBoundingBox(0, -1, false).transformedBy(turn);
    canvas.checkInside(ink, "release");
    checkClearOfPoints(canvas, ink, "release");
    // The vertical extent is checked against the frame as well as the picture. On a fault the word
    // is still drawn.
    if (ink.getY() < (float)t || ink.getBottom() > (float)b)
        canvas.fault("release leaves the drawing area");
    g.setColour(labelColour);
    glyphs.draw(g, turn);
}
} // namespace

void paint(Canvas& canvas, const Fonts& fonts, int kind, bool compact, int index)
{
    auto& g = canvas.graphics();
    // The paper is filled first, so a missing curve still leaves a plain background.
    g.fillAll(Palette::paper);

    // One processor is built on the first call and reused. Each call rebuilds only the requested
    // curve.
    static CurveMaker maker;
    Curve* curve = nullptr;
    switch (kind)
    {
    case 0:
        maker.createWaveCurve(index);
        curve = maker.waveCurves[index];
        break;
    case 1:
        maker.createGCurve(index);
        curve = maker.gCurves[index];
        break;
    case 2:
        maker.createEnvelopeCurves(index);
        curve = maker.envAttackCurves[index];
        break;
    default:
        maker.createEnvelopeCurves(index);
        curve = maker.envReleaseCurves[index];
        break;
    }
    // A null curve is reported and nothing but the paper is drawn.
    if (curve == nullptr)
    {
        canvas.fault("no curve of kind " + juce::String(kind));
        return;
    }

    // Compact pictures use 8-point labels and a 9-point name; full-size pictures use 9 and 11
    // points.
    const Style style{fonts.plain(compact ? 8.0f : 9.0f), fonts.strong(compact ? 9.0f : 11.0f),
                      fonts.plain(compact ? 8.0f : 9.0f)};
    const Axes axes{*curve, kind, compact};
    // The squares from the previous picture are cleared and rebuilt before any label is checked
    // against them.
    pointSquares.clear();
    for (const auto& point : curve->points)
    {
        // Point positions are grid pixels without the 4-pixel margin. A square at (px, py) spans
        // px to px + 8, so it is centred on the point's `col` and `row`.
        const int px = compact ? PanelLayout::compactX(kind, point.x) : point.x;
        const int py = compact ? PanelLayout::compactY(kind, point.y) : point.y;
        pointSquares.push_back({(float)px, (float)py, 9.0f, 9.0f});
    }
    // The frame must sit 5 pixels inside the right and bottom edges: a 200-pixel-wide picture
    // needs its right edge at 195.
    if (axes.right() != canvas.width() - 5 || axes.bottom() != canvas.height() - 5)
        canvas.fault("the drawing area does not fill the picture less its margins");

    switch (kind)
    {
    case 0:
        paintWave(canvas, axes, style, index);
        break;
    case 1:
        paintG(canvas, axes, style, index);
        break;
    case 2:
        paintAttack(canvas, axes, style, index);
        break;
    default:
        paintRelease(canvas, axes, style);
        break;
    }
}
} // namespace CurvePainter
