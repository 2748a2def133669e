#pragma once

#include <cstdint>

class TessalyAudioProcessor;
struct FormulaNode;

// Evaluates node nodeIndex of nodes for one voice over [start, end).
using NodeEvaluator = void (*)(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice,
                               int start, int end);
// Gives a node its output buffers for a block size.
using NodePrepare = void (*)(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);

// One expression node of a compiled formula.  Its own evaluator is held by its
// parent; per-voice buffers and state live here so that one compiled formula
// serves all eight voices at once.
struct FormulaNode
{
    static constexpr int numVoices = 8;

    FormulaNode();
    ~FormulaNode();
    FormulaNode(const FormulaNode&) = delete;
    FormulaNode& operator=(const FormulaNode&) = delete;

    void freeBuffers();

    NodePrepare prepare;
    int32_t child1 = 0;
    NodeEvaluator child1Evaluate = nullptr;
    int32_t child2 = 0;
    NodeEvaluator child2Evaluate = nullptr;
    int32_t parameter = 0;
    double constant = 0.0;
    int32_t rateType = 0;
    // Whether the node's value holds over a segment (a Holding value), from
    // what it is made of; set when the formula is compiled.
    int32_t holding = 0;
    double productState[numVoices][6][2][3];
    int32_t productRingPos[numVoices];
    int32_t waveLevel[numVoices];
    double wavePrevPhase[numVoices];
    double* buffers[numVoices];
    double* outputs[numVoices];
    // The buffers belong to the formula's shared scratch memory, not to the node.
    bool sharedBuffers = false;
    TessalyAudioProcessor* processor;
};

// How a node's value holds over a segment between a voice's events.
namespace Holding
{
enum : int32_t
{
    varies = 0,
    // Literals, sliders, velocity, key tracking, the note's random values and pure functions of them.
    always = 1,
    // As always, but also made of f, which holds only while the voices play polyphonically.
    withFrequency = 2
};
}

// The default prepare: eight own buffers of blockSize zeros (0: maxInternalBlockSize).
void prepareDefault(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize);
