/*
 * Builds the MIDI-in filter dialog from fixed-position controls and keeps the processor's filter
 * fields in step with them. The constructor loads the processor's values into the controls without
 * notifications. It then calls buttonClicked for both toggles, which writes their states back and
 * enables or disables the controls they govern, and updateNoteLabels names the range ends. After
 * that, each listener callback writes its control's value into the processor at once, and the
 * slider callback also renames the notes.
 */
#include "app/MidiInFilterComponent.h"

namespace
{
std::unique_ptr<juce::Label> makeLabel(const char* text, juce::Justification justification)
{
    // Labels are fixed text that cannot be edited, shown in black on a transparent background.
    auto label = std::make_unique<juce::Label>("new label", juce::translate(text));
    label->setFont(juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    label->setJustificationType(justification);
    label->setEditable(false, false, false);
    label->setColour(juce::TextEditor::textColourId, juce::Colour(0xff000000));
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    return label;
}
} // namespace

MidiInFilterComponent::MidiInFilterComponent(AudioProcessorWITHMidiInFilter* processorToUse)
    : processor(processorToUse)
{
    channelToggle = std::make_unique<juce::ToggleButton>("new toggle button");
    addAndMakeVisible(channelToggle.get());
    channelToggle->setButtonText(juce::translate("chanel"));
    channelToggle->addListener(this);
    channelToggle->setBounds(40, 48, 80, 24);

    rangeToggle = std::make_unique<juce::ToggleButton>("new toggle button");
    addAndMakeVisible(rangeToggle.get());
    rangeToggle->setButtonText(juce::translate("range"));
    rangeToggle->addListener(this);
    rangeToggle->setBounds(40, 152, 80, 24);

    channelCombo = std::make_unique<juce::ComboBox>("new combo box");
    addAndMakeVisible(channelCombo.get());
    channelCombo->setEditableText(false);
    channelCombo->setJustificationType(juce::Justification::centredLeft);
    channelCombo->setTextWhenNothingSelected({});
    channelCombo->setTextWhenNoChoicesAvailable(juce::translate("(no choices)"));
    channelCombo->addListener(this);
    channelCombo->setBounds(136, 48, 80, 24);

    rangeSlider = std::make_unique<juce::Slider>("new slider");
    addAndMakeVisible(rangeSlider.get());
    rangeSlider->setRange(0.0, 127.0, 1.0);
    rangeSlider->setSliderStyle(juce::Slider::TwoValueHorizontal);
    rangeSlider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    rangeSlider->addListener(this);
    rangeSlider->setBounds(128, 152, 240, 24);

    // Placeholder text; updateNoteLabels replaces it at the end of the constructor.
    lowestNoteLabel = makeLabel("C#4", juce::Justification::centred);
    addAndMakeVisible(lowestNoteLabel.get());
    lowestNoteLabel->setBounds(200, 176, 40, 24);

    highestNoteLabel = makeLabel("C#5", juce::Justification::centredLeft);
    addAndMakeVisible(highestNoteLabel.get());
    highestNoteLabel->setBounds(272, 176, 40, 24);

    fromLabel = makeLabel("from", juce::Justification::centredLeft);
    addAndMakeVisible(fromLabel.get());
    fromLabel->setBounds(160, 176, 40, 24);

    toLabel = makeLabel("to", juce::Justification::centredLeft);
    addAndMakeVisible(toLabel.get());
    toLabel->setBounds(240, 176, 24, 24);

    setSize(400, 250);

    // Item ids equal the channel numbers, so getSelectedId gives the channel directly.
    for (int channel = 1; channel <= 16; ++channel)
        channelCombo->addItem(juce::String(channel), channel);

    // The stored values, as they are: out-of-range ones are shown as far as the controls can, and
    // kept until the user changes their control.
    channelToggle->setToggleState(processor->filterMidiChannel, juce::dontSendNotification);
    // A stored channel outside 1..16 matches no item and leaves the combo box blank, because the
    // text for no selection is empty.
    channelCombo->setSelectedId(processor->midiChannel, juce::dontSendNotification);
    rangeToggle->setToggleState(processor->filterMidiRange, juce::dontSendNotification);
    // A two-value slider keeps its minimum at or below its maximum: the maximum goes first.
    rangeSlider->setMaxValue(processor->highestNote, juce::dontSendNotification);
    rangeSlider->setMinValue(processor->lowestNote, juce::dontSendNotification);

    // Called by hand since no click happened: it writes the toggle states into the processor and
    // enables or disables the controls they govern.
    buttonClicked(channelToggle.get());
    buttonClicked(rangeToggle.get());
    updateNoteLabels();
}

MidiInFilterComponent::~MidiInFilterComponent()
{
    channelToggle.reset();
    rangeToggle.reset();
    channelCombo.reset();
    rangeSlider.reset();
    lowestNoteLabel.reset();
    highestNoteLabel.reset();
    fromLabel.reset();
    toLabel.reset();
}

void MidiInFilterComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff323e44));
}

void MidiInFilterComponent::resized() {}

void MidiInFilterComponent::buttonClicked(juce::Button* button)
{
    const bool on = button->getToggleState();
    if (button == channelToggle.get())
    {
        processor->filterMidiChannel = on;
        // The channel combo can be used only while the channel filter is on; its selection is kept
        // while it is off.
        channelCombo->setEnabled(on);
    }
    else if (button == rangeToggle.get())
    {
        processor->filterMidiRange = on;
        // The slider and all four range labels are enabled or dimmed together with the range
        // toggle.
        for (juce::Component* c :
             {(juce::Component*)lowestNoteLabel.get(), (juce::Component*)highestNoteLabel.get(),
              (juce::Component*)rangeSlider.get(), (juce::Component*)toLabel.get(),
              (juce::Component*)fromLabel.get()})
            c->setEnabled(on);
    }
}

void MidiInFilterComponent::comboBoxChanged(juce::ComboBox* comboBox)
{
    if (comboBox == channelCombo.get())
        processor->midiChannel = channelCombo->getSelectedId();
}

void MidiInFilterComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider != rangeSlider.get())
        return;
    // The slider's step of 1 keeps values whole, so the casts lose nothing; both ends are written
    // whenever either thumb moves.
    processor->highestNote = (int)rangeSlider->getMaxValue();
    processor->lowestNote = (int)rangeSlider->getMinValue();
    updateNoteLabels();
}

void MidiInFilterComponent::updateNoteLabels()
{
    // Reads the processor's fields, not the slider, so a stored note outside 0..127 shows an empty
    // label.
    lowestNoteLabel->setText(noteName(processor->lowestNote), juce::dontSendNotification);
    highestNoteLabel->setText(noteName(processor->highestNote), juce::dontSendNotification);
}

juce::String MidiInFilterComponent::noteName(int note)
{
    if (note < 0 || note > 127)
        return {};
    const int pitchClass = note % 12;
    // For example, 60 gives C3, 61 gives C#3, 63 gives Eb3 and 66 gives F#3.
    return juce::MidiMessage::getMidiNoteName(note, pitchClass == 1 || pitchClass == 6, true, 3);
}
