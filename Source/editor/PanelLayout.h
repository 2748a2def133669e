#pragma once

#include <cstddef>
#include <string>

// Every rectangle of the editor panel in window pixels: the controls, the logo, the six captions and
// both curve editor layouts.  The picture generator draws the background for these bounds, and the
// editor window places its controls with them; the tests check the two against each other.
namespace PanelLayout
{
struct Box
{
    int x, y, w, h;

    constexpr int right() const { return x + w; }
    constexpr int bottom() const { return y + h; }
    constexpr bool contains(int px, int py) const
    {
        return px >= x && py >= y && px < right() && py < bottom();
    }
    constexpr bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

constexpr int panelWidth = 1280;
constexpr int panelHeight = 571;

enum class ControlKind
{
    comboBox,
    textButton,
    toggleButton,
    plainLabel,      // not editable: shows the panel behind its text
    formulaField,    // editable label: a black slot
    labelledField,   // editable label with its caption 70 pixels to its left
    verticalSlider,  // LinearVertical
    horizontalSlider // LinearHorizontal
};

struct Control
{
    const char* member; // the editor's member (with its index for arrays)
    const char* name;   // component name
    ControlKind kind;
    Box bounds;        // construction bounds
    int textBoxHeight; // sliders with a value box below their track, else 0
    bool comesAndGoes; // shown or hidden with the sound, or hidden controls
};

// Every control of the window except the 48 curve editors, in creation order.
constexpr Control controls[] = {
    {"presetCombo", "Preset", ControlKind::comboBox, {526, 26, 150, 24}, 0, false},
    {"categoryCombo", "Category", ControlKind::comboBox, {406, 26, 112, 24}, 0, false},
    {"messageLabel", "message", ControlKind::plainLabel, {250, 99, 536, 22}, 0, false},
    {"volumeSlider", "VOL", ControlKind::verticalSlider, {890, 40, 40, 168}, 0, false},
    {"xSliders[0]", "X1", ControlKind::verticalSlider, {941, 0, 33, 136}, 18, true},
    {"xSliders[1]", "X2", ControlKind::verticalSlider, {978, 0, 33, 136}, 18, true},
    {"xSliders[2]", "X3", ControlKind::verticalSlider, {1015, 0, 33, 136}, 18, true},
    {"xSliders[3]", "X4", ControlKind::verticalSlider, {1052, 0, 33, 136}, 18, true},
    {"xSliders[4]", "X5", ControlKind::verticalSlider, {1089, 0, 33, 136}, 18, true},
    {"xSliders[5]", "X6", ControlKind::verticalSlider, {1126, 0, 33, 136}, 18, true},
    {"xSliders[6]", "X7", ControlKind::verticalSlider, {1163, 0, 33, 136}, 18, true},
    {"xSliders[7]", "X8", ControlKind::verticalSlider, {1200, 0, 33, 136}, 18, true},
    {"xSliders[8]", "X9", ControlKind::verticalSlider, {1237, 0, 33, 136}, 18, true},
    {"portamentoSlider", "portamento", ControlKind::horizontalSlider, {744, 27, 120, 24}, 0, true},
    {"waveFormLabel", "wave form label", ControlKind::formulaField, {176, 124, 694, 24}, 0, false},
    {"frequencyLabel", "frequency label", ControlKind::formulaField, {161, 189, 709, 24}, 0, false},
    {"resonanceLabel", "resonance label", ControlKind::formulaField, {161, 220, 709, 24}, 0, false},
    {"yLabels[0]", "Y label", ControlKind::labelledField, {1020, 150, 250, 15}, 0, true},
    {"yLabels[1]", "Y label", ControlKind::labelledField, {1020, 170, 250, 15}, 0, true},
    {"yLabels[2]", "Y label", ControlKind::labelledField, {1020, 190, 250, 15}, 0, true},
    {"yLabels[3]", "Y label", ControlKind::labelledField, {1020, 210, 250, 15}, 0, true},
    {"yLabels[4]", "Y label", ControlKind::labelledField, {1020, 230, 250, 15}, 0, true},
    {"yLabels[5]", "Y label", ControlKind::labelledField, {1020, 250, 250, 15}, 0, true},
    {"yLabels[6]", "Y label", ControlKind::labelledField, {1020, 270, 250, 15}, 0, true},
    {"yLabels[7]", "Y label", ControlKind::labelledField, {1020, 290, 250, 15}, 0, true},
    {"yLabels[8]", "Y label", ControlKind::labelledField, {1020, 310, 250, 15}, 0, true},
    {"vcoLabels[0]", "VCO label", ControlKind::labelledField, {1020, 340, 250, 15}, 0, true},
    {"vcoLabels[1]", "VCO label", ControlKind::labelledField, {1020, 360, 250, 15}, 0, true},
    {"vcoLabels[2]", "VCO label", ControlKind::labelledField, {1020, 380, 250, 15}, 0, true},
    {"vcoLabels[3]", "VCO label", ControlKind::labelledField, {1020, 400, 250, 15}, 0, true},
    {"vcoLabels[4]", "VCO label", ControlKind::labelledField, {1020, 420, 250, 15}, 0, true},
    {"vcoLabels[5]", "VCO label", ControlKind::labelledField, {1020, 440, 250, 15}, 0, true},
    {"vcoLabels[6]", "VCO label", ControlKind::labelledField, {1020, 460, 250, 15}, 0, true},
    {"vcoLabels[7]", "VCO label", ControlKind::labelledField, {1020, 480, 250, 15}, 0, true},
    {"vcoLabels[8]", "VCO label", ControlKind::labelledField, {1020, 500, 250, 15}, 0, true},
    {"filterButtons[0]", "LP12", ControlKind::toggleButton, {126, 160, 72, 24}, 0, false},
    {"filterButtons[1]", "LP24", ControlKind::toggleButton, {206, 160, 72, 24}, 0, false},
    {"filterButtons[2]", "BP", ControlKind::toggleButton, {286, 160, 72, 24}, 0, false},
    {"filterButtons[3]", "HP", ControlKind::toggleButton, {366, 160, 72, 24}, 0, false},
    {"filterButtons[4]", "OFF", ControlKind::toggleButton, {446, 160, 72, 24}, 0, false},
    {"modeButtons[0]", "monophonic", ControlKind::toggleButton, {734, 8, 67, 16}, 0, false},
    {"modeButtons[1]", "polyphonic", ControlKind::toggleButton, {804, 8, 67, 16}, 0, false},
    {"saveButton", "SAVE", ControlKind::textButton, {534, 56, 64, 24}, 0, true},
    {"prevButton", "PREV", ControlKind::textButton, {686, 20, 32, 16}, 0, false},
    {"nextButton", "NEXT", ControlKind::textButton, {686, 38, 32, 16}, 0, false},
    {"saveAsButton", "SAVE AS", ControlKind::textButton, {598, 56, 80, 24}, 0, false},
    {"sensitivityLabels[0]", "new label", ControlKind::plainLabel, {689, 59, 100, 10}, 0, true},
    {"sensitivityLabels[1]", "new label", ControlKind::plainLabel, {689, 69, 100, 10}, 0, true},
    {"sensitivityLabels[2]", "new label", ControlKind::plainLabel, {689, 79, 100, 10}, 0, true},
    {"sensitivityLabels[3]", "new label", ControlKind::plainLabel, {689, 89, 100, 10}, 0, true},
    {"undoButton", "UNDO", ControlKind::textButton, {398, 69, 42, 16}, 0, false},
    {"redoButton", "REDO", ControlKind::textButton, {442, 69, 42, 16}, 0, false},
    {"symbolListButton", "symbol list", ControlKind::toggleButton, {995, 533, 150, 24}, 0, false},
    {"modeButtons[2]", "monopoly", ControlKind::toggleButton, {874, 8, 67, 16}, 0, false},
    {"susPedMonoToggle", "sus. ped. mono", ControlKind::toggleButton, {797, 65, 99, 16}, 0, true},
    {"polySensSlider", "poly sens", ControlKind::horizontalSlider, {808, 99, 78, 24}, 0, true},
    {"multiThreadToggle", "Multi Thread", ControlKind::toggleButton, {1163, 525, 92, 24}, 0, true},
    {"saveFactoryPresetButton", "save factory preset", ControlKind::textButton, {1164, 548, 92, 24}, 0, true},
    {"releasePortamentoToggle", "release portamento", ControlKind::toggleButton, {797, 49, 99, 16}, 0, true},
    {"retriggerToggle", "retrigger", ControlKind::toggleButton, {797, 81, 99, 16}, 0, true},
    {"hLabel", "h label", ControlKind::labelledField, {1018, 315, 250, 15}, 0, true},
    {"gLabel", "g label", ControlKind::labelledField, {1023, 288, 250, 15}, 0, true},
};
// debugLabel (280, 11, 80, 24) is never shown and has nothing on the panel.

constexpr std::size_t controlCount = sizeof(controls) / sizeof(controls[0]);

// The logo and the six captions, drawn over the background by the editor window.
constexpr Box logo{5, 5, 336, 101};
// The part of the logo that the message field covers (logo coordinates from here to its corner).
constexpr int logoFreeX = 245, logoFreeY = 94;

enum Caption
{
    waveFormCaption,
    filterCaption,
    frequencyCaption,
    categoryCaption,
    presetCaption,
    resonanceCaption,
    captionCount
};

constexpr Box captions[captionCount] = {
    {6, 121, 157, 25}, {6, 157, 73, 25}, {6, 186, 142, 31},
    {410, 0, 91, 25},  {531, 6, 88, 19}, {5, 226, 142, 16},
};

// The rows of formula fields: captions 70 pixels left of the fields, wherever the refresh puts a row.
constexpr Box formulaRowArea{950, 150, 320, 365};
constexpr int formulaCaptionWidth = 70;

// Curve editors.  Big: four WAVE/G editors over four envelope strips; compact: three rows of six and
// nine envelope strips.  Both layouts share the curve area.
constexpr Box curveArea{3, 248, 945, 320};

constexpr Box bigCurve(int k)
{
    return {3 + 237 * k, 248, 233, 209};
}
constexpr Box bigAttack(int k)
{
    return {3 + 237 * k, 464, 181, 103};
}
constexpr Box bigRelease(int k)
{
    return {187 + 237 * k, 464, 46, 103};
}
constexpr Box compactCurve(int k)
{
    return {8 + 144 * (k % 6), 248 + 89 * (k / 6), 141, 87};
}
constexpr int compactAttackX[9] = {8, 111, 214, 317, 420, 523, 626, 729, 833};
constexpr int compactReleaseX[9] = {85, 188, 291, 394, 497, 600, 703, 806, 910};
constexpr Box compactAttack(int k)
{
    return {compactAttackX[k], 515, 76, 49};
}
constexpr Box compactRelease(int k)
{
    return {compactReleaseX[k], 515, 23, 49};
}

// Curve pictures: [kind][compact][index] names the PNG (without ".png"); kind 0 WAVE, 1 G,
// 2 ENV attack, 3 ENV release (one picture for all nine).
constexpr const char* curveKindStem[4] = {"wave", "g", "env", "release"};
constexpr int curvePictureWidth[4][2] = {{233, 141}, {233, 141}, {181, 76}, {46, 23}};
constexpr int curvePictureHeight[4][2] = {{209, 87}, {209, 87}, {103, 49}, {103, 49}};
constexpr int curveGridWidth[4] = {225, 225, 173, 38};
constexpr int curveGridHeight[4] = {201, 201, 95, 95};
constexpr int compactDrawingWidth[4] = {133, 133, 68, 15};
constexpr int compactDrawingHeight[4] = {79, 79, 41, 41};

// A compact editor draws grid column c and row r at these positions (truncating toward zero).
constexpr int compactX(int kind, int c)
{
    return c * (compactDrawingWidth[kind] - 1) / (curveGridWidth[kind] - 1);
}
constexpr int compactY(int kind, int r)
{
    return r * (compactDrawingHeight[kind] - 1) / (curveGridHeight[kind] - 1);
}

// The file name (without ".png") of a curve picture; the nine release curves share one.
inline std::string curvePictureName(int kind, bool compact, int index)
{
    std::string name = curveKindStem[kind];
    if (kind != 3)
        name += std::to_string(index + 1);
    if (compact)
        name += "_compact";
    return name;
}

// Geometry the skin derives from a slider's bounds (the framework's linear slider layout: the value
// box below the track, the track inset by the thumb radius).
constexpr int sliderThumbRadius(const Box& b)
{
    int r = 7;
    if (b.h / 2 < r)
        r = b.h / 2;
    if (b.w / 2 < r)
        r = b.w / 2;
    return r + 2;
}

// The track rectangle passed to the slider drawing, in the slider's own coordinates.
constexpr Box sliderTrack(const Control& c)
{
    const int r = sliderThumbRadius(c.bounds);
    if (c.kind == ControlKind::verticalSlider)
        return {0, r, c.bounds.w, c.bounds.h - c.textBoxHeight - 2 * r};
    return {r, 0, c.bounds.w - 2 * r, c.bounds.h};
}

// The piece of panel that every thumb of the slider shows, in window coordinates.
constexpr Box thumbFaceSource(const Control& c)
{
    const Box t = sliderTrack(c);
    if (c.kind == ControlKind::verticalSlider)
        return {c.bounds.x + 3, c.bounds.y + t.y + t.h - 5, t.w - 6, 11};
    return {c.bounds.x + t.x - 5, c.bounds.y + 3, 11, t.h - 6};
}

// The groove, in window coordinates (before the frame's bevel).
constexpr Box groove(const Control& c)
{
    const Box t = sliderTrack(c);
    if (c.kind == ControlKind::verticalSlider)
        return {c.bounds.x + t.w / 2 - 3, c.bounds.y + t.y - 2, 6, t.h + 5};
    return {c.bounds.x + t.x - 2, c.bounds.y + t.h / 2 - 3, t.w + 5, 6};
}

// The value box below a vertical slider's track, in window coordinates.
constexpr Box valueBox(const Control& c)
{
    const int w = c.bounds.w < 80 ? c.bounds.w : 80;
    return {c.bounds.x + (c.bounds.w - w) / 2, c.bounds.bottom() - c.textBoxHeight, w, c.textBoxHeight};
}

// Where a horizontal slider writes its name: the lower half of its bounds.
constexpr Box sliderNameArea(const Control& c)
{
    return {c.bounds.x, c.bounds.y + c.bounds.h / 2, c.bounds.w, c.bounds.h - c.bounds.h / 2};
}

constexpr Box intersection(const Box& a, const Box& b)
{
    const int x0 = a.x > b.x ? a.x : b.x, y0 = a.y > b.y ? a.y : b.y;
    const int x1 = a.right() < b.right() ? a.right() : b.right();
    const int y1 = a.bottom() < b.bottom() ? a.bottom() : b.bottom();
    return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

constexpr Box panel{0, 0, panelWidth, panelHeight};

// A region the background must keep plain: black text is written on the light ones, and the
// edges of black slots and grooves are cut from the others.
struct Ground
{
    Box box;        // already clipped to the panel
    bool blackText; // black is written on it: light, even, 7:1 against black
    const char* what;
};

// Visits every plain region of the panel.
template <typename Visitor> void forEachGround(Visitor&& visit)
{
    auto add = [&](const Box& b, bool blackText, const char* what)
    {
        const Box c = intersection(b, panel);
        if (c.w > 0 && c.h > 0)
            visit(Ground{c, blackText, what});
    };

    for (const Control& c : controls)
    {
        switch (c.kind)
        {
        case ControlKind::textButton:
        case ControlKind::toggleButton:
        case ControlKind::plainLabel:
            add(c.bounds, true, c.name);
            break;
        case ControlKind::verticalSlider:
        {
            add(thumbFaceSource(c), true, c.name);
            const Box gr = groove(c);
            add({gr.x, gr.y, gr.w, 1}, false, c.name);
            add({gr.x, gr.y, 1, gr.h}, false, c.name);
            if (c.textBoxHeight > 0)
            {
                const Box v = valueBox(c);
                add({v.x, v.y, v.w, 1}, false, c.name);
                add({v.x, v.y, 1, v.h}, false, c.name);
            }
            break;
        }
        case ControlKind::horizontalSlider:
        {
            add(thumbFaceSource(c), true, c.name);
            add(sliderNameArea(c), true, c.name);
            const Box gr = groove(c);
            add({gr.x, gr.y, gr.w, 1}, false, c.name);
            add({gr.x, gr.y, 1, gr.h}, false, c.name);
            break;
        }
        case ControlKind::formulaField:
            add({c.bounds.x, c.bounds.y, c.bounds.w, 1}, false, c.name);
            add({c.bounds.x, c.bounds.y, 1, c.bounds.h}, false, c.name);
            break;
        case ControlKind::labelledField:
        case ControlKind::comboBox:
            break;
        }
    }
    // The formula rows move with the sound: any row of the field column may be a slot's top edge,
    // and the caption column carries black text at any height.
    add({formulaRowArea.x, formulaRowArea.y, formulaCaptionWidth, formulaRowArea.h}, true,
        "formula captions");
    add({formulaRowArea.x + formulaCaptionWidth, formulaRowArea.y, formulaRowArea.w - formulaCaptionWidth,
         formulaRowArea.h},
        false, "formula fields");
}
} // namespace PanelLayout
