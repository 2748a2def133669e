#pragma once

#include "PictureKit.h"

// The curve editors' pictures: graph paper with the axes and range ticks of the curve's kind, its
// name and its note.  Every position comes from the engine's own curve of that kind and index.
namespace CurvePainter
{
// kind: 0 WAVE, 1 G, 2 ENV attack, 3 ENV release; index 0..8 (the release picture ignores it).
void paint(PictureKit::Canvas& canvas, const PictureKit::Fonts& fonts, int kind, bool compact, int index);
} // namespace CurvePainter
