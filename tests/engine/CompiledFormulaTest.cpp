/*
 * Tests how formula text compiles into a node array and how the nodes prepare and evaluate. The
 * cases cover post-order node lists with slew-limiter nodes inserted by combineRates, the
 * limiter's output over segments, blocks and voices, and the buffers each node kind gets. Each
 * fixture owns a TestProcessor that every compiled node points back to. The order of calls is
 * compile, then prepareNodes to size the buffers, then evaluate over a sample range for one voice,
 * then rootOutput to read the result. Nodes hold their children's evaluators and not their own, so
 * evaluatorOf finds a node's evaluator through the node that uses it.
 */
#include "TestProcessor.h"

#include "formula/CompiledFormula.h"
#include "formula/NodeEvaluators.h"
#include "formula/ValueKind.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// The evaluator of node i: held by the node that uses it, or the root's.
NodeEvaluator evaluatorOf(const CompiledFormula& formula, int i)
{
    // The last node is the root. No node refers to it, so its evaluator is kept in rootEvaluator.
    if (i == formula.nodeCount - 1)
        return formula.rootEvaluator;
    // In post order a node that uses node i comes after it, so only later nodes need scanning.
    for (int j = i + 1; j < formula.nodeCount; ++j)
    {
        const FormulaNode& node = formula.nodes[j];
        if (node.child1Evaluate != nullptr && node.child1 == i)
            return node.child1Evaluate;
        if (node.child2Evaluate != nullptr && node.child2 == i)
            return node.child2Evaluate;
    }
    // A node that is neither the root nor any node's child gives null, and the caller's comparison
    // then fails.
    return nullptr;
}

// One row per node, in array order. The child indices are only compared where the node really uses
// that child slot, so rows for leaves put 0 there.
struct ExpectedNode
{
    NodeEvaluator evaluate;
    NodePrepare prepare;
    int child1;
    int child2;
    int rateType;
};

// Formula text with the full node list expected from it.
struct NodeListCase
{
    const char* text;
    std::vector<ExpectedNode> nodes;
};

class CompiledFormulaTest : public ::testing::Test
{
protected:
    // Each compile is given the fixture's processor, which the test checks as node.processor.
    std::unique_ptr<CompiledFormula> compile(const char* text)
    {
        return std::make_unique<CompiledFormula>(text, &processor);
    }

    TestProcessor processor;
};

