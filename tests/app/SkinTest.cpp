/*
 * Checks that the BvnLookAndFeel skin draws controls from the panel picture it is given. The
 * fixture loads the "background" picture, builds the skin with a pointer to it, and puts that skin
 * on a panel that shows the same picture. Each test places real JUCE controls at fixed panel
 * coordinates, then either draws them straight through the skin or renders the whole panel. It
 * checks the pixels against the picture pixels at matching places, allowing small channelDistance
 * tolerances and fixed darkening factors. The last test feeds the skin bad pieces, bad places and
 * unusable pictures, and passes as long as nothing crashes.
 */
#include "PictureTestSupport.h"

#include "editor/BvnLookAndFeel.h"
#include "editor/PanelLayout.h"

#include <gtest/gtest.h>

using PictureTestSupport::channelDistance;

namespace
{
// Darkens a colour by multiplying red, green and blue by keep and rounding; alpha is not passed,
// so the result is opaque. For example, keep 85/255 turns a red of 200 into lround(66.67) = 67.
juce::Colour scaled(juce::Colour c, float keep)
{
    return juce::Colour((juce::uint8)std::lround(c.getRed() * keep),
                        (juce::uint8)std::lround(c.getGreen() * keep),
                        (juce::uint8)std::lround(c.getBlue() * keep));
}

class SkinTest : public ::testing::Test
{
protected:
    // Member order makes the picture exist before the skin takes its address, and makes the skin
    // exist before the panel uses it.
    SkinTest()
        : background(PictureTestSupport::picture("background")), skin(nullptr, &background), panel(background)
    {
        panel.setLookAndFeel(&skin);
    }
    // Detaches the skin before the members are destroyed, so the panel never refers to a skin that
    // has gone.
    ~SkinTest() override { panel.setLookAndFeel(nullptr); }

    // Panel picture pixel at panel coordinates, used as the reference for every expected colour.
    juce::Colour bg(int x, int y) const { return background.getPixelAt(x, y); }

    // The button drawn by the skin alone, in its own size.
    juce::Image drawButton(juce::Button& button, bool highlighted, bool down)
    {
        // The true flag clears the image to transparent, so any pixel the skin does not draw stays
        // transparent.
        juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g(image);
        // Toggle buttons take the toggle path. Other buttons take the background path with red as
        // the colour, yet the expected faces come from the picture.
        if (auto* toggle = dynamic_cast<juce::ToggleButton*>(&button))
            skin.drawToggleButton(g, *toggle, highlighted, down);
        else
            skin.drawButtonBackground(g, button, juce::Colours::red, highlighted, down);
        return image;
    }

    // Rows of a raised button's face (bevels left out) on which the caption left ink darker than the
    // face by more than 60.
    static int inkRows(const juce::Image& image, juce::Colour face, int bevel)
    {
        int rows = 0;
        for (int y = 0; y < image.getHeight() - bevel; ++y)
            for (int x = 0; x < image.getWidth() - bevel; ++x)
                if (face.getBrightness() - image.getPixelAt(x, y).getBrightness() > 60.0f / 255.0f)
                {
                    ++rows;
                    // Stops at the first ink pixel so a row counts once, however much ink it
                    // holds.
                    break;
                }
        return rows;
    }

