/*
 * Tests setFormula, the processor's path for accepting or refusing a typed formula in one slot. An
 * accepted text can create or destroy the Y and VCO slots and the WAVE, G and ENV curves it names,
 * recompile the slots that read it, and update the usage flags and the g and h helper texts. A
 * refused text must leave all of that as it was and put its reason in errorText. The Sound helper
 * edits the way the editor does and takes snapshots of implied state and flags for before/after
 * comparisons, and a seeded random edit sequence rechecks the same invariants across many nested
 * changes.
 */
#include "TestProcessor.h"
#include "engine/Curve.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"
#include "formula/ValueKind.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{
// VCOn lives in slot n - 1, so VCO1..VCO9 take slots 0..8.
constexpr int vco(int n)
{
    return n - 1;
}
// Yn lives in slot n + 8, so Y1..Y9 take slots 9..17.
constexpr int y(int n)
{
    return n + 8;
}
constexpr int frequency = TessalyAudioProcessor::frequencySlot;
constexpr int resonance = TessalyAudioProcessor::resonanceSlot;
constexpr int waveForm = TessalyAudioProcessor::waveFormSlot;

// For example, Y3 naming Y2 or itself, or VCO2's frequency naming VCO2, gets this message.
const char* const orderMessage = "Please, no \"Yj\" or \"VCOj\" in \"Yi\" or \"VCOi freq\" if j <= i";
const char* const typeMessage = "type not compatible";
// Text that a VCO slot receives when a formula first names it.
const char* const defaultVcoText = "f * 1.1225 ^ ptb";

using Edits = std::vector<std::pair<int, const char*>>;

// A processor with the editor's way of changing a formula.
class Sound
{
public:
    // owned is declared before processor, so it is constructed first and the reference binds to a
    // live object.
    Sound() : owned(std::make_unique<TestProcessor>()), processor(*owned) {}

    // Store the typed text, then set the formula.
    bool set(int index, const juce::String& text)
    {
        // Slots that no formula implies are null, so setting one is reported as a test failure
        // instead of dereferencing null.
        FormulaSlot* target = slot(index);
        if (target == nullptr)
        {
            ADD_FAILURE() << "slot " << index << " does not exist";
            return false;
        }
        // setFormula reads the slot's text, so the text must be stored first; on refusal the slot
        // ends up with its last good text again.
        target->text = text;
        // Slots below Frequency pass their own index and the others pass -1, and the empty helper
        // texts keep the processor's current g and h.
        return processor.setFormula(target, index < frequency ? index : -1, {}, {});
    }

    void setAll(const Edits& edits)
    {
        // Stops at the first refused edit and reports its message.
        for (const auto& [index, text] : edits)
            ASSERT_TRUE(set(index, text)) << index << " := " << text << ": " << processor.errorText;
    }

    FormulaSlot* slot(int index) const { return processor.formulaSlots[index]; }

    juce::String textOf(int index) const { return slot(index) != nullptr ? slot(index)->text : "<none>"; }

    bool isValid(int index) const
    {
        // A slot counts as valid only when it exists, is compiled, and its result carries the
        // valid flag.
        return slot(index) != nullptr && slot(index)->compiled != nullptr &&
               (slot(index)->compiled->resultFlags & ValueKind::valid) != 0;
    }

    // Assumes the slot exists and is compiled.
    int kindOf(int index) const { return slot(index)->compiled->resultFlags; }

    // Which slots and curves exist, and every flag derived from the formulas.
    std::vector<const void*> impliedState() const
    {
        // Holds the pointers of the 18 VCO and Y slots plus the 36 curves, so comparing two
        // snapshots shows slots or curves created or destroyed in between.
        std::vector<const void*> state(processor.formulaSlots, processor.formulaSlots + 18);
        for (auto* curves :
             {processor.waveCurves, processor.gCurves, processor.envAttackCurves, processor.envReleaseCurves})
            state.insert(state.end(), curves, curves + 9);
        return state;
    }

    std::vector<bool> flags() const
    {
        // Nine slider flags and four controller flags come first, then for each existing slot its
        // seven single flags and six arrays of nine.
        std::vector<bool> result(processor.sliderUsed, processor.sliderUsed + 9);
        for (bool flag : {processor.usesVelocity, processor.usesPitchBend, processor.usesModWheel,
                          processor.usesAftertouch})
            result.push_back(flag);
        for (auto* s : processor.formulaSlots)
            if (s != nullptr)
            {
                for (bool flag : {s->usesVel, s->usesPtb, s->usesMdw, s->usesAft, s->usesHelperG,
                                  s->usesHelperH, s->segmentConstant})
                    result.push_back(flag);
                for (const bool* uses : {s->usesG, s->usesWave, s->usesEnv, s->usesVco, s->usesY, s->usesX})
                    result.insert(result.end(), uses, uses + 9);
            }
        return result;
    }

