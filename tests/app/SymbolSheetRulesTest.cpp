#include "engine/TessalyAudioProcessor.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class RulesProcessor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

struct Check
{
    int line;
    juce::String formula;
    juce::String expectation;
};

// The check rows of the sheet's table, in their order.
std::vector<Check> sheetChecks()
{
    const juce::File table = juce::File(TESSALY_SOURCE_DIR).getChildFile("tools/symbol-sheet.txt");
    juce::StringArray lines;
    table.readLines(lines);
    std::vector<Check> checks;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (!lines[i].startsWith("check"))
            continue;
        juce::StringArray fields;
        fields.addTokens(lines[i], "|", "");
        EXPECT_EQ(fields.size(), 3) << lines[i];
        if (fields.size() == 3)
            checks.push_back({i + 1, fields[1].trim(), fields[2].trim()});
    }
    return checks;
}

// Every example and rule that the sheet prints holds for the compiler: what it calls accepted
// compiles, what it calls refused does not, and what it gives a value evaluates to that value.
TEST(SymbolSheetRulesTest, EveryRuleTheSheetStatesHoldsForTheCompiler)
{
    const auto checks = sheetChecks();
    ASSERT_GE(checks.size(), 40u);

    RulesProcessor processor;
    processor.maxInternalBlockSize = 4;
    for (const auto& c : checks)
    {
        const auto where = "line " + juce::String(c.line) + ": " + c.formula;
        // "Y2 := text" and "VCO2 freq := text": the text as that slot's formula.
        juce::String text = c.formula;
        int own = -1;
        if (c.formula.contains(":="))
        {
            const auto slot = c.formula.upToFirstOccurrenceOf(":=", false, false).trim();
            text = c.formula.fromFirstOccurrenceOf(":=", false, false).trim();
            ASSERT_TRUE(slot.matchesWildcard("Y?", false) || slot.matchesWildcard("VCO? freq", false))
                << where;
            own = slot.retainCharacters("123456789").getIntValue() - 1;
        }

        CompiledFormula compiled(text.toRawUTF8(), &processor);
        const bool accepted = compiled.resultFlags != 0 && (own < 0 || obeysSlotOrder(text, own));
        if (c.expectation == "refused")
        {
            EXPECT_FALSE(accepted) << where;
            continue;
        }
        ASSERT_TRUE(accepted) << where << ": " << compiled.errorText;
        if (c.expectation == "accepted")
            continue;

        ASSERT_TRUE(c.expectation.startsWith("=")) << where << ": " << c.expectation;
        const double expected = c.expectation.substring(1).trim().getDoubleValue();
        compiled.prepareNodes(4);
        compiled.evaluate(&processor, 0, 0, 4);
        EXPECT_NEAR(compiled.rootOutput(0)[3], expected, 1e-12) << where;
    }
}
} // namespace
