#include "formula/NodeEvaluators.h"

#include "engine/Curve.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/BlockMath.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"
#include "formula/ValueKind.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
void evaluateFirst(TessalyAudioProcessor* processor, FormulaNode* nodes, const FormulaNode& node, int voice,
                   int start, int end)
{
    node.child1Evaluate(processor, node.child1, nodes, voice, start, end);
}

void evaluateBoth(TessalyAudioProcessor* processor, FormulaNode* nodes, const FormulaNode& node, int voice,
                  int start, int end)
{
    node.child1Evaluate(processor, node.child1, nodes, voice, start, end);
    node.child2Evaluate(processor, node.child2, nodes, voice, start, end);
}

// Whether the node's value holds over the segment being rendered.
bool holdsOverSegment(const TessalyAudioProcessor* processor, const FormulaNode& node)
{
    return node.holding == Holding::always ||
           (node.holding == Holding::withFrequency && processor->playMode == PlayMode::polyphonic);
}

// A node whose value holds over the segment is evaluated, operands and all,
// at the first sample only, and that value is held: the result is the same,
// the work one sample's.  False when the node is evaluated sample by sample.
template <typename Evaluator>
bool evaluateHeld(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                  int end, Evaluator evaluator)
{
    FormulaNode& node = nodes[nodeIndex];
    if (end - start < 2 || !holdsOverSegment(processor, node))
        return false;
    evaluator(processor, nodeIndex, nodes, voice, start, start + 1);
    double* out = node.buffers[voice];
    std::fill(out + start + 1, out + end, out[start]);
    return true;
}

// Evaluates an operand over the stretch, or, when it holds over the segment,
// at the first sample only: its parent then reads no more of it.  True for
// the latter.
bool evaluateOperand(TessalyAudioProcessor* processor, FormulaNode* nodes, int child, NodeEvaluator evaluate,
                     int voice, int start, int end)
{
    const bool held = end - start > 1 && holdsOverSegment(processor, nodes[child]);
    evaluate(processor, child, nodes, voice, start, held ? start + 1 : end);
    return held;
}

// A node's two operands after evaluating them, its own buffer, and which
// operands hold over the segment (of those only the first sample is there).
struct Operands
{
    const double* a;
    const double* b;
    double* out;
    bool held1;
    bool held2;

    // Which operand a loop reads at the first sample only.
    BlockMath::Held held() const
    {
        return held1 ? BlockMath::Held::first : held2 ? BlockMath::Held::second : BlockMath::Held::neither;
    }
};

Operands evaluateOperands(TessalyAudioProcessor* processor, FormulaNode* nodes, FormulaNode& node, int voice,
                          int start, int end)
{
    const bool held1 = evaluateOperand(processor, nodes, node.child1, node.child1Evaluate, voice, start, end);
    const bool held2 = evaluateOperand(processor, nodes, node.child2, node.child2Evaluate, voice, start, end);
    return {nodes[node.child1].outputs[voice], nodes[node.child2].outputs[voice], node.buffers[voice], held1,
            held2};
}

// Own buffer of the voice over [start, end) := op(x), after the operand.
template <typename Op>
void evaluateUnary(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                   int end, Op op)
{
    FormulaNode& node = nodes[nodeIndex];
    evaluateFirst(processor, nodes, node, voice, start, end);
    const double* x = nodes[node.child1].outputs[voice];
    double* out = node.buffers[voice];
    for (int i = start; i < end; ++i)
        out[i] = op(x[i]);
}

// A loop over two operands' stretches, out := a op b.
using PairwiseLoop = void (*)(const double* a, const double* b, double* out, int start, int end,
                              BlockMath::Held held);

// Own buffer of the voice over [start, end) := f(x) for a function of whole
// stretches; an argument held over the stretch is computed once.
template <typename Stretch, typename One>
void evaluateStretch(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice,
                     int start, int end, Stretch stretch, One one)
{
    FormulaNode& node = nodes[nodeIndex];
    evaluateFirst(processor, nodes, node, voice, start, end);
    const double* x = nodes[node.child1].outputs[voice];
    double* out = node.buffers[voice];
    if (end - start > 1 && BlockMath::isHeld(x, start, end))
        std::fill(out + start, out + end, one(x[start]));
    else
        stretch(x, out, start, end);
}

