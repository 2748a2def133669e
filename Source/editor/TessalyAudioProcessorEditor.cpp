/*
 * Builds, runs and tears down the synthesizer's main panel, which is also its own undo manager and
 * key listener. The constructor creates every control at fixed pixel positions through
 * buildControls and buildCurveEditors. It then points the lookup arrays at those controls, fills
 * the combos, starts the helper threads, loads the preset list, copies the processor's state and
 * starts a 50 ms timer. The destructor reverses this in a fixed order. It first detaches from the
 * processor under the processor's lock, then stops the timer, closes the symbol window, stops the
 * threads, and deletes the controls before dropping the look-and-feel. Yes/no questions go through
 * one replaceable function shared by all editors, and fall back to a modal dialog when no function
 * is set.
 */
#include "editor/TessalyAudioProcessorEditor.h"

#include "TessalyPictures.h"
#include "editor/FuncEditor.h"
#include "editor/LabeledLabel.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/FormulaSlot.h"

namespace
{
juce::Font regularFont(float height)
{
    // Plain style, with the typeface style forced to "Regular".
    return juce::Font(height, juce::Font::plain).withTypefaceStyle("Regular");
}

juce::Image picture(const void* data, int size)
{
    // The image cache returns the same image for the same data; paint checks isValid in case
    // decoding failed.
    return juce::ImageCache::getFromMemory(data, size);
}

// The settings the wide formula fields and the labelled ones share.
void makeFormulaField(juce::Label& label, float fontHeight, juce::Label::Listener* listener)
{
    label.setFont(regularFont(fontHeight));
    label.setJustificationType(juce::Justification::centredLeft);
    // Editable on single and double click. Losing focus keeps the typed text rather than
    // discarding it.
    label.setEditable(true, true, false);
    label.setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000));
    label.setColour(juce::Label::textColourId, juce::Colour(0xFFFFFFFF));
    label.setColour(juce::Label::outlineColourId, juce::Colour(0x00000000));
    // While a field is being edited it shows white text on black; at rest it is white text on a
    // transparent background.
    label.setColour(juce::TextEditor::textColourId, juce::Colour(0xFFFFFFFF));
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xFF000000));
    label.setColour(juce::TextEditor::highlightColourId, juce::Colour(0xFFBCBCFF));
    label.addListener(listener);
}

// The message, sensitivity and DEBUG labels.
void makePlainLabel(juce::Label& label, float fontHeight)
{
    label.setFont(regularFont(fontHeight));
    // Not editable here; the constructor can make the message label editable when the processor
    // allows it.
    label.setEditable(false, false, false);
    label.setColour(juce::TextEditor::textColourId, juce::Colour(0xFF000000));
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
}

void makeComboBox(juce::ComboBox& combo, juce::ComboBox::Listener* listener)
{
    combo.setEditableText(false);
    combo.setJustificationType(juce::Justification::centredLeft);
    // An empty combo shows nothing rather than placeholder text.
    combo.setTextWhenNothingSelected({});
    combo.setTextWhenNoChoicesAvailable(juce::translate("(no choices)"));
    combo.addListener(listener);
}

void makeSlider(juce::Slider& slider, double step, juce::Slider::SliderStyle style,
                juce::Slider::TextEntryBoxPosition textBox, bool readOnly, int boxWidth, int boxHeight,
                juce::Slider::Listener* listener)
{
    // Every slider spans 0 to 1. Volume passes step 0 and so moves continuously; the others pass
    // 0.01.
    slider.setRange(0.0, 1.0, step);
    slider.setSliderStyle(style);
    slider.setTextBoxStyle(textBox, readOnly, boxWidth, boxHeight);
    slider.addListener(listener);
}

// Category c gets combo id c + 1, because JUCE reserves id 0 for "nothing selected". For example,
// "Drums" (index 6) has id 7.
const char* const categoryNames[TessalyAudioProcessorEditor::numCategories] = {
    "Basses", "Leads", "Pads", "Brasses", "Keyboards", "Strings", "Drums", "SFX", "Others", "Templates"};

// Each release editor's x is its attack editor's x plus 77, which is the attack editor's width of
// 76 plus a 1 pixel gap. For example, 8 + 77 = 85.
const int compactAttackX[9] = {8, 111, 214, 317, 420, 523, 626, 729, 833};
const int compactReleaseX[9] = {85, 188, 291, 394, 497, 600, 703, 806, 910};
} // namespace

