/*
 * Tests the editor window as construction leaves it, with the fixture opening a fresh editor on
 * its processor before each test. controlCases is the expected table of 63 controls, with member,
 * name, kind, text and bounds; the first test checks it against the live components and against
 * PanelLayout::controls, and the z-order test checks that child indices rise in the table's order.
 * hasKind and textOf turn a bare juce::Component into the kind and text the table names. Other
 * tests check the 48 unbound curve editors, slider and label settings, the combos, the radio
 * buttons, tooltips, and that unbound curve editors paint nothing and leave the state alone.
 */
#include "EditorHarness.h"

#include "editor/FuncEditor.h"
#include "editor/LabeledLabel.h"
#include "editor/PanelLayout.h"
#include "engine/TessalyAudioProcessor.h"

#include <functional>
#include <map>
#include <set>

namespace
{
using Editor = TessalyAudioProcessorEditor;
using Rect = juce::Rectangle<int>;

// The control classes the table tells apart; hasKind maps each to a dynamic_cast test.
enum class Kind
{
    combo,
    label,
    labelled,
    undoableSlider,
    xSlider,
    toggle,
    textButton
};

// Tests a component against one Kind. The checks exclude subclasses, so each control matches
// exactly one kind: a LabeledLabel is never counted as a plain label, and an X slider is never
// counted as an undoable slider.
bool hasKind(juce::Component* c, Kind kind)
{
    switch (kind)
    {
    case Kind::combo:
        return dynamic_cast<juce::ComboBox*>(c) != nullptr;
    case Kind::label:
        return dynamic_cast<juce::Label*>(c) != nullptr && dynamic_cast<LabeledLabel*>(c) == nullptr;
    case Kind::labelled:
        return dynamic_cast<LabeledLabel*>(c) != nullptr;
    case Kind::undoableSlider:
        return dynamic_cast<Editor::SliderUndoable*>(c) != nullptr &&
               dynamic_cast<Editor::SliderForXParam*>(c) == nullptr;
    case Kind::xSlider:
        return dynamic_cast<Editor::SliderForXParam*>(c) != nullptr;
    case Kind::toggle:
        return dynamic_cast<juce::ToggleButton*>(c) != nullptr;
    case Kind::textButton:
        return dynamic_cast<juce::TextButton*>(c) != nullptr;
    }
    // Reached only for a value outside the enumerators, so such a case fails the test instead of
    // passing.
    return false;
}

// Labels give their text and buttons their button text. Combos and sliders give an empty string,
// which is why their table rows expect "".
juce::String textOf(juce::Component* c)
{
    if (auto* label = dynamic_cast<juce::Label*>(c))
        return label->getText();
    if (auto* button = dynamic_cast<juce::Button*>(c))
        return button->getButtonText();
    return {};
}

// One control of the window, as made: its member, component name, kind, text and bounds.
struct ControlCase
{
    // Compared by string equality with PanelLayout::Control::member to find the row the background
    // was drawn for; the trace also prints it.
    juce::String member; // as in the panel layout table
    // Reads the member from whichever editor is open, so the table can be built before any editor
    // exists and used again after openEditor makes a new one.
    std::function<juce::Component*(Editor&)> get;
    juce::String name;
    Kind kind;
    juce::String text;
    Rect bounds;
};

// The order of the add calls is the order the controls were created, and the z-order test depends
// on it. That is why modeButtons[2] comes after symbolListButton, not next to the other mode
// buttons. The first test asserts exactly 63 rows.
std::vector<ControlCase> controlCases()
{
    std::vector<ControlCase> cases;
    auto add = [&cases](juce::String member, std::function<juce::Component*(Editor&)> get, juce::String name,
                        Kind kind, juce::String text, Rect bounds) {
        // Aggregate-initialises ControlCase in field order: member, get, name, kind, text, bounds.
        cases.push_back({member, get, name, kind, text, bounds});
    };

    add("presetCombo", [](Editor& e) { return e.presetCombo.get(); }, "Preset", Kind::combo, "",
        {526, 26, 150, 24});
    add("categoryCombo", [](Editor& e) { return e.categoryCombo.get(); }, "Category", Kind::combo, "",
        {406, 26, 112, 24});
    // Empty because the sound shown at construction has no help text.
    add("messageLabel", [](Editor& e) { return e.messageLabel.get(); }, "message", Kind::label, "",
        {250, 99, 536, 22}); // the sound's help text (none)
    add("volumeSlider", [](Editor& e) { return e.volumeSlider.get(); }, "VOL", Kind::undoableSlider, "",
        {890, 40, 40, 168});
    // Columns 37 pixels apart and 33 wide: X1 starts at x 941 and X9 at 941 + 37 * 8 = 1237, so X9
    // ends at 1270, inside the 1280-wide window.
    for (int i = 0; i < 9; ++i)
        add("xSliders[" + juce::String(i) + "]", [i](Editor& e) { return e.xSliders[i]->get(); },
            "X" + juce::String(i + 1), Kind::xSlider, "", {941 + 37 * i, 0, 33, 136});
    add("portamentoSlider", [](Editor& e) { return e.portamentoSlider.get(); }, "portamento",
        Kind::undoableSlider, "", {744, 27, 120, 24});
    add("waveFormLabel", [](Editor& e) { return e.waveFormLabel.get(); }, "wave form label", Kind::label, "0",
        {176, 124, 694, 24});
    add("frequencyLabel", [](Editor& e) { return e.frequencyLabel.get(); }, "frequency label", Kind::label,
        "0", {161, 189, 709, 24});
    add("resonanceLabel", [](Editor& e) { return e.resonanceLabel.get(); }, "resonance label", Kind::label,
        "0", {161, 220, 709, 24});
    // Hidden without their slots, the labelled fields still show their captions.
    for (int i = 0; i < 9; ++i)
        add("yLabels[" + juce::String(i) + "]", [i](Editor& e) { return e.yLabels[i]->get(); }, "Y label",
            Kind::labelled, "Y" + juce::String(i + 1) + " = ", {1020, 150 + 20 * i, 250, 15});
    // Rows 20 pixels apart, starting below the Y rows: Y9 sits at y 150 + 160 = 310, VCO1 at 340
    // and VCO9 at 500.
    for (int i = 0; i < 9; ++i)
        add("vcoLabels[" + juce::String(i) + "]", [i](Editor& e) { return e.vcoLabels[i]->get(); },
            "VCO label", Kind::labelled,
            "VCO" + juce::String(i + 1) + " freq : ", {1020, 340 + 20 * i, 250, 15});
    // Each string serves as both the component name and the button text; the buttons sit 80 pixels
    // apart, so OFF starts at 126 + 320 = 446.
    const char* filters[5] = {"LP12", "LP24", "BP", "HP", "OFF"};
    for (int i = 0; i < 5; ++i)
        add("filterButtons[" + juce::String(i) + "]", [i](Editor& e) { return e.filterButtons[i].get(); },
            filters[i], Kind::toggle, filters[i], {126 + 80 * i, 160, 72, 24});
    add("modeButtons[0]", [](Editor& e) { return e.modeButtons[0].get(); }, "monophonic", Kind::toggle,
        "monophonic", {734, 8, 67, 16});
    add("modeButtons[1]", [](Editor& e) { return e.modeButtons[1].get(); }, "polyphonic", Kind::toggle,
        "polyphonic", {804, 8, 67, 16});
    add("saveButton", [](Editor& e) { return e.saveButton.get(); }, "SAVE", Kind::textButton, "SAVE",
        {534, 56, 64, 24});
    add("prevButton", [](Editor& e) { return e.prevButton.get(); }, "PREV", Kind::textButton, "PREV",
        {686, 20, 32, 16});
    add("nextButton", [](Editor& e) { return e.nextButton.get(); }, "NEXT", Kind::textButton, "NEXT",
        {686, 38, 32, 16});
    add("saveAsButton", [](Editor& e) { return e.saveAsButton.get(); }, "SAVE AS", Kind::textButton,
        "SAVE AS", {598, 56, 80, 24});
    // All four share the component name "new label", as does debugLabel, so lookups in these tests
    // go by member rather than by name.
    const char* sensitivity[4] = {"velocity sensitive", "pitch bend sensitive", "mod wheel sensitive",
                                  "aftertouch sensitive"};
    for (int i = 0; i < 4; ++i)
        add("sensitivityLabels[" + juce::String(i) + "]",
            [i](Editor& e) { return e.sensitivityLabels[i]->get(); }, "new label", Kind::label,
            sensitivity[i], {689, 59 + 10 * i, 100, 10});
    add("undoButton", [](Editor& e) { return e.undoButton.get(); }, "UNDO", Kind::textButton, "UNDO",
        {398, 69, 42, 16});
    add("redoButton", [](Editor& e) { return e.redoButton.get(); }, "REDO", Kind::textButton, "REDO",
        {442, 69, 42, 16});
    // The component name and the button text differ here, unlike the other toggles.
    add("symbolListButton", [](Editor& e) { return e.symbolListButton.get(); }, "symbol list", Kind::toggle,
        "new toggle button", {995, 533, 150, 24});
    add("modeButtons[2]", [](Editor& e) { return e.modeButtons[2].get(); }, "monopoly", Kind::toggle,
        "monopoly", {874, 8, 67, 16});
    add("susPedMonoToggle", [](Editor& e) { return e.susPedMonoToggle.get(); }, "sus. ped. mono",
        Kind::toggle, "sus. ped. mono", {797, 65, 99, 16});
    add("polySensSlider", [](Editor& e) { return e.polySensSlider.get(); }, "poly sens", Kind::undoableSlider,
        "", {808, 99, 78, 24});
    add("multiThreadToggle", [](Editor& e) { return e.multiThreadToggle.get(); }, "Multi Thread",
        Kind::toggle, "Multi Thread", {1163, 525, 92, 24});
    add("saveFactoryPresetButton", [](Editor& e) { return e.saveFactoryPresetButton.get(); },
        "save factory preset", Kind::textButton, "save factory preset", {1164, 548, 92, 24});
    // The expected text ends in a newline, and textOf must return it unchanged.
    add("debugLabel", [](Editor& e) { return e.debugLabel.get(); }, "new label", Kind::label, "DEBUG\n",
        {280, 11, 80, 24});
    add("releasePortamentoToggle", [](Editor& e) { return e.releasePortamentoToggle.get(); },
        "release portamento", Kind::toggle, "release portamento", {797, 49, 99, 16});
    add("retriggerToggle", [](Editor& e) { return e.retriggerToggle.get(); }, "retrigger", Kind::toggle,
        "retrigger", {797, 81, 99, 16});
    add("hLabel", [](Editor& e) { return e.hLabel.get(); }, "h label", Kind::labelled, "",
        {1018, 315, 250, 15});
    add("gLabel", [](Editor& e) { return e.gLabel.get(); }, "g label", Kind::labelled, "",
        {1023, 288, 250, 15});
    // The total is 63 rows: 36 from the loops and 27 single controls.
    return cases;
}

// The 48 curve editors in the order they are made, with their compact flag and bounds.
struct CurveEditorCase
{
    // The component as a FuncEditor, so isCompact and getCurve can be called without a cast.
    FuncEditor* editor;
    bool compact;
    Rect bounds;
};

// Lists 4 big curve, 4 big attack and 4 big release editors, then 18 compact curve editors, then 9
// compact attack and release pairs: 12 + 18 + 18 = 48. The expected bounds come from the
// PanelLayout box functions, so the test follows that table instead of repeating its numbers.
std::vector<CurveEditorCase> curveEditorCases(Editor& e)
{
    using namespace PanelLayout;
    // Converts a PanelLayout Box into a juce::Rectangle so it can be compared with getBounds.
    auto rect = [](const Box& b) { return Rect(b.x, b.y, b.w, b.h); };
    std::vector<CurveEditorCase> cases;
    for (int k = 0; k < 4; ++k)
        cases.push_back({e.curveEditors[k]->get(), false, rect(bigCurve(k))});
    for (int k = 0; k < 4; ++k)
        cases.push_back({e.attackEditors[k]->get(), false, rect(bigAttack(k))});
    for (int k = 0; k < 4; ++k)
        cases.push_back({e.releaseEditors[k]->get(), false, rect(bigRelease(k))});
    for (int k = 0; k < 18; ++k)
        cases.push_back({e.compactCurveEditors[k]->get(), true, rect(compactCurve(k))});
    // Attack and release alternate here, one pair per k, unlike the big editors, which come in
    // three blocks.
    for (int k = 0; k < 9; ++k)
    {
        cases.push_back({e.compactAttackEditors[k]->get(), true, rect(compactAttack(k))});
        cases.push_back({e.compactReleaseEditors[k]->get(), true, rect(compactRelease(k))});
    }
    return cases;
}

class EditorConstructionTest : public EditorHarness
{
protected:
    // Each test starts with an editor just made. Tests that change processor fields call
    // openEditor again afterwards, because the editor reads those fields when it is constructed.
    EditorConstructionTest() { openEditor(); }

