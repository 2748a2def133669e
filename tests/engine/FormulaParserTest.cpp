/*
 * Tests the formula compiler through CompiledFormula objects built against a TestProcessor. It
 * covers the exact error text for each kind of bad input, which error wins when several apply, and
 * the result flags of names, literals and operators. It also checks the node tree built for names,
 * functions, products and powers, the values of literal formulas, and the limits on locale, text
 * length, nesting depth and error text size. The fixture compiles text; evaluate also prepares and
 * runs the result on a 4-sample block and reads the root output. A resultFlags of 0 marks a
 * refused formula, whose message is in errorText.
 */
#include "TestProcessor.h"

#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"
#include "formula/NodeEvaluators.h"
#include "formula/ValueKind.h"

#include <gtest/gtest.h>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>

namespace
{
class FormulaParserTest : public ::testing::Test
{
protected:
    // Each call compiles a new formula bound to the fixture's processor, whose formula slots Y
    // names read.
    std::unique_ptr<CompiledFormula> compile(const std::string& text)
    {
        return std::make_unique<CompiledFormula>(text.c_str(), &processor);
    }

    // The value of a formula of literals at voice 0.
    double evaluate(const std::string& text)
    {
        auto formula = compile(text);
        EXPECT_NE(formula->resultFlags, 0) << text << ": " << formula->errorText;
        // The failure is already recorded; -12345 makes the caller's value comparison fail too,
        // instead of running an empty formula.
        if (formula->resultFlags == 0)
            return -12345.0;
        // The block size is set to 4 before prepareNodes sizes the node buffers for it.
        processor.maxInternalBlockSize = 4;
        formula->prepareNodes(4);
        formula->evaluate(&processor, 0, 0, 4);
        const double value = formula->rootOutput(0)[3];
        // A formula of literals must give the same value at every sample; sample 3 is returned and
        // the loop checks the other three against it.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(formula->rootOutput(0)[i], value) << text;
        return value;
    }

