/*
 * Exercises the formula node evaluators from end to end. The fixture prepares a TestProcessor and
 * checks that its internal block is 64 samples. It then fills every voice's input buffers with
 * distinct known values, compiles formula text into a CompiledFormula and prepares its nodes. One
 * voice is evaluated over a sample range, and the test reads the root's output, or the output of
 * the operand under a slew-limiter root. The inputs must be filled after the nodes are prepared,
 * because preparing clears the envelope buffers. The tests cover values, play-mode times, noise,
 * curves, slots, written ranges, per-voice state, held nodes and scratch-buffer sharing.
 */
#include "TestProcessor.h"

#include "engine/Curve.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"
#include "formula/NodeEvaluators.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace
{
// Expected values for the cases that overflow or are undefined; expectValue picks its comparison
// by testing for these.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int numVoices = TessalyAudioProcessor::numVoices;

// NaN never compares equal to itself, so it is checked with isnan. Infinities are compared
// exactly, since a tolerance scaled by an infinite value would make EXPECT_NEAR subtract inf from
// inf and fail. Finite values get a relative tolerance: an expected value of 100000 allows 1e-7,
// and 0.5 allows 1e-12.
void expectValue(double actual, double expected, const char* text, int voice)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << text << " voice " << voice << ": " << actual;
    else if (std::isinf(expected))
        EXPECT_EQ(actual, expected) << text << " voice " << voice;
    else
        EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected)))
            << text << " voice " << voice;
}

// A prepared processor whose input buffers hold known values for every voice.
class NodeEvaluatorsTest : public ::testing::Test
{
protected:
    // The per-voice inputs differ by voice and by index, so reading the wrong voice or index gives
    // a wrong number. For example, frequency(3) is 103, envelope(2, 1) is 1.52 and random(1, 8) is
    // 0.82.
    static double frequency(int v) { return 100.0 + v; }
    static double velocity(int v) { return 0.1 * (v + 1); }
    // keyTrack runs from -0.5 at voice 0 to exactly 0 at voice 4 and above 0 beyond it, so sign,
    // dec and max get negative, zero and positive inputs.
    static double keyTrack(int v) { return -0.5 + 0.125 * v; }
    static double timeSinceNoteOn(int v) { return 1.0 + v; }
    static double vcoPhase(int v, int n) { return 0.05 * (n + 1) + 0.01 * v; }
    static double envelope(int v, int n) { return 0.5 + 0.01 * v + n; }
    static double slider(int n) { return 0.1 * (n + 1); }
    static double random(int v, int n) { return 0.1 * n + 0.01 * (v + 1); }
    // The shared inputs hold one value for all voices; the cases expect these values with perVoice
    // left null.
    static constexpr double barPhase = 0.75;
    static constexpr double runningTime = 12.5;
    static constexpr double pitchBend = -0.5;
    static constexpr double modWheel = 0.25;
    static constexpr double aftertouch = 0.125;
    static constexpr double monoNoteTime = 0.25;
    static constexpr double monoPhraseTime = 3.5;

    void SetUp() override
    {
        // The host buffer is 32 samples, but the internal block size asserted next is 64; every
        // test sizes its ranges from blockSize, not from 32.
        processor.setRateAndBufferSizeDetails(44100.0, 32);
        processor.prepareToPlay(44100.0, 32);
        blockSize = processor.maxInternalBlockSize;
        ASSERT_EQ(blockSize, 64);
    }

    // Each buffer is filled with one value across the whole block, so any sample a node reads
    // should equal the function's value. The rdm values live in voiceState rather than in a
    // buffer.
    void fillInputs()
    {
        auto fill = [this](double* buffer, double value) { std::fill(buffer, buffer + blockSize, value); };
        for (int v = 0; v < numVoices; ++v)
        {
            fill(processor.frequencyBuffers[v], frequency(v));
            fill(processor.velocityBuffers[v], velocity(v));
            fill(processor.keyTrackBuffers[v], keyTrack(v));
            fill(processor.timeSinceNoteOnBuffers[v], timeSinceNoteOn(v));
            // The nine indices serve the numbered names: index n holds name number n + 1, as the
            // cases VCO9 and ENV2 show with indices 8 and 1.
            for (int n = 0; n < 9; ++n)
            {
                fill(processor.vcoPhaseBuffers[v][n], vcoPhase(v, n));
                fill(processor.envelopeBuffers[v][n], envelope(v, n));
                processor.voiceState[v].rdm[n] = random(v, n);
            }
        }
        for (int n = 0; n < 9; ++n)
            fill(processor.sliderBuffers[n], slider(n));
        fill(processor.barPhaseBuffer, barPhase);
        fill(processor.runningTimeBuffer, runningTime);
        fill(processor.pitchBendBuffer, pitchBend);
        fill(processor.modWheelBuffer, modWheel);
        fill(processor.aftertouchBuffer, aftertouch);
        fill(processor.monoNoteTimeBuffer, monoNoteTime);
        fill(processor.monoPhraseTimeBuffer, monoPhraseTime);
    }

