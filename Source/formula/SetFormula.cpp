/*
 * Sets a formula slot's text on the processor and keeps every other slot consistent with it.
 * setFormula expands the helper macros, checks the Y/VCO order rule, compiles, checks value kinds
 * across all slots, then recompiles the slots that use a changed Y slot, each through a nested
 * setFormula. On success updateImpliedState creates or removes the VCO and Y slots, curves, helper
 * texts and controller flags that the references call for, and refreshes the segment-constant
 * flags from the highest slot down. slotsBeingSet records the nesting, so a slot still being set
 * is not entered again and only the outermost call destroys anything. Any refusal puts the slot
 * back on its last good text and leaves errorText saying why.
 */
#include "engine/Curve.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"
#include "formula/ValueKind.h"

#include <algorithm>

namespace
{
// Yn lives at index firstYSlot + n - 1 (Y1 at 9, Y9 at 17) and VCOn's frequency at n - 1, so n - 1
// and n + 8 name the pair for each n throughout.
constexpr int firstYSlot = 9;

// Shown when obeysSlotOrder refuses; setFormula passes slotIndex % 9, so VCO3 (index 2) and Y3
// (index 11) are both checked as position 2.
const char* const orderMessage = "Please, no \"Yj\" or \"VCOj\" in \"Yi\" or \"VCOi freq\" if j <= i";
const char* const typeNotCompatibleMessage = "type not compatible";
// Texts given to a VCO or Y slot that updateImpliedState creates because some formula names it.
const char* const defaultVcoText = "f * 1.1225 ^ ptb";
const char* const defaultYText = "1";

// A missing slot, or one with no compiled formula, counts as not S1-valued, so absent slots never
// cause a refusal.
bool isS1Valued(const FormulaSlot* slot)
{
    return slot != nullptr && slot->compiled != nullptr &&
           (slot->compiled->resultFlags & ValueKind::s1Valued) != 0;
}

// Null entries are skipped; this returns at the first slot that satisfies uses, and false when
// none does.
template <typename Uses> bool someSlotUses(FormulaSlot* const* slots, Uses uses)
{
    for (int i = 0; i < TessalyAudioProcessor::numSlots; ++i)
        if (slots[i] != nullptr && uses(*slots[i]))
            return true;
    return false;
}

// The push and pop bracket one setFormula call on every return path, so the vector's size is the
// depth of nesting and a size of 1 means the outermost call.
struct SlotBeingSet
{
    SlotBeingSet(std::vector<const FormulaSlot*>& slotsToUse, const FormulaSlot* slot) : slots(slotsToUse)
    {
        slots.push_back(slot);
    }
    ~SlotBeingSet() { slots.pop_back(); }
    std::vector<const FormulaSlot*>& slots;
};

// Nulls the pointer so that the null checks in updateImpliedState create the curve again if it is
// needed later.
void deleteCurve(Curve*& curve)
{
    delete curve;
    curve = nullptr;
}
} // namespace

void TessalyAudioProcessor::setErrorText(const juce::String& text)
{
    errorText = text;
}

// The old compile is released before the new one is built, and the compile always reads
// expandedText; a failure shows in resultFlags, which callers read at once.
void TessalyAudioProcessor::compileSlot(FormulaSlot* slot)
{
    slot->compiled.reset();
    slot->compiled = std::make_unique<CompiledFormula>(slot->expandedText.toRawUTF8(), this);
}

// Compiles from whatever expandedText holds once revertText has run.
void TessalyAudioProcessor::revertAndRecompile(FormulaSlot* slot)
{
    slot->compiled.reset();
    slot->revertText();
    compileSlot(slot);
}