    // The value of a prepared formula for voice 0, after evaluating the
    // slots it depends on in the engine's order.
    double evaluate(int index)
    {
        // A Yi or VCOi may only use higher numbers, so evaluating from 9 down fills each input
        // before its reader runs.
        for (int n = 9; n >= 1; --n)
            for (int i : {y(n), vco(n)})
                if (i != index && slot(i) != nullptr && i < frequency)
                    slot(i)->compiled->evaluate(&processor, 0, 0, 4);
        // The target is evaluated last, so it reads the fresh outputs of its inputs.
        slot(index)->compiled->evaluate(&processor, 0, 0, 4);
        // Returns the value at position 3 of voice 0's root output.
        return slot(index)->compiled->rootOutput(0)[3];
    }

private:
    std::unique_ptr<TestProcessor> owned;

public:
    TestProcessor& processor;
};

// A setup of accepted edits, then a text for one slot that must be refused with the given message.
struct RefusalCase
{
    Edits setup;
    int index;
    const char* text;
    const char* message;
};

struct Usage
{
    const char* text;
    int slider; // 1..9, or 0
    bool velocity, pitchBend, modWheel, aftertouch;
};

// Whether the slot at index ends up segment constant after the setup.
struct ConstantCase
{
    Edits setup;
    int index;
    bool segmentConstant;
};
} // namespace

TEST(SetFormula, ConstructedProcessorHoldsThreeZeroFormulas)
{
    Sound sound;
    for (int index = 0; index < 18; ++index)
        EXPECT_EQ(sound.slot(index), nullptr);
    for (int index : {frequency, resonance, waveForm})
    {
        // Each default slot holds "0" as both its current text and its last good expanded text.
        EXPECT_EQ(sound.textOf(index), "0");
        EXPECT_EQ(sound.slot(index)->lastGoodExpandedText, "0");
        EXPECT_TRUE(sound.isValid(index));
    }
    EXPECT_EQ(sound.processor.errorText, "");
}

TEST(SetFormula, RefusedFormulaKeepsItsLastGoodText)
{
    // clang-format off
    const RefusalCase cases[] = {
        {{{waveForm, "Y3"}}, y(3), "Y2 + 1", orderMessage},
        {{{waveForm, "Y3"}}, y(3), "Y3", orderMessage},
        {{{waveForm, "Y3"}}, y(3), "VCO + 1", orderMessage},
        {{{waveForm, "sin(VCO2)"}}, vco(2), "VCO2", orderMessage},
        {{{waveForm, "sin(VCO2)"}}, vco(2), "Y1 + X3", orderMessage},
        {{{waveForm, "vel"}}, waveForm, "VCO1", "syntax error : Wave Form can not be a S1 valued number."},
        {{{waveForm, "sin(VCO1)"}}, vco(1), "LFO + ENV1", "syntax error : VCO's frequencies can not be a S1 valued number."},
        {{}, frequency, "LFO + mdw", "syntax error : Frequency can not be a S1 valued number."},
        {{}, resonance, "dec(aft)", "syntax error : Resonance can not be a S1 valued number."},
        {{{waveForm, "G2(1)"}}, waveForm, "2*-3 + Y1", "Please enter a formula"},
        {{}, waveForm, "g(1", "syntax error : \"g(1\" not recognized"},
        {{{waveForm, "G1(Y1) + WAVE1(0)"}}, y(1), "LFO + ENV4", typeMessage},
        {{{waveForm, "1/Y1"}, {y(1), "X1 + 1"}}, y(1), "X1 + Y5 - 1", typeMessage},
    };
    // clang-format on
    for (const auto& c : cases)
    {
        Sound sound;
        sound.setAll(c.setup);
        // Text, implied slots, flags and the g text are taken before the refused edit, and each
        // must match afterwards.
        const juce::String goodText = sound.textOf(c.index);
        const auto before = sound.impliedState();
        const auto flagsBefore = sound.flags();
        const auto gBefore = sound.processor.gFunctionText;

        EXPECT_FALSE(sound.set(c.index, c.text)) << c.text;
        EXPECT_EQ(sound.processor.errorText, c.message) << c.text;
        EXPECT_EQ(sound.textOf(c.index), goodText) << c.text;
        EXPECT_EQ(sound.slot(c.index)->lastGoodText, goodText);
        EXPECT_EQ(sound.slot(c.index)->expandedText, sound.slot(c.index)->lastGoodExpandedText);
        EXPECT_TRUE(sound.isValid(c.index)) << c.text;
        EXPECT_EQ(sound.impliedState(), before) << c.text;
        EXPECT_EQ(sound.flags(), flagsBefore) << c.text;
        EXPECT_EQ(sound.processor.gFunctionText, gBefore);
        // Refusing must also leave untouched the slots that the setup created.
        for (const auto& [index, text] : c.setup)
            EXPECT_EQ(sound.textOf(index), text) << c.text;

        // The next accepted formula empties the message.
        EXPECT_TRUE(sound.set(c.index, "1"));
        EXPECT_EQ(sound.processor.errorText, "");
    }
}

