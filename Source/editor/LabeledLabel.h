#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An editable formula field with a fixed caption 70 pixels to its left.  The caption is not a child
// of the field: the field's parent adds it (getCaptionLabel) and the field keeps it placed, shown
// and hidden together with itself.
class LabeledLabel : public juce::Label
{
public:
    LabeledLabel(const juce::String& name, const juce::String& caption);
    ~LabeledLabel() override;

    juce::Label& getCaptionLabel() { return captionLabel; }

    void setVisible(bool shouldBeVisible) override;
    void resized() override;

    // Sets the bounds and places the caption, also when only the position changed.
    void setBoundsAndLayout(int x, int y, int w, int h);

    static constexpr int captionWidth = 70;

private:
    juce::Label captionLabel;
};