    TestProcessor processor;
};

struct MessageCase
{
    const char* text;
    const char* message;
};

TEST_F(FormulaParserTest, EveryMessageForItsCase)
{
    // The empty text and texts missing an operand share the first message; "2*-3" is refused here
    // while "2*(-3)" evaluates to -6 below.
    const MessageCase cases[] = {
        {"", "Please enter a formula"},
        {"   ", "Please enter a formula"},
        {"2*-3", "Please enter a formula"},
        {"2^-1", "Please enter a formula"},
        {"2--3", "Please enter a formula"},
        {"2^", "Please enter a formula"},
        {"sin( )", "Please enter a formula"},
        {"min(1, )", "Please enter a formula"},
        {"( )", "Please enter a formula"},
        {"sine(x)", "open parenthesis missing"},
        {"decay", "open parenthesis missing"},
        {"max 1, 2", "open parenthesis missing"},
        {"WAVE1 x", "open parenthesis missing"},
        {"sin(3", "close parenthesis missing"},
        {"sin(", "close parenthesis missing"},
        {"min(1, 2", "close parenthesis missing"},
        {"G2(1) 3", "close parenthesis missing"},
        {"min(1 2)", "coma parenthesis missing"},
        {"max((1, 2))", "coma parenthesis missing"},
        {"min(LFO, 1)", "binary function doesn't accept S1 valued number"},
        {"max(1, VCO1 + 1)", "binary function doesn't accept S1 valued number"},
        {"abc", "syntax error : \"abc\" not recognized"},
        {"f + fx", "syntax error : \" fx\" not recognized"},
        {"X10", "syntax error : \"X10\" not recognized"},
        {"t2", "syntax error : \"t2\" not recognized"},
        {"0e1", "syntax error : \"0e1\" not recognized"},
        {"0 3", "syntax error : \"0 3\" not recognized"},
        {"1 * (VCO1 2)", "syntax error : \"VCO1 2\" not recognized"},
        {"(1", "syntax error : \"(1\" not recognized"},
        {"X0", "syntax error : 1...9 digit expected"},
        {"X", "syntax error : 1...9 digit expected"},
        {"rdm 1", "syntax error : 1...9 digit expected"},
        {"WAVE(VCO1)", "syntax error : 1...9 digit expected"},
        {"G0(1)", "syntax error : 1...9 digit expected"},
        {"int(LFO)", "syntax error : int(.) doesn't accept S1 valued number"},
        {"sign(VCO2)", "syntax error : sign(.) doesn't accept S1 valued number"},
        {"log(dec(0.3))", "syntax error : log(.) doesn't accept S1 valued number"},
        {"G1(LFO)", "G1() doesn't accept S1 valued number"},
        {"G7 (VCO2)", "G7() doesn't accept S1 valued number"},
        {"LFO*0.5", "syntax error : cannot multiplicate S1 valued numbers with non integer number"},
        {"LFO*LFO", "syntax error : cannot multiplicate S1 valued numbers with non integer number"},
        {"vel*VCO1", "syntax error : cannot multiplicate S1 valued numbers with non integer number"},
        {"LFO/2", "syntax error : cannot divide S1 valued numbers"},
        {"1/X1", "syntax error : Sorry, can only divide by positive real numbers"},
        {"1/(f+1)", "syntax error : Sorry, can only divide by positive real numbers"},
        {"1/0", "syntax error : Sorry, can only divide by positive real numbers"},
        {"2^LFO", "syntax error : cannot power with S1 valued number"},
        {"LFO^2", "syntax error : cannot power with S1 valued number"},
    };

    for (const auto& c : cases)
    {
        auto formula = compile(c.text);
        // Each case must be refused outright, not merely carry a message.
        EXPECT_EQ(formula->resultFlags, 0) << c.text;
        EXPECT_STREQ(formula->errorText, c.message) << c.text;
    }
}

TEST_F(FormulaParserTest, ChecksRunWhereTheRulesPlaceThem)
{
    const MessageCase cases[] = {
        // Left before right: the first failure stands.
        {"abc + LFO^2", "syntax error : \"abc \" not recognized"},
        {"LFO^2 + abc", "syntax error : cannot power with S1 valued number"},
        // A quotient parses its divisor before it looks at the numerator.
        {"LFO/abc", "syntax error : \"abc\" not recognized"},
        {"LFO/X1", "syntax error : cannot divide S1 valued numbers"},
        // A power refuses an S1 base before it parses the exponent.
        {"LFO^abc", "syntax error : cannot power with S1 valued number"},
        {"2^abc", "syntax error : \"abc\" not recognized"},
        // A product parses both factors first.
        {"LFO*abc", "syntax error : \"abc\" not recognized"},
        {"min(LFO, abc)", "binary function doesn't accept S1 valued number"},
        {"min(abc, LFO)", "syntax error : \"abc\" not recognized"},
        {"int(abc)", "syntax error : \"abc\" not recognized"},
    };
    for (const auto& c : cases)
    {
        auto formula = compile(c.text);
        EXPECT_STREQ(formula->errorText, c.message) << c.text;
    }
}

struct KindCase
{
    const char* text;
    int kind;
};

TEST_F(FormulaParserTest, KindsOfNamesLiteralsAndOperators)
{
    // Each kind is compared as the whole flags value; a refused text reports 0 and prints its
    // error. "2", "2*3" and "(((2)))" share 0x39, while "2^3" gives 0x01.
    const KindCase cases[] = {
        {"f", 0x21},           {"vel", 0x01},          {"t0", 0x01},
        {"t1", 0x01},          {"LFO", 0x03},          {"t", 0x01},
        {"aft", 0x01},         {"mdw", 0x01},          {"ktr", 0x01},
        {"ptb", 0x01},         {"noise", 0x01},        {"VCO9", 0x07},
        {"ENV4", 0x11},        {"ENV5", 0x01},         {"X1", 0x11},
        {"rdm9", 0x11},        {"Y4", 0x39},           {"0.0", 0x19},
        {"2", 0x39},           {"2.5", 0x31},          {"0x10", 0x39},
        {"-3", 0x09},          {"+f", 0x01},           {"3-1", 0x09},
        {"X1+X2", 0x11},       {"X1+1", 0x31},         {"f+1", 0x01},
        {"LFO+VCO1", 0x07},    {"2*3", 0x39},          {"X1*2", 0x11},
        {"X1*2.5", 0x11},      {"LFO*2", 0x03},        {"VCO1*2", 0x07},
        {"2*LFO", 0x03},       {"f/2", 0x01},          {"sin(VCO1)/f", 0x05},
        {"2^3", 0x01},         {"sin(VCO1)^2", 0x05},  {"dec(2.5)", 0x03},
        {"dec(LFO)", 0x03},    {"int(2.5)", 0x09},     {"sign(f)", 0x09},
        {"sin(VCO1)", 0x05},   {"cos(2)", 0x01},       {"log(X1)", 0x01},
        {"WAVE1(VCO1)", 0x05}, {"WAVE2(LFO)", 0x01},   {"G1(sin(VCO1))", 0x05},
        {"min(2, 3)", 0x09},   {"max(X1, 2.5)", 0x01}, {"min(sin(VCO1), 1)", 0x05},
        {"(((2)))", 0x39},     {"1/(X1+0.01)", 0x01},  {"1/f", 0x01},
    };
    for (const auto& c : cases)
    {
        auto formula = compile(c.text);
        EXPECT_EQ(formula->resultFlags, c.kind) << c.text << ": " << formula->errorText;
    }
}

TEST_F(FormulaParserTest, OnlyFiniteWholeLiteralsBelowTwoToThe31AreInteger)
{
    // 2147483647 is 2^31 - 1, the largest literal with 0x39; 2147483648 = 2^31 and above, an
    // infinite or fractional value get 0x31, and nan gets only 0x01.
    const KindCase cases[] = {
        {"2147483647", 0x39}, {"2147483648", 0x31}, {"1e10", 0x31}, {"1e400", 0x31},
        {"inf", 0x31},        {"nan", 0x01},        {"0.5", 0x31},  {"4294967296", 0x31},
    };
    for (const auto& c : cases)
    {
        auto formula = compile(c.text);
        EXPECT_EQ(formula->resultFlags, c.kind) << c.text;
    }
}

TEST_F(FormulaParserTest, YTakesTheKindOfItsSlot)
{
    // Y3 reads slot 11 here; the slot is given its own compiled LFO formula so that Y3 takes LFO's
    // kind.
    processor.formulaSlots[11] = new FormulaSlot("LFO"); // the processor owns it
    processor.formulaSlots[11]->compiled = std::make_unique<CompiledFormula>("LFO", &processor);
    // 0x03 is the kind LFO has in the table above, and the next line shows Y3 refusing a
    // non-integer factor the same way LFO does.
    EXPECT_EQ(compile("Y3")->resultFlags, 0x03);
    EXPECT_STREQ(compile("Y3 * 0.5")->errorText,
                 "syntax error : cannot multiplicate S1 valued numbers with non integer number");
    // Y2's slot is left as the processor set it up, and yields 0x39.
    EXPECT_EQ(compile("Y2")->resultFlags, 0x39);
}

struct NameCase
{
    const char* text;
    NodeEvaluator evaluate;
    NodePrepare prepare;
    int rateType;
    int parameter;
};

TEST_F(FormulaParserTest, NamesGetTheirEvaluatorPrepareRateAndParameter)
{
    const NameCase cases[] = {
        {"f", evalF, prepareF, 0, 0},
        {"vel", evalVel, prepareVel, 2, 0},
        {"t0", evalT0, prepareDefault, 2, 0},
        {"t1", evalT1, prepareT1, 1, 0},
        {" LFO ", evalLfo, prepareLfo, 0, 0},
        {"t", evalT, prepareDefault, 2, 0},
        {"aft", evalAft, prepareAft, 2, 0},
        {"mdw", evalMdw, prepareMdw, 2, 0},
        {"ktr", evalKtr, prepareKtr, 2, 0},
        {"ptb", evalPtb, preparePtb, 2, 0},
        {"noise", evalNoise, prepareDefault, 0, 0},
        {"VCO5", evalVco, prepareVco, 0, 4},
        {"ENV1", evalEnv, prepareEnv, 2, 0},
        {"Y9 ", evalY, prepareY, 0, 8},
        {"X2", evalX, prepareX, 2, 1},
        {"rdm3", evalRdm, prepareDefault, 2, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto formula = compile(c.text);
        ASSERT_NE(formula->resultFlags, 0) << formula->errorText;
        // The leaf is node 0, the first node parsed.
        const FormulaNode& leaf = formula->nodes[0];
        // With one node the root is the leaf itself; with two, node 1 is the limiter above it and
        // holds the leaf's evaluator as its first child.
        const NodeEvaluator leafEvaluate =
            formula->nodeCount == 1 ? formula->rootEvaluator : formula->nodes[1].child1Evaluate;
        EXPECT_EQ(leafEvaluate, c.evaluate);
        EXPECT_EQ(leaf.prepare, c.prepare);
        EXPECT_EQ(leaf.rateType, c.rateType);
        // parameter is the name's number minus one: VCO5 gives 4, Y9 gives 8, X2 gives 1, rdm3
        // gives 2; names without a number use 0.
        EXPECT_EQ(leaf.parameter, c.parameter);
        // Stepwise roots get a limiter; the others stand alone.
        EXPECT_EQ(formula->nodeCount, c.rateType == 2 ? 2 : 1);
    }
}

TEST_F(FormulaParserTest, FunctionsGetTheirEvaluatorAndArgument)
{
    // Each function sits at node 1 over its argument at node 0; its rateType follows the argument,
    // 1 for a literal or t1 and 0 for f or LFO. WAVE4 and G9 take parameters 3 and 8.
    const NameCase cases[] = {
        {"dec(LFO)", evalDec, prepareDefault, 0, 0},    {"int(t1)", evalInt, prepareDefault, 1, 0},
        {"sign(f)", evalSign, prepareDefault, 0, 0},    {"cos (2)", evalCos, prepareDefault, 1, 0},
        {"sin(LFO)", evalSin, prepareDefault, 0, 0},    {"log(2)", evalLog, prepareDefault, 1, 0},
        {"WAVE4(LFO)", evalWave, prepareDefault, 0, 3}, {"G9 ( t1 )", evalG, prepareDefault, 1, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto formula = compile(c.text);
        ASSERT_EQ(formula->nodeCount, 2) << formula->errorText;
        EXPECT_EQ(formula->rootEvaluator, c.evaluate);
        const FormulaNode& function = formula->nodes[1];
        EXPECT_EQ(function.child1, 0);
        EXPECT_EQ(function.rateType, c.rateType);
        EXPECT_EQ(function.parameter, c.parameter);
    }
    // A stepwise argument makes a stepwise function, with a limiter above it.
    auto formula = compile("int(vel)");
    // vel is node 0, int node 1, and the limiter node 2, which holds int as its first child.
    ASSERT_EQ(formula->nodeCount, 3);
    EXPECT_EQ(formula->nodes[2].child1Evaluate, evalInt);
    EXPECT_EQ(formula->nodes[1].child1Evaluate, evalVel);
}

TEST_F(FormulaParserTest, BandLimitedProductOnlyForTwoOscillatorFactors)
{
    EXPECT_EQ(compile("sin(VCO1) * sin(VCO2)")->rootEvaluator, evalMultiplyBandLimited);
    auto twoProducts = compile("sin(VCO1) * sin(VCO2) * 2");
    EXPECT_EQ(twoProducts->rootEvaluator, evalMultiply);
    // Nodes are numbered in parse order with the root last: VCO1, sin, VCO2, sin, the band-limited
    // product at 4, the literal 2 at 5 and the outer product at 6, whose first child is the
    // band-limited one.
    EXPECT_EQ(twoProducts->nodes[6].child1Evaluate, evalMultiplyBandLimited);
    // A literal factor gives the plain product, whether the other factor is VCO1 or sin(VCO1).
    EXPECT_EQ(compile("VCO1 * 2")->rootEvaluator, evalMultiply);
    EXPECT_EQ(compile("sin(VCO1) * 2")->rootEvaluator, evalMultiply);
    auto minMax = compile("min(1, 2) + max(3, 4)");
    // Nodes are 1, 2, min, 3, 4, max and the sum at 6, so min and max are both direct children of
    // the root.
    ASSERT_EQ(minMax->nodeCount, 7);
    EXPECT_EQ(minMax->nodes[6].child1Evaluate, evalMin);
    EXPECT_EQ(minMax->nodes[6].child2Evaluate, evalMax);
}

TEST_F(FormulaParserTest, PowerGroupsFromTheLeft)
{
    // 2^3^2 is (2^3)^2: the root's first operand is the power 2^3.
    auto formula = compile("2^3^2");
    // Literals 2 and 3, the inner power, literal 2 and the root power make 5 nodes; grouping from
    // the left gives (2^3)^2 = 64, not 2^9 = 512.
    ASSERT_EQ(formula->nodeCount, 5);
    EXPECT_EQ(formula->rootEvaluator, evalPow);
    const FormulaNode& root = formula->nodes[4];
    EXPECT_EQ(root.child1Evaluate, evalPow);
    EXPECT_EQ(root.child2Evaluate, evalConstant);
    EXPECT_EQ(formula->nodes[root.child2].constant, 2.0);
    const FormulaNode& inner = formula->nodes[root.child1];
    EXPECT_EQ(formula->nodes[inner.child1].constant, 2.0);
    EXPECT_EQ(formula->nodes[inner.child2].constant, 3.0);
}

struct ValueCase
{
    const char* text;
    double value;
};

TEST_F(FormulaParserTest, LiteralArithmeticAndOddParses)
{
    // Equal-precedence operators group from the left, so 8-4-2 is (8-4)-2 = 2 and 8/4*2 is (8/4)*2
    // = 4. Several texts, such as "3abc", "2 3" and "(1)(2)", evaluate to their first operand.
    const ValueCase cases[] = {
        {"2 * 3", 6.0},    {"2*(-3)", -6.0}, {"-3", -3.0},      {"+2", 2.0},        {"8-4-2", 2.0},
        {"8/4*2", 4.0},    {"2+3*4", 14.0},  {"(2+3)*4", 20.0}, {" ( 1.5 ) ", 1.5}, {"1e-5", -4.0},
        {"1e5", 100000.0}, {"3abc", 3.0},    {"2 3", 2.0},      {"2(3)", 2.0},      {"(1)(2)", 1.0},
        {"0x10", 16.0},    {"0.0", 0.0},     {"00.", 0.0},      {".25", 0.25},      {"10/4", 2.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluate(c.text), c.value) << c.text;
}

TEST_F(FormulaParserTest, NumbersIgnoreTheGlobalLocale)
{
    // The current numeric locale is saved so it can be restored before any expectation runs.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    bool commaLocale = false;
    // setlocale returns null and leaves the locale unchanged for a name that is not installed, so
    // the loop stops at the first installed locale that uses a decimal comma.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
        {
            commaLocale = true;
            break;
        }
    if (!commaLocale)
        GTEST_SKIP() << "no locale with a decimal comma installed";

    // Under a comma locale a locale-dependent number reader would not take the '.', so 1.5 checks
    // that literals are read the same whatever the global setting.
    const double value = evaluate("1.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(value, 1.5);
}

TEST_F(FormulaParserTest, LongTextsAreRefused)
{
    // The text is exactly maxTextLength characters, a 1 followed by spaces, and compiles to the
    // same kind as literal 2.
    const std::string longest = "1" + std::string(CompiledFormula::maxTextLength - 1, ' ');
    EXPECT_EQ(compile(longest)->resultFlags, 0x39);

    EXPECT_STREQ(compile(longest + " ")->errorText, "formula too long");
    // A megabyte of open parentheses gets the length message, not the depth one.
    auto huge = compile(std::string(1 << 20, '('));
    EXPECT_EQ(huge->resultFlags, 0);
    EXPECT_STREQ(huge->errorText, "formula too long");
}

TEST_F(FormulaParserTest, DeepTextsAreRefused)
{
    const int limit = CompiledFormula::maxParseDepth;
    auto repeat = [](const std::string& s, int n)
    {
        std::string result;
        for (int i = 0; i < n; ++i)
            result += s;
        return result;
    };

    struct DepthCase
    {
        std::string deepest; // needs exactly the depth limit
        std::string tooDeep; // one more
    };
    const DepthCase cases[] = {
        {repeat("(", limit - 1) + "1" + repeat(")", limit - 1),
         repeat("(", limit) + "1" + repeat(")", limit)},
        {"1" + repeat("+1", limit - 1), "1" + repeat("+1", limit)},
        {"1" + repeat("*1", limit - 1), "1" + repeat("*1", limit)},
        {repeat("sin(", limit - 1) + "1" + repeat(")", limit - 1),
         repeat("sin(", limit) + "1" + repeat(")", limit)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.deepest.substr(0, 8));
        auto deepest = compile(c.deepest);
        EXPECT_NE(deepest->resultFlags, 0) << deepest->errorText;
        auto tooDeep = compile(c.tooDeep);
        EXPECT_EQ(tooDeep->resultFlags, 0);
        EXPECT_STREQ(tooDeep->errorText, "formula too deeply nested");
        // A text refused for depth leaves no nodes behind.
        EXPECT_EQ(tooDeep->nodeCount, 0);
    }

    // The longest chain of additions that fits evaluates correctly.
    EXPECT_EQ(evaluate("1" + repeat("+1", limit - 1)), (double)limit);

    // A text at both limits at once is refused without trouble.
    const std::string worst = repeat("1+", CompiledFormula::maxTextLength / 2 - 1) + "1";
    // "1+" repeated maxTextLength/2 - 1 times plus a final 1 is 2(maxTextLength/2 - 1) + 1
    // characters, one under the length limit for an even limit, so only the depth limit can refuse
    // it.
    ASSERT_EQ((int)worst.size(), CompiledFormula::maxTextLength - 1);
    EXPECT_STREQ(compile(worst)->errorText, "formula too deeply nested");
}

TEST_F(FormulaParserTest, LongMessagesAreCutToTheErrorText)
{
    // 2000 unknown letters give a syntax error far longer than errorText holds, so it is cut to
    // errorTextSize - 1 characters with its start kept.
    auto formula = compile(std::string(2000, 'a'));
    EXPECT_EQ(formula->resultFlags, 0);
    const size_t length = std::strlen(formula->errorText);
    EXPECT_EQ(length, (size_t)CompiledFormula::errorTextSize - 1);
    // rfind from position 0 checks that the cut message still begins with the syntax error prefix.
    EXPECT_EQ(std::string(formula->errorText).rfind("syntax error : \"aaa", 0), 0u);

    // A cut never splits a UTF-8 character.
    for (const char* character : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb9"})
    {
        std::string text;
        // Past 3000 bytes the message must be cut somewhere inside a run of the repeated
        // character.
        while (text.size() < 3000)
            text += character;
        auto cut = compile(text);
        // Validity is checked only within errorTextSize bytes, the space the cut message occupies.
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(cut->errorText, CompiledFormula::errorTextSize))
            << character;
        // Longer than errorTextSize - 5 means at most three bytes short of the full errorTextSize
        // - 1, enough to drop one partial character but no more.
        EXPECT_GT(std::strlen(cut->errorText), (size_t)CompiledFormula::errorTextSize - 5);
    }
}
} // namespace