TEST(SetFormula, AcceptedFormulasCreateTheirImpliedSlots)
{
    Sound sound;
    sound.setAll({{waveForm, "Y3"}});
    // Y4, named for the first time, starts as "1".
    EXPECT_TRUE(sound.set(y(3), "Y4 + 1"));
    EXPECT_EQ(sound.textOf(y(4)), "1");
    EXPECT_EQ(sound.slot(y(4))->lastGoodText, "1");

    EXPECT_TRUE(sound.set(waveForm, "sin(VCO1)"));
    // VCO1 starts with the default text, and that text is what turns on pitch bend use.
    EXPECT_EQ(sound.textOf(vco(1)), defaultVcoText);
    EXPECT_TRUE(sound.isValid(vco(1)));
    EXPECT_TRUE(sound.processor.usesPitchBend); // the default text uses ptb

    EXPECT_TRUE(sound.set(waveForm, "sin(Y1)"));
    // A Y slot accepts an S1 valued LFO, which Wave Form, Frequency and Resonance would refuse.
    EXPECT_TRUE(sound.set(y(1), "LFO")); // Y slots may be S1 valued
    EXPECT_NE(sound.kindOf(y(1)) & ValueKind::s1Valued, 0);
}

TEST(SetFormula, ImpliedSlotsDisappearWithTheirLastReference)
{
    Sound sound;
    sound.setAll({{waveForm, "sin(VCO2)"}});
    ASSERT_NE(sound.slot(vco(2)), nullptr);
    sound.setAll({{waveForm, "sin(VCO1)"}});
    EXPECT_EQ(sound.slot(vco(2)), nullptr);
    EXPECT_NE(sound.slot(vco(1)), nullptr);

    // Slots that only a destroyed slot used go with it.
    sound.setAll({{waveForm, "Y1 + sin(VCO1)"}, {y(1), "Y2 + Y3"}, {vco(1), "f * Y4"}, {y(4), "Y6 + 2"}});
    // Y2, Y3 and Y6 exist only through Y1, VCO1 and Y4.
    for (int index : {y(1), y(2), y(3), y(4), y(6)})
        EXPECT_NE(sound.slot(index), nullptr) << index;
    // Dropping Y1 and VCO1 from Wave Form takes the whole chain with them.
    sound.setAll({{waveForm, "0"}});
    for (int index = 0; index < 18; ++index)
        EXPECT_EQ(sound.slot(index), nullptr) << index;

    // A destroyed slot loses its text.
    sound.setAll({{waveForm, "Y1"}, {y(1), "7"}, {waveForm, "0"}, {waveForm, "Y1"}});
    // Y1 comes back with the starting text "1", not the earlier "7".
    EXPECT_EQ(sound.textOf(y(1)), "1");
}

