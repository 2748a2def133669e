/*
 * Draws the editor's controls by cutting pieces out of the background picture and adding shaded
 * 45-degree bevels. drawImagePart is the primitive: it copies a picture rectangle, scaled, to a
 * destination. drawHorizontalStrip and drawVerticalStrip stretch one picture row or column into a
 * sheared bevel. drawFrame (sunken) and drawBox (raised) combine the primitive and the strips.
 * Buttons, labels and slider grooves and thumbs then call drawFrame or drawBox with their position
 * in picture coordinates. Several helpers leave g with a changed origin or colour, so the order of
 * calls within a draw method matters.
 */
#include "editor/BvnLookAndFeel.h"

#include "editor/TessalyAudioProcessorEditor.h"

#include <cmath>

namespace
{
const juce::Colour black(0xFF000000);
const juce::Colour bottomShade(0xAA000000);
const juce::Colour rightShade(0x55000000);
const juce::Colour thumbShade(0x20000000);
const juce::Colour hoverTint(0x8000FFFF);
const juce::Colour blinkColour(0xFFFBFFBB);
const juce::Colour disabledCaption(0xFF808080);

// Keeps the colour's RGB and ANDs its alpha with the mask; for example, opaque black with mask
// 0x80 gives alpha 0x80.
juce::Colour withAlphaMasked(juce::Colour c, juce::uint8 mask)
{
    return juce::Colour((c.getARGB() & 0x00FFFFFFu) | ((juce::uint32)(c.getAlpha() & mask) << 24));
}
} // namespace

// The colours set here are the white-on-black text-box colours; the black track colour is also
// used for the slider groove and for horizontal sliders' names.
BvnLookAndFeel::BvnLookAndFeel(TessalyAudioProcessorEditor* editorToUse, juce::Image* backgroundImage)
    : background(backgroundImage), editor(editorToUse)
{
    setColour(juce::CaretComponent::caretColourId, juce::Colour(0xFFFFFFFF));
    setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xFFFFFFFF));
    setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0xFF000000));
    setColour(juce::Slider::textBoxHighlightColourId, juce::Colour(0xFFBCBCFF));
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00000000));
    setColour(juce::Slider::trackColourId, juce::Colour(0xFF000000));
}

BvnLookAndFeel::~BvnLookAndFeel() = default;

