#pragma once

#include "formula/FormulaNode.h"

#include <memory>
#include <string>
#include <vector>

class TessalyAudioProcessor;

// The compiled form of one formula: a contiguous post-order array of nodes,
// root last, with the root's evaluator.
class CompiledFormula
{
public:
    static constexpr int errorTextSize = 1000;
    // Longer texts, and texts that need deeper recursion, are refused with a
    // message: they keep the parser's time, stack and memory bounded.
    static constexpr int maxTextLength = 4000;
    static constexpr int maxParseDepth = 500;

    CompiledFormula(const char* text, TessalyAudioProcessor* processor);
    ~CompiledFormula();
    CompiledFormula(const CompiledFormula&) = delete;
    CompiledFormula& operator=(const CompiledFormula&) = delete;

    void prepareNodes(int blockSize);
    void evaluate(TessalyAudioProcessor* processor, int voice, int start, int end);

    // Output of the root node for a voice, valid after evaluate().
    double* rootOutput(int voice) const { return nodes[nodeCount - 1].outputs[voice]; }

    NodeEvaluator rootEvaluator = nullptr;
    char errorText[errorTextSize];
    FormulaNode* nodes = nullptr;
    std::vector<FormulaNode*> pendingNodes;
    int32_t nodeCount = 0;
    int32_t resultFlags = 0;
    TessalyAudioProcessor* processor = nullptr;

    int parseExpression(const char* text, NodeEvaluator* place, FormulaNode* node);

private:
    int parseText(const std::string& s, NodeEvaluator* place, FormulaNode* node);
    int parseOperand(const std::string& text, NodeEvaluator* place, std::unique_ptr<FormulaNode>& operand);
    int parseCallArgument(const std::string& s, size_t from, FormulaNode* node,
                          std::unique_ptr<FormulaNode>& argument);
    int32_t appendNode(std::unique_ptr<FormulaNode> operand);
    int parseBinaryFunction(const std::string& s, size_t nameEnd, FormulaNode* node);
    int parseUnaryFunction(const std::string& s, size_t nameEnd, const char* name, bool acceptsS1,
                           int addedKind, FormulaNode* node);
    int parseIndexedFunction(const std::string& s, size_t nameEnd, const char* name, bool acceptsS1,
                             FormulaNode* node);
    int parseNumber(const std::string& s, NodeEvaluator* place, FormulaNode* node);
    int fail(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    int parseDepth = 0;

    // Nodes whose values live only from their own evaluation to their
    // parent's take their buffers from a few per voice, reused through the
    // tree: the formula's working memory stays in the cache.
    void shareScratchBuffers(int blockSize);
    // Gives node and the nodes under it scratch buffers other than those busy.
    void assignScratch(int32_t index, const std::vector<NodeEvaluator>& evaluatorOf, std::vector<char>& busy,
                       std::vector<int32_t>& scratchOf) const;
    std::vector<double> scratch;
};

// Sets the rate of a two-operand node, inserting slew limiters where a
// stepwise operand meets an audio-rate one.
void combineRates(FormulaNode* node, FormulaNode* first, FormulaNode* second,
                  std::vector<FormulaNode*>& pendingNodes);

// Slew limiter: follows its operand by at most (|x| + 1 + |prev|) * smoothingStep per sample.
void evalSlewLimit(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                   int end);