TEST(SetFormula, CurvesFollowTheFormulasThatUseThem)
{
    Sound sound;
    auto& p = sound.processor;
    // Naming ENV3 creates both its attack and its release curve; WAVE5 removes its mean while
    // WAVE1 does not.
    sound.setAll({{waveForm, "ENV3 + G2(1) + WAVE5(LFO) + WAVE1(LFO)"}});
    EXPECT_NE(p.envAttackCurves[2], nullptr);
    EXPECT_NE(p.envReleaseCurves[2], nullptr);
    EXPECT_NE(p.gCurves[1], nullptr);
    ASSERT_NE(p.waveCurves[4], nullptr);
    EXPECT_TRUE(p.waveCurves[4]->removeMean);
    ASSERT_NE(p.waveCurves[0], nullptr);
    EXPECT_FALSE(p.waveCurves[0]->removeMean);

    // A refused formula leaves every curve where it is.
    const auto before = sound.impliedState();
    EXPECT_FALSE(sound.set(waveForm, "ENV4 + G3(LFO)"));
    EXPECT_EQ(sound.impliedState(), before);

    // Curves used by an implied slot.
    sound.setAll({{waveForm, "ENV3 + Y2"}, {y(2), "G7(ENV3)"}});
    // Curves used only by the old Wave Form text are gone, ENV3 stays, and G7 exists through Y2.
    EXPECT_EQ(p.gCurves[1], nullptr);
    EXPECT_EQ(p.waveCurves[4], nullptr);
    EXPECT_EQ(p.waveCurves[0], nullptr);
    EXPECT_NE(p.gCurves[6], nullptr);
    EXPECT_NE(p.envAttackCurves[2], nullptr);

    // With Y2 gone, G7 and ENV3 have no user left.
    sound.setAll({{waveForm, "0"}});
    EXPECT_EQ(p.gCurves[6], nullptr);
    EXPECT_EQ(p.envAttackCurves[2], nullptr);
    EXPECT_EQ(p.envReleaseCurves[2], nullptr);
}

TEST(SetFormula, UsageFlagsFollowTheFormulas)
{
    // Each text sets at most one slider flag and at most one controller flag.
    const Usage cases[] = {
        {"X3 * vel", 3, true, false, false, false},    {"ptb + X9", 9, false, true, false, false},
        {"mdw", 0, false, false, true, false},         {"aft", 0, false, false, false, true},
        {"WAVE1(LFO)", 0, false, false, false, false},
    };
    for (const auto& c : cases)
    {
        Sound sound;
        auto& p = sound.processor;
        sound.setAll({{frequency, c.text}});
        for (int n = 1; n <= 9; ++n)
            EXPECT_EQ(p.sliderUsed[n - 1], n == c.slider) << c.text << " X" << n;
        EXPECT_EQ(p.usesVelocity, c.velocity) << c.text;
        EXPECT_EQ(p.usesPitchBend, c.pitchBend) << c.text;
        EXPECT_EQ(p.usesModWheel, c.modWheel) << c.text;
        EXPECT_EQ(p.usesAftertouch, c.aftertouch) << c.text;

        // Setting "0" must clear every flag again, so the flags are recomputed from the formulas
        // and not only ever set.
        sound.setAll({{frequency, "0"}});
        EXPECT_FALSE(p.usesVelocity || p.usesPitchBend || p.usesModWheel || p.usesAftertouch);
        for (bool used : p.sliderUsed)
            EXPECT_FALSE(used);
    }
}

// In this table the flag turns false for vel in a Y slot, sliders, ENV even when multiplied by 0,
// t0, a VCO, the default VCO text and a mod wheel Resonance. It stays true for LFO, noise, f, t1,
// constants, and Y chains of these; vel is constant in Wave Form but not in Y1, so the outcome
// also depends on the slot.
TEST(SetFormula, SegmentConstantFlags)
{
    // clang-format off
    const ConstantCase cases[] = {
        {{{waveForm, "sin(Y1)"}, {y(1), "2*LFO"}}, y(1), true},
        {{{waveForm, "sin(Y1)"}, {y(1), "noise + f + t1 + log(2)"}}, y(1), true},
        {{{waveForm, "sin(Y1)"}, {y(1), "vel"}}, y(1), false},
        {{{waveForm, "sin(Y1)"}, {y(1), "X1"}}, y(1), false},
        {{{waveForm, "sin(Y1)"}, {y(1), "ENV2 * 0"}}, y(1), false},
        {{{waveForm, "sin(Y1)"}, {y(1), "t0"}}, y(1), false},
        {{{waveForm, "sin(Y1)"}, {y(1), "sin(VCO2)"}}, y(1), false},
        {{{waveForm, "sin(VCO1)"}}, vco(1), false},
        {{{waveForm, "sin(VCO1)"}, {vco(1), "f*2"}}, vco(1), true},
        {{{waveForm, "sin(Y1)"}, {y(1), "Y2*2"}, {y(2), "LFO"}}, y(1), true},
        {{{waveForm, "sin(Y1)"}, {y(1), "Y2*2"}, {y(2), "t"}}, y(1), false},
        {{{frequency, "Y1*1000"}, {y(1), "vel"}}, frequency, false},
        {{{frequency, "Y1*1000"}, {y(1), "f"}}, frequency, true},
        {{{resonance, "mdw"}}, resonance, false},
        {{{waveForm, "vel"}}, waveForm, true},
    };
    // clang-format on
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        Sound sound;
        sound.setAll(cases[i].setup);
        EXPECT_EQ(sound.slot(cases[i].index)->segmentConstant, cases[i].segmentConstant) << "case " << i;
    }

    // A Yj that becomes stepwise makes the slots that use it non-constant.
    Sound sound;
    sound.setAll({{frequency, "Y1"}, {y(1), "Y3 + 1"}});
    EXPECT_TRUE(sound.slot(frequency)->segmentConstant);
    // Y3 turns non-constant, and the change must reach Y1 and Frequency, which read it.
    sound.setAll({{y(3), "X2"}});
    EXPECT_FALSE(sound.slot(y(3))->segmentConstant);
    EXPECT_FALSE(sound.slot(y(1))->segmentConstant);
    EXPECT_FALSE(sound.slot(frequency)->segmentConstant);
}

