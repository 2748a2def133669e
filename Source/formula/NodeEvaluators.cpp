#include "formula/NodeEvaluators.h"

#include "engine/TessalyAudioProcessor.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"
#include "formula/ValueKind.h"

#include <algorithm>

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

// Own buffer of the voice over [start, end) := 0.
void writeZeros(FormulaNode& node, int voice, int start, int end)
{
    double* out = node.buffers[voice];
    for (int i = start; i < end; ++i)
        out[i] = 0.0;
}

// A function or operator whose computation is still to be written: it keeps
// the evaluation protocol (operands first, own buffer only) and outputs 0.
void unfinishedUnary(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice,
                     int start, int end)
{
    FormulaNode& node = nodes[nodeIndex];
    evaluateFirst(processor, nodes, node, voice, start, end);
    writeZeros(node, voice, start, end);
}

void unfinishedBinary(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice,
                      int start, int end)
{
    FormulaNode& node = nodes[nodeIndex];
    evaluateBoth(processor, nodes, node, voice, start, end);
    writeZeros(node, voice, start, end);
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
} // namespace

// ---------------------------------------------------------------------------
// Two operands

void evalAdd(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    FormulaNode& node = nodes[nodeIndex];
    evaluateBoth(processor, nodes, node, voice, start, end);
    const double* a = nodes[node.child1].outputs[voice];
    const double* b = nodes[node.child2].outputs[voice];
    double* out = node.buffers[voice];
    for (int i = start; i < end; ++i)
        out[i] = a[i] + b[i];
}

void evalSubtract(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                  int end)
{
    FormulaNode& node = nodes[nodeIndex];
    evaluateBoth(processor, nodes, node, voice, start, end);
    const double* a = nodes[node.child1].outputs[voice];
    const double* b = nodes[node.child2].outputs[voice];
    double* out = node.buffers[voice];
    for (int i = start; i < end; ++i)
        out[i] = a[i] - b[i];
}

void evalMultiply(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                  int end)
{
    FormulaNode& node = nodes[nodeIndex];
    evaluateBoth(processor, nodes, node, voice, start, end);
    const double* a = nodes[node.child1].outputs[voice];
    const double* b = nodes[node.child2].outputs[voice];
    double* out = node.buffers[voice];
    for (int i = start; i < end; ++i)
        out[i] = a[i] * b[i];
}

void evalMultiplyBandLimited(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice,
                             int start, int end)
{
    // Not written yet: outputs 0.
    unfinishedBinary(processor, nodeIndex, nodes, voice, start, end);
}

void evalDivide(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                int end)
{
    FormulaNode& node = nodes[nodeIndex];
    evaluateBoth(processor, nodes, node, voice, start, end);
    const double* a = nodes[node.child1].outputs[voice];
    const double* b = nodes[node.child2].outputs[voice];
    double* out = node.buffers[voice];
    for (int i = start; i < end; ++i)
        out[i] = a[i] / b[i];
}

void evalPow(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    // Not written yet: outputs 0.
    unfinishedBinary(processor, nodeIndex, nodes, voice, start, end);
}

void evalMin(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    // Not written yet: outputs 0.
    unfinishedBinary(processor, nodeIndex, nodes, voice, start, end);
}

void evalMax(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    // Not written yet: outputs 0.
    unfinishedBinary(processor, nodeIndex, nodes, voice, start, end);
}

// ---------------------------------------------------------------------------
// One argument (not written yet: each outputs 0)

void evalDec(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    unfinishedUnary(processor, nodeIndex, nodes, voice, start, end);
}

void evalInt(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    unfinishedUnary(processor, nodeIndex, nodes, voice, start, end);
}

void evalSign(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
              int end)
{
    unfinishedUnary(processor, nodeIndex, nodes, voice, start, end);
}

void evalCos(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    unfinishedUnary(processor, nodeIndex, nodes, voice, start, end);
}

void evalSin(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    unfinishedUnary(processor, nodeIndex, nodes, voice, start, end);
}

void evalLog(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
             int end)
{
    unfinishedUnary(processor, nodeIndex, nodes, voice, start, end);
}

void evalWave(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
              int end)
{
    unfinishedUnary(processor, nodeIndex, nodes, voice, start, end);
}

void evalG(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start, int end)
{
    unfinishedUnary(processor, nodeIndex, nodes, voice, start, end);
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
void evalVco(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalEnv(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalY(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}
void evalX(TessalyAudioProcessor*, int, FormulaNode*, int, int, int) {}

// Leaves with own buffers (not written yet: each outputs 0).

void evalT0(TessalyAudioProcessor*, int nodeIndex, FormulaNode* nodes, int voice, int start, int end)
{
    writeZeros(nodes[nodeIndex], voice, start, end);
}

void evalT(TessalyAudioProcessor*, int nodeIndex, FormulaNode* nodes, int voice, int start, int end)
{
    writeZeros(nodes[nodeIndex], voice, start, end);
}

void evalNoise(TessalyAudioProcessor*, int nodeIndex, FormulaNode* nodes, int voice, int start, int end)
{
    writeZeros(nodes[nodeIndex], voice, start, end);
}

void evalRdm(TessalyAudioProcessor*, int nodeIndex, FormulaNode* nodes, int voice, int start, int end)
{
    writeZeros(nodes[nodeIndex], voice, start, end);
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

void prepareEnv(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize)
{
    // Not written yet: own buffers of zeros instead of the envelope buffers.
    prepareDefault(processor, node, blockSize);
}

void prepareY(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize)
{
    // Not written yet: own buffers of zeros instead of slot Yn's root outputs.
    prepareDefault(processor, node, blockSize);
}

void prepareX(TessalyAudioProcessor* processor, FormulaNode* node, int)
{
    pointOutputsAtShared(node, processor->sliderBuffers[node->parameter]);
}

void prepareConstant(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize)
{
    if (blockSize == 0)
        blockSize = processor->maxInternalBlockSize;

    node->freeBuffers();
    double* buffer = new double[(size_t)blockSize];
    std::fill(buffer, buffer + blockSize, node->constant);
    node->buffers[0] = buffer;
    for (int v = 0; v < FormulaNode::numVoices; ++v)
        node->outputs[v] = buffer;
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