void BvnLookAndFeel::drawImagePart(juce::Graphics& g, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                                   int sh) const
{
    // Without a usable picture or with an empty rectangle, nothing is drawn, so every caller
    // degrades to plain fills.
    if (background == nullptr || !background->isValid() || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;

    const juce::Rectangle<int> source(sx, sy, sw, sh);
    // Clipping keeps getClippedImage inside the picture. For example, with source x -5 and width
    // 20 and scaleX 2, inside starts at 0 and is drawn 10 pixels right of dx, where it would have
    // been.
    const auto inside = source.getIntersection(background->getBounds());
    if (inside.isEmpty())
        return;

    const float scaleX = (float)dw / (float)sw;
    const float scaleY = (float)dh / (float)sh;
    const float x = (float)dx + (float)(inside.getX() - sx) * scaleX;
    const float y = (float)dy + (float)(inside.getY() - sy) * scaleY;
    // The scale maps source pixels to destination pixels, and the translation then places the
    // clipped part's top-left.
    g.drawImageTransformed(background->getClippedImage(inside),
                           juce::AffineTransform::scale(scaleX, scaleY).translated(x, y), false);
}

void BvnLookAndFeel::drawHorizontalStrip(juce::Graphics& g, int x, int y, int length, int bevel, int sourceX,
                                         int sourceY, juce::Colour shade) const
{
    if (length <= 0 || bevel <= 0)
        return;
    juce::Graphics::ScopedSaveState state(g);
    // The shear pushes each row right by its distance below y, so the strip slopes at 45 degrees
    // from (x, y). The translations keep (x, y) itself fixed.
    g.addTransform(juce::AffineTransform::translation((float)-x, (float)-y)
                       .followedBy(juce::AffineTransform::shear(1.0f, 0.0f))
                       .translated((float)x, (float)y));
    // Opaque black makes drawImagePart draw the picture at full opacity; the shade drawn
    // afterwards then darkens it.
    g.setColour(black);
    // One picture row, length pixels long, is stretched down over the bevel's height.
    drawImagePart(g, x, y, length, bevel, sourceX, sourceY, length, 1);
    g.setColour(shade);
    g.fillRect(x, y, length, bevel);
}

void BvnLookAndFeel::drawVerticalStrip(juce::Graphics& g, int x, int y, int length, int bevel, int sourceX,
                                       int sourceY, juce::Colour shade) const
{
    if (length <= 0 || bevel <= 0)
        return;
    juce::Graphics::ScopedSaveState state(g);
    // Shearing in y pushes each column down by its distance right of x, mirroring the horizontal
    // strip.
    g.addTransform(juce::AffineTransform::translation((float)-x, (float)-y)
                       .followedBy(juce::AffineTransform::shear(0.0f, 1.0f))
                       .translated((float)x, (float)y));
    g.setColour(black);
    drawImagePart(g, x, y, bevel, length, sourceX, sourceY, 1, length);
    g.setColour(shade);
    g.fillRect(x, y, bevel, length);
}

void BvnLookAndFeel::drawFrame(juce::Graphics& g, juce::Rectangle<int> area, int bevel, int x, int y,
                               juce::Colour colour) const
{
    const int w = area.getWidth(), h = area.getHeight();
    g.setColour(colour);
    // The fill starts one bevel in, so the top and left strips drawn next form the sunken edge.
    g.fillRect(x + bevel, y + bevel, w - bevel, h - bevel);
    // The top edge is darker than the left edge: the colour's alpha is capped at 0x80 for the top
    // strip and at 0x40 for the left.
    drawHorizontalStrip(g, x, y, w, bevel, area.getX(), area.getY(), withAlphaMasked(colour, 0x80));
    drawVerticalStrip(g, x, y, h, bevel, area.getX(), area.getY(), withAlphaMasked(colour, 0x40));
    g.setColour(colour);
    // Later drawing, such as the label text in drawLabel, is shifted inward by the bevel; callers
    // rely on this.
    g.setOrigin(bevel, bevel);
}

void BvnLookAndFeel::drawBox(juce::Graphics& g, int bevel, juce::Rectangle<int> face,
                             juce::Point<int> picturePosition, juce::Colour fill, juce::Colour textColour,
                             const juce::String& text, float fontHeight, const juce::String& secondText,
                             int textX, int textY) const
{
    const int fx = face.getX(), fy = face.getY(), w = face.getWidth(), h = face.getHeight();
    const int px = picturePosition.getX(), py = picturePosition.getY();

    // The second text goes first, so the face drawn next covers any part of it that lies under the
    // box.
    if (secondText.isNotEmpty())
    {
        g.setColour(textColour);
        g.setFont(g.getCurrentFont().withHeight(10.0f));
        g.drawSingleLineText(secondText, textX, textY, juce::Justification::horizontallyCentred);
    }

    g.setColour(black);
    // The face shows the picture at picturePosition, which need not be where the face is drawn;
    // this shift makes a box look raised or pressed.
    drawImagePart(g, fx, fy, w, h, px, py, w, h);

    if (!fill.isTransparent())
    {
        g.setColour(fill);
        g.fillRect(fx, fy, w, h);
    }

    if (text.isNotEmpty())
    {
        // A height of zero keeps the current font; any other height picks bold sans-serif, clamped
        // into JUCE's accepted range.
        if (fontHeight != 0.0f)
            g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(),
                                 juce::jlimit(0.1f, 10000.0f, fontHeight), juce::Font::bold));
        g.setColour(textColour);
        // Centres the caption vertically. For example, an ascent of 12 with h 20 and fy 0 gives a
        // baseline of 16.
        const int baseline = (int)((g.getCurrentFont().getAscent() + (float)h) * 0.5f + (float)fy);
        g.drawSingleLineText(text, fx + w / 2, baseline, juce::Justification::horizontallyCentred);
    }

    // The bottom and right bevels continue the face's last picture row and column, so the edges
    // match the face.
    drawHorizontalStrip(g, fx, fy + h, w, bevel, px, py + h - 1, bottomShade);
    drawVerticalStrip(g, fx + w, fy, h, bevel, px + w - 1, py, rightShade);
    g.setColour(black);
}

void BvnLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool highlighted, bool down)
{
    g.setColour(black);
    const int x = button.getX(), y = button.getY(), w = button.getWidth(), h = button.getHeight();
    // Buttons under 24 pixels tall get a 2-pixel bevel and a 10-point caption, so the caption
    // fits.
    int b = 3;
    if (h < 24)
    {
        b = 2;
        g.setFont(g.getCurrentFont().withHeight(10.0f));
    }

    const bool enabled = button.isEnabled();
    // Raised look: the face shows the picture from one bevel down and right of the button, and is
    // drawn at the button's top-left.
    if (!down && !button.getToggleState())
    {
        juce::Colour caption = black;
        // A button whose colour was set to blinkColour shows its caption in the hover tint, which
        // lets a caption blink by switching that colour.
        if (button.findColour(juce::TextButton::buttonColourId) == blinkColour)
            caption = hoverTint;
        if (!enabled)
            caption = disabledCaption;
        const juce::Colour fill = highlighted && enabled ? hoverTint : juce::Colour();
        drawBox(g, b, {0, 0, w - b, h - b}, {x + b, y + b}, fill, caption, button.getName(), 0.0f, {}, 0, 0);
    }
    else
    {
        // Pressed or toggled look: the top and left bevel bands show the picture unshifted, and
        // the interior shows the picture shifted down and right by one bevel, as if sunk.
        drawImagePart(g, 0, 0, w, b, x, y, w, b);
        drawImagePart(g, 0, b, b, h - b, x, y + b, b, h - b);
        drawImagePart(g, 2 * b, 2 * b, w - 2 * b, h - 2 * b, x + b, y + b, w - 2 * b, h - 2 * b);

        g.setColour(enabled ? black : disabledCaption);
        // The caption is centred in the sunken interior, one bevel lower and further right than
        // the raised face.
        const int baseline = (int)((g.getCurrentFont().getAscent() + (float)(h - b)) * 0.5f + (float)(2 * b));
        g.drawSingleLineText(button.getName(), 2 * b + (w - b) / 2, baseline,
                             juce::Justification::horizontallyCentred);

        drawHorizontalStrip(g, b, b, w - b, b, x + b, y + b, bottomShade);
        drawVerticalStrip(g, b, b, h - b, b, x + b, y + b, rightShade);
    }
    g.setColour(black);
}

// Left empty because drawButtonBackground already draws the caption from the button's name.
void BvnLookAndFeel::drawButtonText(juce::Graphics&, juce::TextButton&, bool, bool) {}

void BvnLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                      bool down)
{
    // Toggles share the button look; the toggle state selects the pressed drawing.
    drawButtonBackground(g, button, black, highlighted, down);
}

void BvnLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height,
                                              juce::TextEditor& textEditor)
{
    // Short editors lose their top and bottom border so the text fits; the left and right borders
    // are kept.
    if (textEditor.getHeight() < 24)
    {
        const auto border = textEditor.getBorder();
        if (border.getTop() != 0 || border.getBottom() != 0)
            textEditor.setBorder({0, border.getLeft(), 0, border.getRight()});
    }
    juce::LookAndFeel_V2::fillTextEditorBackground(g, width, height, textEditor);
}

juce::Rectangle<int> BvnLookAndFeel::pictureArea(const juce::Component& component) const
{
    auto area = component.getBounds();
    // Adds the positions of enclosing components up to the editor, leaving out the top-level
    // component. For example, a label at (5, 5) in a group at (100, 40) inside the editor gives
    // (105, 45).
    for (auto* parent = component.getParentComponent(); parent != nullptr;
         parent = parent->getParentComponent())
    {
        if (parent == static_cast<const juce::Component*>(editor) || parent->getParentComponent() == nullptr)
            break;
        area += parent->getPosition();
    }
    return area;
}

void BvnLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.setColour(black);
    const auto area = pictureArea(label);
    const int h = label.getHeight();

    // Editable labels get a sunken black frame, whose origin shift moves the text inside the
    // bevel. Other labels show their own patch of the picture.
    if (label.isEditableOnSingleClick() || label.isEditableOnDoubleClick())
        drawFrame(g, area, h < 24 ? 1 : 2, 0, 0, black);
    else
        drawImagePart(g, 0, 0, label.getWidth(), h, area.getX(), area.getY(), label.getWidth(), h);

    g.setColour(black);
    // Short labels get the same top and bottom border trimming as short text editors.
    if (h < 24)
    {
        const auto border = label.getBorderSize();
        if (border.getTop() != 0 || border.getBottom() != 0)
            label.setBorderSize({0, border.getLeft(), 0, border.getRight()});
    }
    juce::LookAndFeel_V2::drawLabel(g, label);
}

bool BvnLookAndFeel::isVertical(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical ||
           style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical;
}

void BvnLookAndFeel::drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height, float,
                                                float, float, juce::Slider::SliderStyle style,
                                                juce::Slider& slider)
{
    // The groove is 6 pixels across, centred on the slider's width or height. For example, a width
    // of 30 gives gx 12, so the groove runs from 12 to 18.
    int gx, gy, gw, gh;
    if (isVertical(style))
    {
        gx = width / 2 - 3;
        gy = y - 2;
        gw = 6;
        gh = height + 5;
    }
    else
    {
        gx = x - 2;
        gy = height / 2 - 3;
        gw = width + 5;
        gh = 6;
    }
    // A text box above the slider pushes the groove down by the box's height.
    if (slider.getTextBoxPosition() == juce::Slider::TextBoxAbove)
        gy += slider.getTextBoxHeight();

    // The picture area is the slider's position plus the groove offset, drawn with a 1-pixel bevel
    // in the track colour.
    drawFrame(g, {slider.getX() + gx, slider.getY() + gy, gw, gh}, 1, gx, gy,
              slider.findColour(juce::Slider::trackColourId));
}

void BvnLookAndFeel::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float, float, juce::Slider::SliderStyle style,
                                           juce::Slider& slider)
{
    // Skipping non-finite or very large positions keeps the integer conversion below in range.
    if (!slider.isEnabled() || !std::isfinite(sliderPos) || std::abs(sliderPos) > 1.0e6f)
        return;

    g.setColour(black);
    // Rounds to the nearest pixel; for example, 40.6 becomes 41, so a horizontal thumb face spans
    // x from 33 to 44.
    const int p = (int)(sliderPos + 0.5f);
    if (isVertical(style))
    {
        // The picture position does not depend on p, so the thumb face shows the same patch of
        // picture wherever it sits. A vertical thumb shows the slider's name on its face at 13
        // points.
        drawBox(g, 3, {0, p - 8, width - 6, 11}, {slider.getX() + 3, slider.getY() + y + height - 5},
                thumbShade, black, slider.getName(), 13.0f, {}, 0, 0);
    }
    else
    {
        const int t =
            slider.getTextBoxPosition() == juce::Slider::TextBoxAbove ? slider.getTextBoxHeight() : 0;
        // A horizontal thumb draws the slider's name as second text, in the track colour under the
        // thumb, centred at width / 2 + 3.
        drawBox(g, 3, {p - 8, t, 11, height - 6}, {slider.getX() + x - 5, slider.getY() + 3 + t}, thumbShade,
                slider.findColour(juce::Slider::trackColourId), {}, 0.0f, slider.getName(), width / 2 + 3,
                height - 2);
    }
}

juce::Label* BvnLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // Changes only the font and editing colours of the default text box, to match the
    // constructor's white-on-black.
    auto* label = juce::LookAndFeel_V2::createSliderTextBox(slider);
    label->setFont(juce::Font(12.0f));
    label->setColour(juce::TextEditor::textColourId, juce::Colour(0xFFFFFFFF));
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xFF000000));
    label->setColour(juce::TextEditor::highlightColourId, juce::Colour(0xFFBCBCFF));
    return label;
}