TEST(SetFormula, RefusedDependentKeepsBothTexts)
{
    Sound sound;
    sound.setAll({{waveForm, "G1(Y1)"}});
    // Y1 := LFO would make Wave Form's G1(Y1) incompatible, so it is refused with the type message
    // and neither text changes.
    EXPECT_FALSE(sound.set(y(1), "LFO"));
    EXPECT_EQ(sound.processor.errorText, typeMessage);
    EXPECT_EQ(sound.textOf(y(1)), "1");
    EXPECT_EQ(sound.textOf(waveForm), "G1(Y1)");
    EXPECT_TRUE(sound.isValid(waveForm));
    EXPECT_TRUE(sound.isValid(y(1)));
}

// Y1 is compiled against the refused Y2 before Frequency refuses it; Y1 must
// not keep the refused kinds.
TEST(SetFormula, DependentsTakenBeforeTheRefusalAreCompiledAgain)
{
    Sound sound;
    sound.setAll({{waveForm, "sin(Y1)"}, {y(1), "Y2"}, {frequency, "Y2 * 100"}});
    const int kindBefore = sound.kindOf(y(1));
    // Y1 starts without the S1 kind.
    ASSERT_EQ(kindBefore & ValueKind::s1Valued, 0);

    // Y2 := LFO is refused because Frequency reads Y2 and cannot be S1 valued.
    EXPECT_FALSE(sound.set(y(2), "LFO"));
    EXPECT_EQ(sound.processor.errorText, typeMessage);
    EXPECT_EQ(sound.textOf(y(2)), "1");
    EXPECT_EQ(sound.kindOf(y(1)), kindBefore);
    EXPECT_EQ(sound.kindOf(waveForm) & ValueKind::s1Valued, 0);

    // Kind tests that read Y1 see its real kind.
    EXPECT_TRUE(sound.set(frequency, "1 / Y1")) << sound.processor.errorText;
}

// Frequency refuses the new Y2; nothing may act on the refused text's Y9
// and Y3 afterwards (the slot that such an action creates would be destroyed
// again while it is still being set).
TEST(SetFormula, RefusedTextLeavesNoImpliedSlotsBehind)
{
    // Three setups: Frequency reaches Y2 directly, also through Y1, or next to a Y4 that already
    // uses Y9.
    const Edits setups[] = {
        {{frequency, "Y2"}},
        {{frequency, "Y2"}, {waveForm, "sin(Y1)"}, {y(1), "Y2 + X1"}},
        {{frequency, "Y2 + Y4"}, {y(4), "Y9"}},
    };
    for (const auto& setup : setups)
    {
        Sound sound;
        sound.setAll(setup);
        const auto before = sound.impliedState();
        const auto flagsBefore = sound.flags();

        // The refused text names Y9, Y3 and X5, and none may be created nor any flag changed.
        EXPECT_FALSE(sound.set(y(2), "1/Y9 + dec(Y3) + X5"));
        EXPECT_EQ(sound.processor.errorText, typeMessage);
        EXPECT_EQ(sound.textOf(y(2)), "1");
        EXPECT_EQ(sound.impliedState(), before);
        EXPECT_EQ(sound.flags(), flagsBefore);
        // Every slot that remains must still be valid.
        for (int index = 0; index < TessalyAudioProcessor::numSlots; ++index)
            EXPECT_TRUE(sound.slot(index) == nullptr || sound.isValid(index)) << index;
    }
}