bool TessalyAudioProcessor::setFormula(FormulaSlot* slot, int slotIndex, const juce::String& gText,
                                       const juce::String& hText)
{
    if (gText.isNotEmpty())
        gFunctionText = gText;
    if (hText.isNotEmpty())
        hFunctionText = hText;

    // The lock is the processor's own; nested setFormula calls from recompileDependents and
    // updateImpliedState take it again on the same thread, which juce::CriticalSection allows.
    const juce::ScopedLock lock(*this);
    const SlotBeingSet beingSet(slotsBeingSet, slot);

    slot->expandedText = expandHelperFunctions(slot);

    // A slotIndex of -1 (wave form, frequency, resonance) skips the order check. Nothing has been
    // compiled yet, so reverting the text is enough: compiled still matches it.
    if (slotIndex != -1 && !obeysSlotOrder(slot->expandedText, slotIndex % 9))
    {
        setErrorText(orderMessage);
        slot->revertText();
        return false;
    }

    compileSlot(slot);
    // The slot is compiled again from its restored text so that it never stays on an invalid
    // compile.
    if ((slot->compiled->resultFlags & ValueKind::valid) == 0)
    {
        // The parser's message quotes the typed text, which is UTF-8.
        setErrorText(juce::String::fromUTF8(slot->compiled->errorText));
        revertAndRecompile(slot);
        return false;
    }

    // Refreshes the uses flags from the new compile; recompileDependents and updateImpliedState
    // read them, so after any later revert they must be scanned again.
    slot->scanReferences();

    // Checks every VCO, frequency, resonance and wave form slot, not only this one, since a new Y
    // text can make a slot that uses it S1-valued.
    if (!checkSlotValueKinds())
    {
        revertAndRecompile(slot);
        slot->scanReferences();
        return false;
    }

    FormulaSlot* failingDependent = nullptr;
    if (!recompileDependents(slotIndex, failingDependent))
    {
        revertAndRecompile(slot);
        slot->scanReferences();
        // Dependants taken before the refused one were compiled against the
        // refused text, with kinds that later kind tests would read: compile
        // them all again against the restored one.  Plain compiles, so that
        // nothing here sees the refused text's references.
        compileUsersAgain(slotIndex);
        // Dependants accepted on the way may have created slots and curves
        // for the refused text's references.
        if (slotsBeingSet.size() == 1)
            updateImpliedState();
        setErrorText(typeNotCompatibleMessage);
        return false;
    }

    // Only now do the texts become the ones that later refusals revert to.
    setErrorText({});
    slot->lastGoodText = slot->text;
    slot->lastGoodExpandedText = slot->expandedText;
    // The slot is not used below: implied slots may be destroyed from here on.
    updateImpliedState();
    return true;
}

// Plain compiles for the slots that use the Y slot at slotIndex, directly or through another Y
// slot that was compiled again. For Y3 (index 11) the walk takes m = 2 then 1: VCO2 and Y2, then
// VCO1 and Y1. A Y2 that was compiled again marks changed[1], so Y1 and VCO1 are compiled again
// when they use Y2 alone.
void TessalyAudioProcessor::compileUsersAgain(int slotIndex)
{
    if (slotIndex < firstYSlot || slotIndex >= firstYSlot + 9)
        return;

    bool changed[9] = {};
    changed[slotIndex - firstYSlot] = true;
    auto usesChanged = [&changed](const FormulaSlot* s)
    {
        for (int j = 0; j < 9; ++j)
            if (changed[j] && s->usesY[j])
                return true;
        return false;
    };
    auto compileIfUser = [&](int index)
    {
        FormulaSlot* user = formulaSlots[index];
        if (user == nullptr || !usesChanged(user))
            return false;
        compileSlot(user);
        return true;
    };

    // A slot uses only Y slots numbered above its own.
    for (int m = slotIndex - firstYSlot; m >= 1; --m)
    {
        compileIfUser(m - 1);
        if (compileIfUser(m + 8))
            changed[m - 1] = true;
    }
    for (int index : {waveFormSlot, frequencySlot, resonanceSlot})
        compileIfUser(index);
}