    // juce::Component gives -1 for a component that is not a direct child, so a missing control
    // makes ordering checks fail rather than pass.
    int childIndex(juce::Component* c) const { return editor->getIndexOfChildComponent(c); }
};

TEST_F(EditorConstructionTest, EveryControlHasItsNameKindTextAndBoundsAsThePanelWasDrawnFor)
{
    const auto cases = controlCases();
    // Guards the table itself: a row added or lost makes the count differ before any per-control
    // check runs.
    ASSERT_EQ(cases.size(), 63u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.member.toStdString());
        auto* component = c.get(*editor);
        ASSERT_NE(component, nullptr);
        // Every control must be a direct child of the window, not nested in another component; the
        // index checks in the z-order test rely on this.
        EXPECT_EQ(component->getParentComponent(), editor.get());
        EXPECT_EQ(component->getName(), c.name);
        EXPECT_TRUE(hasKind(component, c.kind));
        EXPECT_EQ(textOf(component), c.text);
        EXPECT_EQ(component->getBounds(), c.bounds);

        // The panel layout table that the background was drawn for.
        const PanelLayout::Control* drawn = nullptr;
        // There is no break, so if the layout table held a member twice, the last row would be the
        // one checked.
        for (const auto& control : PanelLayout::controls)
            if (c.member == control.member)
                drawn = &control;
        // debugLabel is the one control with no row in the layout table; any other missing row
        // fails the test.
        if (c.member == "debugLabel")
        {
            EXPECT_EQ(drawn, nullptr); // never shown, nothing on the panel
            continue;
        }
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(c.name, drawn->name);
        // The bounds must match both the literal in controlCases and the layout table, so the
        // drawn background and the window stay in step.
        EXPECT_EQ(c.bounds, Rect(drawn->bounds.x, drawn->bounds.y, drawn->bounds.w, drawn->bounds.h));
    }
}