TEST_F(CompiledFormulaTest, NodeListsArePostOrderWithSlewLimiters)
{
    // Compare "vel * f" with "vel * 2". In the first, the stepwise vel beside the audio f gets a
    // limiter as node 2, and the multiply uses it as child 1. In the second, stepwise times smooth
    // stays stepwise, so the single limiter sits above the multiply as the root.
    const NodeListCase cases[] = {
        {"vel",
         {{evalVel, prepareVel, 0, 0, RateType::stepwise},
          {evalSlewLimit, prepareDefault, 0, 0, RateType::audio}}},
        {"vel * f",
         {{evalVel, prepareVel, 0, 0, RateType::stepwise},
          {evalF, prepareF, 0, 0, RateType::audio},
          {evalSlewLimit, prepareDefault, 0, 0, RateType::audio},
          {evalMultiply, prepareDefault, 2, 1, RateType::audio}}},
        {"vel * 2",
         {{evalVel, prepareVel, 0, 0, RateType::stepwise},
          {evalConstant, prepareConstant, 0, 0, RateType::smooth},
          {evalMultiply, prepareDefault, 0, 1, RateType::stepwise},
          {evalSlewLimit, prepareDefault, 2, 0, RateType::audio}}},
        {"2 * 3",
         {{evalConstant, prepareConstant, 0, 0, RateType::smooth},
          {evalConstant, prepareConstant, 0, 0, RateType::smooth},
          {evalMultiply, prepareDefault, 0, 1, RateType::smooth}}},
        // A stepwise second operand gets the limiter.
        {"f - X2",
         {{evalF, prepareF, 0, 0, RateType::audio},
          {evalX, prepareX, 0, 0, RateType::stepwise},
          {evalSlewLimit, prepareDefault, 1, 0, RateType::audio},
          {evalSubtract, prepareDefault, 0, 2, RateType::audio}}},
        // Functions of one argument take its rate; parentheses make no node.
        {"(sin(ktr)) / f",
         {{evalKtr, prepareKtr, 0, 0, RateType::stepwise},
          {evalSin, prepareDefault, 0, 0, RateType::stepwise},
          {evalF, prepareF, 0, 0, RateType::audio},
          {evalSlewLimit, prepareDefault, 1, 0, RateType::audio},
          {evalDivide, prepareDefault, 3, 2, RateType::audio}}},
        {"t1 + 1",
         {{evalT1, prepareT1, 0, 0, RateType::smooth},
          {evalConstant, prepareConstant, 0, 0, RateType::smooth},
          {evalAdd, prepareDefault, 0, 1, RateType::smooth}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto formula = compile(c.text);
        // A resultFlags of zero means the compile failed, and errorText is printed to say why.
        ASSERT_NE(formula->resultFlags, 0) << formula->errorText;
        EXPECT_STREQ(formula->errorText, "");
        // After a successful compile, no node is left in pendingNodes, because all of them have
        // moved into the array.
        EXPECT_TRUE(formula->pendingNodes.empty());
        ASSERT_EQ(formula->nodeCount, (int)c.nodes.size());
        for (int i = 0; i < formula->nodeCount; ++i)
        {
            SCOPED_TRACE(i);
            const FormulaNode& node = formula->nodes[i];
            const ExpectedNode& expected = c.nodes[(size_t)i];
            // A node's own evaluator can only be checked through its user, so this goes through
            // evaluatorOf.
            EXPECT_EQ(evaluatorOf(*formula, i), expected.evaluate);
            EXPECT_EQ(node.prepare, expected.prepare);
            EXPECT_EQ(node.rateType, expected.rateType);
            EXPECT_EQ(node.processor, &processor);
            if (node.child1Evaluate != nullptr)
            {
                EXPECT_EQ(node.child1, expected.child1);
            }
            if (node.child2Evaluate != nullptr)
            {
                EXPECT_EQ(node.child2, expected.child2);
            }
            // Compiling allocates no buffers; buffers are only set up by the prepare functions.
            EXPECT_EQ(node.buffers[0], nullptr);
            EXPECT_EQ(node.outputs[0], nullptr);
        }
    }
}

TEST_F(CompiledFormulaTest, LiteralsAndParametersAreCopiedIntoTheArray)
{
    auto formula = compile("X7 * 2.5");
    ASSERT_EQ(formula->nodeCount, 4);
    // The slider number in the text is one-based, so X7 is stored as parameter 6.
    EXPECT_EQ(formula->nodes[0].parameter, 6);
    EXPECT_EQ(formula->nodes[1].constant, 2.5);
    EXPECT_EQ(formula->nodes[2].child1Evaluate, evalX);
    EXPECT_EQ(formula->nodes[2].child2Evaluate, evalConstant);
    // The root is a limiter at node 3 wrapping the multiply at node 2, because stepwise times
    // smooth gives a stepwise result.
    EXPECT_EQ(formula->nodes[3].child1Evaluate, evalMultiply);
    EXPECT_EQ(formula->nodes[3].child1, 2);
}

struct RateCase
{
    int first;
    int second;
    int nodeRate;
    bool limiterOnFirst;
    bool limiterOnSecond;
};

// The rates are the raw numbers here. Reading the node-list cases, {2, 0} matches "vel * f", where
// the stepwise first operand beside an audio one gets the limiter.
TEST(CombineRatesTest, FollowsTheRateTable)
{
    const RateCase cases[] = {
        {2, 0, 0, true, false},  {0, 2, 0, false, true},  {2, 1, 2, false, false},
        {2, 2, 2, false, false}, {1, 2, 2, false, false}, {1, 1, 1, false, false},
        {0, 0, 0, false, false}, {0, 1, 0, false, false}, {1, 0, 0, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " with " << c.second);
        // The operands live on the heap in the pending list, because combineRates appends any
        // limiter it creates to that list.
        std::vector<FormulaNode*> pending{new FormulaNode, new FormulaNode};
        pending[0]->rateType = c.first;
        pending[1]->rateType = c.second;
        FormulaNode node;
        // A value no row expects, so the check shows that combineRates overwrote the rate.
        node.rateType = 5;
        node.child1 = 0;
        node.child1Evaluate = evalVel;
        node.child2 = 1;
        node.child2Evaluate = evalF;

        // When a limiter is added, it goes in at index 2, and the matching child slot is rewired
        // to index 2 with evalSlewLimit.
        combineRates(&node, pending[0], pending[1], pending);

        EXPECT_EQ(node.rateType, c.nodeRate);
        const bool inserted = c.limiterOnFirst || c.limiterOnSecond;
        ASSERT_EQ(pending.size(), inserted ? 3u : 2u);
        if (inserted)
        {
            const FormulaNode* limiter = pending[2];
            EXPECT_EQ(limiter->rateType, RateType::audio);
            EXPECT_EQ(limiter->prepare, prepareDefault);
            // The limiter takes over the index and evaluator of the operand it wraps.
            EXPECT_EQ(limiter->child1, c.limiterOnFirst ? 0 : 1);
            EXPECT_EQ(limiter->child1Evaluate, c.limiterOnFirst ? evalVel : evalF);
        }
        EXPECT_EQ(node.child1, c.limiterOnFirst ? 2 : 0);
        EXPECT_EQ(node.child1Evaluate, c.limiterOnFirst ? evalSlewLimit : evalVel);
        EXPECT_EQ(node.child2, c.limiterOnSecond ? 2 : 1);
        EXPECT_EQ(node.child2Evaluate, c.limiterOnSecond ? evalSlewLimit : evalF);
        // This also frees any inserted limiter, which is reachable only through pending.
        for (auto* n : pending)
            delete n;
    }
}

// A compiled "vel" (vel leaf, limiter root) whose leaf reads a test buffer.
class SlewLimiterTest : public CompiledFormulaTest
{
protected:
    static constexpr int blockSize = 512;

    // A smoothingStep of 0.001 sets how fast the limiter slews. A previousBlockLength that is not
    // zero makes it start from its zeroed state rather than from its input.
    void SetUp() override
    {
        processor.maxInternalBlockSize = blockSize;
        processor.previousBlockLength = blockSize;
        processor.smoothingStep = 0.001;
        formula = compile("vel");
        ASSERT_EQ(formula->nodeCount, 2);
        ASSERT_EQ(formula->rootEvaluator, evalSlewLimit);
        formula->prepareNodes(blockSize);
        // Every voice's leaf output points at the one input vector, so tests drive the limiter by
        // editing input.
        for (auto& output : formula->nodes[0].outputs)
            output = input.data();
    }

    // Evaluates one voice over [start, end) and copies only that part of the root output.
    std::vector<double> run(int start, int end, int voice = 0)
    {
        formula->evaluate(&processor, voice, start, end);
        const double* out = formula->rootOutput(voice);
        return std::vector<double>(out + start, out + end);
    }

    std::vector<double> input = std::vector<double>(blockSize, 1.0);
    std::unique_ptr<CompiledFormula> formula;
};

TEST_F(SlewLimiterTest, RisesFromZeroToOneAtThe406thSample)
{
    const auto out = run(0, blockSize);
    // The expected steps grow by 0.001 times (2 plus the previous output). The first step is 0.001
    // × 2 = 0.002. The next is 0.002 + 0.001 × 2.002 = 0.004002.
    EXPECT_EQ(out[0], 0.002);
    EXPECT_NEAR(out[1], 0.004002, 1e-15);
    EXPECT_NEAR(out[2], 0.006006002, 1e-15);
    for (int i = 1; i < 405; ++i)
        ASSERT_GT(out[(size_t)i], out[(size_t)i - 1]) << i;
    EXPECT_LT(out[404], 1.0);
    // From sample 405 the output is exactly 1.0, the input level, so the ramp stops at the input
    // and does not overshoot.
    EXPECT_EQ(out[405], 1.0);
    for (int i = 405; i < blockSize; ++i)
        ASSERT_EQ(out[(size_t)i], 1.0) << i;
}

TEST_F(SlewLimiterTest, FallsSymmetrically)
{
    // Separate voices mean each run starts from a zeroed limiter state.
    const auto rising = run(0, blockSize, 1);
    std::fill(input.begin(), input.end(), -1.0);
    const auto falling = run(0, blockSize, 2);
    // Negating the input must negate every output bit for bit, not just approximately.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ(falling[(size_t)i], -rising[(size_t)i]) << i;
}

TEST_F(SlewLimiterTest, ContinuesAcrossSegmentsAndBlocks)
{
    const auto whole = run(0, blockSize, 0);

    // Voice 1: three segments of one block.
    auto a = run(0, 100, 1);
    // A range of one sample in the middle must carry the state on like any other range.
    auto b = run(100, 101, 1);
    auto c = run(101, blockSize, 1);
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    EXPECT_EQ(a, whole);

    // Voice 2: two blocks of 256; the second starts from the first's last sample.
    processor.previousBlockLength = 256;
    auto first = run(0, 256, 2);
    auto second = run(0, 256, 2);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, whole);
}

TEST_F(SlewLimiterTest, VoicesAreIndependent)
{
    // Voice 3 runs part of a block. Voice 4's root buffer keeps the zeros it was prepared with.
    run(0, 300, 3);
    const double* voice4 = formula->rootOutput(4);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ(voice4[i], 0.0);
}

TEST_F(SlewLimiterTest, AfterAnEmptyPreviousBlockStartsFromItsInput)
{
    // With an empty previous block, the first sample takes the input directly. After that, the
    // step is 0.001 × (1 + 1 + 0.5).
    processor.previousBlockLength = 0;
    input[0] = 0.5;
    const auto out = run(0, 2);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 0.5 + (1.0 + 1.0 + 0.5) * 0.001);
}

