// Formula entry and the handlers of the editor window's sliders, buttons and toggles.

#include "editor/LabeledLabel.h"
#include "editor/TessalyAudioProcessorEditor.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/FormulaSlot.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

// VCO field k maps to slot and position k, and Y field k to slot and position 9 + k; for example,
// Y field 3 gives 12. The frequency, resonance and wave-form fields get their named slots with
// position -1. Any other label returns false.
bool TessalyAudioProcessorEditor::findFormulaField(const juce::Label* label, int& slot, int& position) const
{
    for (int k = 0; k < 9; ++k)
    {
        if (label == vcoLabels[k]->get())
        {
            slot = position = k;
            return true;
        }
        if (label == yLabels[k]->get())
        {
            slot = position = 9 + k;
            return true;
        }
    }
    position = -1;
    if (label == frequencyLabel.get())
        slot = TessalyAudioProcessor::frequencySlot;
    else if (label == resonanceLabel.get())
        slot = TessalyAudioProcessor::resonanceSlot;
    else if (label == waveFormLabel.get())
        slot = TessalyAudioProcessor::waveFormSlot;
    else
        return false;
    return true;
}

void TessalyAudioProcessorEditor::labelTextChanged(juce::Label* label)
{
    if (label == nullptr)
        return;
    // The whole text change becomes one undo step, except while a freeze is running, which makes
    // its own single step.
    std::unique_ptr<MyUndoableAction> action(suppressUndo ? nullptr : newUndoAction());

    int slot = -1;
    int position = -1;
    // The g and h fields change helper functions, and the message field only sets the help text.
    if (label == gLabel.get() || label == hLabel.get())
        applyHelperField(*label);
    else if (label == messageLabel.get())
        getProcessor().helpText = label->getText();
    else if (findFormulaField(label, slot, position))
        applyFormulaField(*label, slot, position);

    // The action is released only when committed; otherwise the unique_ptr deletes it.
    if (action != nullptr && !suppressUndo)
        commitUndoAction(action.release());
}

void TessalyAudioProcessorEditor::applyHelperField(juce::Label& label)
{
    auto& p = getProcessor();
    const juce::ScopedLock lock(p);
    juce::String previous;
    // The g and h fields map to their own helper texts, so both share this path.
    auto& helperText = &label == gLabel.get() ? p.gFunctionText : p.hFunctionText;
    // A rejected helper text puts the previous text back in the field without a further
    // notification.
    if (!p.setHelperFunction(helperText, label.getText(), previous))
        label.setText(previous, juce::dontSendNotification);
    // Every formula is prepared again, because any of them may call g or h.
    p.prepareAllFormulas(-1);
    refreshFromProcessor();
    setSaveEnabled(true);
}

void TessalyAudioProcessorEditor::applyFormulaField(juce::Label& label, int slot, int position)
{
    auto& p = getProcessor();
    // A VCO or Y field without its slot changes nothing.
    auto* formulaSlot = p.formulaSlots[slot];
    if (formulaSlot == nullptr)
        return;
    formulaSlot->text = label.getText();
    const juce::ScopedLock lock(p);
    // The formula is set and all formulas prepared under the processor lock, so an audio block
    // does not run in between.
    p.setFormula(formulaSlot, position, {}, {});
    p.prepareAllFormulas(-1);
    refreshFromProcessor();
    setSaveEnabled(true);
}

void TessalyAudioProcessorEditor::buttonClicked(juce::Button* button)
{
    auto& p = getProcessor();
    // Filter and mode buttons act only when turned on; the click of the button being turned off is
    // ignored.
    for (int i = 0; i < 5; ++i)
        if (button == filterButtons[i].get())
        {
            if (button->getToggleState())
                filterButtonClicked(i);
            return;
        }
    for (int i = 0; i < 3; ++i)
        if (button == modeButtons[i].get())
        {
            if (button->getToggleState())
                playModeButtonClicked(i);
            return;
        }

    if (button == undoButton.get())
        undoClicked();
    else if (button == redoButton.get())
        redoClicked();
    else if (button == symbolListButton.get())
    {
        // The symbol list window is always closed first and opened again only while the toggle is
        // on.
        symbolListWindow.reset();
        if (button->getToggleState())
            symbolListWindow = std::make_unique<SymbolListDocumentWindow>(this);
    }
    else if (button == susPedMonoToggle.get())
    {
        p.sustainPedalMono = button->getToggleState() ? 1 : 0;
        p.modifiedSinceLoad = true;
        setSaveEnabled(true);
    }
    else if (button == releasePortamentoToggle.get())
    {
        p.releasePortamento = button->getToggleState() ? 1 : 0;
        updateModeControls();
        p.modifiedSinceLoad = true;
        setSaveEnabled(true);
    }
    else if (button == retriggerToggle.get())
    {
        p.retrigger = button->getToggleState() ? 1 : 0;
        p.modifiedSinceLoad = true;
        setSaveEnabled(true);
    }
    else if (button == multiThreadToggle.get())
    {
        // Multi-threading does not mark the sound as modified or enable saving.
        p.setMultiThreaded(button->getToggleState());
    }
    else
    {
        // Any other button is handed to the preset buttons' handler.
        presetButtonClicked(button);
    }
}

void TessalyAudioProcessorEditor::filterButtonClicked(int type)
{
    std::unique_ptr<MyUndoableAction> action(newUndoAction());
    // Types from band-pass upward go through filterTypeClicked, and the others set the filter type
    // directly. Either way, one undo step covers the change.
    if (type >= FilterType::bandPass)
    {
        filterTypeClicked(filterButtons[type].get(), type);
    }
    else
    {
        getProcessor().filterType = type;
        updateFilterLabels(true);
    }
    commitUndoAction(action.release());
    setSaveEnabled(true);
}