TEST_F(EditorConstructionTest, TheFortyEightCurveEditorsAreUnboundInBothLayouts)
{
    const auto cases = curveEditorCases(*editor);
    ASSERT_EQ(cases.size(), 48u);
    // A set catches two accessors returning the same editor, which a per-row check alone would
    // miss.
    std::set<FuncEditor*> distinct;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        ASSERT_NE(c.editor, nullptr);
        distinct.insert(c.editor);
        EXPECT_EQ(c.editor->getName(), "new component");
        EXPECT_EQ(c.editor->isCompact(), c.compact);
        EXPECT_EQ(c.editor->getBounds(), c.bounds);
        EXPECT_TRUE(c.editor->isVisible());
        // Unbound means no curve is attached; the last test shows such editors draw nothing and
        // ignore the mouse.
        EXPECT_EQ(c.editor->getCurve(), nullptr);
        // Unbound, each was sent behind all its siblings.
        EXPECT_LT(childIndex(c.editor), 48);
    }
    EXPECT_EQ(distinct.size(), 48u);
}

TEST_F(EditorConstructionTest, ControlsLieInTheOrderTheyWereMadeWithCaptionsInFrontAndVolumeOnTop)
{
    const auto cases = controlCases();
    // 111 controls and 20 captions are the window's only children.
    EXPECT_EQ(editor->getNumChildComponents(), 131);

    std::vector<juce::Component*> made;
    // VOL is skipped because it is always on top and so sits last, out of creation order; it is
    // checked separately below.
    for (const auto& c : cases)
        if (c.member != "volumeSlider")
        {
            made.push_back(c.get(*editor));
            if (made.size() > 1)
            {
                // Each control is compared with the one made just before it, so the whole sequence
                // of indices must rise.
                EXPECT_LT(childIndex(made[made.size() - 2]), childIndex(made.back())) << c.member;
            }
        }

    // Captions: Y1, VCO1, Y2, VCO2, ..., Y9, VCO9, g, h, in front of every control.
    std::vector<juce::Component*> captions;
    for (int i = 0; i < 9; ++i)
    {
        captions.push_back(&(*editor->yLabels[i])->getCaptionLabel());
        captions.push_back(&(*editor->vcoLabels[i])->getCaptionLabel());
    }
    captions.push_back(&editor->gLabel->getCaptionLabel());
    captions.push_back(&editor->hLabel->getCaptionLabel());
    // With the curve editors at 0 to 47, the 62 other controls take 48 to 109, so gLabel is at
    // 109. The captions then take 110 to 129, and VOL is 130, one less than the child count.
    const int lastControl = childIndex(made.back());
    for (size_t i = 0; i < captions.size(); ++i)
    {
        EXPECT_EQ(captions[i]->getParentComponent(), editor.get());
        EXPECT_FALSE(captions[i]->isVisible()); // hidden with their fields: the sound has no rows
        EXPECT_EQ(childIndex(captions[i]), lastControl + 1 + (int)i);
    }
    // The caption sits directly left of its field: 950 + 70 = 1020, where the Y1 field begins.
    EXPECT_EQ(editor->yLabels[0]->get()->getCaptionLabel().getBounds(), Rect(950, 150, 70, 15));

    // VOL stays in front of the three toggles it overlaps, and of everything else.
    EXPECT_TRUE(editor->volumeSlider->isAlwaysOnTop());
    EXPECT_EQ(childIndex(editor->volumeSlider.get()), editor->getNumChildComponents() - 1);
    // The three toggles at x 797, 99 wide, reach into VOL's column, which starts at 890, so
    // front-to-back order decides which gets clicks there.
    for (auto* toggle : {editor->releasePortamentoToggle.get(), editor->susPedMonoToggle.get(),
                         editor->retriggerToggle.get()})
    {
        EXPECT_TRUE(toggle->getBounds().intersects(editor->volumeSlider->getBounds()));
        EXPECT_GT(childIndex(editor->volumeSlider.get()), childIndex(toggle));
    }
    // A control added later still goes behind VOL.
    juce::Label late;
    // addAndMakeVisible places a new child below always-on-top siblings, so VOL stays last. The
    // label is removed again before it goes out of scope.
    editor->addAndMakeVisible(late);
    EXPECT_LT(childIndex(&late), childIndex(editor->volumeSlider.get()));
    editor->removeChildComponent(&late);
}