TEST_F(SlewLimiterTest, EmptyRangeWritesNothing)
{
    // Node 1 is the limiter root, and it is filled with a marker value to catch any write.
    double* out = formula->nodes[1].buffers[0];
    std::fill(out, out + blockSize, 7.0);
    // Empty ranges at the start, in the middle and at blockSize itself.
    for (int start : {0, 10, blockSize})
        formula->evaluate(&processor, 0, start, start);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ(out[i], 7.0);
}

TEST_F(CompiledFormulaTest, EmptyRangeWritesNothingAndOperandsAreStillCalled)
{
    processor.maxInternalBlockSize = 16;
    // All operands are constant, so no limiter is added. The value is 9 − 0.5 = 8.5.
    auto formula = compile("(1 + 2) * 3 - 4 / 8");
    formula->prepareNodes(16);
    // Only operator nodes are marked, because constant nodes hold buffers filled with their value.
    for (int i = 0; i < formula->nodeCount; ++i)
        if (formula->nodes[i].prepare == prepareDefault)
            std::fill(formula->nodes[i].buffers[0], formula->nodes[i].buffers[0] + 16, 7.0);

    formula->evaluate(&processor, 0, 8, 8);
    for (int i = 0; i < formula->nodeCount; ++i)
        if (formula->nodes[i].prepare == prepareDefault)
        {
            for (int s = 0; s < 16; ++s)
                ASSERT_EQ(formula->nodes[i].buffers[0][s], 7.0) << i;
        }

    formula->evaluate(&processor, 0, 4, 8);
    const double* out = formula->rootOutput(0);
    // Only samples 4 to 7 change, so evaluate writes strictly inside its range.
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(out[s], s >= 4 && s < 8 ? 8.5 : 7.0) << s;
}