// Fills out[start, end) with values -1.00 .. 1.00 in steps of 0.01 from the
// voice's own stream: a 64-bit linear congruential step whose top 31 bits are
// the value (the C library's rand() takes a lock).
void fillNoise(uint64_t& state, double* out, int start, int end)
{
    uint64_t x = state;
    for (int i = start; i < end; ++i)
    {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const auto r = (int32_t)(x >> 33);
        out[i] = (double)(r % 201 - 100) / 100.0;
    }
    state = x;
}

// t0 and t: the shared mono buffer where the play mode gives the voice the
// mono timing, else the voice's time since its note-on.
void copyTime(TessalyAudioProcessor* processor, double* monoBuffer, FormulaNode& node, int voice, int start,
              int end)
{
    double* source;
    switch (processor->playMode)
    {
    case PlayMode::monophonic:
        source = monoBuffer;
        break;
    case PlayMode::polyphonic:
        source = processor->timeSinceNoteOnBuffers[voice];
        break;
    case PlayMode::monopoly:
        // Only the two lead voices look at the lead state, which they render on one thread.
        source = voice < 2 && voice == processor->currentMonoVoice && !processor->leadVoiceInChord
                     ? monoBuffer
                     : processor->timeSinceNoteOnBuffers[voice];
        break;
    default:
        node.outputs[voice] = node.buffers[voice];
        return;
    }
    // A node on scratch memory is read by its parent alone, straight after:
    // it shows the time buffer itself.
    if (node.sharedBuffers)
        node.outputs[voice] = source;
    else
        BlockMath::copy(source, node.buffers[voice], start, end);
}

// Points every voice's output at buffers[v]; the node owns nothing afterwards.
void pointOutputsAt(FormulaNode* node, double* const* buffers)
{
    node->freeBuffers();
    for (int v = 0; v < FormulaNode::numVoices; ++v)
        node->outputs[v] = buffers[v];
}

// Points every voice's output at one shared buffer.
void pointOutputsAtShared(FormulaNode* node, double* buffer)
{
    node->freeBuffers();
    for (int v = 0; v < FormulaNode::numVoices; ++v)
        node->outputs[v] = buffer;
}

// Both operands, then the loop; a held node is evaluated once.
void evaluatePairwise(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice,
                      int start, int end, NodeEvaluator self, PairwiseLoop loop)
{
    if (evaluateHeld(processor, nodeIndex, nodes, voice, start, end, self))
        return;
    const Operands o = evaluateOperands(processor, nodes, nodes[nodeIndex], voice, start, end);
    if (o.held1 && o.held2)
    {
        loop(o.a, o.b, o.out, start, start + 1, BlockMath::Held::neither);
        std::fill(o.out + start + 1, o.out + end, o.out[start]);
        return;
    }
    loop(o.a, o.b, o.out, start, end, o.held());
}
} // namespace

// ---------------------------------------------------------------------------
// Two operands

void evalAdd(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    evaluatePairwise(processor, nodeIndex, nodes, voice, start, end, evalAdd, BlockMath::add);
}

void evalSubtract(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                  int end)
{
    evaluatePairwise(processor, nodeIndex, nodes, voice, start, end, evalSubtract, BlockMath::subtract);
}

void evalMultiply(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                  int end)
{
    evaluatePairwise(processor, nodeIndex, nodes, voice, start, end, evalMultiply, BlockMath::multiply);
}

void evalMultiplyBandLimited(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice,
                             int start, int end)
{
    FormulaNode& node = nodes[nodeIndex];
    evaluateBoth(processor, nodes, node, voice, start, end);
    processor->bandLimitedProduct(node.productState[voice], nodes, nodeIndex, voice, start, end);
}

