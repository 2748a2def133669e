/*
 * Draws one curve of the processor over its axes picture and edits it with the mouse. setCurve
 * picks the picture from the static table and sizes the component to it; paint rebuilds the paths
 * from the curve each time, filling between the curve and its baseline row and marking each point
 * with a square. A press snapshots the sound for undo and marks the curve as being edited, a drag
 * moves the selected point, and the release tells the processor the curve changed and commits the
 * undo step. Compact editors scale between their drawing size and the curve's grid with integer
 * ratios; big ones use grid coordinates as they are.
 */
#include "editor/FuncEditor.h"

#include "TessalyPictures.h"
#include "engine/Curve.h"
#include "engine/TessalyAudioProcessor.h"

#include <algorithm>

namespace
{
// A 9 x 9 square marks each point.
constexpr int pointSize = 9;
// The drawing area starts 4 pixels inside the picture and ends 5 pixels before its far edge.
constexpr int margin = 4;
} // namespace

// Drawing width and height of a compact editor per kind; the conversions use them minus 1 as the
// scale, so for a curve 225 wide a compact x of 66 maps to 66 * 224 / 132 = 112.
const int32_t FuncEditor::compactCurveSizes[4][2] = {{133, 79}, {133, 79}, {68, 41}, {15, 41}};

// Expands a picture name into its {data, size} pair from TessalyPictures.
#define TESSALY_PICTURE(name)                                                                                \
    {                                                                                                        \
        TessalyPictures::name##_png, TessalyPictures::name##_pngSize                                         \
    }
