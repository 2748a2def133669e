#pragma once

#include "EditorHarness.h"

#include "editor/FuncEditor.h"
#include "editor/LabeledLabel.h"
#include "engine/Curve.h"
#include "formula/FormulaSlot.h"

// The editor harness with ways to give the processor a sound directly, as a loaded preset would.
class EditorSoundTest : public EditorHarness
{
protected:
    TessalyAudioProcessor& sound() { return processor; }

    // Sets the formula of a slot on the processor (no editor involved); true when it compiles.
    bool setSlot(int slot, const juce::String& text)
    {
        auto* formulaSlot = processor.formulaSlots[slot];
        if (formulaSlot == nullptr)
            return false;
        formulaSlot->text = text;
        const bool ok = processor.setFormula(formulaSlot, slot < 18 ? slot : -1, {}, {});
        processor.prepareAllFormulas(-1);
        processor.errorText = {};
        return ok;
    }

    bool setWave(const juce::String& text) { return setSlot(TessalyAudioProcessor::waveFormSlot, text); }

    bool setHelper(bool g, const juce::String& text)
    {
        juce::String previous;
        const bool ok = processor.setHelperFunction(g ? processor.gFunctionText : processor.hFunctionText,
                                                    text, previous);
        processor.prepareAllFormulas(-1);
        processor.errorText = {};
        return ok;
    }

    juce::MemoryBlock chunk()
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    }

    void loadChunk(const juce::MemoryBlock& block)
    {
        processor.setStateInformation(block.getData(), (int)block.getSize());
    }

    // The wave form text using VCO1..VCOv and Y1..Yy, and calling g and h if asked (a macro body
    // is kept only while some formula calls it).
    static juce::String waveUsing(int vcos, int ys, bool g = false, bool h = false)
    {
        juce::StringArray terms;
        if (g)
            terms.add("g(1, 2, 3)");
        if (h)
            terms.add("h(1, 2, 3)");
        for (int i = 1; i <= vcos; ++i)
            terms.add("sin(VCO" + juce::String(i) + ")");
        for (int i = 1; i <= ys; ++i)
            terms.add("Y" + juce::String(i));
        if (terms.isEmpty())
            terms.add("0");
        return terms.joinIntoString(" + ");
    }

    LabeledLabel& vco(int i) { return *editor->vcoLabelMembers[i]; }
    LabeledLabel& yField(int i) { return *editor->yLabelMembers[i]; }
};
