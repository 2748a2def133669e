/*
 * Compiles formula text into a flat array of FormulaNode records that are evaluated through
 * function pointers. The parser splits the text at the lowest-precedence operator outside
 * parentheses and recurses into each side. Every operand node is appended to pendingNodes after
 * its own operands, so a node's operands sit at lower indices and the root comes last. Each parse
 * step returns ValueKind flags for its value, or 0 on failure through fail, which also records the
 * message in errorText. The constructor copies the nodes into one array, wraps a stepwise root in
 * a slew limiter and derives each node's holding. prepareNodes then runs the nodes' prepare steps
 * and moves the buffers that only a parent reads into shared scratch.
 */
#include "formula/CompiledFormula.h"

#include "engine/TessalyAudioProcessor.h"
#include "formula/BlockMath.h"
#include "formula/NodeEvaluators.h"
#include "formula/ValueKind.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace
{
// A two-argument function name and the evaluator placed for it.
struct BinaryFunctionName
{
    const char* name;
    NodeEvaluator evaluate;
};

struct UnaryFunctionName
{
    const char* name;
    NodeEvaluator evaluate;
    // Whether the argument may carry ValueKind::s1Valued; if it may not, such an argument fails
    // the parse.
    bool acceptsS1;
    // Flags ORed into the call's kind, for example integer for int and s1Valued for dec.
    int32_t addedKind;
};

// A bare name: its evaluator, prepare step, rate type and kind are copied onto the node as they
// stand.
struct VariableName
{
    const char* name;
    NodeEvaluator evaluate;
    NodePrepare prepare;
    int32_t rate;
    int32_t kind;
};

struct IndexedFunctionName
{
    const char* name;
    NodeEvaluator evaluate;
    bool acceptsS1;
};

struct IndexedName
{
    const char* name;
    NodeEvaluator evaluate;
    NodePrepare prepare;
    int32_t rate;
    // Gives the kind from the processor and the 0-based index; 0 means no flags beyond valid.
    KindTest kindTest;
};

// The name tables, tried in this order, each top to bottom.  t0 and t1 stand
// before t so that they are not read as t followed by a digit.
const BinaryFunctionName binaryFunctionNames[] = {
    {"min", evalMin},
    {"max", evalMax},
};

const UnaryFunctionName unaryFunctionNames[] = {
    {"dec", evalDec, true, ValueKind::s1Valued},
    {"int", evalInt, false, ValueKind::integer},
    {"sign", evalSign, false, ValueKind::integer},
    {"cos", evalCos, true, 0},
    {"sin", evalSin, true, 0},
    {"log", evalLog, false, 0},
};

const VariableName variableNames[] = {
    {"f", evalF, prepareF, RateType::audio, ValueKind::valid | ValueKind::positive},
    {"vel", evalVel, prepareVel, RateType::stepwise, ValueKind::valid},
    {"t0", evalT0, prepareDefault, RateType::stepwise, ValueKind::valid},
    {"t1", evalT1, prepareT1, RateType::smooth, ValueKind::valid},
    {"LFO", evalLfo, prepareLfo, RateType::audio, ValueKind::valid | ValueKind::s1Valued},
    {"t", evalT, prepareDefault, RateType::stepwise, ValueKind::valid},
    {"aft", evalAft, prepareAft, RateType::stepwise, ValueKind::valid},
    {"mdw", evalMdw, prepareMdw, RateType::stepwise, ValueKind::valid},
    {"ktr", evalKtr, prepareKtr, RateType::stepwise, ValueKind::valid},
    {"ptb", evalPtb, preparePtb, RateType::stepwise, ValueKind::valid},
    {"noise", evalNoise, prepareDefault, RateType::audio, ValueKind::valid},
};

const IndexedFunctionName indexedFunctionNames[] = {
    {"WAVE", evalWave, true},
    {"G", evalG, false},
};

const IndexedName indexedNames[] = {
    {"VCO", evalVco, prepareVco, RateType::audio, checkVco},
    {"ENV", evalEnv, prepareEnv, RateType::stepwise, checkEnv},
    {"Y", evalY, prepareY, RateType::audio, checkY},
    {"X", evalX, prepareX, RateType::stepwise, checkNonNegative},
    {"rdm", evalRdm, prepareDefault, RateType::stepwise, checkNonNegative},
};

// The not-found result of the position searches below, the same value std::string's own searches
// use.
constexpr size_t none = std::string::npos;

// Only the space character is a blank.
bool isBlank(char c)
{
    return c == ' ';
}

// Returns s.size() when nothing but blanks follows from.
size_t skipBlanks(const std::string& s, size_t from)
{
    while (from < s.size() && isBlank(s[from]))
        ++from;
    return from;
}

size_t firstNonBlank(const std::string& s)
{
    return skipBlanks(s, 0);
}

// Position of the last non-blank character, or none.
size_t lastNonBlank(const std::string& s)
{
    for (size_t i = s.size(); i > 0; --i)
        if (!isBlank(s[i - 1]))
            return i - 1;
    return none;
}

bool onlyBlanksFrom(const std::string& s, size_t from)
{
    return skipBlanks(s, from) >= s.size();
}

bool startsWithAt(const std::string& s, size_t at, const char* name)
{
    // A name that would run past the end of s compares unequal, because compare shortens the
    // substring to what is left; at must not exceed s.size().
    return s.compare(at, std::strlen(name), name) == 0;
}

// The rightmost of op1 or op2 outside parentheses: scanning from the right, ')'
// counts up and '(' down, and an operator counts only at depth 0.
size_t findOperator(const std::string& s, char op1, char op2)
{
    // Example: for "a-b-c" the second '-' is returned, so "a-b" is parsed as one operand and the
    // operators associate to the left.
    int depth = 0;
    for (size_t i = s.size(); i > 0; --i)
    {
        const char c = s[i - 1];
        if (c == ')')
            ++depth;
        else if (c == '(')
            --depth;
        else if (depth == 0 && (c == op1 || c == op2))
            return i - 1;
    }
    return none;
}

// Standard decimal-to-double conversion, independent of the global locale.
double toDouble(const char* text)
{
    // Created once on first use; strtod_l then reads '.' as the decimal point whatever the global
    // locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return strtod_l(text, nullptr, cLocale);
}

// A literal is integer only when it is finite, fits a 32-bit integer and has
// no fractional part.
bool isInteger(double value)
{
    // Example: 3.0 qualifies, while 2147483648.0 (2^31) and 2.5 do not.
    return std::isfinite(value) && std::fabs(value) < 2147483648.0 && value == std::trunc(value);
}

// Puts a new audio-rate node between a parent and one operand. The limiter takes the operand's
// index and evaluator as its own first operand, and the caller's index and evaluator are rewritten
// to the limiter's. The limiter is appended after the operand, so it still comes before the parent
// in post-order.
void insertSlewLimiter(int32_t& operandIndex, NodeEvaluator& operandEvaluate,
                       std::vector<FormulaNode*>& pendingNodes)
{
    auto limiter = std::make_unique<FormulaNode>();
    limiter->rateType = RateType::audio;
    limiter->child1 = operandIndex;
    limiter->child1Evaluate = operandEvaluate;
    pendingNodes.push_back(limiter.get());
    // pendingNodes now owns the node; release keeps the unique_ptr from deleting it.
    limiter.release();
    operandIndex = (int32_t)pendingNodes.size() - 1;
    operandEvaluate = evalSlewLimit;
}
} // namespace