TEST_F(CompiledFormulaTest, FailedCompileLeavesNoNodes)
{
    // Each of these texts, including the empty one, must fail to compile and leave no partial
    // state.
    for (const char* text : {"abc", "1 + 2 * (3 - abc)", "sin(2) + max(vel, LFO)", ""})
    {
        SCOPED_TRACE(text);
        auto formula = compile(text);
        EXPECT_EQ(formula->resultFlags, 0);
        EXPECT_EQ(formula->nodeCount, 0);
        EXPECT_EQ(formula->nodes, nullptr);
        EXPECT_TRUE(formula->pendingNodes.empty());
        EXPECT_EQ(formula->rootEvaluator, nullptr);
        EXPECT_STRNE(formula->errorText, "");
        // An empty node array must also be safe to prepare.
        formula->prepareNodes(64); // nothing to prepare
    }
}

TEST(FormulaNodeTest, ConstructorClearsStateAndDefaultsToPrepareDefault)
{
    FormulaNode node;
    EXPECT_EQ(node.prepare, prepareDefault);
    EXPECT_EQ(node.processor, nullptr);
    EXPECT_EQ(node.rateType, 0);
    for (int v = 0; v < FormulaNode::numVoices; ++v)
    {
        EXPECT_EQ(node.buffers[v], nullptr);
        EXPECT_EQ(node.outputs[v], nullptr);
        EXPECT_EQ(node.productRingPos[v], 0);
        EXPECT_EQ(node.waveLevel[v], 0);
        EXPECT_EQ(node.wavePrevPhase[v], 0.0);
        for (auto& section : node.productState[v])
            for (auto& operand : section)
                for (double sample : operand)
                    EXPECT_EQ(sample, 0.0);
    }
}

TEST_F(CompiledFormulaTest, PrepareDefaultGivesEachVoiceItsOwnZeroBuffer)
{
    processor.maxInternalBlockSize = 32;
    FormulaNode node;
    // A block size of 0 means maxInternalBlockSize, here 32. Preparing the same node again must
    // give it fresh buffers that are zeroed again, even after the write below.
    for (int blockSize : {0, 8, 0})
    {
        const int expectedSize = blockSize == 0 ? 32 : blockSize;
        prepareDefault(&processor, &node, blockSize);
        for (int v = 0; v < FormulaNode::numVoices; ++v)
        {
            ASSERT_NE(node.buffers[v], nullptr);
            EXPECT_EQ(node.outputs[v], node.buffers[v]);
            for (int w = 0; w < v; ++w)
                EXPECT_NE(node.buffers[v], node.buffers[w]);
            for (int i = 0; i < expectedSize; ++i)
                ASSERT_EQ(node.buffers[v][i], 0.0);
            // The whole size is writable (the sanitizer build checks the bound).
            node.buffers[v][expectedSize - 1] = 1.0;
        }
    }
}