void TessalyAudioProcessorEditor::playModeButtonClicked(int mode)
{
    std::unique_ptr<MyUndoableAction> action(newUndoAction());
    getProcessor().setPlayMode(mode);
    updateModeControls();
    commitUndoAction(action.release());
    setSaveEnabled(true);
}

void TessalyAudioProcessorEditor::sliderValueChanged(juce::Slider* slider)
{
    auto& p = getProcessor();
    const double v = slider->getValue();

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    if (slider == volumeSlider.get())
    {
        // The slider's square, in the precisions the host parameter has always been given.
        const double single = (double)(float)v;
        // Parameter 0 takes the square of the slider value; for example, 0.5 gives 0.25.
        p.setParameterNotifyingHost(0, (float)(single * single));
    }
    else if (slider == portamentoSlider.get())
    {
        p.setParameterNotifyingHost(1, (float)v);
        updateModeControls();
        p.modifiedSinceLoad = true;
        setSaveEnabled(true);
    }
    else if (slider == polySensSlider.get())
    {
        p.polySensitivity = v;
        // The window is sample rate times v times 0.07 samples; for example, 44100 with v 1 gives
        // 3087.
        p.polySensitivityWindow = (int32_t)(p.internalSampleRate * (v * 0.07));
        p.modifiedSinceLoad = true;
        setSaveEnabled(true);
    }
    else
    {
        for (int k = 0; k < 9; ++k)
            if (slider == xSliders[k]->get())
            {
                // X sliders 0 to 8 drive host parameters 2 to 10, after volume (0) and portamento
                // (1).
                p.setParameterNotifyingHost(k + 2, (float)v);
                p.modifiedSinceLoad = true;
                setSaveEnabled(true);
            }
    }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

void TessalyAudioProcessorEditor::freezeXValue(int index)
{
    if (index < 0 || index > 8)
        return;
    auto& p = getProcessor();
    // With suppressUndo set, the label notifications below add no steps of their own, so the whole
    // freeze undoes as one step.
    suppressUndo = true;
    std::unique_ptr<MyUndoableAction> action(newUndoAction());

    std::ostringstream stream;
    // The classic locale always writes a dot, whatever the user's locale; for example, 0.456
    // becomes "0.46".
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(2) << (*xSliders[index])->getValue();
    const juce::String valueText(stream.str());
    const juce::String token = "X" + juce::String(index + 1);

    for (int k = 0; k < 9; ++k)
    {
        // Fields whose slot is missing are left as they are.
        if (p.formulaSlots[k] != nullptr)
            replaceTokenInLabel(**vcoLabels[k], token, valueText);
        if (p.formulaSlots[9 + k] != nullptr)
            replaceTokenInLabel(**yLabels[k], token, valueText);
    }
    replaceTokenInLabel(*waveFormLabel, token, valueText);
    replaceTokenInLabel(*frequencyLabel, token, valueText);
    replaceTokenInLabel(*resonanceLabel, token, valueText);

    commitUndoAction(action.release());
    suppressUndo = false;
}

void TessalyAudioProcessorEditor::replaceTokenInLabel(juce::Label& label, const juce::String& token,
                                                      const juce::String& valueText)
{
    const auto text = label.getText();
    if (text.contains(token))
        label.setText(text.replace(token, valueText), juce::sendNotificationSync);
}

TessalyAudioProcessorEditor::SliderUndoable::SliderUndoable(const juce::String& name) : juce::Slider(name) {}

TessalyAudioProcessorEditor* TessalyAudioProcessorEditor::SliderUndoable::getEditor() const
{
    // Null when the slider's parent is not the editor; no undo is then recorded.
    return dynamic_cast<TessalyAudioProcessorEditor*>(getParentComponent());
}

void TessalyAudioProcessorEditor::SliderUndoable::mouseDown(const juce::MouseEvent& event)
{
    // The undo action is opened before the drag changes anything.
    valueAtMouseDown = getValue();
    if (auto* editor = getEditor())
        pendingAction.reset(editor->newUndoAction());
    juce::Slider::mouseDown(event);
}

void TessalyAudioProcessorEditor::SliderUndoable::mouseUp(const juce::MouseEvent& event)
{
    if (pendingAction != nullptr)
    {
        const double value = getValue();
        // NaN never compares equal, so a NaN on either side counts as a change and is committed.
        const bool changed = std::isnan(value) || std::isnan(valueAtMouseDown) || value != valueAtMouseDown;
        auto* editor = getEditor();
        if (changed && editor != nullptr)
            editor->commitUndoAction(pendingAction.release());
        // An unchanged drag discards the action, leaving no empty undo step.
        pendingAction.reset();
    }
    juce::Slider::mouseUp(event);
}

TessalyAudioProcessorEditor::SliderForXParam::SliderForXParam(const juce::String& name) : SliderUndoable(name)
{
}

void TessalyAudioProcessorEditor::SliderForXParam::mouseDown(const juce::MouseEvent& event)
{
    // A right click freezes this X value into the formulas instead of starting a drag.
    if (event.mods.isRightButtonDown())
    {
        if (xIndex >= 0 && xIndex <= 8)
            if (auto* editor = getEditor())
                editor->freezeXValue(xIndex);
        return;
    }
    SliderUndoable::mouseDown(event);
}