struct SliderCase
{
    const char* name;
    double interval;
    juce::Slider::SliderStyle style;
    juce::Slider::TextEntryBoxPosition textBox;
    bool textBoxEditable;
    int boxWidth, boxHeight;
};

TEST_F(EditorConstructionTest, SlidersHaveTheirRangeStyleAndValueBox)
{
    // In JUCE an interval of 0 means continuous; VOL alone has no step.
    const SliderCase cases[] = {
        {"VOL", 0.0, juce::Slider::LinearVertical, juce::Slider::NoTextBox, false, 80, 20},
        {"X1", 0.01, juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, true, 80, 18},
        {"X9", 0.01, juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, true, 80, 18},
        {"portamento", 0.01, juce::Slider::LinearHorizontal, juce::Slider::NoTextBox, false, 80, 20},
        {"poly sens", 0.01, juce::Slider::LinearHorizontal, juce::Slider::NoTextBox, false, 80, 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Slider* slider = nullptr;
        // Found by component name among direct children, so the name in each case row must be
        // unique among the window's children.
        for (auto* child : editor->getChildren())
            if (child->getName() == c.name)
                slider = dynamic_cast<juce::Slider*>(child);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->getMinimum(), 0.0);
        EXPECT_EQ(slider->getMaximum(), 1.0);
        EXPECT_EQ(slider->getInterval(), c.interval);
        EXPECT_EQ(slider->getSliderStyle(), c.style);
        EXPECT_EQ(slider->getTextBoxPosition(), c.textBox);
        EXPECT_EQ(slider->isTextBoxEditable(), c.textBoxEditable);
        EXPECT_EQ(slider->getTextBoxWidth(), c.boxWidth);
        EXPECT_EQ(slider->getTextBoxHeight(), c.boxHeight);
    }
    for (int i = 0; i < 9; ++i)
    {
        auto& x = **editor->xSliders[i];
        EXPECT_EQ(x.getIndex(), i);
        // Alpha 0, so the X sliders' value boxes are transparent whatever the RGB.
        EXPECT_EQ(x.findColour(juce::Slider::textBoxBackgroundColourId), juce::Colour(0x00FFFFFF));
    }
}