void evalDivide(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                int end)
{
    if (evaluateHeld(processor, nodeIndex, nodes, voice, start, end, evalDivide))
        return;
    FormulaNode& node = nodes[nodeIndex];
    const Operands o = evaluateOperands(processor, nodes, node, voice, start, end);
    if (o.held1 && o.held2)
    {
        o.out[start] = o.a[start] / o.b[start];
        std::fill(o.out + start + 1, o.out + end, o.out[start]);
    }
    // By a literal: one division, then multiplications (within a unit in the last place).
    else if (node.child2Evaluate == evalConstant)
        BlockMath::scale(o.a, 1.0 / nodes[node.child2].constant, o.out, start, end);
    else
        BlockMath::divide(o.a, o.b, o.out, start, end, o.held());
}

// A held exponent that is a small whole number multiplies; held operands
// are raised once.
void evalPow(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    if (evaluateHeld(processor, nodeIndex, nodes, voice, start, end, evalPow))
        return;
    const Operands o = evaluateOperands(processor, nodes, nodes[nodeIndex], voice, start, end);
    if (start >= end)
        return;
    const double* a = o.a;
    const double* b = o.b;
    double* out = o.out;
    if (o.held2 || BlockMath::isHeld(b, start, end))
    {
        const double exponent = b[start];
        if (o.held1 || BlockMath::isHeld(a, start, end))
        {
            std::fill(out + start, out + end, std::pow(a[start], exponent));
            return;
        }
        if (std::fabs(exponent) <= BlockMath::maxWholeExponent && exponent == (double)(int)exponent)
        {
            BlockMath::powWhole(a, (int)exponent, out, start, end);
            return;
        }
        for (int i = start; i < end; ++i)
            out[i] = std::pow(a[i], exponent);
        return;
    }
    const double base = a[start];
    for (int i = start; i < end; ++i)
        out[i] = std::pow(o.held1 ? base : a[i], b[i]);
}

void evalMin(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    evaluatePairwise(processor, nodeIndex, nodes, voice, start, end, evalMin, BlockMath::minimum);
}

void evalMax(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    evaluatePairwise(processor, nodeIndex, nodes, voice, start, end, evalMax, BlockMath::maximum);
}

// ---------------------------------------------------------------------------
// One argument

// The signed fractional part; the integer part is truncated toward zero in
// double precision, so any value is safe.
void evalDec(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    if (evaluateHeld(processor, nodeIndex, nodes, voice, start, end, evalDec))
        return;
    evaluateUnary(processor, nodeIndex, nodes, voice, start, end, [](double x) { return x - std::trunc(x); });
}

void evalInt(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    if (evaluateHeld(processor, nodeIndex, nodes, voice, start, end, evalInt))
        return;
    evaluateUnary(processor, nodeIndex, nodes, voice, start, end, [](double x) { return std::trunc(x); });
}

// 0 also for 0 and NaN.
void evalSign(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
              int end)
{
    if (evaluateHeld(processor, nodeIndex, nodes, voice, start, end, evalSign))
        return;
    evaluateUnary(processor, nodeIndex, nodes, voice, start, end,
                  [](double x) { return x > 0.0 ? 1.0 : 0.0; });
}

// The arguments of cos and sin are in turns.
void evalCos(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    if (evaluateHeld(processor, nodeIndex, nodes, voice, start, end, evalCos))
        return;
    evaluateStretch(
        processor, nodeIndex, nodes, voice, start, end,
        [](const double* x, double* out, int from, int to) { BlockMath::cosTurns(x, out, from, to); },
        [](double x) { return BlockMath::cosTurns(x); });
}

void evalSin(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    if (evaluateHeld(processor, nodeIndex, nodes, voice, start, end, evalSin))
        return;
    evaluateStretch(
        processor, nodeIndex, nodes, voice, start, end,
        [](const double* x, double* out, int from, int to) { BlockMath::sinTurns(x, out, from, to); },
        [](double x) { return BlockMath::sinTurns(x); });
}

void evalLog(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    if (evaluateHeld(processor, nodeIndex, nodes, voice, start, end, evalLog))
        return;
    evaluateStretch(
        processor, nodeIndex, nodes, voice, start, end,
        [](const double* x, double* out, int from, int to)
        {
            for (int i = from; i < to; ++i)
                out[i] = std::log(x[i]);
        },
        [](double x) { return std::log(x); });
}

