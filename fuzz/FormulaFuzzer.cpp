// Compiles arbitrary bytes as a formula text: every input must compile or be
// refused with a message, and a compiled formula must be well formed.
#include "FuzzProcessor.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/CompiledFormula.h"
#include "formula/ValueKind.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzProcessor* processor = new FuzzProcessor;

    const std::string text(reinterpret_cast<const char*>(data), size);
    CompiledFormula formula(text.c_str(), processor);

    check(std::memchr(formula.errorText, 0, sizeof(formula.errorText)) != nullptr);
    check(formula.pendingNodes.empty());
    if (formula.resultFlags == 0)
    {
        check(formula.nodeCount == 0 && formula.nodes == nullptr);
        check(formula.errorText[0] != 0);
        return 0;
    }

    check((formula.resultFlags & ValueKind::valid) != 0);
    check(formula.errorText[0] == 0);
    check(formula.nodeCount > 0 && formula.nodes != nullptr && formula.rootEvaluator != nullptr);
    for (int i = 0; i < formula.nodeCount; ++i)
    {
        const FormulaNode& node = formula.nodes[i];
        check(node.processor == processor);
        check(node.rateType >= RateType::audio && node.rateType <= RateType::stepwise);
        check(node.parameter >= 0 && node.parameter <= 8);
        // Post-order: operands stand before the nodes that use them.
        if (node.child1Evaluate != nullptr)
            check(node.child1 >= 0 && node.child1 < i);
        if (node.child2Evaluate != nullptr)
            check(node.child2 >= 0 && node.child2 < i && node.child1Evaluate != nullptr);
    }
    // A stepwise root always gets a slew limiter.
    check(formula.nodes[formula.nodeCount - 1].rateType != RateType::stepwise);
    return 0;
}