TEST_F(CompiledFormulaTest, PrepareConstantGivesEachVoiceItsOwnFilledBuffer)
{
    auto formula = compile("2.5");
    ASSERT_EQ(formula->nodeCount, 1);
    formula->prepareNodes(24);
    const FormulaNode& node = formula->nodes[0];
    for (int v = 0; v < FormulaNode::numVoices; ++v)
    {
        ASSERT_NE(node.buffers[v], nullptr);
        EXPECT_EQ(node.outputs[v], node.buffers[v]);
        for (int w = 0; w < v; ++w)
            EXPECT_NE(node.buffers[v], node.buffers[w]);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(node.outputs[v][i], 2.5);
    }

    // Preparing again replaces each buffer, and the new one is filled with the constant once more.
    formula->prepareNodes(24); // again: the old buffer is freed
    EXPECT_EQ(node.outputs[7][23], 2.5);
}

TEST_F(CompiledFormulaTest, LeavesPointAtProcessorBuffersAndOwnNothing)
{
    // Allocates the processor's buffers that the leaves below are expected to share.
    processor.prepareToPlay(44100.0, 256);
    auto formula = compile("f + vel + ktr + t1 + LFO + aft + mdw + ptb + VCO3 + X4 + t0 + t + noise + rdm2");
    ASSERT_NE(formula->resultFlags, 0) << formula->errorText;

    // First give every node own buffers, then prepare: pointing leaves free them.
    for (int i = 0; i < formula->nodeCount; ++i)
        prepareDefault(&processor, &formula->nodes[i], 0);
    formula->prepareNodes(processor.maxInternalBlockSize);

    struct Expected
    {
        NodeEvaluator evaluate;
        // Returns the processor buffer that a leaf kind should read for a voice.
        double* (*buffer)(TestProcessor&, int voice);
    };
    // The numbers in the text are one-based, so VCO3 reads oscillator index 2 and X4 reads slider
    // index 3.
    const Expected expected[] = {
        {evalF, [](TestProcessor& p, int v) { return p.frequencyBuffers[v]; }},
        {evalVel, [](TestProcessor& p, int v) { return p.velocityBuffers[v]; }},
        {evalKtr, [](TestProcessor& p, int v) { return p.keyTrackBuffers[v]; }},
        {evalT1, [](TestProcessor& p, int) { return p.runningTimeBuffer; }},
        {evalLfo, [](TestProcessor& p, int) { return p.barPhaseBuffer; }},
        {evalAft, [](TestProcessor& p, int) { return p.aftertouchBuffer; }},
        {evalMdw, [](TestProcessor& p, int) { return p.modWheelBuffer; }},
        {evalPtb, [](TestProcessor& p, int) { return p.pitchBendBuffer; }},
        {evalVco, [](TestProcessor& p, int v) { return p.vcoPhaseBuffers[v][2]; }},
        {evalX, [](TestProcessor& p, int) { return p.sliderBuffers[3]; }},
    };

    int checked = 0;
    for (int i = 0; i < formula->nodeCount; ++i)
    {
        const FormulaNode& node = formula->nodes[i];
        const NodeEvaluator evaluate = evaluatorOf(*formula, i);
        for (const auto& e : expected)
            if (e.evaluate == evaluate)
            {
                ++checked;
                for (int v = 0; v < FormulaNode::numVoices; ++v)
                {
                    EXPECT_EQ(node.buffers[v], nullptr);
                    ASSERT_NE(e.buffer(processor, v), nullptr);
                    EXPECT_EQ(node.outputs[v], e.buffer(processor, v));
                }
            }
        // These leaves make their own values, so they keep one buffer per voice.
        if (evaluate == evalT0 || evaluate == evalT || evaluate == evalNoise || evaluate == evalRdm)
        {
            ++checked;
            for (int v = 0; v < FormulaNode::numVoices; ++v)
            {
                ASSERT_NE(node.buffers[v], nullptr);
                EXPECT_EQ(node.outputs[v], node.buffers[v]);
            }
        }
    }
    // The ten processor-backed leaves plus four that own buffers make 14, one for each leaf in the
    // text.
    EXPECT_EQ(checked, 14);
    // The formula is destroyed first because its nodes point into buffers that releaseResources
    // frees.
    formula.reset();
    processor.releaseResources();
}
} // namespace
