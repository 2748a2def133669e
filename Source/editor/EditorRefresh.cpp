// Bringing the editor window's controls to the processor's sound.

#include "editor/FuncEditor.h"
#include "editor/LabeledLabel.h"
#include "editor/TessalyAudioProcessorEditor.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/FormulaSlot.h"

#include <algorithm>
#include <cmath>

namespace
{
// Text colour of the frequency and resonance fields: filterOffColour while the filter type is off,
// filterOnColour otherwise.
const juce::Colour filterOnColour(0xFFFFFFFF);
const juce::Colour filterOffColour(0xFF888888);

// The formula rows' layout, taken from the fields' construction bounds at the first refresh of
// the run and kept for every later refresh and window.
struct RowLayout
{
    // Y of the first y row, as placed at construction.
    int top = 0;
    // From the top of the first y row to the bottom of the ninth vco row: the height that all
    // shown rows share.
    int availableHeight = 0;
    // Cap on a row's height: 1.4 times the first y row's height (a row of 20 gives 28).
    int largestRowHeight = 0;
    // Space between the first and second y rows, kept between every pair of placed rows.
    int gap = 0;
};

// The static is filled once, on the first call, from the labels passed then; later calls ignore
// their arguments. That first call must come before layoutFormulaRows moves any label, which holds
// because layoutFormulaRows asks for the layout before placing rows.
const RowLayout& rowLayout(const juce::Label& y1, const juce::Label& y2, const juce::Label& vco9)
{
    static const RowLayout layout = [&]
    {
        RowLayout l;
        l.top = y1.getY();
        l.availableHeight = vco9.getBottom() - l.top;
        l.largestRowHeight = (int)(y1.getHeight() * 1.4);
        l.gap = y2.getY() - y1.getBottom();
        return l;
    }();
    return layout;
}

// Counts the set entries among the first nine, so each curve array passed must hold at least nine.
int countCurves(Curve* const* curves)
{
    return (int)std::count_if(curves, curves + 9, [](const Curve* c) { return c != nullptr; });
}
} // namespace

// Every control is set without notifications, so no listener writes the values back to the
// processor while the window is brought to the sound.
void TessalyAudioProcessorEditor::refreshFromProcessor()
{
    auto& p = getProcessor();

    // Slots 0 to 8 hold the vco formulas and slots 9 to 17 the y formulas; a field is shown only
    // when its slot is set.
    for (int i = 0; i < 9; ++i)
    {
        auto& slider = **xSliders[i];
        slider.setVisible(p.sliderUsed[i]);
        slider.setValue(p.sliderValues[i], juce::dontSendNotification);

        auto& vco = **vcoLabels[i];
        vco.setVisible(p.formulaSlots[i] != nullptr);
        if (p.formulaSlots[i] != nullptr)
            vco.setText(p.formulaSlots[i]->text, juce::dontSendNotification);

        auto& y = **yLabels[i];
        y.setVisible(p.formulaSlots[9 + i] != nullptr);
        if (p.formulaSlots[9 + i] != nullptr)
            y.setText(p.formulaSlots[9 + i]->text, juce::dontSendNotification);
    }

    hLabel->setVisible(p.hFunctionText.isNotEmpty());
    hLabel->setText(p.hFunctionText, juce::dontSendNotification);
    gLabel->setVisible(p.gFunctionText.isNotEmpty());
    gLabel->setText(p.gFunctionText, juce::dontSendNotification);

    // Comes after the visibility above is set, because the layout counts and places only the
    // visible fields.
    layoutFormulaRows();

    updateModeControls();

    susPedMonoToggle->setToggleState(p.sustainPedalMono != 0, juce::dontSendNotification);
    retriggerToggle->setToggleState(p.retrigger != 0, juce::dontSendNotification);

    polySensSlider->setValue(p.polySensitivity, juce::dontSendNotification);
    // The slider shows the square root of the stored volume: 0.25 appears as 0.5.
    volumeSlider->setValue(std::sqrt(p.volume), juce::dontSendNotification);

    // Only a button that is not on yet is switched on; a mode or filter type outside the button
    // range leaves the buttons as they are.
    if (p.playMode >= 0 && p.playMode <= 2 && !modeButtons[p.playMode]->getToggleState())
        modeButtons[p.playMode]->setToggleState(true, juce::dontSendNotification);
    if (p.filterType >= 0 && p.filterType <= 4 && !filterButtons[p.filterType]->getToggleState())
        filterButtons[p.filterType]->setToggleState(true, juce::dontSendNotification);

    // No repaint here: the whole window is repainted a few steps later.
    updateFilterLabels(false);

    frequencyLabel->setText(p.formulaSlots[TessalyAudioProcessor::frequencySlot]->text,
                            juce::dontSendNotification);
    resonanceLabel->setText(p.formulaSlots[TessalyAudioProcessor::resonanceSlot]->text,
                            juce::dontSendNotification);
    waveFormLabel->setText(p.formulaSlots[TessalyAudioProcessor::waveFormSlot]->text,
                           juce::dontSendNotification);

    repaint();

    bindCurveEditors();

    // An error is shown once with its marks and then cleared, so the next refresh shows the help
    // text again. The help text is not written while the stop-message thread runs, so that
    // thread's message stays.
    if (p.errorText.isNotEmpty())
    {
        messageLabel->setText("!! " + p.errorText + " !!", juce::dontSendNotification);
        startStatusTimeout();
        p.errorText = juce::String();
    }
    else if (stopMessageThread == nullptr || !stopMessageThread->isThreadRunning())
    {
        messageLabel->setText(p.helpText, juce::dontSendNotification);
    }

    // SAVE is hidden for a factory preset.
    saveButton->setVisible(!p.presetIsFactory);

    const bool uses[4] = {p.usesVelocity, p.usesPitchBend, p.usesModWheel, p.usesAftertouch};
    for (int i = 0; i < 4; ++i)
        (*sensitivityLabels[i])->setVisible(uses[i]);
}