    // Declared first so it is built before the skin takes its address and destroyed after both
    // users.
    juce::Image background;
    BvnLookAndFeel skin;
    PictureTestSupport::Panel panel;
};

// disabledHovered is a disabled button drawn with the highlight flag set. blinking is a text
// button whose buttonColourId is set to a pale colour.
enum class State
{
    raised,
    hovered,
    down,
    on,
    disabled,
    disabledHovered,
    blinking
};

// The name serves as both component name and caption; toggle chooses ToggleButton over TextButton;
// bounds are in panel coordinates.
struct ButtonCase
{
    const char* name;
    bool toggle;
    PanelLayout::Box bounds;
    State state;
};

// Heights of 16 and 24 exercise both bevel widths chosen in the test below.
const ButtonCase buttonCases[] = {
    {"PREV", false, {686, 20, 32, 16}, State::raised},
    {"PREV", false, {686, 20, 32, 16}, State::hovered},
    {"PREV", false, {686, 20, 32, 16}, State::disabledHovered},
    {"SAVE", false, {534, 56, 64, 24}, State::raised},
    {"SAVE", false, {534, 56, 64, 24}, State::down},
    {"SAVE", false, {534, 56, 64, 24}, State::disabled},
    {"SAVE AS", false, {598, 56, 80, 24}, State::blinking},
    {"LP24", true, {206, 160, 72, 24}, State::on},
    {"LP24", true, {206, 160, 72, 24}, State::hovered},
    {"monophonic", true, {734, 8, 67, 16}, State::on},
    {"symbol list", true, {995, 533, 150, 24}, State::raised},
};

TEST_F(SkinTest, ButtonsAreCutFromThePanelWithShadedBevels)
{
    // Without the picture, every pixel comparison below would be meaningless.
    ASSERT_TRUE(background.isValid());
    for (const auto& c : buttonCases)
    {
        // The state is printed as its enum position, so blinking shows as 6.
        SCOPED_TRACE(juce::String(c.name) + " state " + juce::String((int)c.state));
        std::unique_ptr<juce::Button> button;
        if (c.toggle)
            button = std::make_unique<juce::ToggleButton>(c.name);
        else
            button = std::make_unique<juce::TextButton>(c.name);
        // The expected pixels come from the panel at the button's bounds, so the button must sit
        // on the panel at those bounds.
        panel.addAndMakeVisible(*button);
        button->setBounds(c.bounds.x, c.bounds.y, c.bounds.w, c.bounds.h);
        const bool enabled = c.state != State::disabled && c.state != State::disabledHovered;
        button->setEnabled(enabled);
        if (c.state == State::on)
            button->setToggleState(true, juce::dontSendNotification);
        if (c.state == State::blinking)
            button->setColour(juce::TextButton::buttonColourId, juce::Colour(0xFFFBFFBB));

        const bool hovered = c.state == State::hovered || c.state == State::disabledHovered;
        // Only State::down sets the down flag; State::on relies on the toggle state instead.
        const auto image = drawButton(*button, hovered, c.state == State::down);
        const int x = c.bounds.x, y = c.bounds.y, w = c.bounds.w, h = c.bounds.h;
        // Bevel width is 2 below 24 pixels of height and 3 otherwise: PREV (h 16) gets 2, SAVE (h
        // 24) gets 3.
        const int b = h < 24 ? 2 : 3;
        // A held-down button and a toggle that is on are both expected to look sunk.
        const bool pressed = c.state == State::down || c.state == State::on;

        if (!pressed)
        {
            // Face: the panel shifted up and left by the bevel, tinted only when hovered and enabled.
            juce::Colour face = bg(x + b + 1, y + b + 1);
            // A half-transparent cyan overlay is expected only when hovered and enabled;
            // disabledHovered keeps the plain face.
            if (hovered && enabled)
                face = face.overlaidWith(juce::Colour(0x8000FFFF));
            EXPECT_LE(channelDistance(image.getPixelAt(1, 1), face), 2);
            // The face's lower right corner, just inside the strips: for SAVE that is image pixel
            // (59,19).
            EXPECT_LE(channelDistance(image.getPixelAt(w - b - 2, h - b - 2), face), 2);
            // Shaded strips below and to the right.
            EXPECT_LE(channelDistance(image.getPixelAt(w / 2, h - b),
                                      scaled(bg(x + w / 2, y + h - 1), 85 / 255.0f)),
                      4);
            // The right strip keeps 170/255 of the panel's last column, which is lighter than the
            // bottom strip's 85/255.
            EXPECT_LE(channelDistance(image.getPixelAt(w - b, h / 2),
                                      scaled(bg(x + w - 1, y + h / 2), 170 / 255.0f)),
                      4);
        }
        else
        {
            // Outer bands unshifted, face shifted down and right, shaded strips inside the top and left.
            EXPECT_LE(channelDistance(image.getPixelAt(w / 2, 0), bg(x + w / 2, y)), 2);
            // Left and top bands stay at their own panel place when pressed.
            EXPECT_LE(channelDistance(image.getPixelAt(0, h / 2), bg(x, y + h / 2)), 2);
            // The face moves b pixels toward the lower right. For LP24 (b 3), image pixel (70,22)
            // must match panel pixel (273,179).
            EXPECT_LE(channelDistance(image.getPixelAt(w - 2, h - 2), bg(x + w - b - 2, y + h - b - 2)), 2);
            // Pressed buttons put the darker 85/255 strip along the top and the 170/255 strip down
            // the left side.
            EXPECT_LE(channelDistance(image.getPixelAt(w / 2, b), scaled(bg(x + w / 2, y + b), 85 / 255.0f)),
                      4);
            EXPECT_LE(channelDistance(image.getPixelAt(b, h / 2), scaled(bg(x + b, y + h / 2), 170 / 255.0f)),
                      4);
        }

        // Caption: black, grey when disabled, translucent cyan while blinking.
        float darkest = 1.0f;
        // Starts at -255, the lowest possible blue-minus-red value, so any pixel raises it.
        int bluest = -255;
        // Scans inside the bevels, keeping 2b columns from each side so the shaded strips are
        // never counted as caption.
        for (int py = b; py < h - b; ++py)
            for (int px = 2 * b; px < w - 2 * b; ++px)
            {
                const auto p = image.getPixelAt(px, py);
                darkest = std::min(darkest, p.getBrightness());
                bluest = std::max(bluest, p.getBlue() - p.getRed());
            }
        if (!enabled)
        {
            // A grey caption: darker than the face, but nowhere near black.
            EXPECT_GT(darkest, 0.40f);
            EXPECT_LT(darkest, 0.62f);
        }
        else if (c.state == State::blinking)
        {
            // Some pixel's blue exceeds its red by more than 60, which marks the cyan caption.
            EXPECT_GT(bluest, 60);
        }
        else
        {
            EXPECT_LT(darkest, 0.25f);
        }
        // Takes the button off the panel before the unique_ptr destroys it at the end of the
        // iteration.
        panel.removeChildComponent(button.get());
    }
}

// A 16-pixel PREV and a 24-pixel SAVE, each with the bevel width the rule above gives it. Each
// face colour is sampled a few pixels inside its bounds.
TEST_F(SkinTest, SmallButtonsHaveATenPixelCaption)
{
    juce::TextButton prev("PREV"), save("SAVE");
    panel.addAndMakeVisible(prev);
    panel.addAndMakeVisible(save);
    prev.setBounds(686, 20, 32, 16);
    save.setBounds(534, 56, 64, 24);
    const int small = inkRows(drawButton(prev, false, false), bg(690, 24), 2);
    const int large = inkRows(drawButton(save, false, false), bg(540, 60), 3);
    // The small caption covers 5 to 8 rows; the larger one covers more rows, but at most 11.
    EXPECT_GE(small, 5);
    EXPECT_LE(small, 8);
    EXPECT_GT(large, small);
    EXPECT_LE(large, 11);
}

TEST_F(SkinTest, TheCaptionIsTheComponentName)
{
    // named and plain share the component name "symbol list"; other is named after the button text
    // that named and other both carry.
    juce::ToggleButton named("symbol list"), other("new toggle button");
    named.setButtonText("new toggle button");
    other.setButtonText("new toggle button");
    for (auto* b : {&named, &other})
    {
        panel.addAndMakeVisible(*b);
        // The same bounds give identical panel backgrounds, so only the caption can differ.
        b->setBounds(995, 533, 150, 24);
    }
    juce::ToggleButton plain("symbol list");
    panel.addAndMakeVisible(plain);
    plain.setBounds(995, 533, 150, 24);

    const auto a = drawButton(named, false, false), p = drawButton(plain, false, false),
               o = drawButton(other, false, false);
    int differsFromPlain = 0, differsFromOther = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 150; ++x)
        {
            differsFromPlain += a.getPixelAt(x, y) != p.getPixelAt(x, y);
            differsFromOther += a.getPixelAt(x, y) != o.getPixelAt(x, y);
        }
    // named and plain are identical pixel for pixel, while named differs from other in more than
    // 20 pixels. So the caption follows the component name, not the button text.
    EXPECT_EQ(differsFromPlain, 0);
    EXPECT_GT(differsFromOther, 20);
}

