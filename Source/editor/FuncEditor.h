#pragma once

#include "editor/TessalyAudioProcessorEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

class TessalyAudioProcessor;
class Curve;
struct CurvePoint;

// The curve editor of one drawn curve, big or compact.  It is bound to a curve by kind and index
// (WAVE3, the attack curve of ENV2, ...) and looks that curve up in the processor each time it
// paints or takes the mouse, so it never acts on a curve the sound no longer has: a load deletes
// curves and creates others, possibly at the same addresses.  Until a curve is bound, and while
// the processor has no curve of its binding, it paints nothing, so the window's panel shows through
// it, and it ignores the mouse.  Each press and release on a bound editor is one undo step.
class FuncEditor : public juce::Component
{
public:
    // One embedded picture.
    struct Picture
    {
        const char* data;
        int size;
    };

    // Drawing size of a compact editor, per curve kind (WAVE, G, ENV attack, ENV release).
    static const int32_t compactCurveSizes[4][2];
    // [curve kind][compact][curve index]
    static const Picture curveBackgroundTable[4][2][9];

    FuncEditor(TessalyAudioProcessor* processor, bool compact);
    ~FuncEditor() override;

    // Binds the editor to entry index of one of the processor's four curve arrays; without an
    // array or with index -1 it unbinds.
    void setCurve(Curve** curveArray, int index);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The processor's curve of the binding now; null while unbound or while the sound has no such
    // curve.
    Curve* getCurve() const;
    // The binding: curve kind 0..3 (WAVE, G, ENV attack, ENV release) and index 0..8; -1 unbound.
    int getCurveKind() const { return curveKind; }
    int getCurveIndex() const { return curveIndex; }
    bool isCompact() const { return compact; }
    const Picture* getPictureEntry() const { return pictureEntry; }
    bool isPressed() const { return pressedCurve != nullptr; }

    // Grid column or row of a drawing coordinate, and back; the identity in a big editor.
    int32_t toCurveX(int32_t px) const;
    int32_t toCurveY(int32_t py) const;
    juce::Point<int> toViewPoint(const CurvePoint& point) const;
    juce::Point<float> toViewPointF(const CurvePoint& point) const;

private:
    void rebuildPaths();
    // The curve a press began on, while the binding still holds it; null otherwise.
    Curve* pressedCurveIfBound() const;
    // Ends a press whose curve is no longer the binding's: a curve still in the processor stops
    // being edited; the undo step is dropped.
    void letGoOfPress();
    // The editor window, as the processor's active editor.
    TessalyAudioProcessorEditor* getEditorWindow() const;

    juce::Point<float> origin{4.5f, 4.5f};
    int curveKind = -1;
    int curveIndex = -1;
    const int32_t* compactSize = nullptr;
    juce::Image axesImage;
    juce::Path fillPath;
    juce::Path linePath;
    juce::Path baselinePath;
    TessalyAudioProcessor* processor;
    bool compact;
    bool xMovable = true;
    int selectedPoint = -1;
    const Picture* pictureEntry = nullptr;
    // The processor's WAVE, G, ENV attack and ENV release curve arrays.
    Curve** curveArrays[4];
    std::unique_ptr<TessalyAudioProcessorEditor::MyUndoableAction> pendingAction;
    // The curve pressed, from the press to the release; compared, never dereferenced, until the
    // binding's entry is seen to hold it.
    Curve* pressedCurve = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FuncEditor)
};