// Stacks the visible fields top to bottom: vco rows first, then y rows one gap lower, then g and h
// two gaps lower. Example: available height 400, gap 4 and ten shown rows give (400 - 10 * 5) / 10
// = 35, which a cap of 28 lowers to 28. Row r then starts at top + r * 32 plus its extra offset.
void TessalyAudioProcessorEditor::layoutFormulaRows()
{
    const auto& layout = rowLayout(*yLabelMembers[0], *yLabelMembers[1], *vcoLabelMembers[8]);

    int shown = gLabel->isVisible() + hLabel->isVisible();
    for (int i = 0; i < 9; ++i)
        shown += (*vcoLabels[i])->isVisible() + (*yLabels[i])->isVisible();
    // Nothing visible: no division by zero and no field is moved.
    if (shown == 0)
        return;

    const int h =
        std::min((layout.availableHeight - shown * (layout.gap + 1)) / shown, layout.largestRowHeight);
    const int x = (*yLabels[0])->getX();
    const int w = (*yLabels[0])->getWidth();
    int r = 0;
    auto place = [&](LabeledLabel& field, int extra)
    {
        field.setBoundsAndLayout(x, layout.top + r * (h + layout.gap) + extra, w, h);
        ++r;
    };
    for (int i = 0; i < 9; ++i)
        if ((*vcoLabels[i])->isVisible())
            place(**vcoLabels[i], 0);
    for (int i = 0; i < 9; ++i)
        if ((*yLabels[i])->isVisible())
            place(**yLabels[i], layout.gap);
    if (gLabel->isVisible())
        place(*gLabel, 2 * layout.gap);
    if (hLabel->isVisible())
        place(*hLabel, 2 * layout.gap);
}

// The compact set is used when the wave and g curves together number more than four, or the
// envelopes more than four. It offers 18 curve editors and 9 envelope pairs, the other set 4 of
// each, so every curve finds an editor. Curves go to editors in slot order, wave before g within a
// slot.
void TessalyAudioProcessorEditor::bindCurveEditors()
{
    auto& p = getProcessor();
    compactCurveLayout =
        countCurves(p.waveCurves) + countCurves(p.gCurves) > 4 || countCurves(p.envAttackCurves) > 4;

    const int curveCount = compactCurveLayout ? 18 : 4;
    const int envelopeCount = compactCurveLayout ? 9 : 4;
    int nextCurve = 0;
    int nextEnvelope = 0;
    for (int i = 0; i < 9; ++i)
    {
        if (p.waveCurves[i] != nullptr && nextCurve < curveCount)
            getCurveEditor(nextCurve++)->setCurve(p.waveCurves, i);
        if (p.gCurves[i] != nullptr && nextCurve < curveCount)
            getCurveEditor(nextCurve++)->setCurve(p.gCurves, i);
        // Attack and release editors of an envelope share one position, and the pair is bound only
        // when that slot's attack curve is set.
        if (p.envAttackCurves[i] != nullptr && nextEnvelope < envelopeCount)
        {
            getAttackEditor(nextEnvelope)->setCurve(p.envAttackCurves, i);
            getReleaseEditor(nextEnvelope)->setCurve(p.envReleaseCurves, i);
            ++nextEnvelope;
        }
    }

    // Editors left over, and every editor of the set not in use, are emptied so none keeps a curve
    // of the previous sound.
    for (int k = nextCurve; k < curveCount; ++k)
        getCurveEditor(k)->setCurve(nullptr, -1);
    for (int k = nextEnvelope; k < envelopeCount; ++k)
    {
        getAttackEditor(k)->setCurve(nullptr, -1);
        getReleaseEditor(k)->setCurve(nullptr, -1);
    }

    const int hiddenCurveCount = compactCurveLayout ? 4 : 18;
    const int hiddenEnvelopeCount = compactCurveLayout ? 4 : 9;
    for (int k = 0; k < hiddenCurveCount; ++k)
        getHiddenCurveEditor(k)->setCurve(nullptr, -1);
    for (int k = 0; k < hiddenEnvelopeCount; ++k)
    {
        getHiddenAttackEditor(k)->setCurve(nullptr, -1);
        getHiddenReleaseEditor(k)->setCurve(nullptr, -1);
    }
}

