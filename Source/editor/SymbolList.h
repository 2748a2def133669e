#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The symbol sheet: a printed page listing the formula language's symbols, shown without its
// 100-pixel margin.
class SymbolList : public juce::Component
{
public:
    SymbolList();
    ~SymbolList() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static constexpr int sheetWidth = 826, sheetHeight = 1169, margin = 100;

private:
    juce::Image symbolSheetImage;
};