    // Compiled and prepared; the inputs are filled after preparing, which clears envelopes.
    std::unique_ptr<CompiledFormula> compile(const char* text)
    {
        // A resultFlags of 0 marks a failed compile, and errorText gives the reason. Null is
        // returned so that callers skip the case or stop with ASSERT_TRUE.
        auto formula = std::make_unique<CompiledFormula>(text, &processor);
        EXPECT_NE(formula->resultFlags, 0) << text << ": " << formula->errorText;
        if (formula->resultFlags == 0)
            return nullptr;
        // Nodes are prepared before the inputs are filled, since preparing clears the envelope
        // buffers that ENV names read.
        formula->prepareNodes(blockSize);
        fillInputs();
        return formula;
    }

    // The value below a slew-limiter root, so that stepwise values are read unsmoothed.
    static const double* valueOutput(const CompiledFormula& formula, int voice)
    {
        // The root is the last node; children sit at lower indexes than their parents.
        const int root = formula.nodeCount - 1;
        if (formula.rootEvaluator == evalSlewLimit)
            return formula.nodes[formula.nodes[root].child1].outputs[voice];
        return formula.nodes[root].outputs[voice];
    }

    // Returns a copy of samples [start, end) of the chosen output, so element 0 is sample start.
    std::vector<double> evaluate(CompiledFormula& formula, int voice, int start, int end)
    {
        formula.evaluate(&processor, voice, start, end);
        const double* out = valueOutput(formula, voice);
        return std::vector<double>(out + start, out + end);
    }

    // gtest builds a new fixture for each test, so every test starts from a freshly prepared
    // processor.
    TestProcessor processor;
    int blockSize = 0;
};

// A case's perVoice function, when non-null, overrides value for each voice; otherwise value is
// expected for all voices.
struct ValueCase
{
    const char* text;
    double value;
    double (*perVoice)(int voice);
};