// ---------------------------------------------------------------------------

CompiledFormula::CompiledFormula(const char* text, TessalyAudioProcessor* processorToUse)
    : processor(processorToUse)
{
    errorText[0] = 0;

    auto root = std::make_unique<FormulaNode>();
    // A return of 0 means the parse failed, and fail has already filled errorText.
    resultFlags = parseExpression(text, &rootEvaluator, root.get());
    if (resultFlags == 0)
    {
        // Operands appended before the failure are owned by pendingNodes; root is freed by its
        // unique_ptr.
        for (FormulaNode* node : pendingNodes)
            delete node;
        pendingNodes.clear();
        rootEvaluator = nullptr;
        return;
    }

    // The root goes last, after every operand appended during the parse.
    pendingNodes.push_back(root.get());
    root.release();
    nodeCount = (int32_t)pendingNodes.size();

    // A stepwise root gets a slew limiter as the new last node, so the output is audio rate;
    // rootEvaluator becomes evalSlewLimit and the old root evaluator moves into the limiter.
    if (pendingNodes.back()->rateType == RateType::stepwise)
    {
        int32_t rootIndex = nodeCount - 1;
        insertSlewLimiter(rootIndex, rootEvaluator, pendingNodes);
        nodeCount = (int32_t)pendingNodes.size();
    }

    // The nodes move into one contiguous array indexed as in pendingNodes. Only the listed fields
    // are carried over, and each heap node is deleted once it is copied.
    nodes = new FormulaNode[(size_t)nodeCount];
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        FormulaNode* source = pendingNodes[(size_t)i];
        FormulaNode& target = nodes[i];
        target.prepare = source->prepare;
        target.child1 = source->child1;
        target.child1Evaluate = source->child1Evaluate;
        target.child2 = source->child2;
        target.child2Evaluate = source->child2Evaluate;
        target.parameter = source->parameter;
        target.constant = source->constant;
        target.rateType = source->rateType;
        delete source;
        // Nulled at once, so pendingNodes never holds a deleted pointer.
        pendingNodes[(size_t)i] = nullptr;
        target.processor = processor;
    }
    pendingNodes.clear();

    // Post-order: operands come before the node that uses them.
    std::vector<NodeEvaluator> evaluators((size_t)nodeCount, nullptr);
    // A node's own evaluator is stored in its parent's child1Evaluate or child2Evaluate, and this
    // pass gathers them by node index; the root's comes from rootEvaluator. A child at or above
    // its parent's index is skipped.
    evaluators[(size_t)nodeCount - 1] = rootEvaluator;
    for (int32_t i = nodeCount - 1; i >= 0; --i)
    {
        const FormulaNode& node = nodes[i];
        if (node.child1Evaluate != nullptr && node.child1 >= 0 && node.child1 < i)
            evaluators[(size_t)node.child1] = node.child1Evaluate;
        if (node.child2Evaluate != nullptr && node.child2 >= 0 && node.child2 < i)
            evaluators[(size_t)node.child2] = node.child2Evaluate;
    }
    // Forward order computes each operand's holding before its parent's, since operands have lower
    // indices; a missing operand counts as Holding::always.
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        FormulaNode& node = nodes[i];
        const int32_t first = node.child1Evaluate != nullptr ? nodes[node.child1].holding : Holding::always;
        const int32_t second = node.child2Evaluate != nullptr ? nodes[node.child2].holding : Holding::always;
        node.holding = holdingOf(evaluators[(size_t)i], first, second);
    }
}

