/*
 * Builds formula nodes with cleared per-voice state, and gives or frees their per-voice buffers,
 * deleting only those the node owns.
 */
#include "formula/FormulaNode.h"

#include "engine/TessalyAudioProcessor.h"

#include <cstring>

FormulaNode::FormulaNode() : prepare(prepareDefault), processor(nullptr)
{
    std::memset(productState, 0, sizeof(productState));
    std::memset(productRingPos, 0, sizeof(productRingPos));
    std::memset(waveLevel, 0, sizeof(waveLevel));
    std::memset(wavePrevPhase, 0, sizeof(wavePrevPhase));
    for (int v = 0; v < numVoices; ++v)
    {
        buffers[v] = nullptr;
        outputs[v] = nullptr;
    }
}

FormulaNode::~FormulaNode()
{
    freeBuffers();
}

void FormulaNode::freeBuffers()
{
    for (int v = 0; v < numVoices; ++v)
    {
        // Shared scratch buffers are owned by the formula, so they are only detached here, never
        // deleted.
        if (!sharedBuffers)
            delete[] buffers[v];
        buffers[v] = nullptr;
    }
    sharedBuffers = false;
}

void prepareDefault(TessalyAudioProcessor* processor, FormulaNode* node, int blockSize)
{
    if (blockSize == 0)
        blockSize = processor->maxInternalBlockSize;

    // Releases earlier buffers and clears sharedBuffers, so the new ones count as owned.
    node->freeBuffers();
    for (int v = 0; v < FormulaNode::numVoices; ++v)
    {
        node->buffers[v] = new double[(size_t)blockSize]();
        node->outputs[v] = node->buffers[v];
    }
}