// The background is a function-local static, so it loads once on first use and is shared by all
// editors. The skin needs its address in the initializer list, before any member is built.
juce::Image& getBackgroundImage()
{
    static juce::Image backgroundImage =
        picture(TessalyPictures::background_png, TessalyPictures::background_pngSize);
    return backgroundImage;
}

// The undo history keeps up to 30000 units, and never fewer than 30 transactions.
TessalyAudioProcessorEditor::TessalyAudioProcessorEditor(TessalyAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor(processorToUse), juce::UndoManager(30000, 30),
      skin(this, &getBackgroundImage())
{
    // The controls must exist first: everything below dereferences them.
    buildControls();

    logoImage = picture(TessalyPictures::logo_png, TessalyPictures::logo_pngSize);
    captionImages[0] =
        picture(TessalyPictures::caption_wave_form_png, TessalyPictures::caption_wave_form_pngSize);
    captionImages[1] = picture(TessalyPictures::caption_filter_png, TessalyPictures::caption_filter_pngSize);
    captionImages[2] =
        picture(TessalyPictures::caption_frequency_png, TessalyPictures::caption_frequency_pngSize);
    captionImages[3] =
        picture(TessalyPictures::caption_category_png, TessalyPictures::caption_category_pngSize);
    captionImages[4] = picture(TessalyPictures::caption_preset_png, TessalyPictures::caption_preset_pngSize);
    captionImages[5] =
        picture(TessalyPictures::caption_resonance_png, TessalyPictures::caption_resonance_pngSize);

    setSize(windowWidth, windowHeight);

    // Filter and mode buttons act on mouse press, not release.
    for (auto& button : filterButtons)
        button->setTriggeredOnMouseDown(true);
    modeButtons[0]->setTriggeredOnMouseDown(true);
    modeButtons[1]->setTriggeredOnMouseDown(true);

    // This must follow buildControls, because it stores the addresses of the members filled there
    // and calls setIndex on the sliders.
    fillReferenceArrays();

    // The captions of the labelled fields, in front of every control.
    for (int i = 0; i < 9; ++i)
    {
        // Later-added children are drawn above earlier ones, which is why these captions are added
        // only now.
        addAndMakeVisible((*yLabels[i])->getCaptionLabel());
        addAndMakeVisible((*vcoLabels[i])->getCaptionLabel());
    }
    addAndMakeVisible(gLabel->getCaptionLabel());
    addAndMakeVisible(hLabel->getCaptionLabel());

    // Set early because the destructor reads it to decide whether to cancel a save-as.
    saveAsActive = false;

    for (int c = 0; c < numCategories; ++c)
        categoryCombo->addItem(juce::translate(categoryNames[c]), c + 1);
    // The "All" entry sits after a separator, with its own id, apart from ids 1 to numCategories.
    categoryCombo->addSeparator();
    categoryCombo->addItem(juce::translate("All"), allCategoriesId);

    twinkleThread = new TwinkleThread(this);
    stopMessageThread = new StopMessageThread(this);
    stopSaturationThread = new StopSaturationThread(this);

    // Order matters. The list is built first, then the loaded user preset is found. After that the
    // category is selected and the preset combo is filled, both silently, so no preset load is
    // triggered.
    rebuildPresetList();
    findLoadedUserPreset();
    categoryCombo->setSelectedId(getProcessor().presetCategory + 1, juce::dontSendNotification);
    fillPresetCombo(juce::dontSendNotification);

    refreshFromProcessor();
    // Right after copying the processor's state nothing is unsaved yet, so SAVE starts disabled.
    setSaveEnabled(false);

    startTimer(50);

    // The whole panel uses the skin; the two combos then override it with their own look.
    setLookAndFeel(&skin);
    for (auto* combo : {presetCombo.get(), categoryCombo.get()})
    {
        combo->setLookAndFeel(&comboLookAndFeel);
        combo->setColour(juce::ComboBox::buttonColourId, juce::Colour(0xFFFF40C0));
    }

    addKeyListener(this);

    // A click on the panel gives the panel the keyboard focus, and no button ever takes it: a key
    // meant for a field, Return above all, never switches a button.
    setWantsKeyboardFocus(true);
    // Every button was added directly to the editor, so scanning its direct children reaches all
    // of them.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            button->setWantsKeyboardFocus(false);

    // Edit on single click only, and the text turns white to show it is editable.
    if (getProcessor().messageEditable)
    {
        messageLabel->setEditable(true, false, false);
        messageLabel->setColour(juce::TextEditor::textColourId, juce::Colour(0xFFFFFFFF));
        messageLabel->setColour(juce::Label::textColourId, juce::Colour(0xFFFFFFFF));
    }
    messageLabel->addListener(this);

    // There is no undo history yet.
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);

    // These controls are built but stay hidden.
    multiThreadToggle->setVisible(false);
    saveFactoryPresetButton->setVisible(false);
    multiThreadToggle->setToggleState(getProcessor().isMultiThreaded(), juce::dontSendNotification);

    debugLabel->setVisible(false);

    volumeSlider->setAlwaysOnTop(true);
}