TEST_F(SkinTest, LabelsArePanelOrSlot)
{
    juce::Label plainLabel("new label", {});
    juce::Label field("frequency label", {});
    // Turns field into an editable label, which the skin is expected to draw as a slot.
    field.setEditable(true, true, false);
    panel.addAndMakeVisible(plainLabel);
    panel.addAndMakeVisible(field);
    plainLabel.setBounds(689, 59, 100, 10);
    field.setBounds(1020, 150, 250, 15);

    const auto image = PictureTestSupport::render(panel);
    // Every seventh column of the plain label's ten rows must be the picture, unchanged.
    for (int y = 59; y < 69; ++y)
        for (int x = 689; x < 789; x += 7)
            ASSERT_EQ(image.getPixelAt(x, y), bg(x, y)) << x << ", " << y;

    // A black slot with a one-pixel shaded top and left edge; no border at top and bottom.
    EXPECT_EQ(image.getPixelAt(1100, 157), juce::Colour(0xFF000000));
    // The field's last column and last row (1269,164) are still black, so the slot has no frame at
    // its right or bottom.
    EXPECT_EQ(image.getPixelAt(1269, 164), juce::Colour(0xFF000000));
    // The slot's top row keeps 127/255 of the panel and its left column 191/255.
    EXPECT_LE(channelDistance(image.getPixelAt(1100, 150), scaled(bg(1100, 150), 127 / 255.0f)), 4);
    EXPECT_LE(channelDistance(image.getPixelAt(1020, 157), scaled(bg(1020, 157), 191 / 255.0f)), 4);
    // No top or bottom border, so text fits the 15-pixel field; the left inset of 5 pixels
    // remains.
    EXPECT_EQ(field.getBorderSize().getTop(), 0);
    EXPECT_EQ(field.getBorderSize().getBottom(), 0);
    EXPECT_EQ(field.getBorderSize().getLeft(), 5);
}