TEST_F(EditorConstructionTest, FormulaFieldsAreWhiteOnTheirSlotsAndEditableWithOneClick)
{
    // The three wide formula fields use 15-pixel text; g, h and the Y and VCO fields use 13.
    std::vector<std::pair<juce::Label*, float>> fields = {{editor->waveFormLabel.get(), 15.0f},
                                                          {editor->frequencyLabel.get(), 15.0f},
                                                          {editor->resonanceLabel.get(), 15.0f},
                                                          {editor->gLabel.get(), 13.0f},
                                                          {editor->hLabel.get(), 13.0f}};
    for (int i = 0; i < 9; ++i)
    {
        fields.push_back({editor->yLabels[i]->get(), 13.0f});
        fields.push_back({editor->vcoLabels[i]->get(), 13.0f});
    }
    // Each pair is copied into the binding; only the label pointer is dereferenced.
    for (auto [field, height] : fields)
    {
        SCOPED_TRACE(field->getName().toStdString());
        EXPECT_EQ(field->getFont().getHeight(), height);
        EXPECT_EQ(field->getFont().getTypefaceStyle(), "Regular");
        EXPECT_FALSE(field->getFont().isBold());
        EXPECT_EQ(field->getJustificationType(), juce::Justification::centredLeft);
        EXPECT_TRUE(field->isEditableOnSingleClick());
        EXPECT_TRUE(field->isEditableOnDoubleClick());
        // Clicking away keeps what was typed rather than discarding it.
        EXPECT_FALSE(field->doesLossOfFocusDiscardChanges());
        // The label background is transparent; the in-place editor that opens on a click draws
        // white on opaque black.
        EXPECT_EQ(field->findColour(juce::Label::backgroundColourId), juce::Colour(0x00000000));
        EXPECT_EQ(field->findColour(juce::Label::textColourId), juce::Colour(0xFFFFFFFF));
        EXPECT_EQ(field->findColour(juce::Label::outlineColourId), juce::Colour(0x00000000));
        EXPECT_EQ(field->findColour(juce::TextEditor::textColourId), juce::Colour(0xFFFFFFFF));
        EXPECT_EQ(field->findColour(juce::TextEditor::backgroundColourId), juce::Colour(0xFF000000));
        EXPECT_EQ(field->findColour(juce::TextEditor::highlightColourId), juce::Colour(0xFFBCBCFF));
    }

    std::vector<std::tuple<juce::Label*, float, juce::Justification>> plain = {
        {editor->messageLabel.get(), 15.0f, juce::Justification::centred},
        {editor->debugLabel.get(), 15.0f, juce::Justification::centredLeft}};
    for (int i = 0; i < 4; ++i)
        plain.push_back({editor->sensitivityLabels[i]->get(), 10.0f, juce::Justification::centredRight});
    for (auto [label, height, justification] : plain)
    {
        SCOPED_TRACE(label->getText().toStdString());
        EXPECT_EQ(label->getFont().getHeight(), height);
        EXPECT_EQ(label->getFont().getTypefaceStyle(), "Regular");
        EXPECT_EQ(label->getJustificationType(), justification);
        // These labels only display text, so none of them opens an editor on a click.
        EXPECT_FALSE(label->isEditable());
        EXPECT_EQ(label->findColour(juce::TextEditor::textColourId), juce::Colour(0xFF000000));
        EXPECT_EQ(label->findColour(juce::TextEditor::backgroundColourId), juce::Colour(0x00000000));
    }
}