// resized does nothing, so these fixed bounds are the whole layout.
void TessalyAudioProcessorEditor::buildControls()
{
    presetCombo = std::make_unique<juce::ComboBox>("Preset");
    addAndMakeVisible(presetCombo.get());
    makeComboBox(*presetCombo, this);
    presetCombo->setBounds(526, 26, 150, 24);

    categoryCombo = std::make_unique<juce::ComboBox>("Category");
    addAndMakeVisible(categoryCombo.get());
    makeComboBox(*categoryCombo, this);
    categoryCombo->setBounds(406, 26, 112, 24);

    messageLabel = std::make_unique<juce::Label>("message", juce::translate("\n"));
    addAndMakeVisible(messageLabel.get());
    makePlainLabel(*messageLabel, 15.0f);
    messageLabel->setJustificationType(juce::Justification::centred);
    messageLabel->addListener(this);
    messageLabel->setBounds(250, 99, 536, 22);

    volumeSlider = std::make_unique<SliderUndoable>("VOL");
    addAndMakeVisible(volumeSlider.get());
    makeSlider(*volumeSlider, 0.0, juce::Slider::LinearVertical, juce::Slider::NoTextBox, true, 80, 20, this);
    volumeSlider->setBounds(890, 40, 40, 168);

    for (int i = 0; i < 9; ++i)
    {
        auto& slider = xSliderMembers[i];
        slider = std::make_unique<SliderForXParam>("X" + juce::String(i + 1));
        addAndMakeVisible(slider.get());
        makeSlider(*slider, 0.01, juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, false, 80, 18,
                   this);
        slider->setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x00FFFFFF));
        // Nine sliders 37 pixels apart: x runs from 941 for X1 to 1237 for X9.
        slider->setBounds(941 + 37 * i, 0, 33, 136);
    }

    portamentoSlider = std::make_unique<SliderUndoable>("portamento");
    addAndMakeVisible(portamentoSlider.get());
    makeSlider(*portamentoSlider, 0.01, juce::Slider::LinearHorizontal, juce::Slider::NoTextBox, true, 80, 20,
               this);
    portamentoSlider->setBounds(744, 27, 120, 24);

    buildCurveEditors();

    auto wideField = [this](std::unique_ptr<juce::Label>& field, const char* name, int x, int y, int w)
    {
        field = std::make_unique<juce::Label>(name, juce::String());
        addAndMakeVisible(field.get());
        makeFormulaField(*field, 15.0f, this);
        field->setBounds(x, y, w, 24);
    };
    wideField(waveFormLabel, "wave form label", 176, 124, 694);
    wideField(frequencyLabel, "frequency label", 161, 189, 709);
    wideField(resonanceLabel, "resonance label", 161, 220, 709);

    // Fields with a caption, 250 by 15, in a smaller 13-pixel font.
    auto labelledField = [this](std::unique_ptr<LabeledLabel>& field, const char* name,
                                const juce::String& caption, int x, int y)
    {
        field = std::make_unique<LabeledLabel>(name, juce::translate(caption));
        addAndMakeVisible(field.get());
        makeFormulaField(*field, 13.0f, this);
        field->setBounds(x, y, 250, 15);
    };
    for (int i = 0; i < 9; ++i)
        labelledField(yLabelMembers[i], "Y label", "Y" + juce::String(i + 1) + " = ", 1020, 150 + 20 * i);
    for (int i = 0; i < 9; ++i)
        labelledField(vcoLabelMembers[i], "VCO label", "VCO" + juce::String(i + 1) + " freq : ", 1020,
                      340 + 20 * i);

    auto toggle =
        [this](std::unique_ptr<juce::ToggleButton>& button, const char* name, int x, int y, int w, int h)
    {
        button = std::make_unique<juce::ToggleButton>(name);
        addAndMakeVisible(button.get());
        button->addListener(this);
        button->setBounds(x, y, w, h);
    };
    auto textButton =
        [this](std::unique_ptr<juce::TextButton>& button, const char* name, int x, int y, int w, int h)
    {
        button = std::make_unique<juce::TextButton>(name);
        addAndMakeVisible(button.get());
        button->addListener(this);
        button->setBounds(x, y, w, h);
    };

    const char* const filterNames[5] = {"LP12", "LP24", "BP", "HP", "OFF"};
    for (int i = 0; i < 5; ++i)
    {
        toggle(filterButtons[i], filterNames[i], 126 + 80 * i, 160, 72, 24);
        // Radio group 1 makes the five filter types exclusive; the three mode buttons share group
        // 2.
        filterButtons[i]->setRadioGroupId(1);
    }
    toggle(modeButtons[0], "monophonic", 734, 8, 67, 16);
    modeButtons[0]->setRadioGroupId(2);
    toggle(modeButtons[1], "polyphonic", 804, 8, 67, 16);
    modeButtons[1]->setRadioGroupId(2);

    textButton(saveButton, "SAVE", 534, 56, 64, 24);
    textButton(prevButton, "PREV", 686, 20, 32, 16);
    textButton(nextButton, "NEXT", 686, 38, 32, 16);
    textButton(saveAsButton, "SAVE AS", 598, 56, 80, 24);

    const char* const sensitivityTexts[4] = {"velocity sensitive", "pitch bend sensitive",
                                             "mod wheel sensitive", "aftertouch sensitive"};
    for (int i = 0; i < 4; ++i)
    {
        auto& label = sensitivityLabelMembers[i];
        label = std::make_unique<juce::Label>("new label", juce::translate(sensitivityTexts[i]));
        addAndMakeVisible(label.get());
        makePlainLabel(*label, 10.0f);
        label->setJustificationType(juce::Justification::centredRight);
        // Four stacked 10-pixel rows at y = 59, 69, 79 and 89.
        label->setBounds(689, 59 + 10 * i, 100, 10);
    }

    textButton(undoButton, "UNDO", 398, 69, 42, 16);
    textButton(redoButton, "REDO", 442, 69, 42, 16);

    toggle(symbolListButton, "symbol list", 995, 533, 150, 24);
    // The name given at creation is replaced as the visible text.
    symbolListButton->setButtonText(juce::translate("new toggle button"));

    toggle(modeButtons[2], "monopoly", 874, 8, 67, 16);
    modeButtons[2]->setRadioGroupId(2);

    toggle(susPedMonoToggle, "sus. ped. mono", 797, 65, 99, 16);
    susPedMonoToggle->setTooltip(juce::translate("You can use the sustain pedal to play legato even if your "
                                                 "fingers play staccato (and then you can avoid portamento "
                                                 "effects) "));

    polySensSlider = std::make_unique<SliderUndoable>("poly sens");
    addAndMakeVisible(polySensSlider.get());
    makeSlider(*polySensSlider, 0.01, juce::Slider::LinearHorizontal, juce::Slider::NoTextBox, true, 80, 20,
               this);
    polySensSlider->setTooltip(
        juce::translate("The small duration beyong which two notes are no longer in a same "
                        "chord but consecutive. (Decrease it if you play fast and "
                        "accurate, increase it if you play slow and sloppy)"));
    polySensSlider->setBounds(808, 99, 78, 24);

    toggle(multiThreadToggle, "Multi Thread", 1163, 525, 92, 24);
    textButton(saveFactoryPresetButton, "save factory preset", 1164, 548, 92, 24);

    debugLabel = std::make_unique<juce::Label>("new label", juce::translate("DEBUG\n"));
    addAndMakeVisible(debugLabel.get());
    makePlainLabel(*debugLabel, 15.0f);
    debugLabel->setJustificationType(juce::Justification::centredLeft);
    debugLabel->setBounds(280, 11, 80, 24);

    toggle(releasePortamentoToggle, "release portamento", 797, 49, 99, 16);
    // Release portamento starts on, set silently so no listener fires during construction.
    releasePortamentoToggle->setToggleState(true, juce::dontSendNotification);
    releasePortamentoToggle->setTooltip(
        juce::translate("When you play legato you can control the shortness of "
                        "the portamento by releasing faster and reducing the "
                        "overlap time between two notes"));

    toggle(retriggerToggle, "retrigger", 797, 81, 99, 16);
    retriggerToggle->setTooltip(
        juce::translate("In monophonic mode, a note can be played again if it is still "
                        "down when another played note is released"));

    labelledField(hLabel, "h label", "h(x,y,z)", 1018, 315);
    labelledField(gLabel, "g label", "g(x,y,z)", 1023, 288);
}