TEST_F(SkinTest, ALabelInsideASliderUsesItsPlaceOnThePanel)
{
    juce::Slider x1("X1");
    x1.setSliderStyle(juce::Slider::LinearVertical);
    // An 18-pixel box below a 136-pixel slider covers rows 118..135.
    x1.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 80, 18);
    panel.addAndMakeVisible(x1);
    x1.setBounds(941, 0, 33, 136);
    const auto image = PictureTestSupport::render(panel);
    // The value box's top edge is the panel's row 118 under it, darkened.
    EXPECT_LE(channelDistance(image.getPixelAt(960, 118), scaled(bg(960, 118), 127 / 255.0f)), 4);
    // Inside the value box, below its edge, the pixel is solid black.
    EXPECT_EQ(image.getPixelAt(945, 121), juce::Colour(0xFF000000));
}

TEST_F(SkinTest, ThumbsCarryTheirNameAndADisabledSliderHasNone)
{
    // Takes the VOL entry of the panel table; the assert guards against the table order changing.
    const auto& vol = PanelLayout::controls[3];
    ASSERT_STREQ(vol.name, "VOL");
    juce::Slider slider("VOL");
    slider.setSliderStyle(juce::Slider::LinearVertical);
    // No text box, so the whole bounds go to the track.
    slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 80, 20);
    slider.setRange(0.0, 1.0, 0.0);
    // With a range of 0..1, a value of 1.0 puts the thumb at the top of the vertical track.
    slider.setValue(1.0, juce::dontSendNotification);
    panel.addAndMakeVisible(slider);
    slider.setBounds(vol.bounds.x, vol.bounds.y, vol.bounds.w, vol.bounds.h);

    // The framework lays the track out where the panel's table expects it.
    const auto layout = skin.getSliderLayout(slider);
    const auto track = PanelLayout::sliderTrack(vol);
    // The track rectangle is relative to the slider, as the layout's sliderBounds are.
    EXPECT_EQ(layout.sliderBounds, juce::Rectangle<int>(track.x, track.y, track.w, track.h));

    // At the top, the thumb's face (the panel near the track's lower end) sits at rows p - 8 .. p + 3,
    // moved one pixel by the groove's frame.
    const auto face = PanelLayout::thumbFaceSource(vol);
    const int p = track.y;
    auto image = PictureTestSupport::render(panel);
    // Each +1 pair is the groove frame's shift plus one pixel into the face, matching the +1 on
    // the source side.
    const int fx = vol.bounds.x + 1 + 1, fy = vol.bounds.y + p - 8 + 1 + 1;
    EXPECT_LE(channelDistance(image.getPixelAt(fx, fy),
                              bg(face.x + 1, face.y + 1).overlaidWith(juce::Colour(0x20000000))),
              2);
    // Its name in bold black on it.
    float darkest = 1.0f;
    // Ten rows from the face's top, within the face width less its two edge pixels.
    for (int y = fy; y < fy + 10; ++y)
        for (int x = fx; x < fx + face.w - 2; ++x)
            darkest = std::min(darkest, image.getPixelAt(x, y).getBrightness());
    EXPECT_LT(darkest, 0.2f);

    // Disabled: the panel shows through at the thumb's place, at the sampled point and down a
    // ten-row column.
    slider.setEnabled(false);
    image = PictureTestSupport::render(panel);
    EXPECT_EQ(image.getPixelAt(fx, fy), bg(fx, fy));
    for (int y = fy; y < fy + 10; ++y)
        EXPECT_EQ(image.getPixelAt(fx + 3, y), bg(fx + 3, y));
}