TEST_F(EditorConstructionTest, StateRightAfterConstruction)
{
    EXPECT_EQ(editor->getWidth(), 1280);
    EXPECT_EQ(editor->getHeight(), 571);
    EXPECT_FALSE(editor->saveButton->isEnabled());
    EXPECT_FALSE(editor->undoButton->isEnabled());
    EXPECT_FALSE(editor->redoButton->isEnabled());
    EXPECT_FALSE(editor->multiThreadToggle->isVisible());
    EXPECT_FALSE(editor->saveFactoryPresetButton->isVisible());
    EXPECT_FALSE(editor->debugLabel->isVisible());
    EXPECT_FALSE(editor->multiThreadToggle->getToggleState());
    EXPECT_FALSE(editor->releasePortamentoToggle->getToggleState()); // the sound's setting
    EXPECT_FALSE(editor->saveAsActive);
    // The big curve layout is the one shown first.
    EXPECT_FALSE(editor->compactCurveLayout);
    EXPECT_FALSE(editor->suppressUndo);
    EXPECT_EQ(editor->symbolListWindow, nullptr);

    // The undo history keeps 30000 units and at least 30 transactions.
    EXPECT_EQ(editor->getNumActionsInCurrentTransaction(), 0);
    EXPECT_FALSE(editor->canUndo());

    EXPECT_TRUE(editor->isTimerRunning());
    EXPECT_EQ(editor->getTimerInterval(), 50);
    // The editor and the formula fields share the skin look-and-feel, while the combos get their
    // own below.
    EXPECT_EQ(&editor->getLookAndFeel(), &editor->skin);
    EXPECT_EQ(&editor->waveFormLabel->getLookAndFeel(), &editor->skin);
    for (auto* combo : {editor->presetCombo.get(), editor->categoryCombo.get()})
    {
        EXPECT_EQ(&combo->getLookAndFeel(), &editor->comboLookAndFeel);
        EXPECT_EQ(combo->findColour(juce::ComboBox::buttonColourId), juce::Colour(0xFFFF40C0));
        EXPECT_FALSE(combo->isTextEditable());
        EXPECT_EQ(combo->getJustificationType(), juce::Justification::centredLeft);
        // The combos show nothing while no item is selected.
        EXPECT_EQ(combo->getTextWhenNothingSelected(), "");
        EXPECT_EQ(combo->getTextWhenNoChoicesAvailable(), "(no choices)");
    }
    EXPECT_EQ(&editor->getProcessor(), &processor);
    EXPECT_EQ(processor.getActiveEditor(), editor.get());
    EXPECT_TRUE(editor->logoImage.isValid());
    for (const auto& caption : editor->captionImages)
        EXPECT_TRUE(caption.isValid());
}

