#pragma once

#include "PictureKit.h"

#include <vector>

// The symbol sheet: a white printed page whose text comes from symbol-sheet.txt.
namespace SymbolSheetPainter
{
struct Row
{
    juce::String kind; // title, section, entry, note; check rows are for the tests, never printed
    juce::StringArray fields;
};

// Reads the sheet's table; false with a message on a malformed line.
bool readTable(const juce::File& file, std::vector<Row>& rows, juce::String& error);

void paint(PictureKit::Canvas& canvas, const PictureKit::Fonts& fonts, const std::vector<Row>& rows);
} // namespace SymbolSheetPainter