TEST_F(NodeEvaluatorsTest, EveryNameFunctionAndOperatorOnKnownInputs)
{
    // Worked expectations: "2^3^2" is 64, so ^ groups left, as (2^3)^2 = 64 rather than 2^9 = 512.
    // sin and cos take cycles: sin(0.25) is sin(pi/2) = 1, and cos(LFO) at 0.75 is about -1.8e-16,
    // within tolerance of 0. dec and int cut toward zero: dec(-1.5) is -0.5 and int(-1.5) is -1,
    // also beyond the 32-bit range at 5000000000.5. sign gives 1 only for positive input. With a
    // NaN argument, min returns the other argument when the NaN comes first and returns NaN when
    // it comes second.
    const ValueCase cases[] = {
        // Variables and indexed names (polyphonic: t and t0 are the time since the note-on).
        {"f", 0, frequency},
        {"vel", 0, velocity},
        {"t0", 0, timeSinceNoteOn},
        {"t1", runningTime, nullptr},
        {"LFO", barPhase, nullptr},
        {"t", 0, timeSinceNoteOn},
        {"aft", aftertouch, nullptr},
        {"mdw", modWheel, nullptr},
        {"ktr", 0, keyTrack},
        {"ptb", pitchBend, nullptr},
        {"VCO1", 0, [](int v) { return vcoPhase(v, 0); }},
        {"VCO9", 0, [](int v) { return vcoPhase(v, 8); }},
        {"ENV2", 0, [](int v) { return envelope(v, 1); }},
        {"ENV9", 0, [](int v) { return envelope(v, 8); }},
        {"X1", slider(0), nullptr},
        {"X4", slider(3), nullptr},
        {"rdm1", 0, [](int v) { return random(v, 0); }},
        {"rdm9", 0, [](int v) { return random(v, 8); }},
        // Operators.
        {"2 + 3.5", 5.5, nullptr},
        {"7 - 2 - 1", 4, nullptr},
        {"-3", -3, nullptr},
        {"2 * 3 / 4", 1.5, nullptr},
        {"X4 * vel", 0, [](int v) { return slider(3) * velocity(v); }},
        {"f / 4", 0, [](int v) { return frequency(v) / 4; }},
        {"ktr - ptb", 0, [](int v) { return keyTrack(v) - pitchBend; }},
        {"2^3^2", 64, nullptr},
        {"2^0.5", std::sqrt(2.0), nullptr},
        {"(0-8)^(1/3)", nan, nullptr},
        {"f^2", 0, [](int v) { return frequency(v) * frequency(v); }},
        {"min(2, 3)", 2, nullptr},
        {"min(3, 2)", 2, nullptr},
        {"max(2, 3)", 3, nullptr},
        {"max(3, 2)", 3, nullptr},
        {"max(ktr, 0)", 0, [](int v) { return std::max(keyTrack(v), 0.0); }},
        {"min(log(0-1), 1)", 1, nullptr},
        {"min(1, log(0-1))", nan, nullptr},
        // Numbers as the parser reads them.
        {"1e-5", -4, nullptr},
        {"1e5", 100000, nullptr},
        {"3abc", 3, nullptr},
        // Functions of one argument, toward zero where they cut.
        {"dec(1.75)", 0.75, nullptr},
        {"dec(-0.25)", -0.25, nullptr},
        {"dec(-1.5)", -0.5, nullptr},
        {"dec(2)", 0, nullptr},
        {"dec(ktr)", 0, [](int v) { return keyTrack(v) - std::trunc(keyTrack(v)); }},
        {"dec(5000000000.5)", 0.5, nullptr},
        {"dec(log(0))", nan, nullptr},
        {"int(2.75)", 2, nullptr},
        {"int(-1.5)", -1, nullptr},
        {"int(-0.5)", 0, nullptr},
        {"int(5000000000.5)", 5000000000.0, nullptr},
        {"int(0 - 1e300)", -1e300, nullptr},
        {"int(log(0))", -inf, nullptr},
        {"int(log(0-1))", nan, nullptr},
        {"sign(0)", 0, nullptr},
        {"sign(-3)", 0, nullptr},
        {"sign(0.001)", 1, nullptr},
        {"sign(log(0-1))", 0, nullptr},
        {"sign(ktr)", 0, [](int v) { return keyTrack(v) > 0 ? 1.0 : 0.0; }},
        {"sin(0.25)", 1, nullptr},
        {"sin(0)", 0, nullptr},
        {"cos(0.5)", -1, nullptr},
        {"cos(0)", 1, nullptr},
        {"sin(VCO2)", 0, [](int v) { return std::sin(2 * M_PI * vcoPhase(v, 1)); }},
        {"cos(LFO)", 0, nullptr},
        {"log(0)", -inf, nullptr},
        {"log(1)", 0, nullptr},
        {"log(0-1)", nan, nullptr},
        {"log(f)", 0, [](int v) { return std::log(frequency(v)); }},
        {"1/f", 0, [](int v) { return 1.0 / frequency(v); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto formula = compile(c.text);
        if (formula == nullptr)
            continue;
        for (int v = 0; v < numVoices; ++v)
        {
            // Each voice is evaluated over the whole block. Samples 0, 21, 42 and 63 are checked,
            // so both ends and the middle of the 64 samples are covered.
            const double expected = c.perVoice != nullptr ? c.perVoice(v) : c.value;
            const auto out = evaluate(*formula, v, 0, blockSize);
            for (int i = 0; i < blockSize; i += 21)
                expectValue(out[(size_t)i], expected, c.text, v);
        }
    }
}

// In monophonic mode, t0 and t read the mono note and phrase times for any voice, not only the
// current mono voice. In monopoly mode, only the current mono voice gets them, and only while it
// does not lead a chord. Other voices read their own time since note-on.
TEST_F(NodeEvaluatorsTest, TimesFollowThePlayMode)
{
    struct Case
    {
        int playMode;
        int currentMonoVoice;
        bool leadVoiceInChord;
        int voice;
        double t0;
        double t;
    };
    // -7 arises from no input, so a sample still holding it was not written. The play modes 7 and
    // -1 are expected to leave the output exactly as filled.
    constexpr double unwritten = -7.0;
    const Case cases[] = {
        {PlayMode::monophonic, 0, false, 0, monoNoteTime, monoPhraseTime},
        {PlayMode::monophonic, 0, false, 5, monoNoteTime, monoPhraseTime},
        {PlayMode::polyphonic, 0, false, 0, timeSinceNoteOn(0), timeSinceNoteOn(0)},
        {PlayMode::polyphonic, 3, false, 6, timeSinceNoteOn(6), timeSinceNoteOn(6)},
        // Monopoly: the lead voice has the mono times unless it leads a chord.
        {PlayMode::monopoly, 1, false, 1, monoNoteTime, monoPhraseTime},
        {PlayMode::monopoly, 1, true, 1, timeSinceNoteOn(1), timeSinceNoteOn(1)},
        {PlayMode::monopoly, 1, false, 4, timeSinceNoteOn(4), timeSinceNoteOn(4)},
        {7, 0, false, 2, unwritten, unwritten},
        {-1, 0, false, 0, unwritten, unwritten},
    };

    auto t0 = compile("t0");
    auto t = compile("t");
    ASSERT_TRUE(t0 && t);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << c.playMode << " voice " << c.voice);
        processor.playMode = c.playMode;
        processor.currentMonoVoice = c.currentMonoVoice;
        processor.leadVoiceInChord = c.leadVoiceInChord;
        for (auto* formula : {t0.get(), t.get()})
        {
            // Node 0 is the single leaf of each formula; its own buffer is reset to the sentinel
            // before every case.
            double* own = formula->nodes[0].buffers[c.voice];
            std::fill(own, own + blockSize, unwritten);
        }
        // Range [3, 9) gives six samples, so a[i] is sample 3 + i.
        const auto a = evaluate(*t0, c.voice, 3, 9);
        const auto b = evaluate(*t, c.voice, 3, 9);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ(a[(size_t)i], c.t0);
            EXPECT_EQ(b[(size_t)i], c.t);
        }
        // Samples 2 and 9 lie just outside the range and must keep the sentinel.
        EXPECT_EQ(t0->nodes[0].buffers[c.voice][2], unwritten);
        EXPECT_EQ(t0->nodes[0].buffers[c.voice][9], unwritten);
    }
}

