#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <string>
#include <vector>

class CompiledFormula;

// One formula of the sound: texts as typed, expanded and last accepted, what
// the formula refers to, and its compiled form.
class FormulaSlot
{
public:
    explicit FormulaSlot(const juce::String& text);
    ~FormulaSlot();
    FormulaSlot(const FormulaSlot&) = delete;
    FormulaSlot& operator=(const FormulaSlot&) = delete;

    // Usage flags from the expanded text; the helper-call flags from the typed text.
    void scanReferences();
    void revertText();
    void prepareNodes(int blockSize);

    juce::String text;
    juce::String expandedText;
    juce::String lastGoodText;
    juce::String lastGoodExpandedText;
    bool usesVel = false;
    bool usesPtb = false;
    bool usesMdw = false;
    bool usesAft = false;
    bool usesG[9] = {};
    bool usesWave[9] = {};
    bool usesEnv[9] = {};
    bool usesVco[9] = {};
    bool usesY[9] = {};
    bool usesX[9] = {};
    bool usesHelperG = false;
    bool usesHelperH = false;
    bool segmentConstant = true;
    std::unique_ptr<CompiledFormula> compiled;
};

// Formula texts are searched by code point, so that positions count characters.
using CodePoints = std::basic_string<juce::juce_wchar>;

CodePoints toCodePoints(const juce::String& text);
juce::String fromCodePoints(const CodePoints& text);

bool isAsciiLetter(juce::juce_wchar c);

// For every occurrence of name in text, from the start and each search
// resuming after the previous occurrence: the following digit 1..9 minus '1',
// or -1 when no such digit follows.
std::vector<int> findIndexedReferences(const juce::String& name, const juce::String& text);

// The order rule of the numbered slots: a VCOj or Yj in slot number own + 1
// (own = 0..8) needs j > own + 1; an occurrence without its digit fails.
bool obeysSlotOrder(const juce::String& expandedText, int own);

// Position of the first occurrence of letter, at or after from, with no ASCII
// letter directly before or after it; -1 when there is none.
int findIdentifierChar(const CodePoints& text, juce::juce_wchar letter, int from = 0);
int findIdentifierChar(const juce::String& text, juce::juce_wchar letter);
