/*
 * FormulaSlot keeps a formula's typed, expanded and last accepted texts, the usage flags found in
 * them, and its compiled form. The free helpers turn texts into code-point strings so that
 * positions count characters. On those strings they find numbered references such as VCO3, find
 * lone-letter identifiers, and check the slot order rule. scanReferences reads expandedText, so
 * that text must be set before it runs; the helper-call flags come from the typed text instead.
 */
#include "formula/FormulaSlot.h"

#include "formula/CompiledFormula.h"

#include <algorithm>

FormulaSlot::FormulaSlot(const juce::String& initialText) : text(initialText), lastGoodText(initialText) {}

FormulaSlot::~FormulaSlot() = default;

void FormulaSlot::scanReferences()
{
    // Every flag is cleared first, so a rescan after an edit drops references that are gone.
    usesVel = usesPtb = usesMdw = usesAft = false;
    usesHelperG = usesHelperH = false;
    for (auto* flags : {usesG, usesWave, usesEnv, usesVco, usesY, usesX})
        std::fill(flags, flags + 9, false);

    const std::pair<const char*, bool*> indexedNames[] = {{"VCO", usesVco}, {"Y", usesY}, {"WAVE", usesWave},
                                                          {"G", usesG},     {"X", usesX}, {"ENV", usesEnv}};
    for (const auto& [name, flags] : indexedNames)
        for (int digit : findIndexedReferences(name, expandedText))
            if (digit >= 0)
                flags[digit] = true;

    // These are plain substring tests, so they also match inside any longer word.
    usesVel = expandedText.contains("vel");
    usesPtb = expandedText.contains("ptb");
    usesMdw = expandedText.contains("mdw");
    usesAft = expandedText.contains("aft");

    // The expanded text holds no calls, so the typed one tells.
    usesHelperG = findIdentifierChar(text, 'g') >= 0;
    usesHelperH = findIdentifierChar(text, 'h') >= 0;
}

void FormulaSlot::revertText()
{
    // Both texts are restored together; the usage flags and the compiled form are left as they
    // were.
    text = lastGoodText;
    expandedText = lastGoodExpandedText;
}

void FormulaSlot::prepareNodes(int blockSize)
{
    if (compiled != nullptr)
        compiled->prepareNodes(blockSize);
}

CodePoints toCodePoints(const juce::String& text)
{
    CodePoints result;
    result.reserve((size_t)text.length());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        result.push_back(p.getAndAdvance());
    return result;
}

juce::String fromCodePoints(const CodePoints& text)
{
    if (text.empty())
        return {};
    return juce::String(juce::CharPointer_UTF32(text.data()),
                        juce::CharPointer_UTF32(text.data() + text.size()));
}

bool isAsciiLetter(juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<int> findIndexedReferences(const juce::String& name, const juce::String& text)
{
    const CodePoints haystack = toCodePoints(text);
    const CodePoints needle = toCodePoints(name);
    std::vector<int> result;
    if (needle.empty())
        return result;

    // Each search resumes past the whole occurrence; for example, "VCOVCO1" yields -1, then 0.
    for (size_t found = haystack.find(needle); found != CodePoints::npos;
         found = haystack.find(needle, found + needle.size()))
    {
        const size_t next = found + needle.size();
        // Only 1..9 count, so "X0" yields -1.
        const bool digitFollows = next < haystack.size() && haystack[next] >= '1' && haystack[next] <= '9';
        result.push_back(digitFollows ? (int)(haystack[next] - '1') : -1);
    }
    return result;
}

int findIdentifierChar(const CodePoints& text, juce::juce_wchar letter, int from)
{
    const int length = (int)text.size();
    // A negative from starts at 0. In "g(x)+hg", the 'g' at 0 matches, but the 'g' at 6 follows
    // 'h' and does not.
    for (int i = std::max(0, from); i < length; ++i)
        if (text[(size_t)i] == letter && (i == 0 || !isAsciiLetter(text[(size_t)i - 1])) &&
            (i + 1 == length || !isAsciiLetter(text[(size_t)i + 1])))
            return i;
    return -1;
}

int findIdentifierChar(const juce::String& text, juce::juce_wchar letter)
{
    return findIdentifierChar(toCodePoints(text), letter);
}

bool obeysSlotOrder(const juce::String& expandedText, int own)
{
    for (const char* name : {"VCO", "Y"})
        for (int d : findIndexedReferences(name, expandedText))
            if (d <= own)
                return false;
    return true;
}