void TessalyAudioProcessorEditor::buildCurveEditors()
{
    auto& processor = getProcessor();
    auto make =
        [this, &processor](std::unique_ptr<FuncEditor>& editor, bool compact, int x, int y, int w, int h)
    {
        // Each curve editor gets the processor and a flag for the compact or the big layout.
        editor = std::make_unique<FuncEditor>(&processor, compact);
        editor->setName("new component");
        addAndMakeVisible(editor.get());
        editor->setBounds(x, y, w, h);
    };
    for (int k = 0; k < 4; ++k)
        make(bigCurveEditorMembers[k], false, 3 + 237 * k, 248, 233, 209);
    for (int k = 0; k < 4; ++k)
        make(bigAttackEditorMembers[k], false, 3 + 237 * k, 464, 181, 103);
    // Each release editor sits at its attack editor's x + 184, which is the 181 width plus a 3
    // pixel gap.
    for (int k = 0; k < 4; ++k)
        make(bigReleaseEditorMembers[k], false, 187 + 237 * k, 464, 46, 103);
    for (int k = 0; k < 18; ++k)
        make(compactCurveEditorMembers[k], true, 8 + 144 * (k % 6), 248 + 89 * (k / 6), 141, 87);
    for (int k = 0; k < 9; ++k)
    {
        make(compactAttackEditorMembers[k], true, compactAttackX[k], 515, 76, 49);
        make(compactReleaseEditorMembers[k], true, compactReleaseX[k], 515, 23, 49);
    }
}