// Compiles again every slot that uses any Y slot. A new compile replaces the old one only if it is
// valid and, outside the Y slots, not S1-valued; otherwise the previous compile stays. The uses
// flags are not scanned again.
void TessalyAudioProcessor::compileYUsersAgain()
{
    const juce::ScopedLock lock(*this);
    auto usesSomeY = [](const FormulaSlot& s)
    { return std::any_of(std::begin(s.usesY), std::end(s.usesY), [](bool uses) { return uses; }); };
    auto compileAgain = [&](int index, bool mayBeS1Valued)
    {
        FormulaSlot* slot = formulaSlots[index];
        if (slot == nullptr || !usesSomeY(*slot))
            return;
        auto compiled = std::make_unique<CompiledFormula>(slot->expandedText.toRawUTF8(), this);
        if ((compiled->resultFlags & ValueKind::valid) == 0 ||
            (!mayBeS1Valued && (compiled->resultFlags & ValueKind::s1Valued) != 0))
            return;
        slot->compiled = std::move(compiled);
    };

    // A slot uses only Y slots numbered above its own.
    for (int n = 9; n >= 1; --n)
    {
        // Within each n, VCOn comes before Yn, and n falls from 9, so a slot is compiled after
        // every Y slot it may use.
        compileAgain(n - 1, false);
        compileAgain(n + 8, true);
    }
    for (int index : {waveFormSlot, frequencySlot, resonanceSlot})
        compileAgain(index, false);

    // The segment-constant flags read the compiled nodes.
    for (int k = 8; k >= 0; --k)
    {
        // Falling k matters: a slot's flag reads the segmentConstant of the Y slots above it,
        // which must already be up to date.
        updateConstantFlag(formulaSlots[k], k);
        updateConstantFlag(formulaSlots[firstYSlot + k], k);
    }
    // k of -1 makes updateConstantFlag examine every VCO and Y slot, from 1 to 9.
    updateConstantFlag(formulaSlots[frequencySlot], -1);
    updateConstantFlag(formulaSlots[resonanceSlot], -1);
}

