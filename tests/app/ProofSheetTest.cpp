// Writes a proof sheet: the panel with framework controls of every kind placed from the layout
// table, drawn by the skin in their states, with curve pictures in both layouts.  People look at
// it; the test checks only that it was written and that the controls sit on their faces.

#include "PictureTestSupport.h"

#include "editor/BvnLookAndFeel.h"
#include "editor/LabeledLabel.h"
#include "editor/PanelLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using PanelLayout::Box;
using PanelLayout::ControlKind;

namespace
{
// Selects which of the two panels gets built; addCurves and addControls both branch on it to
// decide which curve cards exist and how each control is set.
enum class Variant
{
    rest,     // the usual look: big curve editors, sliders mid-way
    exercised // buttons pressed, hovered and disabled, sliders at their ends, compact curve editors
};

// A button that paints itself as if the pointer were over it.
template <typename Base> class Hovered : public Base
{
public:
    using Base::Base;
    // The second argument is the highlighted flag. It is replaced by true while the down flag
    // passes through unchanged, so the skin draws its hover look in a still render with no pointer
    // present.
    void paintButton(juce::Graphics& g, bool, bool down) override { Base::paintButton(g, true, down); }
};

// A curve picture with a sample curve, painted the way the curve editor paints.
class CurveCard : public juce::Component
{
public:
    // Sizes itself to the picture, but make then calls setBounds with the layout box, and that box
    // replaces this size.
    CurveCard(const juce::Image& picture, int kind, bool compact, int index)
        : image(picture), kind(kind), compact(compact), index(index)
    {
        setSize(picture.getWidth(), picture.getHeight());
    }

    // Draws the picture, then seven sample points spread across the grid, a translucent area
    // between them and a base row, the line through them, and a square handle at each point.
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colours::black);
        g.drawImageAt(image, 0, 0);
        // Grid width and height come from the layout tables indexed by kind, so kind must be a
        // valid index there; this file passes only 0 to 3.
        const int gw = PanelLayout::curveGridWidth[kind], gh = PanelLayout::curveGridHeight[kind];
        // Maps a grid column and row to view pixels: through the layout's compact mapping in
        // compact mode, otherwise one grid cell per pixel.
        auto toView = [&](int c, int r)
        {
            if (compact)
                return juce::Point<float>((float)PanelLayout::compactX(kind, c),
                                          (float)PanelLayout::compactY(kind, r));
            return juce::Point<float>((float)c, (float)r);
        };
        std::vector<juce::Point<int>> points;
        for (int i = 0; i <= 6; ++i)
        {
            // Integer division spreads the seven points evenly over the columns; for example, with
            // gw of 61 the columns are 0, 10, 20 and so on up to 60.
            const int c = (gw - 1) * i / 6;
            double v = 0.0;
            // Kind 0 is a sine wave whose phase shifts with index, kind 1 is a tanh S-curve
            // mirrored for odd index, kind 2 starts at zero and then falls from a peak, and any
            // other kind slopes linearly down from 0.3.
            switch (kind)
            {
            case 0:
                v = 0.5 + 0.45 * std::sin(6.2831853 * i / 6.0 + index);
                break;
            case 1:
                v = 0.5 + 0.45 * std::tanh(2.0 * (i / 3.0 - 1.0)) * (index % 2 ? -1 : 1);
                break;
            case 2:
                // For i of 1 the value is 0.88, and for i of 6 it is 0.28.
                v = i == 0 ? 0.0 : 1.0 - 0.12 * i;
                break;
            default:
                v = 0.3 * (1.0 - i / 6.0);
                break;
            }
            // The value is flipped so that 1.0 lands on row 0 at the top and 0.0 on the bottom
            // row; for example, with gh of 41 a value of 0.5 rounds to row 20.
            points.push_back({c, (int)std::lround((1.0 - v) * (gh - 1))});
        }
        // Kinds 2 and 3 fill up from the bottom row, while kinds 0 and 1 fill from the middle row,
        // above and below it.
        const int baseRow = kind >= 2 ? gh - 1 : (gh - 1) / 2;
        juce::Path fill, line;
        // The 4.5-pixel offset puts the path through the centre of each 9-by-9 handle, because the
        // handles are drawn with their top-left corner at the point.
        fill.startNewSubPath(toView(0, baseRow) + juce::Point<float>(4.5f, 4.5f));
        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto p = toView(points[i].x, points[i].y) + juce::Point<float>(4.5f, 4.5f);
            fill.lineTo(p);
            if (i == 0)
                line.startNewSubPath(p);
            else
                line.lineTo(p);
        }
        // Closes the area back down to the base row at the last column, so the fill sits under the
        // whole curve.
        fill.lineTo(toView(gw - 1, baseRow) + juce::Point<float>(4.5f, 4.5f));
        fill.closeSubPath();
        // The area and the line share one colour; the area uses a lower alpha so the picture shows
        // through it.
        g.setColour(juce::Colour(0x773C2AA5));
        g.fillPath(fill);
        g.setColour(juce::Colour(0xFF3C2AA5));
        g.strokePath(line, juce::PathStrokeType(1.0f));
        for (const auto& p : points)
        {
            // Handles have no 4.5 offset: their top-left corner sits on the point, and toInt
            // truncates compact coordinates.
            const auto v = toView(p.x, p.y).toInt();
            g.setColour(juce::Colour(0x80808080));
            g.fillRect(v.x, v.y, 9, 9);
            g.setColour(juce::Colours::black);
            g.drawRect(v.x, v.y, 9, 9, 1);
        }
    }