// Reads WAVEn's band-limited table for the phase step, keeping the voice's
// previous phase and level in the node.
void evalWave(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
              int end)
{
    FormulaNode& node = nodes[nodeIndex];
    double* out = node.buffers[voice];
    Curve* curve = processor->waveCurves[node.parameter];
    const Wavetable& tables = processor->wavetables[node.parameter];
    // An oscillator's phases may be a ramp of known step; one not yet written
    // is read without writing it where the level holds.
    double rampStep = std::numeric_limits<double>::quiet_NaN();
    if (node.child1Evaluate == evalVco && start < end)
    {
        const int vco = nodes[node.child1].parameter;
        const TessalyAudioProcessor::PhaseRamp& ramp = processor->vcoPhaseRamps[voice][vco];
        if (!ramp.written && ramp.start <= start && end <= ramp.end &&
            processor->wavetableLookupRamp(ramp.startPhase, ramp.step, start - ramp.start + 1, out + start,
                                           end - start, curve, tables, node.wavePrevPhase[voice],
                                           node.waveLevel[voice]))
            return;
        rampStep = processor->vcoRampStep(voice, vco, start, end);
    }
    evaluateFirst(processor, nodes, node, voice, start, end);
    const double* x = nodes[node.child1].outputs[voice];
    processor->wavetableLookupStretch(x, out, start, end, curve, tables, node.wavePrevPhase[voice],
                                      node.waveLevel[voice], rampStep);
}

// A missing curve (a formula evaluated before its curve was made) reads 0.
void evalG(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start, int end)
{
    if (evaluateHeld(processor, nodeIndex, nodes, voice, start, end, evalG))
        return;
    const Curve* curve = processor->gCurves[nodes[nodeIndex].parameter];
    if (curve == nullptr)
    {
        evaluateUnary(processor, nodeIndex, nodes, voice, start, end, [](double) { return 0.0; });
        return;
    }
    evaluateStretch(
        processor, nodeIndex, nodes, voice, start, end,
        [curve](const double* x, double* out, int from, int to)
        {
            for (int i = from; i < to; ++i)
                out[i] = curve->lookup(x[i]);
        },
        [curve](double x) { return curve->lookup(x); });
}

// ---------------------------------------------------------------------------
// Leaves whose values the engine writes into processor buffers (or another
// slot's root outputs) before the formula is evaluated: nothing to do.