TEST_F(EditorConstructionTest, ResizingLaysNothingOut)
{
    // Setting a smaller size must leave a control where it was: the layout is fixed at
    // construction, not recomputed on resize.
    const auto before = editor->waveFormLabel->getBounds();
    editor->setSize(800, 400);
    EXPECT_EQ(editor->waveFormLabel->getBounds(), before);
}

TEST_F(EditorConstructionTest, MultiThreadToggleShowsTheProcessorsFlag)
{
    // The flag is set before the editor is made, because the toggle shows it only from
    // construction, and it is restored at the end.
    processor.setMultiThreaded(true);
    openEditor();
    EXPECT_TRUE(editor->multiThreadToggle->getToggleState());
    // The toggle is hidden even when set.
    EXPECT_FALSE(editor->multiThreadToggle->isVisible());
    processor.setMultiThreaded(false);
}

TEST_F(EditorConstructionTest, CategoryComboShowsTheCurrentCategoryAndAllAfterASeparator)
{
    const char* names[10] = {"Basses",  "Leads", "Pads", "Brasses", "Keyboards",
                             "Strings", "Drums", "SFX",  "Others",  "Templates"};
    for (int category = 0; category < 10; ++category)
    {
        SCOPED_TRACE(category);
        // Ids are category + 1, so category 0, Basses, selects id 1; All is id 11.
        processor.presetCategory = category;
        openEditor();
        auto& combo = *editor->categoryCombo;
        EXPECT_EQ(combo.getSelectedId(), category + 1);
        ASSERT_EQ(combo.getNumItems(), 11);
        for (int c = 0; c < 10; ++c)
        {
            EXPECT_EQ(combo.getItemId(c), c + 1);
            EXPECT_EQ(combo.getItemText(c), names[c]);
        }
        EXPECT_EQ(combo.getItemId(10), 11);
        EXPECT_EQ(combo.getItemText(10), "All");
    }
    // The separator stands between Templates and All.
    auto* root = editor->categoryCombo->getRootMenu();
    juce::PopupMenu::MenuItemIterator it(*root);
    std::vector<bool> separators;
    while (it.next())
        separators.push_back(it.getItem().isSeparator);
    ASSERT_EQ(separators.size(), 12u);
    EXPECT_TRUE(separators[10]);
}