void TessalyAudioProcessor::updateImpliedState()
{
    // Nested calls only create slots and curves; removing them waits for the outermost call, whose
    // slots may still be in use further up the stack.
    const bool mayDestroy = slotsBeingSet.size() == 1;
    std::fill(std::begin(sliderUsed), std::end(sliderUsed), false);
    usesVelocity = usesPitchBend = usesModWheel = usesAftertouch = false;

    for (auto [helperText, calls] : {std::make_pair(&gFunctionText, &FormulaSlot::usesHelperG),
                                     std::make_pair(&hFunctionText, &FormulaSlot::usesHelperH)})
    {
        // calls is captured by copy because a structured binding cannot be captured by a lambda
        // before C++20.
        if (!someSlotUses(formulaSlots, [calls = calls](const FormulaSlot& s) { return s.*calls; }))
            *helperText = juce::String();
        else if (helperText->isEmpty())
            *helperText = "1";
    }

    for (int n = 1; n <= 9; ++n)
    {
        for (auto [index, uses, defaultText] : {std::make_tuple(n - 1, &FormulaSlot::usesVco, defaultVcoText),
                                                std::make_tuple(n + 8, &FormulaSlot::usesY, defaultYText)})
        {
            const bool used = someSlotUses(formulaSlots, [=, uses = uses](const FormulaSlot& s)
                                           { return (s.*uses)[n - 1]; });
            // The created slot is set through a nested setFormula with its real index, so the
            // order check and its own dependants apply. Each default text names no VCO or Y slot.
            if (used && formulaSlots[index] == nullptr)
            {
                auto* created = new FormulaSlot(defaultText);
                // The default text holds no macro call: it is its own expansion.
                created->lastGoodExpandedText = created->text;
                formulaSlots[index] = created;
                setFormula(created, index, {}, {});
            }
            else if (!used && formulaSlots[index] != nullptr && mayDestroy)
            {
                delete formulaSlots[index];
                formulaSlots[index] = nullptr;
            }
        }
    }

    for (int n = 1; n <= 9; ++n)
    {
        const int i = n - 1;
        if (someSlotUses(formulaSlots, [i](const FormulaSlot& s) { return s.usesWave[i]; }))
        {
            if (waveCurves[i] == nullptr)
                createWaveCurve(i);
        }
        else if (waveCurves[i] != nullptr && mayDestroy)
            deleteCurve(waveCurves[i]);

        if (someSlotUses(formulaSlots, [i](const FormulaSlot& s) { return s.usesG[i]; }))
        {
            if (gCurves[i] == nullptr)
                createGCurve(i);
        }
        else if (gCurves[i] != nullptr && mayDestroy)
            deleteCurve(gCurves[i]);

        // Only the attack curve is tested; the release curve is created and deleted with it.
        if (someSlotUses(formulaSlots, [i](const FormulaSlot& s) { return s.usesEnv[i]; }))
        {
            if (envAttackCurves[i] == nullptr)
                createEnvelopeCurves(i);
        }
        else if (envAttackCurves[i] != nullptr && mayDestroy)
        {
            deleteCurve(envAttackCurves[i]);
            deleteCurve(envReleaseCurves[i]);
        }

        // Recomputed from scratch, like the four controller flags below, after both were cleared
        // at the top.
        sliderUsed[i] = someSlotUses(formulaSlots, [i](const FormulaSlot& s) { return s.usesX[i]; });
    }

    usesVelocity = someSlotUses(formulaSlots, [](const FormulaSlot& s) { return s.usesVel; });
    usesPitchBend = someSlotUses(formulaSlots, [](const FormulaSlot& s) { return s.usesPtb; });
    usesModWheel = someSlotUses(formulaSlots, [](const FormulaSlot& s) { return s.usesMdw; });
    usesAftertouch = someSlotUses(formulaSlots, [](const FormulaSlot& s) { return s.usesAft; });

    for (int k = 8; k >= 0; --k)
    {
        updateConstantFlag(formulaSlots[k], k);
        updateConstantFlag(formulaSlots[firstYSlot + k], k);
    }
    updateConstantFlag(formulaSlots[frequencySlot], -1);
    updateConstantFlag(formulaSlots[resonanceSlot], -1);
}

bool TessalyAudioProcessor::checkSlotValueKinds()
{
    bool ok = true;
    auto refuse = [this, &ok](const char* message)
    {
        setErrorText(message);
        ok = false;
    };

    // Every failing slot calls refuse, so errorText keeps the last message: the wave form's wins
    // over the resonance's, which wins over the frequency's and the VCOs'.
    for (int k = 8; k >= 0; --k)
        if (isS1Valued(formulaSlots[k]))
            refuse("syntax error : VCO's frequencies can not be a S1 valued number.");
    if (isS1Valued(formulaSlots[frequencySlot]))
        refuse("syntax error : Frequency can not be a S1 valued number.");
    if (isS1Valued(formulaSlots[resonanceSlot]))
        refuse("syntax error : Resonance can not be a S1 valued number.");
    if (isS1Valued(formulaSlots[waveFormSlot]))
        refuse("syntax error : Wave Form can not be a S1 valued number.");
    return ok;
}

