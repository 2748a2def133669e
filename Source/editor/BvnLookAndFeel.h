#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TessalyAudioProcessorEditor;

// The editor window's look: buttons, toggles, labels and sliders are cut out of the window's
// background picture, with shaded bevels along their edges; captions come from component names.
class BvnLookAndFeel : public juce::LookAndFeel_V2
{
public:
    // Neither pointer is owned; either may be null (nothing is then cut from a picture).
    BvnLookAndFeel(TessalyAudioProcessorEditor* editor, juce::Image* background);
    ~BvnLookAndFeel() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                              bool highlighted, bool down) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                          bool down) override;

    void fillTextEditorBackground(juce::Graphics& g, int width, int height,
                                  juce::TextEditor& editor) override;

    void drawLabel(juce::Graphics& g, juce::Label& label) override;

    void drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                    juce::Slider& slider) override;
    void drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                               juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;

    // Draws the source rectangle of the background picture into the destination rectangle, scaled
    // when the sizes differ, at the opacity of the current colour.  Only the part of the source that
    // lies inside the picture is drawn, at the place it would have had.
    void drawImagePart(juce::Graphics& g, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                       int sh) const;

    // A sunken frame of the area's size at (x, y): filled with the colour, its top and left edges
    // made from the picture's first row and column of the area.  Leaves g translated by the bevel.
    void drawFrame(juce::Graphics& g, juce::Rectangle<int> area, int bevel, int x, int y,
                   juce::Colour colour) const;

    // A raised box: the picture at (px, py) as its face, shaded bevels below and to the right, an
    // optional fill, caption and second text (drawn first, under the face).
    void drawBox(juce::Graphics& g, int bevel, juce::Rectangle<int> face, juce::Point<int> picturePosition,
                 juce::Colour fill, juce::Colour textColour, const juce::String& text, float fontHeight,
                 const juce::String& secondText, int textX, int textY) const;

private:
    // A bevel strip: one row (or column) of the picture stretched across the bevel and sheared by
    // 45 degrees, then darkened.
    void drawHorizontalStrip(juce::Graphics& g, int x, int y, int length, int bevel, int sourceX, int sourceY,
                             juce::Colour shade) const;
    void drawVerticalStrip(juce::Graphics& g, int x, int y, int length, int bevel, int sourceX, int sourceY,
                           juce::Colour shade) const;

    // The label's position in picture coordinates.
    juce::Rectangle<int> pictureArea(const juce::Component& component) const;

    static bool isVertical(juce::Slider::SliderStyle style);

    juce::Image* background;
    TessalyAudioProcessorEditor* editor;
};
