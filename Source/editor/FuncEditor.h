#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TessalyAudioProcessor;
class Curve;

// The curve editor of one drawn curve, big or compact.  Until a curve is bound it paints nothing,
// so the window's panel shows through it, and it ignores the mouse.
class FuncEditor : public juce::Component
{
public:
    FuncEditor(TessalyAudioProcessor* processor, bool compact);
    ~FuncEditor() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    Curve* getCurve() const { return curve; }
    bool isCompact() const { return compact; }

private:
    juce::Point<float> origin{4.5f, 4.5f};
    Curve* curve = nullptr;
    juce::Image axesImage;
    TessalyAudioProcessor* processor;
    bool compact;
    // The processor's WAVE, G, ENV attack and ENV release curve arrays.
    Curve** curveArrays[4];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FuncEditor)
};