private:
    juce::Image image;
    int kind;
    bool compact;
    int index;
};

class EditorLikePanel : public PictureTestSupport::Panel
{
public:
    // The skin gets a pointer to backgroundCopy, which is declared before it and so is built
    // first; the member keeps that image alive for as long as the skin exists.
    EditorLikePanel(const juce::Image& background, Variant variant)
        : Panel(background), backgroundCopy(background), skin(nullptr, &backgroundCopy)
    {
        logo = PictureTestSupport::picture("logo");
        const char* names[] = {"caption_wave_form", "caption_filter",    "caption_category",
                               "caption_preset",    "caption_frequency", "caption_resonance"};
        // Holds the caption indices in the same order as names, so the two arrays must stay
        // aligned pair by pair.
        const int order[] = {PanelLayout::waveFormCaption,  PanelLayout::filterCaption,
                             PanelLayout::categoryCaption,  PanelLayout::presetCaption,
                             PanelLayout::frequencyCaption, PanelLayout::resonanceCaption};
        for (int i = 0; i < 6; ++i)
            captions.push_back({PictureTestSupport::picture(names[i]), PanelLayout::captions[order[i]]});

        // Curves are added before controls, so controls sit above them. The skin is set last:
        // children without their own look and feel inherit it, while combos keep comboLook.
        addCurves(variant);
        addControls(variant);
        setLookAndFeel(&skin);
    }

    // Detaches the panel and every child from the skin and comboLook while those members still
    // exist. Members are destroyed in reverse order, so owned goes before them.
    ~EditorLikePanel() override
    {
        setLookAndFeel(nullptr);
        for (auto& c : owned)
            c->setLookAndFeel(nullptr);
    }

    // Paints the background first, then the logo and captions over it; the child controls paint on
    // top of all of this afterwards.
    void paint(juce::Graphics& g) override
    {
        Panel::paint(g);
        g.drawImageAt(logo, PanelLayout::logo.x, PanelLayout::logo.y);
        for (const auto& c : captions)
            g.drawImageAt(c.first, c.second.x, c.second.y);
    }

    // The number of buttons among the made components, tallied at the end of addControls; the test
    // requires at least 18 on the rest panel.
    int controlsOnTheirFaces = 0;

private:
    // Adds the new component as a visible child at the box's bounds and keeps ownership in owned.
    // The returned reference stays valid because moving the unique_ptr does not move the object.
    template <typename T, typename... Args> T& make(const Box& b, Args&&... args)
    {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        addAndMakeVisible(ref);
        ref.setBounds(b.x, b.y, b.w, b.h);
        owned.push_back(std::move(c));
        return ref;
    }