TEST_F(SkinTest, InPlaceEditorsOfLowFieldsHaveNoTopOrBottomBorder)
{
    juce::TextEditor editor;
    editor.setBounds(0, 0, 250, 15);
    editor.setBorder({1, 5, 1, 5});
    // Serves only as a drawing target for the call under test.
    juce::Image image(juce::Image::ARGB, 250, 15, true);
    juce::Graphics g(image);
    skin.fillTextEditorBackground(g, 250, 15, editor);
    // The 15-pixel editor loses its top and bottom border and keeps its sides.
    EXPECT_EQ(editor.getBorder(), juce::BorderSize<int>(0, 5, 0, 5));

    juce::TextEditor tall;
    tall.setBounds(0, 0, 250, 24);
    tall.setBorder({1, 5, 1, 5});
    skin.fillTextEditorBackground(g, 250, 24, tall);
    // The 24-pixel editor keeps the border it was given.
    EXPECT_EQ(tall.getBorder(), juce::BorderSize<int>(1, 5, 1, 5));
}

TEST_F(SkinTest, SliderValueBoxesAreWhiteOnBlack)
{
    juce::Slider slider("X1");
    // The box belongs to the caller, hence the unique_ptr.
    std::unique_ptr<juce::Label> box(skin.createSliderTextBox(slider));
    EXPECT_EQ(box->getFont().getHeight(), 12.0f);
    EXPECT_EQ(box->findColour(juce::TextEditor::textColourId), juce::Colour(0xFFFFFFFF));
    EXPECT_EQ(box->findColour(juce::TextEditor::backgroundColourId), juce::Colour(0xFF000000));
    EXPECT_EQ(box->findColour(juce::TextEditor::highlightColourId), juce::Colour(0xFFBCBCFF));
    // Besides the box colours, the skin's own track and caret colours are checked.
    EXPECT_EQ(skin.findColour(juce::Slider::trackColourId), juce::Colour(0xFF000000));
    EXPECT_EQ(skin.findColour(juce::CaretComponent::caretColourId), juce::Colour(0xFFFFFFFF));
}