TEST_F(NodeEvaluatorsTest, NoiseStaysInHundredthsOfMinusOneToOne)
{
    auto formula = compile("noise");
    ASSERT_TRUE(formula);
    std::set<double> seen;
    std::vector<double> first[numVoices];
    for (int block = 0; block < 60; ++block)
        for (int v = 0; v < numVoices; ++v)
            for (double x : evaluate(*formula, v, 0, blockSize))
            {
                ASSERT_GE(x, -1.0);
                ASSERT_LE(x, 1.0);
                ASSERT_EQ(x, std::round(x * 100.0) / 100.0) << x;
                seen.insert(x);
                if (block == 0)
                    first[v].push_back(x);
            }
    EXPECT_EQ(seen.size(), 201u);
    EXPECT_NE(first[0], first[1]);
}

// rdm3 reads index 2 of the voice's rdm array. It reads the value at evaluation time, so a value
// replaced between calls, as a note-on does, shows in the very next range.
TEST_F(NodeEvaluatorsTest, RandomValueIsTheVoicesLastDrawnOne)
{
    auto formula = compile("rdm3");
    ASSERT_TRUE(formula);
    processor.voiceState[2].rdm[2] = 0.625;
    for (double x : evaluate(*formula, 2, 0, blockSize))
        ASSERT_EQ(x, 0.625);
    processor.voiceState[2].rdm[2] = 0.125; // a new note-on
    for (double x : evaluate(*formula, 2, 10, 20))
        ASSERT_EQ(x, 0.125);
}

// Fills the first G curve's table with 0.25 + k*k/(w-1)^2. The expected values take w - 1 as 224,
// and the argument range [-1, 1] spans the table.
TEST_F(NodeEvaluatorsTest, GReadsItsCurveAndEndValuesBeyondIt)
{
    processor.createGCurve(0);
    Curve* curve = processor.gCurves[0];
    ASSERT_NE(curve, nullptr);
    const int w = curve->width;
    for (int k = 0; k < w; ++k)
        curve->table[(size_t)k] = 0.25 + (double)(k * k) / ((w - 1) * (w - 1));

    struct Case
    {
        const char* text;
        double expected;
    };
    // G1(0) maps to position (0 + 1) / 2 * 224 = 112, the middle entry. G1(0.3) maps to 1.3 / 2 *
    // 224 = 145.6, so it interpolates 0.6 of the way from entry 145 to entry 146. Arguments below
    // -1 give the first entry, and f (100 or more) gives the last.
    const double middle = 0.25 + 112.0 * 112.0 / (224.0 * 224.0);
    const double t145 = 0.25 + 145.0 * 145.0 / (224.0 * 224.0);
    const double t146 = 0.25 + 146.0 * 146.0 / (224.0 * 224.0);
    const Case cases[] = {
        {"G1(0-5)", curve->table.front()},
        {"G1(0-1)", curve->table.front()},
        {"G1(1)", curve->table.back()},
        {"G1(f)", curve->table.back()},
        {"G1(0)", middle},
        {"G1(0.3)", t145 + (t146 - t145) * ((1.3 / 2.0 * 224.0) - 145.0)},
        // A curve that does not exist reads 0.
        {"G2(0.3)", 0.0},
    };
    for (const auto& c : cases)
    {
        auto formula = compile(c.text);
        ASSERT_TRUE(formula);
        for (int v : {0, 7})
            for (double x : evaluate(*formula, v, 0, blockSize))
                ASSERT_NEAR(x, c.expected, 1e-12) << c.text;
    }
}