CompiledFormula::~CompiledFormula()
{
    for (FormulaNode* node : pendingNodes)
        delete node;
    delete[] nodes;
}

void CompiledFormula::prepareNodes(int blockSize)
{
    // Every prepare step runs first. shareScratchBuffers must follow, because it tests and then
    // replaces the buffers that prepare set.
    for (int32_t i = 0; i < nodeCount; ++i)
        if (nodes[i].prepare != nullptr)
            nodes[i].prepare(nodes[i].processor, &nodes[i], blockSize);
    shareScratchBuffers(blockSize);
}

// Gives each shareable node in the subtree at index a scratch slot, much as registers are
// allocated over the evaluation order; busy marks slots whose value is still to be read. Example:
// for (p*q)+r with p, q, r and the product shareable, p takes slot 0, q slot 1 and the product
// slot 2, and then r reuses slot 0 while the product holds slot 2.
void CompiledFormula::assignScratch(int32_t index, const std::vector<NodeEvaluator>& evaluatorOf,
                                    std::vector<char>& busy, std::vector<int32_t>& scratchOf) const
{
    const FormulaNode& node = nodes[index];
    // Operands in the order the evaluators take them; the first one's value
    // waits while the second is evaluated.
    const int32_t children[2] = {node.child1Evaluate != nullptr ? node.child1 : -1,
                                 node.child2Evaluate != nullptr ? node.child2 : -1};
    for (int32_t child : children)
        if (child >= 0)
        {
            assignScratch(child, evaluatorOf, busy, scratchOf);
            if (scratchOf[(size_t)child] >= 0)
                busy[(size_t)scratchOf[(size_t)child]] = 1;
        }

    // Own buffers written over every range asked, read by the parent only:
    // not the root, not a slew limiter (it reads its last block), not the
    // literals' and zeros' buffers filled once.
    const bool shareable = index != nodeCount - 1 && node.prepare == prepareDefault &&
                           node.buffers[0] != nullptr && evaluatorOf[(size_t)index] != nullptr &&
                           evaluatorOf[(size_t)index] != evalSlewLimit;
    if (shareable)
    {
        // Takes the lowest free slot, else a new one. The operands are still marked busy here, so
        // a node never writes the slot it reads from.
        size_t slot = 0;
        while (slot < busy.size() && busy[slot] != 0)
            ++slot;
        if (slot == busy.size())
            busy.push_back(0);
        scratchOf[(size_t)index] = (int32_t)slot;
    }
    // Operands are read only by this node, so once it has its own slot theirs are free for later
    // siblings.
    for (int32_t child : children)
        if (child >= 0 && scratchOf[(size_t)child] >= 0)
            busy[(size_t)scratchOf[(size_t)child]] = 0;
}

