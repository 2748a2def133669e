#pragma once

#include "TessalyPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

// Embedded pictures, decoded, for the editor's tests.
namespace PictureTestSupport
{
// The picture embedded from "<name>.png", or an invalid image.
inline juce::Image picture(const std::string& name)
{
    int size = 0;
    const std::string resource = name + "_png";
    const char* data = TessalyPictures::getNamedResource(resource.c_str(), size);
    if (data == nullptr)
        return {};
    return juce::ImageFileFormat::loadFrom(data, (size_t)size).convertedToFormat(juce::Image::ARGB);
}

// A component of the panel's size that paints the background, as the editor window does.
class Panel : public juce::Component
{
public:
    explicit Panel(const juce::Image& backgroundImage) : background(backgroundImage) { setSize(1280, 571); }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colours::black);
        g.drawImageAt(background, 0, 0);
    }

private:
    juce::Image background;
};

// Renders a component and its children into a new image.
inline juce::Image render(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

inline int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}
} // namespace PictureTestSupport