TEST_F(NodeEvaluatorsTest, WaveLooksUpWithTheVoicesOwnPhaseAndLevel)
{
    // Sets the end points to the bottom and top of the curve. Each changed point's neighbourhood
    // is updated before the processor is told the curve changed.
    processor.createWaveCurve(0);
    Curve* curve = processor.waveCurves[0];
    ASSERT_NE(curve, nullptr);
    curve->points.front().y = 0;
    curve->points.back().y = curve->height - 1;
    curve->updateAroundPoint(0);
    curve->updateAroundPoint(1);
    processor.curveChanged(curve);

    auto formula = compile("WAVE1(VCO1 * 3)");
    ASSERT_TRUE(formula);
    const int root = formula->nodeCount - 1;
    ASSERT_EQ(formula->rootEvaluator, evalWave);

    // Voice 2 sweeps fast, so the lookup climbs the levels.
    for (int i = 0; i < blockSize; ++i)
        processor.vcoPhaseBuffers[2][0][i] = std::fmod(0.137 * i, 1.0);

    // These mirror the node's per-voice lookup state, starting from the fresh node's zeros. They
    // carry over into the second pass, so the node must also keep its state between calls.
    double prevPhase = 0.0;
    int32_t level = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        // The second pass reads the curve itself, as while it is edited.
        curve->editing = pass == 1;
        const auto out = evaluate(*formula, 2, 0, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            // The expected output is wavetableLookup called with the same scaled phase and the
            // carried prevPhase and level. The comparison is exact, so the node must make the same
            // call in the same order.
            const double expected = processor.wavetableLookup(processor.vcoPhaseBuffers[2][0][i] * 3, curve,
                                                              processor.wavetables[0], prevPhase, level);
            ASSERT_EQ(out[(size_t)i], expected) << pass << " " << i;
        }
        EXPECT_EQ(formula->nodes[root].wavePrevPhase[2], prevPhase);
        EXPECT_EQ(formula->nodes[root].waveLevel[2], level);
    }
    EXPECT_GT(level, 0);
    // Only voice 2 was evaluated, so every other voice's lookup state must still be zero.
    for (int v = 0; v < numVoices; ++v)
        if (v != 2)
        {
            EXPECT_EQ(formula->nodes[root].wavePrevPhase[v], 0.0);
            EXPECT_EQ(formula->nodes[root].waveLevel[v], 0);
        }
}

TEST_F(NodeEvaluatorsTest, YReadsTheRootOutputsOfItsSlot)
{
    // Y3 is found in formulaSlots[9 + 2], so Y number n reads slot 9 + n - 1.
    auto* slot = new FormulaSlot("f * 2");
    processor.formulaSlots[9 + 2] = slot;
    slot->compiled = std::make_unique<CompiledFormula>("f * 2", &processor);
    ASSERT_NE(slot->compiled->resultFlags, 0);
    slot->prepareNodes(blockSize);

    auto formula = compile("Y3 + 1");
    ASSERT_TRUE(formula);
    // The Y leaf owns no buffer; its output pointers are the slot's root outputs. The slot must
    // therefore be evaluated for a voice before a formula that reads it.
    const FormulaNode& leaf = formula->nodes[0];
    for (int v = 0; v < numVoices; ++v)
    {
        EXPECT_EQ(leaf.outputs[v], slot->compiled->rootOutput(v));
        EXPECT_EQ(leaf.buffers[v], nullptr);
    }
    // Voices run in reverse so a shared or misindexed pointer would show. For voice 3, 103 * 2 + 1
    // = 207.
    for (int v = numVoices - 1; v >= 0; --v)
    {
        slot->compiled->evaluate(&processor, v, 0, blockSize);
        for (double x : evaluate(*formula, v, 0, blockSize))
            ASSERT_EQ(x, frequency(v) * 2 + 1);
    }
}

// With no formula in slot 11 + 2 = 14... for Y5, the leaf reads 0, so "Y5 + 1" gives 1 for every
// sample.
TEST_F(NodeEvaluatorsTest, YWithoutItsSlotReadsZero)
{
    auto formula = compile("Y5 + 1");
    ASSERT_TRUE(formula);
    for (double x : evaluate(*formula, 3, 0, blockSize))
        ASSERT_EQ(x, 1.0);
}