// The nine numbered pictures prefix1suffix to prefix9suffix, for curve indexes 0 to 8.
#define TESSALY_NINE(prefix, suffix)                                                                         \
    {                                                                                                        \
        TESSALY_PICTURE(prefix##1##suffix), TESSALY_PICTURE(prefix##2##suffix),                              \
            TESSALY_PICTURE(prefix##3##suffix), TESSALY_PICTURE(prefix##4##suffix),                          \
            TESSALY_PICTURE(prefix##5##suffix), TESSALY_PICTURE(prefix##6##suffix),                          \
            TESSALY_PICTURE(prefix##7##suffix), TESSALY_PICTURE(prefix##8##suffix),                          \
            TESSALY_PICTURE(prefix##9##suffix)                                                               \
    }
// One picture repeated for all nine indexes, as the release curves share theirs.
#define TESSALY_SAME_NINE(name)                                                                              \
    {                                                                                                        \
        TESSALY_PICTURE(name), TESSALY_PICTURE(name), TESSALY_PICTURE(name), TESSALY_PICTURE(name),          \
            TESSALY_PICTURE(name), TESSALY_PICTURE(name), TESSALY_PICTURE(name), TESSALY_PICTURE(name),      \
            TESSALY_PICTURE(name)                                                                            \
    }

const FuncEditor::Picture FuncEditor::curveBackgroundTable[4][2][9] = {
    {TESSALY_NINE(wave, ), TESSALY_NINE(wave, _compact)},
    {TESSALY_NINE(g, ), TESSALY_NINE(g, _compact)},
    {TESSALY_NINE(env, ), TESSALY_NINE(env, _compact)},
    {TESSALY_SAME_NINE(release), TESSALY_SAME_NINE(release_compact)},
};

#undef TESSALY_SAME_NINE
#undef TESSALY_NINE
#undef TESSALY_PICTURE

FuncEditor::FuncEditor(TessalyAudioProcessor* processorToUse, bool isCompact)
    : processor(processorToUse),
      compact(isCompact), curveArrays{processorToUse->waveCurves, processorToUse->gCurves,
                                      processorToUse->envAttackCurves, processorToUse->envReleaseCurves}
{
    // A placeholder size; setCurve gives the component its picture's size.
    setSize(10, 10);
}

FuncEditor::~FuncEditor() = default;

TessalyAudioProcessorEditor* FuncEditor::getEditorWindow() const
{
    // Null while the processor has no active editor or one of another type; every caller checks.
    return dynamic_cast<TessalyAudioProcessorEditor*>(processor->getActiveEditor());
}

Curve* FuncEditor::getCurve() const
{
    if (curveKind < 0 || curveIndex < 0)
        return nullptr;
    // Read from the array at each call, so a curve a load replaced is seen at once; the entry
    // itself may be null.
    return curveArrays[curveKind][curveIndex];
}

Curve* FuncEditor::pressedCurveIfBound() const
{
    auto* curve = getCurve();
    // Compares addresses only, so a pressed curve that was deleted is never dereferenced.
    return curve != nullptr && curve == pressedCurve ? curve : nullptr;
}

void FuncEditor::letGoOfPress()
{
    if (auto* curve = pressedCurveIfBound())
    {
        processor->curveChanged(curve);
        // curveChanged comes before editing is cleared, with release, so the change is in place
        // when the flag reads false.
        curve->editing.store(false, std::memory_order_release);
    }
    pressedCurve = nullptr;
    // The undo step of the press is dropped, not committed.
    pendingAction.reset();
}

void FuncEditor::setCurve(Curve** curveArray, int index)
{
    int kind = -1;
    // A null array or an index outside 0..8 leaves kind at -1, which unbinds.
    if (curveArray != nullptr && index >= 0 && index <= 8)
    {
        for (int k = 0; k < 4; ++k)
            if (curveArrays[k] == curveArray)
                kind = k;
        // An array that is none of the four changes nothing.
        if (kind < 0)
            return;
    }

    // A new binding during a press: the points may have changed, so no point stays selected, and a
    // press on another curve than the new binding's ends here.
    selectedPoint = -1;
    // The press survives only a rebinding to the same kind, index and curve.
    if (pressedCurve != nullptr &&
        (kind != curveKind || index != curveIndex || curveArray[index] != pressedCurve))
        letGoOfPress();

    if (kind < 0)
    {
        // Repaints only when it was bound; unbinding an unbound editor just sends it back.
        if (curveKind >= 0)
        {
            curveKind = curveIndex = -1;
            compactSize = nullptr;
            pictureEntry = nullptr;
            repaint();
        }
        toBack();
        return;
    }

    if (compact)
        compactSize = compactCurveSizes[kind];
    curveKind = kind;
    curveIndex = index;

    const Picture* entry = &curveBackgroundTable[kind][compact ? 1 : 0][index];
    // The picture is decoded and the size changed only when the entry differs; the position is
    // kept and the size is the picture's.
    if (entry != pictureEntry)
    {
        axesImage = juce::ImageCache::getFromMemory(entry->data, entry->size);
        setBounds(getX(), getY(), axesImage.getWidth(), axesImage.getHeight());
        pictureEntry = entry;
    }

    rebuildPaths();
    repaint();
    // false: brought to the front without taking the keyboard focus.
    toFront(false);
}

int32_t FuncEditor::toCurveX(int32_t px) const
{
    const auto* curve = getCurve();
    if (!compact || curve == nullptr || compactSize == nullptr)
        return px;
    // The 64-bit product keeps px times the width from overflowing; the division truncates toward
    // zero.
    return (int32_t)((int64_t)px * (curve->width - 1) / (compactSize[0] - 1));
}

int32_t FuncEditor::toCurveY(int32_t py) const
{
    const auto* curve = getCurve();
    if (!compact || curve == nullptr || compactSize == nullptr)
        return py;
    return (int32_t)((int64_t)py * (curve->height - 1) / (compactSize[1] - 1));
}

juce::Point<int> FuncEditor::toViewPoint(const CurvePoint& point) const
{
    const auto* curve = getCurve();
    if (!compact || curve == nullptr || compactSize == nullptr)
        return {point.x, point.y};
    // The inverse scale: grid x 112 of a 225-wide curve gives 112 * 132 / 224 = 66 in a compact
    // WAVE editor.
    return {(int)((int64_t)point.x * (compactSize[0] - 1) / (curve->width - 1)),
            (int)((int64_t)point.y * (compactSize[1] - 1) / (curve->height - 1))};
}

juce::Point<float> FuncEditor::toViewPointF(const CurvePoint& point) const
{
    return toViewPoint(point).toFloat();
}

void FuncEditor::rebuildPaths()
{
    const auto* curve = getCurve();
    // With no points the old paths are kept as they are.
    if (curve == nullptr || curve->points.empty())
        return;

    fillPath.clear();
    linePath.clear();

    double baseline = 0.0;
    if (curve->removeMean)
        baseline = curve->mean;
    // Row 0 is yMax, so the baseline row is rounded from its distance below yMax: height 201 with
    // yMax 1, yMin -1 and baseline 0 gives 200 * 1 / 2 + 0.5 = 100.5, row 100.
    const auto row =
        (int32_t)((curve->height - 1) * (curve->yMax - baseline) / (curve->yMax - curve->yMin) + 0.5);
    // origin (4.5, 4.5) puts the lines inside the 4-pixel margin on pixel centres.
    const auto left = toViewPointF({0, row}) + origin;
    const auto right = toViewPointF({curve->width - 1, row}) + origin;

    // The fill is the closed polygon from the baseline's left end through every point to its right
    // end.
    fillPath.startNewSubPath(left);
    for (const auto& point : curve->points)
        fillPath.lineTo(toViewPointF(point) + origin);
    fillPath.lineTo(right);
    fillPath.closeSubPath();

    linePath.startNewSubPath(toViewPointF(curve->points.front()) + origin);
    for (size_t i = 1; i < curve->points.size(); ++i)
        linePath.lineTo(toViewPointF(curve->points[i]) + origin);

    baselinePath.clear();
    if (curve->removeMean)
    {
        baselinePath.startNewSubPath(left);
        // Closing only draws back over the same segment, so the stroke shows a single line.
        baselinePath.lineTo(right);
        baselinePath.closeSubPath();
    }
}

void FuncEditor::paint(juce::Graphics& g)
{
    const auto* curve = getCurve();
    if (curve == nullptr)
        return;

    // The curve may have been replaced by a load since the paths were last built.
    rebuildPaths();
    g.drawImageAt(axesImage, 0, 0);

    g.setColour(juce::Colour(0x773C2AA5));
    g.fillPath(fillPath);
    g.setColour(juce::Colour(0xFF3C2AA5));
    g.strokePath(linePath, juce::PathStrokeType(1.0f));
    if (curve->removeMean)
    {
        g.setColour(juce::Colour(0xFF000000));
        g.strokePath(baselinePath, juce::PathStrokeType(1.0f));
    }

    // A square starts at the point's view position and is 9 pixels wide, so its centre, at + 4.5,
    // falls on the line drawn with the 4.5 origin.
    for (const auto& point : curve->points)
    {
        const auto at = toViewPoint(point);
        g.setColour(juce::Colour(0x80808080));
        g.fillRect(at.x, at.y, pointSize, pointSize);
        g.setColour(juce::Colour(0xFF000000));
        g.drawRect(at.x, at.y, pointSize, pointSize, 1);
    }
}

void FuncEditor::mouseDown(const juce::MouseEvent& event)
{
    // A press left unreleased (the window lost the mouse) ends before a new one begins.
    if (pressedCurve != nullptr)
        letGoOfPress();
    auto* curve = getCurve();
    if (curve == nullptr)
        return;

    // The press is recorded even when no editor window exists and no undo step can be made.
    pressedCurve = curve;
    if (auto* window = getEditorWindow())
        pendingAction.reset(window->newUndoAction());
    curve->editing.store(true);

    const int mx = event.x;
    const int my = event.y;
    int hit = -1;
    // The first point in curve order whose 9 x 9 square holds the mouse is hit.
    for (size_t i = 0; i < curve->points.size() && hit < 0; ++i)
    {
        const auto at = toViewPoint(curve->points[i]);
        if (at.x <= mx && mx < at.x + pointSize && at.y <= my && my < at.y + pointSize)
            hit = (int)i;
    }
    selectedPoint = hit;

    const auto& mods = event.mods;
    const bool modified = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
    // Right or middle button, or the left with Shift, Ctrl or Alt, deletes.
    const bool deleting =
        mods.isRightButtonDown() || mods.isMiddleButtonDown() || (mods.isLeftButtonDown() && modified);

    if (deleting && hit >= 0)
    {
        const int last = (int)curve->points.size() - 1;
        // The first and last points are never deleted; for the others fillSegment runs across both
        // neighbours before the point is removed.
        if (hit > 0 && hit < last)
        {
            curve->fillSegment(hit - 1, hit + 1);
            curve->points.erase(curve->points.begin() + hit);
        }
        selectedPoint = -1;
    }
    else if (mods.isLeftButtonDown() && !modified)
    {
        xMovable = true;
        if (hit < 0)
        {
            // A plain left press on empty space inside the drawing area (margin to size minus 5)
            // inserts a point, which becomes the selected one.
            if (mx >= margin && mx <= getWidth() - 5 && my >= margin && my <= getHeight() - 5)
                selectedPoint = curve->insertPoint({toCurveX(mx - margin), toCurveY(my - margin)});
        }
        else if (hit == 0 || hit == (int)curve->points.size() - 1)
        {
            // The end points keep their x; only their y can be dragged.
            xMovable = false;
        }
    }

    rebuildPaths();
    repaint();
}

void FuncEditor::mouseDrag(const juce::MouseEvent& event)
{
    auto* curve = pressedCurveIfBound();
    // The index is checked against the point count, which may have changed since the press.
    if (curve == nullptr || selectedPoint < 0 || selectedPoint >= (int)curve->points.size())
        return;
    const auto& mods = event.mods;
    if (!mods.isLeftButtonDown() || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return;

    const int mx = event.x;
    const int my = event.y;
    auto& point = curve->points[(size_t)selectedPoint];

    // Above or below the drawing area the point sticks to the top or bottom row.
    if (my > getHeight() - 5)
        point.y = curve->height - 1;
    else if (my < margin)
        point.y = 0;
    else
        point.y = std::clamp(toCurveY(my - margin), 0, curve->height - 1);

    if (xMovable)
    {
        const int last = (int)curve->points.size() - 1;
        // x stays between the neighbours' x, so points keep their order: with neighbours at 40 and
        // 60, dragging to 75 puts the point at 60.
        const int32_t low = curve->points[(size_t)std::max(selectedPoint - 1, 0)].x;
        const int32_t high = curve->points[(size_t)std::min(selectedPoint + 1, last)].x;
        point.x = std::clamp(toCurveX(mx - margin), low, high);
    }

    curve->updateAroundPoint(selectedPoint);
    rebuildPaths();
    repaint();
}

void FuncEditor::mouseUp(const juce::MouseEvent&)
{
    // A release after the binding lost the press's curve only clears the press.
    auto* curve = pressedCurveIfBound();
    if (curve == nullptr)
    {
        // No press, or its curve is gone from the binding: nothing to finish.
        pressedCurve = nullptr;
        pendingAction.reset();
        return;
    }
    pressedCurve = nullptr;
    selectedPoint = -1;

    processor->curveChanged(curve);
    curve->editing.store(false, std::memory_order_release);

    auto* window = getEditorWindow();
    if (window != nullptr)
        window->setSaveEnabled(true);
    if (pendingAction != nullptr)
    {
        // release hands ownership of the action to the window, whose commit applies it.
        if (window != nullptr)
            window->commitUndoAction(pendingAction.release());
        // Deletes the action when there was no window; after a release it is already null.
        pendingAction.reset();
    }
}

// Nothing to lay out: setCurve sets the size from the picture.
void FuncEditor::resized() {}
