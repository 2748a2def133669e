/*
 * These tests check the band-limited product that the compiler picks for a product of two sin(VCO)
 * operands. Its output is compared with a reference of six two-pole sections per operand, whose
 * coefficients depend on the device rate. The checks cover the first sample, settling on constant
 * input, uneven splits of a block, isolation between voices, and an operand read from a Y slot.
 * The fixture prepares TestProcessor with 32-sample buffers, compiles each formula and prepares
 * its nodes for the processor's maxInternalBlockSize. It also writes phases straight into
 * vcoPhaseBuffers, so no audio engine has to run.
 */
#include "TestProcessor.h"

#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"
#include "formula/NodeEvaluators.h"

#include <gtest/gtest.h>
#include <cmath>
#include <iterator>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
// 8·atan(1) = 2π.
const double twoPi = 8.0 * std::atan(1.0);

// Phase of oscillator n of a voice at sample i of block k: a slow sweep that
// differs between oscillators and voices.
double phase(int voice, int n, int block, int i, int blockSize)
{
    const double s = (double)(block * blockSize + i);
    // For example, voice 0, oscillator 1, sample 100 gives 0.1 + 100 × 0.0038 = 0.48; fmod keeps
    // every phase in [0, 1), since all terms are non-negative.
    return std::fmod(0.1 * n + 0.02 * voice + s * (0.0031 + 0.0007 * n) * (1 + 0.25 * voice), 1.0);
}

class BandLimitedProductTest : public ::testing::Test
{
protected:
    void prepare(double deviceRate, bool rateKnown = true)
    {
        // When the rate is not known, only prepareToPlay runs; the last RateCase shows that every
        // coefficient then stays at 0.9.
        if (rateKnown)
            processor.setRateAndBufferSizeDetails(deviceRate, 32);
        processor.prepareToPlay(deviceRate, 32);
        // The block size comes from the processor, not from the 32 passed in.
        blockSize = processor.maxInternalBlockSize;
    }

    std::unique_ptr<CompiledFormula> compile(const char* text)
    {
        auto formula = std::make_unique<CompiledFormula>(text, &processor);
        EXPECT_NE(formula->resultFlags, 0) << text << ": " << formula->errorText;
        // A failed compile gives null, so each test's ASSERT_TRUE(formula) stops it there.
        if (formula->resultFlags == 0)
            return nullptr;
        formula->prepareNodes(blockSize);
        return formula;
    }

    void setPhases(int voice, int block)
    {
        // Only the two oscillators that the formulas read are given phases.
        for (int n = 0; n < 2; ++n)
            for (int i = 0; i < blockSize; ++i)
                processor.vcoPhaseBuffers[voice][n][i] = phase(voice, n, block, i, blockSize);
    }

    TestProcessor processor;
    int blockSize = 0;
};

TEST_F(BandLimitedProductTest, FirstSampleIsTheProductScaledByTheTwelveSections)
{
    prepare(44100.0);
    auto formula = compile("sin(VCO1) * sin(VCO2)");
    ASSERT_TRUE(formula);
    ASSERT_EQ(formula->rootEvaluator, evalMultiplyBandLimited);

    for (int v : {0, 5})
    {
        processor.vcoPhaseBuffers[v][0][0] = 0.1 + 0.01 * v;
        processor.vcoPhaseBuffers[v][1][0] = 0.3;
        const double a1 = std::sin(twoPi * (0.1 + 0.01 * v));
        const double b1 = std::sin(twoPi * 0.3);
        // A single sample from fresh state: with y1 = y2 = 0 each section outputs just b·x.
        formula->evaluate(&processor, v, 0, 1);
        const double out = formula->rootOutput(v)[0];
        // Six sections per operand, each scaling by b = 0.9, give 0.9^12 ≈ 0.2824295 times the
        // product of the two sines.
        EXPECT_NEAR(out, std::pow(0.9, 12) * a1 * b1, 1e-15);
        EXPECT_NEAR(out, 0.2824295 * a1 * b1, 1e-7);
    }
}

TEST_F(BandLimitedProductTest, SettlesToTheProductOfConstants)
{
    prepare(48000.0);
    auto formula = compile("sin(VCO1) * sin(VCO2)");
    ASSERT_TRUE(formula);

    // Constant phases per voice. After 40 blocks the sections have settled, and the output equals
    // the plain product, for example 1 × 1 for (0.25, 0.25) and 0 for phase 0.
    const double phases[][2] = {{0.1, 0.3}, {0.75, 0.2}, {0.0, 0.4}, {0.25, 0.25}};
    for (int v = 0; v < 4; ++v)
        for (int n = 0; n < 2; ++n)
            std::fill(processor.vcoPhaseBuffers[v][n], processor.vcoPhaseBuffers[v][n] + blockSize,
                      phases[v][n]);

    for (int block = 0; block < 40; ++block)
        for (int v = 0; v < 4; ++v)
            formula->evaluate(&processor, v, 0, blockSize);
    for (int v = 0; v < 4; ++v)
    {
        // The output settles to the plain product because each section has unit gain at DC: with x
        // constant and y = y1 = y2, the recurrence reduces to y = x.
        const double expected = std::sin(twoPi * phases[v][0]) * std::sin(twoPi * phases[v][1]);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR(formula->rootOutput(v)[i], expected, 1e-12) << v << " " << i;
    }
}