void TessalyAudioProcessorEditor::fillReferenceArrays()
{
    // The arrays hold pointers to the unique_ptr members, not to the controls, so callers
    // dereference twice, as in (*yLabels[i])->.
    for (int i = 0; i < 9; ++i)
    {
        xSliders[i] = &xSliderMembers[i];
        yLabels[i] = &yLabelMembers[i];
        vcoLabels[i] = &vcoLabelMembers[i];
        compactAttackEditors[i] = &compactAttackEditorMembers[i];
        compactReleaseEditors[i] = &compactReleaseEditorMembers[i];
        // Each X slider learns its own position 0 to 8.
        xSliderMembers[i]->setIndex(i);
    }
    for (int k = 0; k < 4; ++k)
    {
        curveEditors[k] = &bigCurveEditorMembers[k];
        attackEditors[k] = &bigAttackEditorMembers[k];
        releaseEditors[k] = &bigReleaseEditorMembers[k];
        sensitivityLabels[k] = &sensitivityLabelMembers[k];
    }
    for (int k = 0; k < 18; ++k)
        compactCurveEditors[k] = &compactCurveEditorMembers[k];
}

TessalyAudioProcessorEditor::~TessalyAudioProcessorEditor()
{
    // No block reaches the window from here on.
    {
        auto& p = getProcessor();
        // The processor itself serves as the lock, so code holding it cannot run against this
        // editor while it is being detached.
        const juce::ScopedLock lock(p);
        p.editorBeingDeleted(this);
    }
    // Stopping the timer before deleting the controls keeps timer callbacks from touching freed
    // components.
    stopTimer();

    // The symbol window goes before the controls, because its close path reaches symbolListButton.
    symbolListWindow.reset();
    if (saveAsActive)
        cancelSaveAs(false);
    // The helper threads stop before the controls they were given the editor for are deleted.
    stopDelayThreads();

    deleteControls();
    // The look-and-feel is cleared only once no child uses the skin any more.
    setLookAndFeel(nullptr);

    logoImage = {};
    for (auto& image : captionImages)
        image = {};
}