void CompiledFormula::shareScratchBuffers(int blockSize)
{
    // Starts with no scratch; nothing is shared when one of the checks below returns early.
    scratch.clear();
    // Nothing to share with fewer than two nodes, since the root never shares, or after a failed
    // parse.
    if (nodeCount < 2 || rootEvaluator == nullptr)
        return;
    // A blockSize of 0 means the processor's largest internal block.
    if (blockSize == 0)
        blockSize =
            processor != nullptr ? processor->maxInternalBlockSize : nodes[0].processor->maxInternalBlockSize;
    if (blockSize <= 0)
        return;

    // The same gathering of evaluators by index as in the constructor; assignScratch needs it to
    // recognise slew limiters and nodes that are never evaluated.
    std::vector<NodeEvaluator> evaluatorOf((size_t)nodeCount, nullptr);
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        if (nodes[i].child1Evaluate != nullptr)
            evaluatorOf[(size_t)nodes[i].child1] = nodes[i].child1Evaluate;
        if (nodes[i].child2Evaluate != nullptr)
            evaluatorOf[(size_t)nodes[i].child2] = nodes[i].child2Evaluate;
    }
    evaluatorOf[(size_t)nodeCount - 1] = rootEvaluator;

    std::vector<char> busy;
    std::vector<int32_t> scratchOf((size_t)nodeCount, -1);
    assignScratch(nodeCount - 1, evaluatorOf, busy, scratchOf);
    // No shareable node, so every node keeps its own buffers.
    if (busy.empty())
        return;

    // Each voice's buffers on cache lines of their own.
    const size_t stride = ((size_t)blockSize + 7) / 8 * 8;
    const size_t perVoice = stride * busy.size() + 8;
    scratch.assign(perVoice * FormulaNode::numVoices, 0.0);
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        if (scratchOf[(size_t)i] < 0)
            continue;
        FormulaNode& node = nodes[i];
        // The node's own buffers are released before buffers and outputs point into scratch.
        // scratch must not be reallocated while they point into it.
        node.freeBuffers();
        node.sharedBuffers = true;
        for (int v = 0; v < FormulaNode::numVoices; ++v)
        {
            // Example: with stride 104 and 3 slots, perVoice is 320, so slot 2 of voice 1 starts
            // at 528.
            node.buffers[v] = scratch.data() + perVoice * (size_t)v + stride * (size_t)scratchOf[(size_t)i];
            node.outputs[v] = node.buffers[v];
        }
    }
}

void CompiledFormula::evaluate(TessalyAudioProcessor* processorToUse, int voice, int start, int end)
{
    // Evaluates the whole tree for one voice over [start, end) by calling the root's evaluator
    // with the root index. Evaluators such as evalSlewLimit run their operand's evaluator first. A
    // successful parse is required, since rootEvaluator is null otherwise.
    rootEvaluator(processorToUse, nodeCount - 1, nodes, voice, start, end);
}

// ---------------------------------------------------------------------------
// Parser

int CompiledFormula::parseExpression(const char* text, NodeEvaluator* place, FormulaNode* node)
{
    // strnlen reads at most maxTextLength + 1 bytes, which is enough to detect an over-long text
    // without scanning all of it.
    const size_t length = strnlen(text, (size_t)maxTextLength + 1);
    if (length > (size_t)maxTextLength)
        return fail("formula too long");
    return parseText(std::string(text, length), place, node);
}

// Formats the message into errorText and returns 0, the failure kind, so a parse step can return
// fail(...) directly.
int CompiledFormula::fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(errorText, sizeof(errorText), format, args);
    va_end(args);

    // vsnprintf reports the full length, so a length at or above the buffer size means the text
    // was cut.
    if (length >= (int)sizeof(errorText))
    {
        // Cut: end on a whole UTF-8 character.
        size_t end = std::strlen(errorText);
        size_t lead = end;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the last lead byte, then drops
        // that character if its byte count runs past the end. Example: a text ending in a lone
        // 0xC3 gives lead = end and size 2, so 0xC3 is cut. A text ending in 0xC3 0xA9 gives lead
        // - 1 + 2 = end, so that character stays.
        while (lead > 0 && (errorText[lead - 1] & 0xC0) == 0x80)
            --lead;
        if (lead > 0)
        {
            const auto byte = (unsigned char)errorText[lead - 1];
            const size_t size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (lead - 1 + size > end)
                errorText[lead - 1] = 0;
        }
    }
    return 0;
}