// Every evaluator writes only its own voice's buffer over [start, end); the whole of it,
// but for an operand that holds over the segment and a time shown straight from its buffer.
TEST_F(NodeEvaluatorsTest, WritesOnlyTheVoiceAndRangeAsked)
{
    // Creates the curves that G1 and WAVE1 in the third formula read.
    processor.createGCurve(0);
    processor.createWaveCurve(0);
    const char* texts[] = {
        "dec(ktr) + int(f) - sign(ptb) * cos(LFO) / f + log(f)",
        "sin(VCO1) * sin(VCO2) + min(vel, X1) ^ max(aft, mdw)",
        "G1(ktr) + WAVE1(VCO3) + t0 + t + noise + rdm2 + ENV3 + t1",
    };
    constexpr double sentinel = 12345.0;
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        auto formula = compile(text);
        ASSERT_TRUE(formula);
        // Constant nodes are left out of both the filling and the checks. Only the nodes' own
        // buffers are filled; outputs that point elsewhere are not touched.
        for (int n = 0; n < formula->nodeCount; ++n)
            if (formula->nodes[n].prepare != prepareConstant)
                for (double* own : formula->nodes[n].buffers)
                    if (own != nullptr)
                        std::fill(own, own + blockSize, sentinel);

        // An empty range must write nothing. Only voice 3 over [20, 30) may write.
        formula->evaluate(&processor, 3, 7, 7);
        formula->evaluate(&processor, 3, 20, 30);
        for (int n = 0; n < formula->nodeCount; ++n)
        {
            const FormulaNode& node = formula->nodes[n];
            if (node.prepare == prepareConstant)
                continue;
            for (int v = 0; v < numVoices; ++v)
            {
                if (node.buffers[v] == nullptr)
                    continue;
                // An operand that holds over the segment may write its first sample only.
                const bool wholeRange = (n == formula->nodeCount - 1 || node.holding == Holding::varies) &&
                                        node.outputs[v] == node.buffers[v];
                for (int i = 0; i < blockSize; ++i)
                {
                    // Outside voice 3's range, every sample must keep the sentinel. Inside it, the
                    // root and varying nodes that output their own buffer must write all ten
                    // samples; other nodes need only sample 20.
                    const bool inRange = v == 3 && i >= 20 && i < 30;
                    if (!inRange)
                    {
                        ASSERT_EQ(node.buffers[v][i], sentinel) << "node " << n << " voice " << v << " " << i;
                    }
                    else if (wholeRange || i == 20)
                    {
                        ASSERT_NE(node.buffers[v][i], sentinel) << "node " << n << " voice " << v << " " << i;
                    }
                }
            }
        }
    }
}

// A formula with per-voice inputs and every kind of per-voice state: the band-
// limited product, WAVE, and slew limiters.
TEST_F(NodeEvaluatorsTest, EachVoiceHasItsOwnValuesInAnyOrder)
{
    processor.createWaveCurve(0);
    Curve* curve = processor.waveCurves[0];
    // Moves the last point to the bottom so the wave is not flat.
    curve->points.back().y = 0;
    curve->updateAroundPoint(1);
    processor.curveChanged(curve);

    const char* text = "sin(VCO1) * sin(VCO2) + WAVE1(VCO3) + vel * f + ENV1 + rdm1 + t0 + dec(ktr)";
    // The segments cover 0 to 64 exactly, including a one-sample segment, so per-voice state must
    // carry across segment edges and blocks.
    const int segments[][2] = {{0, 10}, {10, 11}, {11, 40}, {40, 64}};
    constexpr int blocks = 3;

    auto run = [&](const std::vector<int>& order)
    {
        // Each run compiles a new formula, so every order starts from the same per-voice state.
        auto formula = compile(text);
        std::vector<std::vector<double>> result(numVoices);
        if (formula == nullptr)
            return result;
        // Written after compile, because compile's fillInputs would overwrite them. The phases
        // differ by voice and index, so each voice's sin product and WAVE state evolve
        // differently.
        for (int v = 0; v < numVoices; ++v)
            for (int i = 0; i < blockSize; ++i)
                for (int n = 0; n < 3; ++n)
                    processor.vcoPhaseBuffers[v][n][i] =
                        std::fmod(0.003 * (v + 1) * (n + 1) * i + 0.1 * n, 1.0);
        for (int block = 0; block < blocks; ++block)
            for (const auto& segment : segments)
                for (int v : order)
                {
                    const auto out = evaluate(*formula, v, segment[0], segment[1]);
                    result[(size_t)v].insert(result[(size_t)v].end(), out.begin(), out.end());
                }
        return result;
    };

    // Each run yields 3 blocks of 64, giving 192 samples per voice. The three orders must agree
    // sample for sample, and a voice run alone must match too.
    const auto forward = run({0, 1, 2, 3, 4, 5, 6, 7});
    const auto backward = run({7, 6, 5, 4, 3, 2, 1, 0});
    const auto shuffled = run({3, 0, 6, 1, 7, 2, 5, 4});
    for (int v = 0; v < numVoices; ++v)
    {
        ASSERT_EQ(forward[(size_t)v].size(), (size_t)(blocks * blockSize));
        EXPECT_EQ(backward[(size_t)v], forward[(size_t)v]) << v;
        EXPECT_EQ(shuffled[(size_t)v], forward[(size_t)v]) << v;
        // Alone, a voice gets the same values.
        EXPECT_EQ(run({v})[(size_t)v], forward[(size_t)v]) << v;
        for (int w = 0; w < v; ++w)
            EXPECT_NE(forward[(size_t)v], forward[(size_t)w]) << v << " " << w;
    }
}

