#include "engine/TessalyAudioProcessor.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"

#include <algorithm>

namespace
{
// An expansion is not built beyond what the compiler accepts: once a text
// grows past this many characters it is cut just past it, which the compiler
// refuses for its length.
constexpr size_t lengthLimit = (size_t)CompiledFormula::maxTextLength;

// Appends [begin, end) to out but keeps out at most lengthLimit + 1 long;
// returns whether out is still within the limit.
bool appendBounded(CodePoints& out, const juce::juce_wchar* begin, const juce::juce_wchar* end)
{
    const size_t room = lengthLimit + 1 - std::min(out.size(), lengthLimit + 1);
    out.append(begin, std::min((size_t)(end - begin), room));
    return out.size() <= lengthLimit;
}

bool appendBounded(CodePoints& out, const CodePoints& text)
{
    return appendBounded(out, text.data(), text.data() + text.size());
}

// Plain replacement of every occurrence of from in text by to.  Returns false
// when the result would pass the limit; text then holds it cut past the limit.
bool replaceAll(CodePoints& text, const CodePoints& from, const CodePoints& to)
{
    CodePoints out;
    size_t done = 0;
    bool within = true;
    for (size_t found = text.find(from); within && found != CodePoints::npos; found = text.find(from, done))
    {
        within = appendBounded(out, text.data() + done, text.data() + found) && appendBounded(out, to);
        done = found + from.size();
    }
    if (within)
        within = appendBounded(out, text.data() + done, text.data() + text.size());
    text = std::move(out);
    return within;
}

// text[0, m) + body + text(c, end), cut just past the limit.
CodePoints spliceBounded(const CodePoints& text, size_t m, size_t c, const CodePoints& body)
{
    CodePoints out;
    appendBounded(out, text.data(), text.data() + m);
    appendBounded(out, body);
    appendBounded(out, text.data() + c + 1, text.data() + text.size());
    return out;
}

struct MacroNames
{
    CodePoints parameters[3] = {toCodePoints("x"), toCodePoints("y"), toCodePoints("z")};
    CodePoints max = toCodePoints("max");
    CodePoints maxPlaceholder = toCodePoints("maksimum");
};
} // namespace

juce::String TessalyAudioProcessor::expandHelperFunctions(const FormulaSlot* slot) const
{
    static const MacroNames names;

    CodePoints text = toCodePoints(slot->text);
    if (text.size() > lengthLimit)
        return slot->text;

    for (const juce::juce_wchar letter : {(juce::juce_wchar)'g', (juce::juce_wchar)'h'})
    {
        const juce::String& bodyText = letter == 'g' ? gFunctionText : hFunctionText;
        // Nothing before a replaced call can turn into a call, so each search
        // resumes where the last call began.
        for (int from = 0;;)
        {
            const int callStart = findIdentifierChar(text, letter, from);
            if (callStart < 0)
                break;

            const size_t m = (size_t)callStart;
            size_t c = m;
            std::vector<CodePoints> arguments;

            size_t p = m + 1;
            while (p < text.size() && text[p] == ' ')
                ++p;
            if (p < text.size() && text[p] == '(')
            {
                size_t argumentStart = p + 1;
                int depth = 0;
                bool closed = false;
                for (size_t i = p + 1; i < text.size() && !closed; ++i)
                {
                    const juce::juce_wchar ch = text[i];
                    if (depth == 0 && (ch == ',' || ch == ')'))
                    {
                        arguments.push_back(text.substr(argumentStart, i - argumentStart));
                        argumentStart = i + 1;
                        if (ch == ')')
                        {
                            c = i;
                            closed = true;
                        }
                    }
                    else if (ch == '(')
                        ++depth;
                    else if (ch == ')')
                        --depth;
                }
                if (!closed)
                    return slot->text;
            }

            CodePoints body = toCodePoints(bodyText.isEmpty() ? juce::String("1") : bodyText);
            bool within = body.size() <= lengthLimit;
            const size_t used = std::min<size_t>(3, arguments.size());
            for (size_t k = 0; within && k < used; ++k)
            {
                if (k == 0 && body.find(names.max) != CodePoints::npos)
                    within = replaceAll(body, names.max, names.maxPlaceholder) &&
                             replaceAll(body, names.parameters[0], arguments[0]) &&
                             replaceAll(body, names.maxPlaceholder, names.max);
                else
                    within = replaceAll(body, names.parameters[k], arguments[k]);
            }
            if (!within || text.size() - (c - m + 1) + body.size() > lengthLimit)
                return fromCodePoints(spliceBounded(text, m, c, body));

            if (findIdentifierChar(body, 'g') >= 0 || findIdentifierChar(body, 'h') >= 0)
                return slot->text;

            text.replace(m, c - m + 1, body);
            from = callStart;
        }
    }
    return fromCodePoints(text);
}