TEST(SetFormula, DependentsOfAYAreRecompiledAndPrepared)
{
    Sound sound;
    sound.setAll({{waveForm, "Y2 * 3 + Y1"}, {y(2), "2"}, {y(1), "Y2 * 10"}});
    // Evaluation reads prepared formulas, so prepareAllFormulas runs after each edit.
    sound.processor.prepareAllFormulas(-1);
    // Y1 = 2 * 10 = 20, and Wave Form = 2 * 3 + 20 = 26.
    EXPECT_EQ(sound.evaluate(y(1)), 20.0);
    EXPECT_EQ(sound.evaluate(waveForm), 26.0);

    sound.setAll({{y(2), "5"}});
    sound.processor.prepareAllFormulas(-1);
    // With Y2 = 5, Y1 = 50 and Wave Form = 15 + 50 = 65, so both dependents were recompiled
    // against the new Y2.
    EXPECT_EQ(sound.evaluate(y(1)), 50.0);
    EXPECT_EQ(sound.evaluate(waveForm), 65.0);
}

TEST(SetFormula, HelperTexts)
{
    Sound sound;
    auto& p = sound.processor;
    juce::String old = "unchanged";

    // No formula calls g: the new text does not survive the recompiling.
    EXPECT_TRUE(p.setHelperFunction(p.gFunctionText, "x*2", old));
    // setHelperFunction reports the text in force before the call through old.
    EXPECT_EQ(old, "");
    EXPECT_EQ(p.gFunctionText, "");

    // A call while the text is empty makes it "1".
    sound.setAll({{waveForm, "g(1) + 2"}});
    EXPECT_EQ(p.gFunctionText, "1");
    // expandedText puts the helper body in place of the call, so g(1) becomes 1.
    EXPECT_EQ(sound.slot(waveForm)->expandedText, "1 + 2");

    EXPECT_TRUE(p.setHelperFunction(p.gFunctionText, "x*2", old));
    EXPECT_EQ(old, "1");
    // Callers are expanded again with the new body, x replaced by the argument: 1*2 + 2.
    EXPECT_EQ(sound.slot(waveForm)->expandedText, "1*2 + 2");

    // A text that breaks a caller is taken back.
    sound.setAll({{waveForm, "sin(g(LFO))"}});
    EXPECT_FALSE(p.setHelperFunction(p.gFunctionText, "int(x)", old));
    EXPECT_FALSE(p.errorText.isEmpty()) << "the refusal's message stays";
    // old holds the text that stays in force, and the refused int(x) is dropped.
    EXPECT_EQ(old, "x*2");
    EXPECT_EQ(p.gFunctionText, "x*2");
    EXPECT_EQ(sound.slot(waveForm)->expandedText, "sin(LFO*2)");
    EXPECT_TRUE(sound.isValid(waveForm));

    // h likewise, from any slot.
    sound.setAll({{frequency, "h(3)"}});
    EXPECT_EQ(p.hFunctionText, "1");

    // A refused call leaves the texts and flags as they were.
    sound.setAll({{waveForm, "0"}});
    EXPECT_EQ(p.gFunctionText, "");
    EXPECT_FALSE(sound.set(waveForm, "g(1"));
    EXPECT_EQ(p.gFunctionText, "");
    EXPECT_FALSE(sound.slot(waveForm)->usesHelperG);

    // An empty text given to setFormula keeps the processor's; one that no
    // formula calls is emptied by every accepted formula.
    p.hFunctionText = "x+5";
    sound.slot(frequency)->text = "h(1)";
    EXPECT_TRUE(p.setFormula(sound.slot(frequency), -1, {}, {}));
    EXPECT_EQ(p.hFunctionText, "x+5");
    sound.slot(frequency)->text = "0";
    // No formula calls h any more, so the accepted "0" empties it.
    EXPECT_TRUE(p.setFormula(sound.slot(frequency), -1, {}, {}));
    EXPECT_EQ(p.hFunctionText, "");
    sound.slot(frequency)->text = "0";
    // Helper texts passed along with a formula that calls neither helper are still emptied.
    EXPECT_TRUE(p.setFormula(sound.slot(frequency), -1, "x*7", "x*8"));
    EXPECT_EQ(p.gFunctionText, "");
    EXPECT_EQ(p.hFunctionText, "");
}

