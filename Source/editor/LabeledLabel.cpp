/*
 * Keeps a caption beside an editable label, in the parent's coordinates, placed and shown with the
 * field.
 */
#include "editor/LabeledLabel.h"

LabeledLabel::LabeledLabel(const juce::String& name, const juce::String& caption) : juce::Label(name, caption)
{
    captionLabel.setText(caption, juce::dontSendNotification);
    captionLabel.setFont(juce::Font(12.0f));
    captionLabel.setJustificationType(juce::Justification::centredRight);
}

LabeledLabel::~LabeledLabel() = default;

void LabeledLabel::setVisible(bool shouldBeVisible)
{
    captionLabel.setVisible(shouldBeVisible);
    juce::Label::setVisible(shouldBeVisible);
}

void LabeledLabel::resized()
{
    const auto bounds = getBounds();
    // The caption sits in the 70 pixels left of the field: a field at x 1020 has its caption from
    // 950 to 1020.
    captionLabel.setBounds(bounds.getX() - captionWidth, bounds.getY(), captionWidth, bounds.getHeight());
    juce::Label::resized();
}

void LabeledLabel::setBoundsAndLayout(int x, int y, int w, int h)
{
    setBounds(x, y, w, h);
    // Called explicitly, as a move with no change of size does not call resized.
    resized();
}
