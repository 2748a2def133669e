// A sound compiles the same whether it was typed into the editor, brought back by UNDO or REDO, or
// loaded: a product of two oscillator-derived values is the band-limited product in
// every case, also when one of them is a Yn whose record comes after the formula that reads it.

#include "EditorSoundTestSupport.h"

#include "formula/CompiledFormula.h"
#include "formula/NodeEvaluators.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
class EditorCompilesAlikeTest : public EditorSoundTest
{
protected:
    EditorCompilesAlikeTest() { openEditor(); }

    // Every evaluator of every compiled slot, and the slots' kinds: what compiling decided.
    std::vector<std::string> evaluators()
    {
        std::vector<std::string> out;
        for (int s = 0; s < TessalyAudioProcessor::numSlots; ++s)
        {
            const auto* slot = processor.formulaSlots[s];
            if (slot == nullptr || slot->compiled == nullptr)
                continue;
            const auto& formula = *slot->compiled;
            std::string line = std::to_string(s) + " " + slot->text.toStdString() + " kind " +
                               std::to_string(formula.resultFlags) + ":";
            auto name = [](NodeEvaluator e)
            {
                if (e == evalMultiplyBandLimited)
                    return std::string(" band-limited");
                if (e == evalMultiply)
                    return std::string(" multiply");
                return " " + std::to_string(reinterpret_cast<std::uintptr_t>(e));
            };
            line += " root" + name(formula.rootEvaluator);
            for (int n = 0; n < formula.nodeCount; ++n)
                line += name(formula.nodes[n].child1Evaluate) + name(formula.nodes[n].child2Evaluate);
            out.push_back(line);
        }
        return out;
    }

    NodeEvaluator root(int slot) { return processor.formulaSlots[slot]->compiled->rootEvaluator; }

    juce::Label& field(int slot)
    {
        if (slot < 9)
            return vco(slot);
        if (slot < 18)
            return yField(slot - 9);
        if (slot == TessalyAudioProcessor::frequencySlot)
            return *editor->frequencyLabel;
        if (slot == TessalyAudioProcessor::resonanceSlot)
            return *editor->resonanceLabel;
        return *editor->waveFormLabel;
    }

    void clickUndo() { clickCentre(*editor->undoButton); }
    void clickRedo() { clickCentre(*editor->redoButton); }
};

constexpr int waveForm = TessalyAudioProcessor::waveFormSlot;
constexpr int frequency = TessalyAudioProcessor::frequencySlot;
constexpr int y1 = 9;
constexpr int y2 = 10;
constexpr int y3 = 11;

struct Entry
{
    int slot;
    const char* text;
};

struct CompileCase
{
    const char* name;
    std::vector<Entry> typed;
    // The slot whose root the typing makes the band-limited product.
    int bandLimitedRoot;
};

TEST_F(EditorCompilesAlikeTest, TypedUndoneRedoneAndLoadedSoundsCompileAlike)
{
    const CompileCase cases[] = {
        {"Wave Form Y1 * sin(VCO1), then Y1 sin(VCO2)",
         {{waveForm, "Y1*sin(VCO1)"}, {y1, "sin(VCO2)"}},
         waveForm},
        {"Wave Form sin(VCO1) * Y1", {{waveForm, "sin(VCO1) * Y1"}, {y1, "sin(VCO2) * 0.5"}}, waveForm},
        {"Wave Form Y1 * Y2, both oscillators",
         {{waveForm, "Y1 * Y2"}, {y1, "sin(VCO3)"}, {y2, "sin(VCO4)"}},
         waveForm},
        {"Y1 reads Y2 through Y3",
         {{waveForm, "0.5 * Y1"}, {y1, "Y2 * sin(VCO2)"}, {y2, "Y3 + 0.1"}, {y3, "sin(VCO4)"}},
         y1},
        {"a VCO frequency modulated by an oscillator product",
         {{waveForm, "sin(VCO1)"}, {0, "f * (1 + 0.01 * Y2 * sin(VCO3))"}, {y2, "sin(VCO4)"}},
         -1},
        {"Frequency reads an oscillator product",
         {{waveForm, "sin(VCO1)"}, {frequency, "1000 + 500 * (Y1 * sin(VCO1))"}, {y1, "sin(VCO2)"}},
         -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setWave("0"));
        openEditor();
        for (const auto& entry : c.typed)
        {
            ASSERT_TRUE(field(entry.slot).isVisible()) << entry.text;
            enterText(field(entry.slot), entry.text);
            ASSERT_EQ(processor.formulaSlots[entry.slot]->text, entry.text)
                << "refused: " << editor->messageLabel->getText();
        }
        const auto typed = evaluators();
        if (c.bandLimitedRoot >= 0)
        {
            EXPECT_EQ(root(c.bandLimitedRoot), evalMultiplyBandLimited);
        }
        const auto typedState = chunk();

        // An edit of something else, then UNDO and REDO: the same chunk, compiled the same.
        clickCentre(*editor->filterButtons[FilterType::highPass]);
        clickUndo();
        EXPECT_EQ(chunk(), typedState);
        EXPECT_EQ(evaluators(), typed) << "after UNDO";
        clickRedo();
        EXPECT_EQ(evaluators(), typed) << "after REDO";
        clickUndo();

        // UNDO of the last typed entry and REDO of it: the sound comes back through its record.
        clickUndo();
        clickRedo();
        EXPECT_EQ(chunk(), typedState);
        EXPECT_EQ(evaluators(), typed) << "after REDO of the last entry";

        // Loaded as a whole state and as a settings file, onto another sound.
        for (bool withHeader : {true, false})
        {
            juce::MemoryBlock state;
            processor.writeStateChunk(state, withHeader, withHeader);
            ASSERT_TRUE(setWave("sin(VCO1) * 0.25"));
            loadChunk(state);
            EXPECT_EQ(evaluators(), typed) << (withHeader ? "loaded state" : "loaded settings file");
        }
    }
}
} // namespace