    // The rest panel gets four rows, each with a big curve, an attack card and a release card,
    // making 12 cards. The exercised panel gets 18 compact curves plus 9 attack and 9 release
    // cards, making 36.
    void addCurves(Variant variant)
    {
        if (variant == Variant::rest)
        {
            // Each pair is a kind and a picture index; the third row, for example, shows kind 0
            // with picture index 4.
            const int waveKinds[4][2] = {{0, 0}, {1, 0}, {0, 4}, {1, 2}};
            for (int k = 0; k < 4; ++k)
            {
                const int kind = waveKinds[k][0], index = waveKinds[k][1];
                make<CurveCard>(
                    PanelLayout::bigCurve(k),
                    PictureTestSupport::picture(PanelLayout::curvePictureName(kind, false, index)), kind,
                    false, index);
                // Attack pictures use indices 0, 2, 4 and 6 across the four rows.
                make<CurveCard>(PanelLayout::bigAttack(k),
                                PictureTestSupport::picture(PanelLayout::curvePictureName(2, false, k * 2)),
                                2, false, k * 2);
                make<CurveCard>(PanelLayout::bigRelease(k), PictureTestSupport::picture("release"), 3, false,
                                0);
            }
        }
        else
        {
            // Kinds alternate while the index climbs every two cards; for example, k of 5 gives
            // kind 1 with index 2.
            for (int k = 0; k < 18; ++k)
            {
                const int kind = k % 2, index = k / 2;
                make<CurveCard>(PanelLayout::compactCurve(k),
                                PictureTestSupport::picture(PanelLayout::curvePictureName(kind, true, index)),
                                kind, true, index);
            }
            for (int k = 0; k < 9; ++k)
            {
                make<CurveCard>(PanelLayout::compactAttack(k),
                                PictureTestSupport::picture(PanelLayout::curvePictureName(2, true, k)), 2,
                                true, k);
                make<CurveCard>(PanelLayout::compactRelease(k),
                                PictureTestSupport::picture("release_compact"), 3, true, 0);
            }
        }
    }