struct RateCase
{
    double deviceRate;
    bool rateKnown;
    // b is the input gain shared by all six sections, and g holds one damping value per section.
    double b;
    double g[6];
};

// Lets the test framework name each rate case in its output.
void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.deviceRate << " Hz" << (c.rateKnown ? "" : ", rate not set");
}

class BandLimitedProductRateTest : public BandLimitedProductTest,
                                   public ::testing::WithParamInterface<RateCase>
{
};

// Six sections per operand with the given coefficients, each keeping its last two outputs.
class ReferenceFilter
{
public:
    ReferenceFilter(double b, const double* g) : b(b), g(g) {}

    double process(double x)
    {
        for (int s = 0; s < 6; ++s)
        {
            // A two-pole section: b·(x − y1) drives it, 2·y1 − y2 carries the slope forward, and
            // g·(y1 − y2) damps it; each section's output feeds the next.
            const double y = b * (x - y1[s]) + (2.0 * y1[s] - y2[s]) - g[s] * (y1[s] - y2[s]);
            y2[s] = y1[s];
            y1[s] = y;
            x = y;
        }
        return x;
    }

private:
    double b;
    const double* g;
    double y1[6] = {};
    double y2[6] = {};
};

TEST_P(BandLimitedProductRateTest, MatchesSixSectionsPerOperandWithTheRatesCoefficients)
{
    const RateCase& c = GetParam();
    prepare(c.deviceRate, c.rateKnown);
    auto formula = compile("sin(VCO1) * sin(VCO2)");
    ASSERT_TRUE(formula);
    // The last node is the product node, which holds each voice's section state and ring position.
    const FormulaNode& node = formula->nodes[formula->nodeCount - 1];

    constexpr int voice = 5;
    ReferenceFilter first(c.b, c.g);
    ReferenceFilter second(c.b, c.g);
    for (int block = 0; block < 4; ++block)
    {
        setPhases(voice, block);
        // Uneven segments: the state carries from one to the next.
        const int cuts[] = {0, 1, blockSize / 3, blockSize / 3, blockSize - 1, blockSize};
        for (size_t k = 0; k + 1 < std::size(cuts); ++k)
            formula->evaluate(&processor, voice, cuts[k], cuts[k + 1]);

        for (int i = 0; i < blockSize; ++i)
        {
            const double a = first.process(std::sin(twoPi * phase(voice, 0, block, i, blockSize)));
            const double b = second.process(std::sin(twoPi * phase(voice, 1, block, i, blockSize)));
            // The filtered operands are multiplied only after filtering, and the evaluator must
            // match that within 2e-5.
            ASSERT_NEAR(formula->rootOutput(voice)[i], a * b, 2e-5) << block << " " << i;
        }
    }

    // Other voices' state is untouched.
    for (int v = 0; v < TessalyAudioProcessor::numVoices; ++v)
    {
        if (v == voice)
            continue;
        // The state is kept per voice, so evaluating voice 5 leaves every other voice's ring
        // position at 0 and its section values at zero.
        EXPECT_EQ(node.productRingPos[v], 0);
        for (auto& section : node.productState[v])
            for (auto& ring : section)
                for (double y : ring)
                    ASSERT_EQ(y, 0.0) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DeviceRates, BandLimitedProductRateTest,
    ::testing::Values(RateCase{44100.0, true, 0.9, {0.9, 0.9, 0.9, 0.9, 0.9, 0.816899}},
                      RateCase{48000.0, true, 0.9, {0.9, 0.9, 0.9, 0.9, 0.9, 0.750526}},
                      RateCase{96000.0, true, 0.9, {0.9, 0.9, 0.9, 0.9, 0.9, 0.375263}},
                      RateCase{192000.0, true, 0.516602, {0.9, 0.9, 0.9, 0.875095, 0.550107, 0.187631}},
                      // Before a player has set a rate every coefficient stays at its clamp.
                      RateCase{44100.0, false, 0.9, {0.9, 0.9, 0.9, 0.9, 0.9, 0.9}}));

TEST_F(BandLimitedProductTest, YOperandIsReadFromItsSlot)
{
    prepare(44100.0);
    auto* slot = new FormulaSlot("sin(VCO2)");
    // Y1 is expected to read the slot at index 9, which the exact match below confirms.
    processor.formulaSlots[9] = slot;
    slot->compiled = std::make_unique<CompiledFormula>("sin(VCO2)", &processor);
    slot->prepareNodes(blockSize);

    auto viaY = compile("sin(VCO1) * Y1");
    auto direct = compile("sin(VCO1) * sin(VCO2)");
    ASSERT_TRUE(viaY && direct);
    ASSERT_EQ(viaY->rootEvaluator, evalMultiplyBandLimited);

    for (int block = 0; block < 2; ++block)
        for (int v : {2, 6})
        {
            setPhases(v, block);
            // The slot is evaluated first in each block, so its output for that voice is current
            // when viaY reads Y1.
            slot->compiled->evaluate(&processor, v, 0, blockSize);
            viaY->evaluate(&processor, v, 0, blockSize);
            direct->evaluate(&processor, v, 0, blockSize);
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ(viaY->rootOutput(v)[i], direct->rootOutput(v)[i]) << v << " " << i;
        }
}
} // namespace