// Loading a sound sets its formulas through setFormula, so the helper texts
// follow the formulas it loads: one that no loaded formula calls is emptied,
// even when the chunk carries no text for it.
TEST(SetFormula, HelperTextsAfterLoadingASound)
{
    Sound caller;
    caller.processor.gFunctionText = "x*2";
    caller.setAll({{waveForm, "g(3)"}});
    Sound plain;

    juce::MemoryBlock callerChunk, plainChunk;
    // State chunks of a sound that calls g, and of a default sound.
    caller.processor.getStateInformation(callerChunk);
    plain.processor.getStateInformation(plainChunk);

    Sound loaded;
    loaded.processor.setStateInformation(callerChunk.getData(), (int)callerChunk.getSize());
    EXPECT_EQ(loaded.processor.gFunctionText, "x*2");
    EXPECT_EQ(loaded.slot(waveForm)->expandedText, "3*2");

    // Loading the default chunk over the caller empties g, because no loaded formula calls it.
    loaded.processor.setStateInformation(plainChunk.getData(), (int)plainChunk.getSize());
    EXPECT_EQ(loaded.processor.gFunctionText, "");
    EXPECT_EQ(loaded.textOf(waveForm), "0");
}

namespace
{
// Random formula texts over the names that create implied slots and curves.
class RandomFormulas
{
public:
    // A seeded mt19937 means each seed yields the same edit sequence every run.
    explicit RandomFormulas(unsigned seed) : random(seed) {}

    juce::String expression(int depth)
    {
        // At depth 0 only the nine leaf choices can be drawn, so recursion stops; deeper levels
        // may also draw the seven wrapping or binary forms.
        const int choice = pick(depth > 0 ? 16 : 9);
        switch (choice)
        {
        case 0:
            return "Y" + digit();
        case 1:
            return "VCO" + digit();
        case 2:
            return "ENV" + digit();
        case 3:
            return "X" + digit();
        case 4:
            return "LFO";
        case 5:
            // A small integer from 0 to 3.
            return juce::String(pick(4));
        case 6:
            return "0.5";
        case 7:
            return "f";
        case 8:
            return pick(2) == 0 ? "vel" : "t0";
        case 9:
            return "G" + digit() + "(" + expression(depth - 1) + ")";
        case 10:
            return "WAVE" + digit() + "(" + expression(depth - 1) + ")";
        case 11:
            return "dec(" + expression(depth - 1) + ")";
        case 12:
            return "sin(" + expression(depth - 1) + ")";
        case 13:
            return "1/" + expression(depth - 1);
        case 14:
            // One time in three the expression is wrapped in a g call; otherwise the lower depth
            // passes through unwrapped.
            return pick(3) == 0 ? "g(" + expression(depth - 1) + ")" : expression(depth - 1);
        default:
        {
            static const char* const operators[] = {" + ", " - ", " * ", " / "};
            return expression(depth - 1) + operators[pick(4)] + expression(depth - 1);
        }
        }
    }

    // Uniform over 0 to count - 1 inclusive.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }

private:
    // Digits 1 to 9, the numbering of slots and curves.
    juce::String digit() { return juce::String(1 + pick(9)); }