// Portamento, the sustain pedal toggle and retrigger are shown in every mode but polyphonic. Poly
// sensitivity is shown only in monopoly mode.
void TessalyAudioProcessorEditor::updateModeControls()
{
    auto& p = getProcessor();
    const bool polyphonic = p.playMode == PlayMode::polyphonic;

    portamentoSlider->setVisible(!polyphonic);
    portamentoSlider->setValue(p.portamento, juce::dontSendNotification);

    releasePortamentoToggle->setVisible(!polyphonic && p.portamento > 0.0);
    // Which of the two is drawn on top in the shared rows follows whether the toggle is pressed or
    // on.
    if (releasePortamentoToggle->isVisible())
    {
        // The two overlap by two pixel rows.
        if (releasePortamentoToggle->getState() == juce::Button::buttonDown || p.releasePortamento != 0)
            releasePortamentoToggle->toBehind(portamentoSlider.get());
        else
            portamentoSlider->toBehind(releasePortamentoToggle.get());
    }
    // Set even while hidden, so the toggle is right when it shows again.
    releasePortamentoToggle->setToggleState(p.releasePortamento != 0, juce::dontSendNotification);

    susPedMonoToggle->setVisible(!polyphonic);
    retriggerToggle->setVisible(!polyphonic);
    polySensSlider->setVisible(p.playMode == PlayMode::monopoly);
}

void TessalyAudioProcessorEditor::filterTypeClicked(juce::Button* button, int type)
{
    // Only a button that is now on sets the type; a button turning off changes nothing.
    if (button == nullptr || !button->getToggleState())
        return;
    getProcessor().filterType = type;
    updateFilterLabels(true);
}

void TessalyAudioProcessorEditor::updateFilterLabels(bool repaintNow)
{
    const auto colour = getProcessor().filterType == FilterType::off ? filterOffColour : filterOnColour;
    for (auto* field : {frequencyLabel.get(), resonanceLabel.get()})
    {
        field->setColour(juce::Label::textColourId, colour);
        if (repaintNow)
            field->repaint();
    }
}

// Each getter reads compactCurveLayout, so it gives the right set only after bindCurveEditors has
// set that flag, and k must be below that set's size. The hidden getters return the other set.
FuncEditor* TessalyAudioProcessorEditor::getCurveEditor(int k) const
{
    return compactCurveLayout ? compactCurveEditors[k]->get() : curveEditors[k]->get();
}

FuncEditor* TessalyAudioProcessorEditor::getAttackEditor(int k) const
{
    return compactCurveLayout ? compactAttackEditors[k]->get() : attackEditors[k]->get();
}

FuncEditor* TessalyAudioProcessorEditor::getReleaseEditor(int k) const
{
    return compactCurveLayout ? compactReleaseEditors[k]->get() : releaseEditors[k]->get();
}

FuncEditor* TessalyAudioProcessorEditor::getHiddenCurveEditor(int k) const
{
    return compactCurveLayout ? curveEditors[k]->get() : compactCurveEditors[k]->get();
}

FuncEditor* TessalyAudioProcessorEditor::getHiddenAttackEditor(int k) const
{
    return compactCurveLayout ? attackEditors[k]->get() : compactAttackEditors[k]->get();
}

FuncEditor* TessalyAudioProcessorEditor::getHiddenReleaseEditor(int k) const
{
    return compactCurveLayout ? releaseEditors[k]->get() : compactReleaseEditors[k]->get();
}