    void addControls(Variant variant)
    {
        const bool ex = variant == Variant::exercised;
        // xIndex counts the X sliders seen so far. sensitivityIndex hands each plain label other
        // than "message" the next of these four texts, in table order.
        int xIndex = 0, sensitivityIndex = 0;
        const char* sensitivities[] = {"velocity sensitive", "pitch bend sensitive", "mod wheel sensitive",
                                       "aftertouch sensitive"};
        for (const auto& c : PanelLayout::controls)
        {
            const juce::String member(c.member), name(c.name);
            switch (c.kind)
            {
            case ControlKind::comboBox:
            {
                auto& combo = make<juce::ComboBox>(c.bounds, name);
                combo.setLookAndFeel(&comboLook);
                combo.setColour(juce::ComboBox::buttonColourId, juce::Colour(0xFFFF40C0));
                // Each combo holds a single item with id 1, shown as selected: a preset name for
                // "Preset" and a category name for every other combo.
                combo.addItem(name == "Preset" ? "Space Invaders Lead" : "Leads", 1);
                combo.setSelectedId(1, juce::dontSendNotification);
                break;
            }
            case ControlKind::textButton:
            case ControlKind::toggleButton:
            {
                // The multi-thread and factory-save buttons appear only on the exercised panel.
                const bool hidden = member.startsWith("multiThread") || member.startsWith("saveFactory");
                if (hidden && !ex)
                    break;
                const bool hover =
                    ex && (name == "PREV" || name == "LP12" || name == "REDO" || name == "symbol list");
                juce::Button* b = nullptr;
                if (c.kind == ControlKind::textButton)
                    b = hover ? &make<Hovered<juce::TextButton>>(c.bounds, name)
                              : &make<juce::TextButton>(c.bounds, name);
                else
                    b = hover ? &make<Hovered<juce::ToggleButton>>(c.bounds, name)
                              : &make<juce::ToggleButton>(c.bounds, name);
                if (name == "symbol list")
                    b->setButtonText("new toggle button");
                // On the rest panel LP24, monophonic and release portamento are on. On the
                // exercised panel HP, monopoly, release portamento, retrigger and Multi Thread are
                // on.
                const bool on = name == (ex ? "HP" : "LP24") || name == (ex ? "monopoly" : "monophonic") ||
                                name == "release portamento" ||
                                (ex && (name == "retrigger" || name == "Multi Thread"));
                b->setToggleState(on, juce::dontSendNotification);
                // UNDO is disabled on both panels, REDO only on rest, and NEXT and SAVE only on
                // exercised.
                if (name == "UNDO" || (!ex && name == "REDO") || (ex && name == "NEXT") ||
                    (ex && name == "SAVE"))
                    b->setEnabled(false);
                if (ex && name == "SAVE AS")
                    b->setColour(juce::TextButton::buttonColourId, juce::Colour(0xFFFBFFBB));
                break;
            }
            case ControlKind::plainLabel:
            {
                juce::String text;
                if (name == "message")
                    text = ex ? "!! syntax error : Sorry, can only divide by positive real numbers !!"
                              : "Space Invaders Lead: the mod wheel opens the filter";
                else
                    text = sensitivities[sensitivityIndex++];
                auto& label = make<juce::Label>(c.bounds, name, text);
                label.setFont(juce::Font(name == "message" ? 15.0f : 10.0f));
                label.setJustificationType(name == "message" ? juce::Justification::centred
                                                             : juce::Justification::centredRight);
                // sensitivityIndex has already been incremented here, so on the exercised panel
                // the second and fourth sensitivity labels are hidden.
                if (ex && name != "message" && sensitivityIndex % 2 == 0)
                    label.setVisible(false);
                break;
            }
            case ControlKind::formulaField:
            {
                const juce::String text = name.startsWith("wave")
                                              ? "WAVE1(VCO1) * ENV1 + 0.3 * sin(VCO2 + G1(ptb))"
                                          : name.startsWith("frequency") ? "2000 * ENV2 * (1 + mdw) + 4 * f"
                                                                         : "0.5 + 0.4 * X1";
                auto& field = make<juce::Label>(c.bounds, name, text);
                field.setFont(juce::Font(15.0f));
                // The field starts editing on a single click or a double click, and losing focus
                // keeps the typed text.
                field.setEditable(true, true, false);
                field.setColour(juce::Label::textColourId, juce::Colours::white);
                // The exercised panel greys every formula except the wave formula, and gives the
                // wave field a red background instead.
                if (ex && !name.startsWith("wave"))
                    field.setColour(juce::Label::textColourId, juce::Colour(0xFF888888));
                if (ex && name.startsWith("wave"))
                    field.setColour(juce::Label::backgroundColourId, juce::Colour(0xFFFF0000));
                break;
            }
            // These fields are made by the row lambda after the loop.
            case ControlKind::labelledField:
                break; // placed below as the refresh places them
            case ControlKind::verticalSlider:
            case ControlKind::horizontalSlider:
            {
                const bool vertical = c.kind == ControlKind::verticalSlider;
                const bool isX = member.startsWith("xSliders");
                // The increment runs only for X sliders. The rest panel keeps the first five and
                // the exercised panel the first nine; any later ones are skipped.
                if (isX && ++xIndex > (ex ? 9 : 5))
                    break;
                if (!vertical && ex && name == "portamento")
                    break;
                auto& s = make<juce::Slider>(c.bounds, name);
                s.setSliderStyle(vertical ? juce::Slider::LinearVertical : juce::Slider::LinearHorizontal);
                // X sliders step by 0.01 and show a text box below; the other sliders are
                // continuous and have no text box.
                s.setRange(0.0, 1.0, isX ? 0.01 : 0.0);
                if (isX)
                {
                    s.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 80, 18);
                    s.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x00FFFFFF));
                }
                else
                    s.setTextBoxStyle(juce::Slider::NoTextBox, true, 80, 20);
                // On the exercised panel, X sliders alternate between 1 and 0 by parity. On the
                // rest panel they climb: xIndex of 1 gives 0.35 and xIndex of 5 gives 0.95. Other
                // sliders sit at 0 or 0.6.
                const double v = ex ? (xIndex % 2 ? 1.0 : 0.0) : 0.15 * xIndex + 0.2;
                s.setValue(isX ? v : (ex ? 0.0 : 0.6), juce::dontSendNotification);
                // This disables every slider made while xIndex is 4: the fourth X slider and any
                // other sliders that come before the fifth.
                if (ex && xIndex == 4)
                    s.setEnabled(false);
                break;
            }
            }
        }

        // Formula rows as the refresh lays out three VCO, two Y, g and h.
        const int m = 7, h = std::min((365 - m * 6) / m, 21);
        // Counts the rows made so far; h works out to min(323 / 7, 21), which is 21.
        int r = 0;
        // Each row goes at y = 150 + r × (h + 5) + extra; the fourth row, with extra 5, lands at
        // 150 + 78 + 5 = 233. The caption label is added as its own child so that it shows.
        auto row = [&](const juce::String& caption, const juce::String& text, int extra)
        {
            auto& field = make<LabeledLabel>({1020, 150, 250, 15}, "Y label", caption);
            field.setFont(juce::Font(13.0f));
            field.setEditable(true, true, false);
            field.setColour(juce::Label::textColourId, juce::Colours::white);
            addAndMakeVisible(field.getCaptionLabel());
            field.setBoundsAndLayout(1020, 150 + r * (h + 5) + extra, 250, h);
            field.setText(text, juce::dontSendNotification);
            ++r;
        };
        // The extra values of 0, 5 and 10 open gaps between the VCO, Y and function groups.
        row("VCO1 freq : ", "f", 0);
        row("VCO2 freq : ", "f * (1.01 + 0.01 * X2)", 0);
        row("VCO3 freq : ", "f * 0.5", 0);
        row("Y1 = ", "sin(LFO) * X1", 5);
        row("Y2 = ", "max(Y1, 0) + g(ENV3, 2, 0)", 5);
        row("g(x,y,z)", "x * (1 + y)", 10);
        row("h(x,y,z)", "max(x, 0)", 10);

        // Only buttons are counted; curve cards, labels, combos and sliders are left out.
        for (auto& c : owned)
            if (dynamic_cast<juce::Button*>(c.get()) != nullptr)
                ++controlsOnTheirFaces;
    }

    // Kept so the skin's pointer stays valid for the panel's lifetime.
    juce::Image backgroundCopy;
    BvnLookAndFeel skin;
    // The combos are drawn with this look instead of the skin.
    juce::LookAndFeel_V2 comboLook;
    juce::Image logo;
    std::vector<std::pair<juce::Image, Box>> captions;
    // Owns every made control and curve card; it is declared last, so these are destroyed before
    // the other members.
    std::vector<std::unique_ptr<juce::Component>> owned;
};

