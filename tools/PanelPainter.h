#pragma once

#include "PictureKit.h"

// The editor window's own pictures: the background panel, the logo and the six captions.
namespace PanelPainter
{
void paintBackground(PictureKit::Canvas& canvas, const PictureKit::Fonts& fonts);
void paintLogo(PictureKit::Canvas& canvas, const PictureKit::Fonts& fonts);

// Caption c of PanelLayout::Caption, on a transparent picture of the caption's size.
void paintCaption(PictureKit::Canvas& canvas, const PictureKit::Fonts& fonts, int caption);
extern const char* const captionFileNames[6];

// Checks the finished background: opaque, every plain region even, black on every text ground at
// least 7:1.  Faults go to the canvas.
void checkBackground(PictureKit::Canvas& canvas);

// Contrast of black against a colour (1 to 21).
double contrastAgainstBlack(juce::Colour c);
} // namespace PanelPainter