TEST_F(EditorConstructionTest, FilterAndFirstTwoModeButtonsActOnPressAndMonopolyOnRelease)
{
    struct Case
    {
        juce::ToggleButton* button;
        int group;
        bool onPress;
    };
    // A filter type and a play mode out of range leave every radio button off.
    processor.filterType = 9;
    processor.playMode = -1;
    openEditor();
    std::vector<Case> cases;
    for (auto& b : editor->filterButtons)
        cases.push_back({b.get(), 1, true});
    cases.push_back({editor->modeButtons[0].get(), 2, true});
    cases.push_back({editor->modeButtons[1].get(), 2, true});
    cases.push_back({editor->modeButtons[2].get(), 2, false});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button->getName().toStdString());
        EXPECT_EQ(c.button->getRadioGroupId(), c.group);
        const bool wasOn = c.button->getToggleState();
        EXPECT_FALSE(wasOn);
        // Buttons with onPress true switch on at mouse-down. Monopoly switches only when the mouse
        // is released, yet after release every button is on.
        press(*c.button, c.button->getLocalBounds().getCentre());
        EXPECT_EQ(c.button->getToggleState(), c.onPress);
        release(*c.button, c.button->getLocalBounds().getCentre());
        EXPECT_TRUE(c.button->getToggleState());
    }
    // The radio groups switch each other off.
    EXPECT_TRUE(editor->filterButtons[4]->getToggleState());
    EXPECT_FALSE(editor->filterButtons[0]->getToggleState());
    EXPECT_FALSE(editor->modeButtons[0]->getToggleState());
    for (auto* other : {editor->susPedMonoToggle.get(), editor->retriggerToggle.get(),
                        editor->symbolListButton.get(), editor->multiThreadToggle.get()})
    {
        // These toggles act on release and belong to no radio group.
        EXPECT_FALSE(other->getTriggeredOnMouseDown());
        EXPECT_EQ(other->getRadioGroupId(), 0);
    }
}

TEST_F(EditorConstructionTest, TooltipsOnTheFourControlsOnly)
{
    const juce::String susPed =
        "You can use the sustain pedal to play legato even if your fingers play staccato "
        "(and then you can avoid portamento effects) ";
    const juce::String polySens =
        "The small duration beyong which two notes are no longer in a same chord but "
        "consecutive. (Decrease it if you play fast and accurate, increase it if you "
        "play slow and sloppy)";
    const juce::String release = "When you play legato you can control the shortness of the portamento by "
                                 "releasing faster and reducing the overlap time between two notes";
    const juce::String retrigger = "In monophonic mode, a note can be played again if it is still down when "
                                   "another played note is released";
    std::map<juce::Component*, juce::String> expected = {{editor->susPedMonoToggle.get(), susPed},
                                                         {editor->polySensSlider.get(), polySens},
                                                         {editor->releasePortamentoToggle.get(), release},
                                                         {editor->retriggerToggle.get(), retrigger}};
    // Every direct child is checked, so a tooltip on any control not in the map fails. A child
    // that is not a TooltipClient counts as an empty tooltip.
    for (auto* child : editor->getChildren())
    {
        auto* client = dynamic_cast<juce::TooltipClient*>(child);
        const juce::String tip = client != nullptr ? client->getTooltip() : juce::String();
        const auto found = expected.find(child);
        EXPECT_EQ(tip, found != expected.end() ? found->second : juce::String()) << child->getName();
    }
    // The tooltip window is a member of the editor that is never added to the window as a child.
    EXPECT_EQ(editor->tooltipWindow.getParentComponent(), nullptr);
}

TEST_F(EditorConstructionTest, ATooltipAppearsWhenThePointerRestsOnAToggle)
{
    processor.playMode = PlayMode::monophonic; // shows the toggle
    openEditor();
    auto& toggle = *editor->retriggerToggle;
    moveMouse(toggle, {20, 8});
    // Pumps the message loop so the tooltip window has time to appear while the pointer rests.
    pump(1500);
    EXPECT_TRUE(editor->tooltipWindow.isVisible());
    // Moving onto a control with no tooltip must hide the window again.
    moveMouse(*editor->waveFormLabel, {20, 8});
    pump(1500);
    EXPECT_FALSE(editor->tooltipWindow.isVisible());
}

TEST_F(EditorConstructionTest, UnboundCurveEditorsPaintNothingAndIgnoreTheMouse)
{
    auto* big = editor->curveEditors[0]->get();
    // The last argument clears the image to transparent, so any drawn pixel would show a nonzero
    // alpha.
    juce::Image image(juce::Image::ARGB, big->getWidth(), big->getHeight(), true);
    {
        juce::Graphics g(image);
        // Paints the editor with its children, as the window would.
        big->paintEntireComponent(g, true);
    }
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;

    // The whole state is compared before and after a left click and a right press and release, so
    // any edit to curves or other settings would show.
    juce::MemoryBlock before;
    processor.getStateInformation(before);
    click(*big, {50, 50});
    press(*big, {60, 60}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    release(*big, {60, 60});
    juce::MemoryBlock after;
    processor.getStateInformation(after);
    EXPECT_EQ(before, after);
    // No undo step may be recorded either, even one that changes nothing.
    EXPECT_FALSE(editor->canUndo());
}
} // namespace