void evalF(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalVel(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalT1(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalLfo(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalAft(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalMdw(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalKtr(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalPtb(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
// An oscillator's phases are in its buffer, once a ramp not yet written is.
void evalVco(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int, int)
{
    processor->writeVcoPhases(voice, nodes[nodeIndex].parameter);
}
void evalEnv(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalY(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalX(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}

// Leaves with own buffers.

void evalT0(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
            int end)
{
    copyTime(processor, processor->monoNoteTimeBuffer, nodes[nodeIndex], voice, start, end);
}

void evalT(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start, int end)
{
    copyTime(processor, processor->monoPhraseTimeBuffer, nodes[nodeIndex], voice, start, end);
}

void evalNoise(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
               int end)
{
    fillNoise(processor->voiceRandom[voice].noise, nodes[nodeIndex].buffers[voice], start, end);
}

// The random value n drawn at the voice's last applied note-on.
void evalRdm(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    FormulaNode& node = nodes[nodeIndex];
    const double value = processor->voiceState[voice].rdm[node.parameter];
    double* out = node.buffers[voice];
    for (int i = start; i < end; ++i)
        out[i] = value;
}

// A literal's buffer is filled once by prepareConstant.
void evalConstant(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}

// ---------------------------------------------------------------------------
// Prepare

void prepareF(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    pointOutputsAt(node, processor->frequencyBuffers);
}

void prepareVel(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    pointOutputsAt(node, processor->velocityBuffers);
}

void prepareT1(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    pointOutputsAtShared(node, processor->runningTimeBuffer);
}

void prepareLfo(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    pointOutputsAtShared(node, processor->barPhaseBuffer);
}

void prepareAft(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    pointOutputsAtShared(node, processor->aftertouchBuffer);
}

void prepareMdw(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    pointOutputsAtShared(node, processor->modWheelBuffer);
}

void prepareKtr(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    pointOutputsAt(node, processor->keyTrackBuffers);
}

void preparePtb(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    pointOutputsAtShared(node, processor->pitchBendBuffer);
}

void prepareVco(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    node->freeBuffers();
    for (int v = 0; v < FormulaNode::numVoices; ++v)
        node->outputs[v] = processor->vcoPhaseBuffers[v][node->parameter];
}

// Before the first prepareToPlay the envelope buffers do not exist yet: the
// outputs stay null and the engine's preparation points them again.
void prepareEnv(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize)
{
    if (blockSize == 0)
        blockSize = processor->maxInternalBlockSize;

    node->freeBuffers();
    for (int v = 0; v < FormulaNode::numVoices; ++v)
    {
        double* buffer = processor->envelopeBuffers[v][node->parameter];
        node->outputs[v] = buffer;
        if (buffer != nullptr)
            std::fill(buffer, buffer + std::max(blockSize, 0), 0.0);
    }
}

// Shares slot Yn's root outputs, which must be prepared first.  Without that
// slot the node keeps own buffers of zeros.
void prepareY(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize)
{
    const FormulaSlot* slot = processor->formulaSlots[9 + node->parameter];
    const CompiledFormula* formula = slot != nullptr ? slot->compiled.get() : nullptr;
    if (formula == nullptr || formula->nodeCount == 0)
    {
        prepareDefault(processor, node, blockSize);
        return;
    }
    pointOutputsAt(node, formula->nodes[formula->nodeCount - 1].outputs);
}

void prepareX(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    pointOutputsAtShared(node, processor->sliderBuffers[node->parameter]);
}

// Each voice has its own copy: a voice that holds a segment-constant root
// writes into its buffer while other voice threads read theirs.
void prepareConstant(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize)
{
    if (blockSize == 0)
        blockSize = processor->maxInternalBlockSize;

    prepareDefault(processor, node, blockSize);
    for (int v = 0; v < FormulaNode::numVoices; ++v)
        std::fill(node->buffers[v], node->buffers[v] + blockSize, node->constant);
}

// ---------------------------------------------------------------------------
// Holding

int32_t holdingOf(NodeEvaluator evaluate, int32_t first, int32_t second)
{
    if (evaluate == evalConstant || evaluate == evalX || evaluate == evalVel || evaluate == evalKtr ||
        evaluate == evalRdm)
        return Holding::always;
    if (evaluate == evalF)
        return Holding::withFrequency;
    const NodeEvaluator pure[] = {evalAdd, evalSubtract, evalMultiply, evalDivide, evalPow, evalMin, evalMax,
                                  evalDec, evalInt,      evalSign,     evalCos,    evalSin, evalLog, evalG};
    for (NodeEvaluator function : pure)
        if (evaluate == function)
            return first == Holding::varies || second == Holding::varies ? Holding::varies
                                                                         : std::max(first, second);
    return Holding::varies;
}

// ---------------------------------------------------------------------------
// Kind tests

int checkVco(TessalyAudioProcessor*, int)
{
    return ValueKind::valid | ValueKind::s1Valued | ValueKind::oscillatorDerived;
}

int checkEnv(TessalyAudioProcessor*, int parameter)
{
    return parameter < 4 ? (ValueKind::valid | ValueKind::nonNegative) : ValueKind::valid;
}

int checkY(TessalyAudioProcessor* processor, int parameter)
{
    const FormulaSlot* slot = processor->formulaSlots[9 + parameter];
    if (slot == nullptr || slot->compiled == nullptr)
        return ValueKind::valid | ValueKind::integer | ValueKind::nonNegative | ValueKind::positive;
    return slot->compiled->resultFlags;
}

int checkNonNegative(TessalyAudioProcessor*, int)
{
    return ValueKind::valid | ValueKind::nonNegative;
}