int32_t CompiledFormula::appendNode(std::unique_ptr<FormulaNode> operand)
{
    // pendingNodes takes ownership; the returned position becomes the node's index in the final
    // array.
    pendingNodes.push_back(operand.get());
    operand.release();
    return (int32_t)pendingNodes.size() - 1;
}

int CompiledFormula::parseOperand(const std::string& text, NodeEvaluator* place,
                                  std::unique_ptr<FormulaNode>& operand)
{
    // On failure the node stays in operand, so the caller's unique_ptr frees it; nodes already
    // appended beneath it stay in pendingNodes.
    operand = std::make_unique<FormulaNode>();
    return parseText(text, place, operand.get());
}

int CompiledFormula::parseText(const std::string& s, NodeEvaluator* place, FormulaNode* node)
{
    // Every operator, parenthesis and function argument recurses once: the
    // depth bounds the stack, and with the text length the work and memory.
    if (parseDepth >= maxParseDepth)
        return fail("formula too deeply nested");

    // The guard decrements on every return, failures included, so parseDepth counts only the
    // recursion still active.
    struct DepthGuard
    {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(parseDepth);

    const size_t n = s.size();

    // Sum or difference.
    size_t p = findOperator(s, '+', '-');
    if (p != none)
    {
        std::unique_ptr<FormulaNode> first, second;
        std::string left = s.substr(0, p);
        // An empty or blank left side reads as 0, so "-x" becomes 0 - x.
        if (p == 0 || onlyBlanksFrom(left, 0))
            left = "0";
        const int a = parseOperand(left, &node->child1Evaluate, first);
        if (a == 0)
            return 0;
        // The first operand is appended before the second is parsed, so it and its subtree take
        // lower indices than anything in the second.
        node->child1 = appendNode(std::move(first));

        const int b = parseOperand(s.substr(p + 1), &node->child2Evaluate, second);
        if (b == 0)
            return 0;
        node->child2 = appendNode(std::move(second));

        const bool isSum = s[p] == '+';
        *place = isSum ? evalAdd : evalSubtract;
        // This may put a slew limiter in front of one operand, which changes that child's index
        // and evaluator.
        combineRates(node, pendingNodes[(size_t)node->child1], pendingNodes[(size_t)node->child2],
                     pendingNodes);

        // S1 and oscillator flags pass on from either operand, but integer needs both. Example: 2
        // + t keeps only valid, since t is not integer. 2 + 3 is integer, nonNegative and
        // positive.
        int kind = ((a | b) & (ValueKind::s1Valued | ValueKind::oscillatorDerived)) | ValueKind::valid;
        kind |= a & b & ValueKind::integer;
        // Only a sum keeps nonNegative, because a difference of two nonnegative values may be
        // negative.
        if (isSum && (a & b & ValueKind::nonNegative) != 0)
            kind |= ValueKind::nonNegative | ((a | b) & ValueKind::positive);
        return kind;
    }

    // Product or quotient.
    p = findOperator(s, '*', '/');
    if (p != none)
    {
        std::unique_ptr<FormulaNode> first, second;
        const int a = parseOperand(s.substr(0, p), &node->child1Evaluate, first);
        if (a == 0)
            return 0;
        node->child1 = appendNode(std::move(first));

        const int b = parseOperand(s.substr(p + 1), &node->child2Evaluate, second);
        if (b == 0)
            return 0;

        if (s[p] == '*')
        {
            // An S1-valued factor needs an integer partner: dec(x) * 2 passes, while dec(x) * 0.5
            // fails. The second operand is appended only after this check, so on failure its
            // unique_ptr frees it.
            if (((a & ValueKind::s1Valued) != 0 && (b & ValueKind::integer) == 0) ||
                ((b & ValueKind::s1Valued) != 0 && (a & ValueKind::integer) == 0))
                return fail("syntax error : cannot multiplicate S1 valued numbers with non integer number");
            node->child2 = appendNode(std::move(second));

            // When both factors come from oscillators, the band-limited evaluator replaces the
            // plain product.
            const bool bothOscillators = (a & b & ValueKind::oscillatorDerived) != 0;
            *place = bothOscillators ? evalMultiplyBandLimited : evalMultiply;
            combineRates(node, pendingNodes[(size_t)node->child1], pendingNodes[(size_t)node->child2],
                         pendingNodes);

            // integer, nonNegative and positive hold only when both factors have them.
            return ((a | b) & (ValueKind::s1Valued | ValueKind::oscillatorDerived)) |
                   (a & b & (ValueKind::integer | ValueKind::nonNegative | ValueKind::positive)) |
                   ValueKind::valid;
        }

        // Division takes no S1 dividend and only a divisor known to be positive, such as a
        // positive literal or f. The quotient keeps no sign or integer flag.
        if ((a & ValueKind::s1Valued) != 0)
            return fail("syntax error : cannot divide S1 valued numbers");
        if ((b & ValueKind::positive) == 0)
            return fail("syntax error : Sorry, can only divide by positive real numbers");
        node->child2 = appendNode(std::move(second));

        *place = evalDivide;
        combineRates(node, pendingNodes[(size_t)node->child1], pendingNodes[(size_t)node->child2],
                     pendingNodes);
        return (a & ValueKind::oscillatorDerived) | ValueKind::valid;
    }

    // Power.
    p = findOperator(s, '^', '^');
    if (p != none)
    {
        std::unique_ptr<FormulaNode> first, second;
        const int a = parseOperand(s.substr(0, p), &node->child1Evaluate, first);
        if (a == 0)
            return 0;
        if ((a & ValueKind::s1Valued) != 0)
            return fail("syntax error : cannot power with S1 valued number");
        node->child1 = appendNode(std::move(first));

        const int b = parseOperand(s.substr(p + 1), &node->child2Evaluate, second);
        if (b == 0)
            return 0;
        if ((b & ValueKind::s1Valued) != 0)
            return fail("syntax error : cannot power with S1 valued number");
        node->child2 = appendNode(std::move(second));

        *place = evalPow;
        combineRates(node, pendingNodes[(size_t)node->child1], pendingNodes[(size_t)node->child2],
                     pendingNodes);
        // Both sides were checked for S1 as each was parsed; the power keeps only the oscillator
        // flag.
        return ((a | b) & ValueKind::oscillatorDerived) | ValueKind::valid;
    }

    // Parentheses: the same node, the same place.
    const size_t first = firstNonBlank(s);
    const size_t last = lastNonBlank(s);
    if (first < n && first < last && s[first] == '(' && s[last] == ')')
        return parseText(s.substr(first + 1, last - first - 1), place, node);

    // Only blanks or nothing, as the right side of "2*" gives.
    if (first >= n)
        return fail("Please enter a formula");

    // Names: a prefix test at the first non-blank character; the first match decides.
    for (const auto& entry : binaryFunctionNames)
        if (startsWithAt(s, first, entry.name))
        {
            *place = entry.evaluate;
            return parseBinaryFunction(s, first + std::strlen(entry.name), node);
        }

    for (const auto& entry : unaryFunctionNames)
        if (startsWithAt(s, first, entry.name))
        {
            *place = entry.evaluate;
            return parseUnaryFunction(s, first + std::strlen(entry.name), entry.name, entry.acceptsS1,
                                      entry.addedKind, node);
        }

    for (const auto& entry : variableNames)
        if (startsWithAt(s, first, entry.name))
        {
            // A bare name must be followed only by blanks. "tx" matches t here and fails, without
            // trying the later tables.
            if (!onlyBlanksFrom(s, first + std::strlen(entry.name)))
                return fail("syntax error : \"%s\" not recognized", s.c_str());
            *place = entry.evaluate;
            // A bare name is a leaf with no operands; its rate and kind come from the table.
            node->prepare = entry.prepare;
            node->rateType = entry.rate;
            return entry.kind | ValueKind::valid;
        }

    for (const auto& entry : indexedFunctionNames)
        if (startsWithAt(s, first, entry.name))
        {
            *place = entry.evaluate;
            return parseIndexedFunction(s, first + std::strlen(entry.name), entry.name, entry.acceptsS1,
                                        node);
        }

    for (const auto& entry : indexedNames)
        if (startsWithAt(s, first, entry.name))
        {
            const size_t d = first + std::strlen(entry.name);
            // Exactly one digit from 1 to 9 must follow the name directly, and it is stored
            // 0-based: ENV3 sets parameter 2.
            if (d >= n || s[d] < '1' || s[d] > '9')
                return fail("syntax error : 1...9 digit expected");
            node->parameter = s[d] - '1';
            if (!onlyBlanksFrom(s, d + 1))
                return fail("syntax error : \"%s\" not recognized", s.c_str());
            *place = entry.evaluate;
            node->prepare = entry.prepare;
            node->rateType = entry.rate;
            // The kind depends on the processor for that index; a 0 from kindTest leaves just
            // valid.
            const int kind = entry.kindTest(processor, node->parameter);
            return kind != 0 ? kind : ValueKind::valid;
        }

    // Anything that no table claims is read as a number.
    return parseNumber(s, place, node);
}

int CompiledFormula::parseBinaryFunction(const std::string& s, size_t nameEnd, FormulaNode* node)
{
    // Expects a parenthesised pair of arguments after the name. The split is the first comma at
    // depth 0, so max(min(a,b),c) splits after min(a,b).
    const size_t q = skipBlanks(s, nameEnd);
    if (q >= s.size() || s[q] != '(')
        return fail("open parenthesis missing");
    const size_t r = lastNonBlank(s);
    if (r <= q || s[r] != ')')
        return fail("close parenthesis missing");

    size_t c = none;
    int depth = 0;
    for (size_t i = q + 1; i < r; ++i)
    {
        if (s[i] == '(')
            ++depth;
        else if (s[i] == ')')
            --depth;
        else if (s[i] == ',' && depth == 0)
        {
            c = i;
            break;
        }
    }
    if (c == none)
        return fail("coma parenthesis missing");

    std::unique_ptr<FormulaNode> first, second;
    const int a = parseOperand(s.substr(q + 1, c - q - 1), &node->child1Evaluate, first);
    if (a == 0)
        return 0;
    if ((a & ValueKind::s1Valued) != 0)
        return fail("binary function doesn't accept S1 valued number");
    node->child1 = appendNode(std::move(first));

    const int b = parseOperand(s.substr(c + 1, r - c - 1), &node->child2Evaluate, second);
    if (b == 0)
        return 0;
    if ((b & ValueKind::s1Valued) != 0)
        return fail("binary function doesn't accept S1 valued number");
    node->child2 = appendNode(std::move(second));

    combineRates(node, pendingNodes[(size_t)node->child1], pendingNodes[(size_t)node->child2], pendingNodes);
    // As with a sum, integer needs both arguments; S1 arguments were rejected above.
    return ((a | b) & ValueKind::oscillatorDerived) | (a & b & ValueKind::integer) | ValueKind::valid;
}

// The one argument of a call: blanks, then '(' and the text up to the last
// non-blank character, which must be ')'; parsed as the node's first operand.
int CompiledFormula::parseCallArgument(const std::string& s, size_t from, FormulaNode* node,
                                       std::unique_ptr<FormulaNode>& argument)
{
    const size_t q = skipBlanks(s, from);
    if (q >= s.size() || s[q] != '(')
        return fail("open parenthesis missing");
    const size_t r = lastNonBlank(s);
    if (r <= q || s[r] != ')')
        return fail("close parenthesis missing");
    return parseOperand(s.substr(q + 1, r - q - 1), &node->child1Evaluate, argument);
}

int CompiledFormula::parseUnaryFunction(const std::string& s, size_t nameEnd, const char* name,
                                        bool acceptsS1, int addedKind, FormulaNode* node)
{
    std::unique_ptr<FormulaNode> argument;
    const int x = parseCallArgument(s, nameEnd, node, argument);
    if (x == 0)
        return 0;
    if ((x & ValueKind::s1Valued) != 0 && !acceptsS1)
        return fail("syntax error : %s(.) doesn't accept S1 valued number", name);
    // With one operand there is nothing to combine, so the call takes its argument's rate.
    node->rateType = argument->rateType;
    node->child1 = appendNode(std::move(argument));
    // Only the oscillator flag passes through; int(f) is valid and integer but no longer positive.
    return (x & ValueKind::oscillatorDerived) | addedKind | ValueKind::valid;
}

int CompiledFormula::parseIndexedFunction(const std::string& s, size_t nameEnd, const char* name,
                                          bool acceptsS1, FormulaNode* node)
{
    // The digit must follow the name at once: WAVE3(x) sets parameter 2, while "WAVE 3(x)" fails.
    if (nameEnd >= s.size() || s[nameEnd] < '1' || s[nameEnd] > '9')
        return fail("syntax error : 1...9 digit expected");
    const int digit = s[nameEnd] - '0';
    node->parameter = digit - 1;

    std::unique_ptr<FormulaNode> argument;
    const int x = parseCallArgument(s, nameEnd + 1, node, argument);
    if (x == 0)
        return 0;
    if ((x & ValueKind::s1Valued) != 0 && !acceptsS1)
        return fail("%s%d() doesn't accept S1 valued number", name, digit);
    node->rateType = argument->rateType;
    node->child1 = appendNode(std::move(argument));
    return (x & ValueKind::oscillatorDerived) | ValueKind::valid;
}

int CompiledFormula::parseNumber(const std::string& s, NodeEvaluator* place, FormulaNode* node)
{
    // strtod_l reads the longest number at the front of s. A result of 0 could be a real zero or
    // text that is not a number, so it is accepted only when every character is '0', '.' or a
    // blank: "0.0" passes and "abc" fails.
    const double value = toDouble(s.c_str());
    if (value == 0.0)
        for (char c : s)
            if (c != '0' && c != '.' && !isBlank(c))
                return fail("syntax error : \"%s\" not recognized", s.c_str());

    *place = evalConstant;
    node->prepare = prepareConstant;
    node->constant = value;
    // Literals are smooth rate. Combined with a stepwise operand the result is stepwise, with an
    // audio one it is audio, and with another literal it stays smooth.
    node->rateType = RateType::smooth;

    // Negative literals never reach here, because '-' is split off first. 0 is nonNegative but not
    // positive, so it cannot be a divisor.
    int kind = ValueKind::valid;
    if (isInteger(value))
        kind |= ValueKind::integer;
    if (value > 0.0)
        kind |= ValueKind::nonNegative | ValueKind::positive;
    else if (value == 0.0)
        kind |= ValueKind::nonNegative;
    return kind;
}

// ---------------------------------------------------------------------------
// Rates and the slew limiter

void combineRates(FormulaNode* node, FormulaNode* first, FormulaNode* second,
                  std::vector<FormulaNode*>& pendingNodes)
{
    // first and second are node pointers copied out of pendingNodes, so the push_back in
    // insertSlewLimiter leaves them valid.
    const int32_t a = first->rateType;
    const int32_t b = second->rateType;

    // A stepwise operand feeding an audio-rate node passes through a slew limiter, which bounds
    // how far it moves per sample. Any other stepwise operand makes the node stepwise.
    if (a == RateType::stepwise && b == RateType::audio)
    {
        insertSlewLimiter(node->child1, node->child1Evaluate, pendingNodes);
        node->rateType = RateType::audio;
    }
    else if (a == RateType::audio && b == RateType::stepwise)
    {
        insertSlewLimiter(node->child2, node->child2Evaluate, pendingNodes);
        node->rateType = RateType::audio;
    }
    else if (a == RateType::stepwise || b == RateType::stepwise)
        node->rateType = RateType::stepwise;
    else if (a == RateType::smooth && b == RateType::smooth)
        node->rateType = RateType::smooth;
    else
        node->rateType = RateType::audio;
}

void evalSlewLimit(TessalyAudioProcessor* processor, int nodeIndex, FormulaNode* nodes, int voice, int start,
                   int end)
{
    FormulaNode& node = nodes[nodeIndex];
    // The operand is evaluated over the same range first, then read through its outputs pointer.
    node.child1Evaluate(processor, node.child1, nodes, voice, start, end);
    if (start >= end)
        return;

    double* buffer = node.buffers[voice];
    const double* input = nodes[node.child1].outputs[voice];

    // Start from the previous sample; at a block start, the previous block's
    // last one, which the buffer still holds.  Without one (a previous block
    // of no samples) start from the input itself.
    const int previousLength = processor->previousBlockLength;
    double prev;
    // Example: a block starting at 0 after one of 64 samples starts from buffer[63]. A previous
    // length above maxInternalBlockSize is not used.
    if (start > 0)
        prev = buffer[start - 1];
    else if (previousLength > 0 && previousLength <= processor->maxInternalBlockSize)
        prev = buffer[previousLength - 1];
    else
        prev = input[start];

    // An input that never moves faster than the limit passes unchanged.
    const double step = processor->smoothingStep;
    // When withinSlew returns true it has already copied the input into buffer; when it returns
    // false, the loop below rewrites every sample.
    if (BlockMath::withinSlew(input, prev, step, buffer, start, end))
        return;

    for (int i = start; i < end; ++i)
    {
        const double x = input[i];
        buffer[i] = x;
        // The limit grows with both magnitudes. Example: step 0.01, prev 0 and x 1 give a limit of
        // 0.02, so the output is 0.02. The next sample, with x still 1, reaches 0.02 + 0.0202 =
        // 0.0402.
        const double limit = (std::fabs(x) + 1.0 + std::fabs(prev)) * step;
        if (x > prev + limit)
            buffer[i] = prev + limit;
        else if (x < prev - limit)
            buffer[i] = prev - limit;
        // prev follows the limited output, not the input, so the output keeps moving toward the
        // input over later samples.
        prev = buffer[i];
    }
}