// Builds both panels, renders them, stacks them full size above three-times close-ups of both,
// then writes the sheet as a PNG and reads it back to check its size.
TEST(ProofSheetTest, WritesTheProofSheet)
{
    const auto background = PictureTestSupport::picture("background");
    ASSERT_TRUE(background.isValid());
    EditorLikePanel rest(background, Variant::rest), exercised(background, Variant::exercised);
    EXPECT_GE(rest.controlsOnTheirFaces, 18);
    const auto a = PictureTestSupport::render(rest);
    const auto b = PictureTestSupport::render(exercised);

    // Both panels, then close-ups of the busy corners at three times their size.
    const juce::Rectangle<int> closeUps[] = {{380, 0, 420, 128},   {680, 0, 600, 160}, {0, 110, 420, 140},
                                             {940, 140, 340, 140}, {0, 440, 420, 131}, {860, 480, 420, 91}};
    const int zoom = 3, gap = 12;
    // Each close-up appears twice, once per panel. The heights sum to 790, so the total is 2 × 583
    // + 2 × (2370 + 72) = 6050.
    int height = 2 * (571 + gap);
    for (const auto& r : closeUps)
        height += 2 * (r.getHeight() * zoom + gap);
    // The widest close-up, 600 × 3 = 1800, is wider than the 1280 panel, so the width is 1800.
    const int width = std::max(1280, closeUps[1].getWidth() * zoom);

    juce::Image sheet(juce::Image::RGB, width, height, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colour(0xFF808080));
        g.drawImageAt(a, 0, 0);
        g.drawImageAt(b, 0, 571 + gap);
        int y = 2 * (571 + gap);
        // Low-quality resampling keeps the zoomed pixels as sharp blocks.
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        // Each close-up is drawn from the rest panel first and then from the exercised panel,
        // stacked downward.
        for (const auto& r : closeUps)
            for (const auto* source : {&a, &b})
            {
                g.drawImage(*source, 0, y, r.getWidth() * zoom, r.getHeight() * zoom, r.getX(), r.getY(),
                            r.getWidth(), r.getHeight());
                y += r.getHeight() * zoom + gap;
            }
    }

    const auto dir = juce::File(TESSALY_ARTEFACT_DIR);
    ASSERT_TRUE(dir.createDirectory());
    const auto file = dir.getChildFile("proof-sheet.png");
    // The old file is deleted first because FileOutputStream writes after the end of an existing
    // file.
    file.deleteFile();
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(sheet, out));
    }
    // Reading the file back confirms that the PNG decodes at the full sheet size.
    const auto back = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.getWidth(), width);
    EXPECT_EQ(back.getHeight(), height);
}
} // namespace
