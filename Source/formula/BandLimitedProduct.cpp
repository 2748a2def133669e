/*
 * Multiplies a node's two operand outputs sample by sample after passing each through six chained
 * second-order sections. The histories for each stage and operand live in the caller's state rings
 * of three slots. The write slot is kept per voice in productRingPos, so a block continues where
 * the previous one stopped.
 */
#include "engine/TessalyAudioProcessor.h"
#include "formula/FormulaNode.h"

#include <algorithm>

void TessalyAudioProcessor::bandLimitedProduct(double (*state)[2][3], FormulaNode* nodes, int nodeIndex,
                                               int voice, int start, int end)
{
    FormulaNode& node = nodes[nodeIndex];
    const double* operands[2] = {nodes[node.child1].outputs[voice], nodes[node.child2].outputs[voice]};
    double* out = node.buffers[voice];

    // The coefficients follow the device rate in single precision; an unknown
    // rate (0) leaves every one at its clamp.
    const float fs = (float)getSampleRate();
    const float fsSquared = fs * fs;
    const double b = std::min(0.9, productFilterOmegaSquared / (double)fsSquared);
    double g[6];
    for (int s = 0; s < 6; ++s)
        g[s] = std::min(0.9, productFilterDamping[s] / (double)fs);

    int k = node.productRingPos[voice];
    for (int i = start; i < end; ++i)
    {
        const int previous = (k + 2) % 3;
        const int beforePrevious = (k + 1) % 3;
        for (int s = 0; s < 6; ++s)
            for (int o = 0; o < 2; ++o)
            {
                double* ring = state[s][o];
                const double y1 = ring[previous];
                const double y2 = ring[beforePrevious];
                // Stage s reads stage s - 1's output for this same sample, which is ready because
                // the stages run in order within the sample.
                const double x = s == 0 ? operands[o][i] : state[s - 1][o][k];
                ring[k] = b * (x - y1) + (2.0 * y1 - y2) - g[s] * (y1 - y2);
            }
        out[i] = state[5][0][k] * state[5][1][k];
        k = (k + 1) % 3;
    }
    node.productRingPos[voice] = k;
}