bool TessalyAudioProcessor::recompileDependents(int slotIndex, FormulaSlot*& failingSlot)
{
    if (slotIndex < firstYSlot || slotIndex >= firstYSlot + 9)
        return true;

    // For Y3 y is 2, and the walk below visits VCO2, Y2, VCO1 and Y1, the only VCO and Y slots
    // allowed to use Y3.
    const int y = slotIndex - firstYSlot; // n - 1 of Yn
    bool ok = true;
    // Slots are looked up afresh before each call: a nested call may create
    // implied slots.  A slot that an outer call is still setting is left to
    // that call: this walk reaches it only for a Y slot that was just created
    // for its new text, and a new slot has the kind its absence gave.
    auto recompile = [&](int index, int indexGiven)
    {
        FormulaSlot* dependent = formulaSlots[index];
        if (!ok || dependent == nullptr || !dependent->usesY[y] ||
            std::find(slotsBeingSet.begin(), slotsBeingSet.end(), dependent) != slotsBeingSet.end())
            return;
        if (!setFormula(dependent, indexGiven, {}, {}))
        {
            failingSlot = dependent;
            ok = false;
        }
    };

    // Each dependant goes through a full setFormula, which in turn recompiles its own dependants;
    // after the first refusal ok stops every later call.
    for (int m = y; m >= 1; --m)
    {
        recompile(m - 1, m - 1);
        recompile(m + 8, m + 8);
    }
    for (int index : {waveFormSlot, frequencySlot, resonanceSlot})
        recompile(index, -1);
    return ok;
}

// k is the slot's position, 0 for VCO1 or Y1, and only slots above position k + 1 count: for k = 2
// the loop checks VCO4 to VCO9 and Y4 to Y9. A missing Y slot counts as constant, and a slot with
// no compile skips the node test.
void TessalyAudioProcessor::updateConstantFlag(FormulaSlot* slot, int k)
{
    if (slot == nullptr)
        return;

    auto isConstant = [this, slot, k]
    {
        if (slot->compiled != nullptr)
            for (int i = 0; i < slot->compiled->nodeCount; ++i)
                if (slot->compiled->nodes[i].rateType == RateType::stepwise)
                    return false;
        if (slot->usesVel || slot->usesPtb || slot->usesMdw || slot->usesAft)
            return false;
        for (int j = 0; j < 9; ++j)
            if (slot->usesEnv[j] || slot->usesX[j])
                return false;
        for (int j = k + 2; j <= 9; ++j)
        {
            if (slot->usesVco[j - 1])
                return false;
            const FormulaSlot* yj = formulaSlots[firstYSlot + j - 1];
            if (slot->usesY[j - 1] && yj != nullptr && !yj->segmentConstant)
                return false;
        }
        return true;
    };
    slot->segmentConstant = isConstant();
}

// oldText receives the previous text in every case.
bool TessalyAudioProcessor::setHelperFunction(juce::String& helperText, const juce::String& newText,
                                              juce::String& oldText)
{
    oldText = helperText;
    helperText = newText;
    if (recompileAllSlots())
        return true;

    // Compiling again with the old text succeeds and empties the message:
    // keep the refusal's, so the editor can say why the text came back.
    const juce::String refusal = errorText;
    helperText = oldText;
    recompileAllSlots();
    setErrorText(refusal);
    return false;
}

// The wave form, frequency and resonance slots are dereferenced without a check, so they must
// exist. The walk stops at the first refusal, leaving later slots on their previous compiles.
bool TessalyAudioProcessor::recompileAllSlots()
{
    for (int index : {waveFormSlot, frequencySlot, resonanceSlot})
        if (!setFormula(formulaSlots[index], -1, {}, {}))
            return false;

    for (int n = 1; n <= 9; ++n)
        for (int index : {n - 1, n + 8})
            if (formulaSlots[index] != nullptr && !setFormula(formulaSlots[index], index, {}, {}))
                return false;
    return true;
}

void TessalyAudioProcessor::prepareAllFormulas(int blockSize)
{
    const juce::ScopedLock lock(*this);
    // -1 stands for the largest internal block size.
    if (blockSize == -1)
        blockSize = maxInternalBlockSize;

    // Slots are prepared from the highest number down, the same order used for compiling.
    for (int n = 9; n >= 1; --n)
        for (int index : {n - 1, n + 8})
            if (formulaSlots[index] != nullptr)
                formulaSlots[index]->prepareNodes(blockSize);
    for (int index : {waveFormSlot, frequencySlot, resonanceSlot})
        formulaSlots[index]->prepareNodes(blockSize);
}