// Pieces lying partly or wholly outside the picture, empty or negative sizes, and a missing or
// undecodable picture draw what lies inside the picture, or nothing.
TEST_F(SkinTest, BadInputNeverReadsOutsideThePicture)
{
    // A distinctive colour: any drawing over it shows as a change.
    const juce::Colour untouched(0xFF123456);
    auto fresh = [&]
    {
        // false leaves the pixels uninitialised; the clear that follows fills them with the
        // untouched colour.
        juce::Image image(juce::Image::ARGB, 40, 40, false);
        image.clear(image.getBounds(), untouched);
        return image;
    };

    // Partly outside: only the inside part is drawn, at its own place.
    auto image = fresh();
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::black);
        // Per the expectations, this piece straddles the picture's lower right corner. The pixel
        // from (1275,566) is drawn, and the pixels ten further right or down are left alone.
        skin.drawImagePart(g, 0, 0, 20, 20, 1270, 561, 20, 20);
    }
    EXPECT_EQ(image.getPixelAt(5, 5), bg(1275, 566));
    EXPECT_EQ(image.getPixelAt(15, 5), untouched);
    EXPECT_EQ(image.getPixelAt(5, 15), untouched);

    struct Piece
    {
        // Destination rectangle, then source rectangle.
        int dx, dy, dw, dh, sx, sy, sw, sh;
    };
    // Each piece is expected to draw nothing: a source far right, a source at negative
    // coordinates, zero destination width, negative destination height, zero source width,
    // negative source height.
    const Piece nothing[] = {
        {0, 0, 20, 20, 2000, 0, 20, 20}, {0, 0, 20, 20, -50, -50, 20, 20}, {0, 0, 0, 20, 0, 0, 20, 20},
        {0, 0, 20, -5, 0, 0, 20, 20},    {0, 0, 20, 20, 0, 0, 0, 20},      {0, 0, 20, 20, 0, 0, 20, -20},
    };
    for (const auto& p : nothing)
    {
        image = fresh();
        juce::Graphics g(image);
        g.setColour(juce::Colours::black);
        skin.drawImagePart(g, p.dx, p.dy, p.dw, p.dh, p.sx, p.sy, p.sw, p.sh);
        // Reports sx and dw so a failing piece can be identified.
        EXPECT_EQ(image.getPixelAt(5, 5), untouched) << p.sx << ", " << p.dw;
    }

    // Controls outside the picture or with no size, and skins without a usable picture.
    juce::Image undecodable = juce::ImageFileFormat::loadFrom("not a picture", 13);
    juce::Image empty;
    // A skin with no picture pointer, one with an undecodable picture and one with an empty
    // picture.
    BvnLookAndFeel noPicture(nullptr, nullptr), badPicture(nullptr, &undecodable),
        emptyPicture(nullptr, &empty);
    // Places straddling the picture's edge, far outside it, at negative coordinates, with zero
    // size, at a single pixel, and near the panel's lower right.
    const juce::Rectangle<int> places[] = {{1250, 560, 80, 30}, {3000, 3000, 20, 20}, {-40, -40, 30, 30},
                                           {10, 10, 0, 0},      {10, 10, 1, 1},       {1164, 548, 92, 24}};
    // Every skin meets every place. This half has no expectations: it passes as long as none of
    // the calls crashes.
    for (auto* lf : {&skin, &noPicture, &badPicture, &emptyPicture})
        for (const auto& r : places)
        {
            juce::TextButton button("SAVE");
            juce::Label field("wave form label", "sin(VCO1)");
            field.setEditable(true);
            juce::Slider slider("X1");
            slider.setSliderStyle(juce::Slider::LinearVertical);
            panel.addAndMakeVisible(button);
            panel.addAndMakeVisible(field);
            panel.addAndMakeVisible(slider);
            for (juce::Component* c :
                 {(juce::Component*)&button, (juce::Component*)&field, (juce::Component*)&slider})
            {
                c->setBounds(r);
                // Each skin is set on the components so the panel render also draws them through
                // it.
                c->setLookAndFeel(lf);
            }
            // A small 64×64 target, so most places draw partly or wholly outside it.
            juce::Image out(juce::Image::ARGB, 64, 64, true);
            juce::Graphics g(out);
            // A highlighted-only call and a down-only call.
            lf->drawButtonBackground(g, button, {}, true, false);
            lf->drawButtonBackground(g, button, {}, false, true);
            lf->drawLabel(g, field);
            lf->drawFrame(g, {r.getX(), r.getY(), r.getWidth(), r.getHeight()}, 2, 0, 0,
                          juce::Colours::black);
            lf->drawBox(g, 3, r, r.getPosition(), juce::Colour(0x20000000), juce::Colours::black, "X", 13.0f,
                        "X", 0, 0);
            // The render goes through each component's paint with the skin set on it.
            PictureTestSupport::render(panel);
            // Resets the look and feel so no component is left pointing at a skin at the end of
            // the iteration.
            for (juce::Component* c :
                 {(juce::Component*)&button, (juce::Component*)&field, (juce::Component*)&slider})
                c->setLookAndFeel(nullptr);
        }
}
} // namespace
