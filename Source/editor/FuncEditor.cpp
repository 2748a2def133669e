#include "editor/FuncEditor.h"

#include "engine/TessalyAudioProcessor.h"

FuncEditor::FuncEditor(TessalyAudioProcessor* processorToUse, bool isCompact)
    : processor(processorToUse),
      compact(isCompact), curveArrays{processorToUse->waveCurves, processorToUse->gCurves,
                                      processorToUse->envAttackCurves, processorToUse->envReleaseCurves}
{
    setSize(10, 10);
}

FuncEditor::~FuncEditor() = default;

void FuncEditor::mouseDown(const juce::MouseEvent&) {}

void FuncEditor::mouseDrag(const juce::MouseEvent&) {}

void FuncEditor::mouseUp(const juce::MouseEvent&) {}

void FuncEditor::paint(juce::Graphics& g)
{
    if (curve == nullptr || !axesImage.isValid())
        return;
    g.drawImageAt(axesImage, 0, 0);
}

void FuncEditor::resized() {}