    std::mt19937 random;
};

// Every implied slot and curve exists exactly while some formula uses it;
// every slot holds a compiled last good text.
void expectConsistent(const TessalyAudioProcessor& p, const juce::String& context)
{
    // True when some existing slot sets entry i of the usage array chosen by the pointer to
    // member.
    auto used = [&p](bool(FormulaSlot::*uses)[9], int i)
    {
        for (auto* s : p.formulaSlots)
            if (s != nullptr && (s->*uses)[i])
                return true;
        return false;
    };
    for (int i = 0; i < 9; ++i)
    {
        // Each VCO and Y slot, each curve and each slider flag must exist or be set exactly when
        // some slot names it.
        EXPECT_EQ(p.formulaSlots[i] != nullptr, used(&FormulaSlot::usesVco, i))
            << context << ": VCO" << i + 1;
        EXPECT_EQ(p.formulaSlots[9 + i] != nullptr, used(&FormulaSlot::usesY, i))
            << context << ": Y" << i + 1;
        EXPECT_EQ(p.waveCurves[i] != nullptr, used(&FormulaSlot::usesWave, i))
            << context << ": WAVE" << i + 1;
        EXPECT_EQ(p.gCurves[i] != nullptr, used(&FormulaSlot::usesG, i)) << context << ": G" << i + 1;
        EXPECT_EQ(p.envAttackCurves[i] != nullptr, used(&FormulaSlot::usesEnv, i))
            << context << ": ENV" << i + 1;
        EXPECT_EQ(p.envReleaseCurves[i] != nullptr, used(&FormulaSlot::usesEnv, i))
            << context << ": ENV" << i + 1;
        EXPECT_EQ(p.sliderUsed[i], used(&FormulaSlot::usesX, i)) << context << ": X" << i + 1;
    }
    for (int index = 0; index < TessalyAudioProcessor::numSlots; ++index)
        if (const FormulaSlot* s = p.formulaSlots[index])
        {
            EXPECT_EQ(s->text, s->lastGoodText) << context << ": slot " << index;
            ASSERT_NE(s->compiled, nullptr) << context << ": slot " << index;
            EXPECT_NE(s->compiled->resultFlags & ValueKind::valid, 0) << context << ": slot " << index;
            EXPECT_EQ(s->expandedText, s->lastGoodExpandedText) << context << ": slot " << index;

            // No kind or evaluator left over from a refused text.
            CompiledFormula fresh(s->expandedText.toRawUTF8(), const_cast<TessalyAudioProcessor*>(&p));
            EXPECT_EQ(fresh.resultFlags, s->compiled->resultFlags) << context << ": slot " << index;
            ASSERT_EQ(fresh.nodeCount, s->compiled->nodeCount) << context << ": slot " << index;
            EXPECT_EQ(fresh.rootEvaluator, s->compiled->rootEvaluator) << context << ": slot " << index;
            for (int i = 0; i < fresh.nodeCount; ++i)
                EXPECT_TRUE(fresh.nodes[i].child1Evaluate == s->compiled->nodes[i].child1Evaluate &&
                            fresh.nodes[i].child2Evaluate == s->compiled->nodes[i].child2Evaluate)
                    << context << ": slot " << index << " node " << i;

            // Only Y slots, 9 to 17, may carry an S1 valued result.
            const bool s1Allowed = index >= 9 && index < 18;
            EXPECT_TRUE(s1Allowed || (s->compiled->resultFlags & ValueKind::s1Valued) == 0)
                << context << ": slot " << index;
        }
}
} // namespace

// Random edits reach the nested refusals and implied-slot changes that
// hand-written cases miss; the sanitizer build checks the memory they touch.
TEST(SetFormula, RandomEditSequencesKeepTheSlotsConsistent)
{
    // Four fixed seeds, with up to 1000 edits each.
    for (unsigned seed : {1u, 2u, 3u, 4u})
    {
        Sound sound;
        auto& p = sound.processor;
        RandomFormulas formulas(seed);
        juce::StringArray log;
        // Failure messages carry only the last 40 log entries.
        auto recent = [&log] { return log.joinIntoString("\n", std::max(0, log.size() - 40)); };

        // The edit loop ends at the first failure.
        for (int edit = 0; edit < 1000 && !::testing::Test::HasFailure(); ++edit)
        {
            // About one edit in 40 changes the g helper text instead of a slot.
            if (formulas.pick(40) == 0)
            {
                static const char* const bodies[] = {"x*2", "x+y", "sin(x)", "Y3 + x", "", "dec(x)"};
                const char* body = bodies[formulas.pick((int)std::size(bodies))];
                juce::String old;
                p.setHelperFunction(p.gFunctionText, body, old);
                log.add("g := " + juce::String(body));
            }
            else
            {
                std::vector<int> existing;
                for (int index = 0; index < TessalyAudioProcessor::numSlots; ++index)
                    if (p.formulaSlots[index] != nullptr)
                        existing.push_back(index);
                // Only existing slots are edited, so each random text acts on a slot the sound
                // already implies.
                const int index = existing[(size_t)formulas.pick((int)existing.size())];
                const juce::String text = formulas.expression(formulas.pick(4));
                const juce::String before = sound.textOf(index);
                const bool accepted = sound.set(index, text);
                log.add(juce::String(index) + " := " + text + (accepted ? "" : "  (" + p.errorText + ")"));
                // A refusal is exactly the case that leaves a message, and only an accepted text
                // replaces the old one.
                EXPECT_EQ(accepted, p.errorText.isEmpty()) << recent();
                EXPECT_EQ(sound.textOf(index), accepted ? text : before) << recent();
            }
            // Every edit is followed by preparing all formulas and then the full consistency
            // check.
            p.prepareAllFormulas(-1);
            expectConsistent(p, "seed " + juce::String(seed) + "\n" + recent());
        }
    }
}