void TessalyAudioProcessorEditor::deleteControls()
{
    // Children are detached before any is destroyed, and the combos stop using comboLookAndFeel
    // before that member is destroyed after this body.
    removeKeyListener(this);
    for (auto* combo : {presetCombo.get(), categoryCombo.get()})
        combo->setLookAndFeel(nullptr);
    removeAllChildren();

    presetCombo.reset();
    categoryCombo.reset();
    messageLabel.reset();
    volumeSlider.reset();
    for (auto& slider : xSliderMembers)
        slider.reset();
    portamentoSlider.reset();
    // Each array decays to a pointer to its first element; all three hold four editors.
    for (auto* editors : {bigCurveEditorMembers, bigAttackEditorMembers, bigReleaseEditorMembers})
        for (int k = 0; k < 4; ++k)
            editors[k].reset();
    for (auto& editor : compactCurveEditorMembers)
        editor.reset();
    for (int k = 0; k < 9; ++k)
    {
        compactAttackEditorMembers[k].reset();
        compactReleaseEditorMembers[k].reset();
    }
    waveFormLabel.reset();
    frequencyLabel.reset();
    resonanceLabel.reset();
    for (auto& label : yLabelMembers)
        label.reset();
    for (auto& label : vcoLabelMembers)
        label.reset();
    for (auto& button : filterButtons)
        button.reset();
    modeButtons[0].reset();
    modeButtons[1].reset();
    saveButton.reset();
    prevButton.reset();
    nextButton.reset();
    saveAsButton.reset();
    for (auto& label : sensitivityLabelMembers)
        label.reset();
    undoButton.reset();
    redoButton.reset();
    symbolListButton.reset();
    modeButtons[2].reset();
    susPedMonoToggle.reset();
    polySensSlider.reset();
    multiThreadToggle.reset();
    saveFactoryPresetButton.reset();
    debugLabel.reset();
    releasePortamentoToggle.reset();
    retriggerToggle.reset();
    hLabel.reset();
    gLabel.reset();
}

void TessalyAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xFF000000));
    // The background is drawn unscaled at the origin; every other picture is scaled into a fixed
    // rectangle.
    g.drawImageAt(getBackgroundImage(), 0, 0);
    auto draw = [&g](const juce::Image& image, int x, int y, int w, int h)
    {
        // Images that failed to load are skipped, leaving the background visible.
        if (image.isValid())
            g.drawImage(image, x, y, w, h, 0, 0, image.getWidth(), image.getHeight());
    };
    draw(logoImage, 5, 5, 336, 101);
    draw(captionImages[0], 6, 121, 157, 25);
    draw(captionImages[1], 6, 157, 73, 25);
    draw(captionImages[2], 6, 186, 142, 31);
    draw(captionImages[3], 410, 0, 91, 25);
    draw(captionImages[4], 531, 6, 88, 19);
    draw(captionImages[5], 5, 226, 142, 16);
}

void TessalyAudioProcessorEditor::resized() {}

TessalyAudioProcessor& TessalyAudioProcessorEditor::getProcessor() const
{
    // The constructor only accepts a TessalyAudioProcessor, so this downcast matches the object
    // given.
    return static_cast<TessalyAudioProcessor&>(processor);
}

void TessalyAudioProcessorEditor::setSaveEnabled(bool enabled)
{
    saveButton->setEnabled(enabled);
}

TessalyAudioProcessorEditor::QuestionFunction& TessalyAudioProcessorEditor::questionFunction()
{
    // One function for all editors, empty until setQuestionFunction sets it.
    static QuestionFunction function;
    return function;
}

bool TessalyAudioProcessorEditor::askOkCancel(const juce::String& title, const juce::String& message)
{
    // A set function answers in place of the dialog; otherwise JUCE's modal OK/Cancel box blocks
    // until the user chooses, and returns true for OK.
    if (auto& function = questionFunction())
        return function(title, message);
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message, {}, {},
                                              nullptr, nullptr);
}

void TessalyAudioProcessorEditor::setQuestionFunction(QuestionFunction function)
{
    // Replaces the question function for every editor, including ones already open.
    questionFunction() = std::move(function);
}
