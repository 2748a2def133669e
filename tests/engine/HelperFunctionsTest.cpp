#include "TestProcessor.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"

#include <gtest/gtest.h>

namespace
{
struct MacroCase
{
    const char* gBody;
    const char* hBody;
    const char* typed;
    const char* expanded;
};

// clang-format off
const MacroCase macroCases[] = {
    // Every g call is expanded before any h call.
    {"x+1", "x*3", "h(g(1))", "1+1*3"},
    {"x+1", "x*3", "g(h(1))", "g(h(1))"},
    {"x+1", "", "g(g(1))", "g(g(1))"},
    // No parentheses are added.
    {"x*2", "", "g(1+1)", "1+1*2"},
    {"x*2", "", "g(1) + g(2)", "1*2 + 2*2"},
    {"x*2", "", "g (3)", "3*2"},
    // max survives the replacement of x.
    {"max(x, y)", "", "g(1,2)", "max(1, 2)"},
    // Each pass replaces everything in the current body, earlier insertions included.
    {"x+y", "", "g(y,2)", "2+2"},
    {"x+y", "", "g(y,x)", "x+x"},
    {"x+y", "", "g(1)", "1+y"},
    {"x+y", "", "g(1, 2, 3, 4)", "1+ 2"},
    {"x+y+z", "", "g(1,2,3)", "1+2+3"},
    {"x+y", "", "g(max(1,2), (3,4))", "max(1,2)+ (3,4)"},
    // An empty body counts as "1"; a bare letter is replaced by the body.
    {"", "", "g(5) * 3", "1 * 3"},
    {"2", "", "g + 1", "2 + 1"},
    {"2", "", "g1", "21"},
    {"x", "", "g((1+2)*3)", "(1+2)*3"},
    {"x", "", "g()", ""},
    {"(x)-(y)", "", "g( 1 , 2 )", "( 1 )-( 2 )"},
    // A call without its closing parenthesis abandons the whole expansion.
    {"x", "", "g(1", "g(1"},
    {"x", "", "g(", "g("},
    {"x", "", "g(1) + g(", "g(1) + g("},
    // So does a body that still calls g or h after substitution.
    {"x", "g(x)", "g(1) + h(2)", "g(1) + h(2)"},
    {"x+y", "", "g(1, h)", "g(1, h)"},
    // Only lower-case standalone letters are calls.
    {"7", "7", "log(x)", "log(x)"},
    {"7", "7", "sign(x)", "sign(x)"},
    {"7", "7", "G1(x)", "G1(x)"},
    {"7", "7", "gh + hg", "gh + hg"},
    // Positions count characters, not bytes.
    {"x", "", "\xc3\xa9 + g(1)", "\xc3\xa9 + 1"},
    {"x\xc3\xa9", "", "g(\xc3\xa9)", "\xc3\xa9\xc3\xa9"},
};
// clang-format on

class HelperFunctionsTest : public ::testing::Test
{
protected:
    juce::String expand(const char* gBody, const char* hBody, const juce::String& typed)
    {
        processor.gFunctionText = juce::String::fromUTF8(gBody);
        processor.hFunctionText = juce::String::fromUTF8(hBody);
        FormulaSlot slot(typed);
        return processor.expandHelperFunctions(&slot);
    }

    TestProcessor processor;
};
} // namespace

TEST_F(HelperFunctionsTest, ExpandsMacroCalls)
{
    for (const auto& c : macroCases)
        EXPECT_EQ(expand(c.gBody, c.hBody, juce::String::fromUTF8(c.typed)),
                  juce::String::fromUTF8(c.expanded))
            << "g = \"" << c.gBody << "\", h = \"" << c.hBody << "\", text \"" << c.typed << "\"";
}

TEST_F(HelperFunctionsTest, ExpansionChangesNothingElse)
{
    FormulaSlot slot("g(4)");
    processor.gFunctionText = "x*2";
    EXPECT_EQ(processor.expandHelperFunctions(&slot), "4*2");
    EXPECT_EQ(slot.text, "g(4)");
    EXPECT_EQ(slot.expandedText, "");
    EXPECT_EQ(processor.gFunctionText, "x*2");
    EXPECT_EQ(processor.hFunctionText, "");
}

// A body that repeats its argument multiplies the text's length; the
// expansion stops just past the compiler's limit, which the compiler refuses.
TEST_F(HelperFunctionsTest, ExpansionStopsPastTheCompilersLengthLimit)
{
    const int limit = CompiledFormula::maxTextLength;
    auto repeatX = [](int count) { return "x" + juce::String::repeatedString("+x", count - 1); };

    struct Case
    {
        juce::String gBody;
        juce::String hBody;
        juce::String typed;
    };
    const Case cases[] = {
        // One call whose argument is repeated 1000 times.
        {repeatX(1000), "", "g(" + juce::String::repeatedString("1+", limit / 8) + "1)"},
        // Two levels that fit one by one but not together.
        {repeatX(100), repeatX(100), "h(g(11))"},
        // Many calls that fit one by one.
        {repeatX(1000), "", juce::String::repeatedString("g(1)+", 6) + "1"},
        // A body that alone is too long.
        {juce::String::repeatedString("1", limit + 5), "", "g"},
    };
    for (const auto& c : cases)
    {
        const juce::String expanded = expand(c.gBody.toRawUTF8(), c.hBody.toRawUTF8(), c.typed);
        EXPECT_GT(expanded.length(), limit);
        EXPECT_LE(expanded.length(), limit + 1);

        CompiledFormula compiled(expanded.toRawUTF8(), &processor);
        EXPECT_EQ(compiled.resultFlags, 0);
        EXPECT_STREQ(compiled.errorText, "formula too long");
    }

    // A typed text that is already too long is left as it is.
    const juce::String tooLong = juce::String::repeatedString("g+", limit);
    EXPECT_EQ(expand("1", "", tooLong), tooLong);

    // Up to the limit the expansion is complete.
    const juce::String fits =
        expand("x+x", "", "g(" + juce::String::repeatedString("1", limit / 2 - 1) + ")");
    EXPECT_EQ(fits.length(), limit - 1);
    EXPECT_FALSE(fits.containsChar('g'));
}

TEST_F(HelperFunctionsTest, TooLongExpansionIsRefusedBySetFormula)
{
    juce::String body = "x";
    for (int i = 0; i < 999; ++i)
        body << "+x";

    FormulaSlot* waveForm = processor.formulaSlots[TessalyAudioProcessor::waveFormSlot];
    waveForm->text = "g(1+2+3+4+5+6+7+8+9+10+11)";
    EXPECT_FALSE(processor.setFormula(waveForm, -1, body, {}));
    EXPECT_EQ(processor.errorText, "formula too long");
    EXPECT_EQ(waveForm->text, "0");
}