TEST_F(NodeEvaluatorsTest, EnvelopesBeforeTheBuffersExistThenAfterPreparing)
{
    // A processor that has not yet been prepared, so its envelope buffers do not exist.
    TestProcessor fresh;
    auto formula = std::make_unique<CompiledFormula>("ENV2 + ENV5", &fresh);
    ASSERT_NE(formula->resultFlags, 0);
    fresh.formulaSlots[TessalyAudioProcessor::waveFormSlot]->compiled = std::move(formula);
    const CompiledFormula& compiled = *fresh.formulaSlots[TessalyAudioProcessor::waveFormSlot]->compiled;

    // As when the start-up preset is loaded before the device starts.
    fresh.prepareAllFormulas(-1);
    // Before prepareToPlay, the ENV leaves have neither an output nor a buffer.
    for (int v = 0; v < numVoices; ++v)
    {
        EXPECT_EQ(compiled.nodes[0].outputs[v], nullptr);
        EXPECT_EQ(compiled.nodes[0].buffers[v], nullptr);
    }

    fresh.setRateAndBufferSizeDetails(48000.0, 16);
    fresh.prepareToPlay(48000.0, 16);
    // After preparing, ENV2 and ENV5 point straight at envelope indices 1 and 4 and own no buffer.
    for (int v = 0; v < numVoices; ++v)
    {
        EXPECT_EQ(compiled.nodes[0].outputs[v], fresh.envelopeBuffers[v][1]);
        EXPECT_EQ(compiled.nodes[1].outputs[v], fresh.envelopeBuffers[v][4]);
        EXPECT_EQ(compiled.nodes[0].buffers[v], nullptr);
    }

    // Preparing again clears what the envelopes held.
    const int size = fresh.maxInternalBlockSize;
    // Voice 6's ENV2 buffer is set to 0.5 so that the zeroing done by preparing again can be seen.
    std::fill(fresh.envelopeBuffers[6][1], fresh.envelopeBuffers[6][1] + size, 0.5);
    fresh.prepareAllFormulas(-1);
    for (int i = 0; i < size; ++i)
        ASSERT_EQ(fresh.envelopeBuffers[6][1][i], 0.0);
}
} // namespace

namespace
{
// Which nodes hold over a segment, and that evaluating held nodes once gives
// every sample what evaluating them sample by sample gives.  f holds only in
// polyphonic mode, where the engine fills it for the segment.
TEST_F(NodeEvaluatorsTest, HeldNodesAreEvaluatedOnceAndGiveEverySample)
{
    struct Case
    {
        const char* text;
        int32_t holding; // of the root, or of the operand of a slew-limited root
    };
    // The expected holding is checked on the top node. always, withFrequency and varies follow
    // what each formula reads, as listed per case.
    const Case cases[] = {
        {"max(0, min(1, 5 - X2 * 3)) * 2 ^ vel + sin(rdm1) / 3", Holding::always},
        {"cos(f * 0.001) * 3 - log(f)", Holding::withFrequency},
        {"sin(VCO1) * max(0, 1 - f * 0.0001)", Holding::varies},
        {"int(t0 * 3) + 1", Holding::varies},
        {"1.1225 ^ ptb", Holding::varies},
        {"G1(X1) + dec(vel * 7) + sign(ktr)", Holding::always},
        // held operands on either side of every operator over two
        {"(3 - t0) / f + min(t0, X1) - max(X2, t0) - t0 / 2", Holding::varies},
        {"(t0 + 1) ^ (X1 * 3) + X2 ^ t0 + (t0 * 0.7) ^ 2.5 + min(X1, X2 - t0)", Holding::varies},
    };
    for (const auto& c : cases)
        for (int mode : {PlayMode::polyphonic, PlayMode::monophonic})
            for (bool gliding : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << c.text << ", mode " << mode << (gliding ? ", f gliding" : ""));
                processor.playMode = mode;
                // Two compiles of the same text: held keeps its holding, while plain has every
                // node forced to varies so it is evaluated sample by sample.
                auto held = compile(c.text);
                auto plain = compile(c.text);
                ASSERT_NE(held, nullptr);
                ASSERT_NE(plain, nullptr);
                const FormulaNode& root = held->nodes[held->nodeCount - 1];
                const FormulaNode& top =
                    held->rootEvaluator == evalSlewLimit ? held->nodes[root.child1] : root;
                EXPECT_EQ(top.holding, c.holding);
                for (int i = 0; i < plain->nodeCount; ++i)
                    plain->nodes[i].holding = Holding::varies;

                // Voice 3's f is either constant at 200 or gliding from 200 to 263 across the
                // block.
                for (int i = 0; i < blockSize; ++i)
                    processor.frequencyBuffers[3][i] = gliding ? 200.0 + i : 200.0;
                held->evaluate(&processor, 3, 0, blockSize);
                plain->evaluate(&processor, 3, 0, blockSize);
                // A formula counts as held by f when any of its nodes, not only the root, holds
                // with frequency.
                bool heldByF = false;
                for (int i = 0; i < held->nodeCount; ++i)
                    heldByF = heldByF || held->nodes[i].holding == Holding::withFrequency;
                if (gliding && mode == PlayMode::polyphonic && heldByF)
                    continue; // f never glides within a polyphonic segment
                // The comparison is exact, so evaluating a held node once must give bit-identical
                // results to evaluating it at every sample.
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ(held->rootOutput(3)[i], plain->rootOutput(3)[i]) << "sample " << i;
            }
}
// Scratch buffers: a node's buffer is never one that a value still waiting for
// its parent uses, the root and the slew limiters keep their own, and the
// voices never share one.
TEST_F(NodeEvaluatorsTest, NodesShareScratchBuffersOnlyBetweenValuesThatDoNotOverlap)
{
    processor.playMode = PlayMode::polyphonic;
    // Many small subexpressions of t0 give a deep tree with many short-lived values, so scratch
    // buffers can be reused.
    const char* text = "(t0 * 2 + t0 * 3) * (t0 - 1) + max(t0, 0.5) * (t0 + 4) * (t0 * t0 - 2)";
    auto formula = compile(text);
    ASSERT_TRUE(formula);
    const int n = formula->nodeCount;
    for (int size : {64, 0}) // prepared again: the scratch memory is replaced
    {
        SCOPED_TRACE(size);
        formula->prepareNodes(size);
        std::set<const double*> distinct;
        for (int i = 0; i < n; ++i)
        {
            const FormulaNode& node = formula->nodes[i];
            if (node.buffers[0] == nullptr)
                continue;
            distinct.insert(node.buffers[0]);
            bool slewLimiter = false;
            // Finds a parent at a higher index that slew-limits node i through child1. Such a
            // node, the root and nodes with a non-default prepare must have unshared buffers.
            for (int j = i + 1; j < n; ++j)
                slewLimiter = slewLimiter || (formula->nodes[j].child1Evaluate == evalSlewLimit &&
                                              formula->nodes[j].child1 == i);
            if (i == n - 1 || node.prepare != prepareDefault || slewLimiter)
            {
                EXPECT_FALSE(node.sharedBuffers) << "node " << i;
            }
            // No other voice's buffer may equal any node's voice-0 buffer.
            for (int v = 1; v < numVoices; ++v)
                for (int j = 0; j < n; ++j)
                    ASSERT_NE(node.buffers[v], formula->nodes[j].buffers[0])
                        << i << " voice " << v << " / " << j;
            // A node's operands, which wait for it together, share neither its buffer nor each other's.
            std::vector<const double*> inUse{node.buffers[0]};
            if (node.child1Evaluate != nullptr)
                inUse.push_back(formula->nodes[node.child1].buffers[0]);
            if (node.child2Evaluate != nullptr)
                inUse.push_back(formula->nodes[node.child2].buffers[0]);
            for (size_t a = 0; a < inUse.size(); ++a)
            {
                if (inUse[a] == nullptr)
                    continue;
                for (size_t b = 0; b < a; ++b)
                    EXPECT_NE(inUse[a], inUse[b]) << "node " << i;
            }
        }
        // Reuse must bring the count of distinct voice-0 buffers below half the node count.
        EXPECT_LT(distinct.size(), (size_t)n / 2) << "a few buffers serve the whole tree";

        // With size 0, the test still evaluates blockSize samples.
        const int length = size == 0 ? blockSize : size;
        for (int v : {5, 0})
            for (int i = 0; i < length; ++i)
                processor.timeSinceNoteOnBuffers[v][i] = 0.01 * i + v;
        // Voice 5 is evaluated before voice 0, and both are checked afterward, so evaluating voice
        // 0 must not disturb voice 5's outputs.
        for (int v : {5, 0})
            formula->evaluate(&processor, v, 0, length);
        for (int v : {5, 0})
            for (int i = 0; i < length; ++i)
            {
                // Worked values: at voice 0, sample 0, t0 is 0, giving 0 * (-1) + 0.5 * 4 * (-2) =
                // -4. At voice 5, sample 0, t0 is 5, giving 25 * 4 + 5 * 9 * 23 = 1135.
                const double t0 = 0.01 * i + v;
                const double expected =
                    (t0 * 2 + t0 * 3) * (t0 - 1) + std::max(t0, 0.5) * (t0 + 4) * (t0 * t0 - 2);
                ASSERT_NEAR(valueOutput(*formula, v)[i], expected, 1e-12 * std::max(1.0, std::fabs(expected)))
                    << "voice " << v << " sample " << i;
            }
    }
}
} // namespace
