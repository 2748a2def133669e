/*
 * Exercises the processor's state chunk from both sides. The writer is checked record by record
 * and byte by byte, and a rich sound must come back unchanged through each of the three variants
 * (full state, preset, settings file). readStringRecord, readIntRecord and readPresetHeader get
 * hand-built records, to show when they succeed and how far they move the cursor. The reader then
 * shows its rules: a load first resets to a silent sound, fixed records come in a fixed order,
 * missing switches default and out-of-range values are passed over. A record that does not fit
 * ends the reading, and no loaded number or cut chunk pushes the output past full scale.
 */
#include "ChunkBuilder.h"
#include "TestProcessor.h"
#include "engine/Curve.h"
#include "engine/StateChunk.h"
#include "formula/CompiledFormula.h"
#include "formula/FormulaSlot.h"
#include "formula/NodeEvaluators.h"
#include "formula/ValueKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Warnings about deprecated declarations are silenced for GCC-like compilers from here to the
// matching end at the bottom of the file.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

namespace
{
// Slot indexes of the three fixed formulas; numbered slots go by plain index, with VCO1 at 0 and
// Y1 (EXP1) at 9, as the reader cases show.
constexpr int waveForm = TessalyAudioProcessor::waveFormSlot;
constexpr int frequency = TessalyAudioProcessor::frequencySlot;
constexpr int resonance = TessalyAudioProcessor::resonanceSlot;
// The text a VCO slot holds when a formula first names it, as the writer and reader cases expect
// for VCO1.
const char* const defaultVcoText = "f * 1.1225 ^ ptb";

// Loads exactly these bytes from a heap block of their size, so that the
// sanitizer sees any read past them.
void load(TessalyAudioProcessor& processor, const std::vector<char>& bytes)
{
    // For an empty input the size is 0 and nullptr goes over in place of the zero-length block.
    auto copy = std::make_unique<char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    processor.setStateInformation(bytes.empty() ? nullptr : copy.get(), (int)bytes.size());
}

std::vector<char> chunkOf(TessalyAudioProcessor& processor, bool withHeader, bool withVolume)
{
    juce::MemoryBlock block;
    processor.writeStateChunk(block, withHeader, withVolume);
    const char* data = static_cast<const char*>(block.getData());
    return std::vector<char>(data, data + block.getSize());
}

// The text is stored in the slot before setFormula runs on that slot. Slots below frequencySlot
// pass their own index, every other slot -1. The result is setFormula's success, with errorText
// printed by callers on failure.
bool setSlot(TessalyAudioProcessor& processor, int index, const juce::String& text,
             const juce::String& g = {})
{
    processor.formulaSlots[index]->text = text;
    return processor.setFormula(processor.formulaSlots[index], index < frequency ? index : -1, g, {});
}

// A missing curve yields an empty list, so a comparison with expected points fails instead of
// dereferencing null.
std::vector<std::pair<int, int>> pointsOf(const Curve* curve)
{
    std::vector<std::pair<int, int>> points;
    if (curve != nullptr)
        for (const auto& p : curve->points)
            points.emplace_back(p.x, p.y);
    return points;
}

// A sound that uses every kind of record: helper g, numbered slots, all four
// curve kinds with drawn points, every switch away from its default, and a
// non-ASCII name and help text.
void makeRichSound(TessalyAudioProcessor& p)
{
    // On failure these ASSERTs return only from this helper, and the calling test goes on with a
    // partly built sound. The wave form names g, ENV1, WAVE1, VCO2, G1 and Y1, which the slots and
    // curves set below rely on.
    ASSERT_TRUE(setSlot(p, waveForm, "g(sin(VCO1), ENV1, 0) + WAVE1(VCO2) * G1(Y1)", "x * y + z"))
        << p.errorText;
    ASSERT_TRUE(setSlot(p, frequency, "2000 + 1000 * X1")) << p.errorText;
    ASSERT_TRUE(setSlot(p, resonance, "X2")) << p.errorText;
    ASSERT_TRUE(setSlot(p, 1, "f * 2.01")) << p.errorText;
    ASSERT_TRUE(setSlot(p, 9, "0.5 * X3")) << p.errorText;

    // One added point per curve kind makes each differ from its default shape.
    p.waveCurves[0]->insertPoint({100, 20});
    p.gCurves[0]->insertPoint({50, 180});
    p.envAttackCurves[0]->insertPoint({30, 10});
    p.envReleaseCurves[0]->insertPoint({10, 50});

    p.helpText = juce::String::fromUTF8("Play softly \xe2\x80\x94 \xc3\xa9lan");
    p.filterType = FilterType::bandPass;
    p.setPlayMode(PlayMode::monophonic);
    // Parameter 0 is the volume, 1 the portamento, and 2 to 10 the sliders SLD1 to SLD9, as the
    // reader cases bear out.
    p.setParameter(1, 0.25f);
    p.sustainPedalMono = 0;
    p.retrigger = 0;
    p.releasePortamento = 0;
    p.polySensitivity = 0.25;
    p.setParameter(0, 0.6f);
    // Sliders get 0.1 to 0.9, so each slider record is distinct.
    for (int n = 0; n < 9; ++n)
        p.setParameter(n + 2, 0.1f * (float)(n + 1));
    // The literal is split so the hex escape does not swallow the hex-digit letters that follow
    // it.
    p.presetName = juce::String::fromUTF8("\xc3\x9c"
                                          "berklang \xce\xa9");
    p.presetCategory = 5;
    p.presetIsFactory = false;
}

struct Variant
{
    const char* name;
    bool withHeader;
    bool withVolume;
};

class StateChunkRoundTrip : public ::testing::TestWithParam<Variant>
{
};

TEST_P(StateChunkRoundTrip, ReproducesEveryFieldTheVariantCarries)
{
    const Variant variant = GetParam();
    TestProcessor source;
    makeRichSound(source);
    const std::vector<char> written = chunkOf(source, variant.withHeader, variant.withVolume);

    // The target starts with a name, category, factory flag and volume unlike the source's, so a
    // field the variant does not carry shows by keeping its old value.
    TestProcessor target;
    target.presetName = "Before";
    target.presetCategory = 3;
    target.presetIsFactory = true;
    target.setParameter(0, 0.9f);
    load(target, written);

    // Writing the loaded sound again in the same variant must give the very same bytes.
    EXPECT_EQ(chunkOf(target, variant.withHeader, variant.withVolume), written);
    EXPECT_EQ(target.errorText, "");
    EXPECT_EQ(target.gFunctionText, "x * y + z");
    EXPECT_EQ(target.helpText, source.helpText);
    EXPECT_EQ(target.formulaSlots[1]->text, "f * 2.01");
    EXPECT_EQ(pointsOf(target.envReleaseCurves[0]), pointsOf(source.envReleaseCurves[0]));
    EXPECT_EQ(target.playMode, PlayMode::monophonic);
    EXPECT_EQ(target.retrigger, 0);
    EXPECT_EQ(target.polySensitivity, 0.25);

    const bool header = variant.withHeader;
    // Without a header the name, category and factory flag keep the target's values; with one they
    // follow the source, whose factory flag is false.
    EXPECT_EQ(target.presetName, header ? source.presetName : juce::String("Before"));
    EXPECT_EQ(target.presetCategory, header ? 5 : 3);
    EXPECT_EQ(target.presetIsFactory, !header);
    // The source's 0.6 arrives only when VOLU is written; otherwise the 0.9 set above stays.
    EXPECT_FLOAT_EQ((float)target.volume, variant.withVolume ? 0.6f : 0.9f);
}

// The lambda names each instance after its variant, such as ".../preset", so a failure points at
// the variant.
INSTANTIATE_TEST_SUITE_P(Variants, StateChunkRoundTrip,
                         ::testing::Values(Variant{"fullState", true, true}, Variant{"preset", true, false},
                                           Variant{"settingsFile", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The writer's records, in order, for a small known sound.
TEST(StateChunkWriter, WritesEveryRecordInOrder)
{
    // The variants differ only in whether the header and VOLU records appear; everything else is
    // written in the same place.
    for (const Variant& variant : {Variant{"fullState", true, true}, Variant{"preset", true, false},
                                   Variant{"settingsFile", false, false}})
    {
        SCOPED_TRACE(variant.name);
        TestProcessor p;
        ASSERT_TRUE(setSlot(p, waveForm, "sin(VCO1)*ENV1"));
        p.presetName = "Sin";
        p.presetCategory = 9;
        p.presetIsFactory = true;
        p.filterType = FilterType::off;
        p.setPlayMode(PlayMode::polyphonic);
        p.setParameter(1, 0.0f);
        p.sustainPedalMono = p.retrigger = p.releasePortamento = 1;
        p.polySensitivity = 0.5;
        p.setParameter(0, 0.75f);
        for (int n = 0; n < 9; ++n)
            p.setParameter(n + 2, 0.5f);

        ChunkBuilder expected;
        if (variant.withHeader)
            expected.text("PGNM", "Sin").integer("CATG", 9).integer("FACT", 1);
        // Empty PTNG and PTNH texts are records holding only their zero byte, and FREQ and RESO
        // hold "0" when no formula was set.
        expected.text("PTNG", "").text("PTNH", "").text("WVFM", "sin(VCO1)*ENV1").text("FREQ", "0");
        // FilterType::off is stored as 4, polyphonic play as 1, and the portamento parameter's 0
        // as a float.
        expected.text("RESO", "0").text("HELP", "").integer("FTYP", 4).integer("POLY", 1).real("PORT", 0.0f);
        expected.integer("SPMN", 1).integer("RTRG", 1).integer("RELP", 1).real("POLS", 0.5f);
        if (variant.withVolume)
            expected.real("VOLU", 0.75f);
        // The wave form names only VCO1, so one numbered formula is written, holding the default
        // VCO text, before the sliders.
        expected.text("VCO1", defaultVcoText);
        // Curve records follow the slider of their number: ENV1 and REL1, with their default
        // points, come right after SLD1, and no other number has a curve here.
        for (const char* tag : {"SLD1", "SLD2", "SLD3", "SLD4", "SLD5", "SLD6", "SLD7", "SLD8", "SLD9"})
        {
            expected.real(tag, 0.5f);
            if (std::string(tag) == "SLD1")
                expected.curve("ENV1", {{0, 0}, {172, 0}}).curve("REL1", {{0, 0}, {3, 94}, {37, 94}});
        }
        EXPECT_EQ(chunkOf(p, variant.withHeader, variant.withVolume), expected.bytes);
    }
}

// The start of a preset chunk as bytes.
TEST(StateChunkWriter, TextRecordCountsItsZeroByte)
{
    // The length 0x0E = 14 counts the 13 bytes of "Growl Bass FM" plus the zero byte, stored low
    // byte first; CATG then holds 0 and FACT 1.
    TestProcessor p;
    p.presetName = "Growl Bass FM";
    p.presetCategory = 0;
    p.presetIsFactory = true;
    const std::vector<char> chunk = chunkOf(p, true, false);
    const unsigned char start[] = {0x50, 0x47, 0x4E, 0x4D, 0x0E, 0,    0,   0,   'G', 'r',
                                   'o',  'w',  'l',  ' ',  'B',  'a',  's', 's', ' ', 'F',
                                   'M',  0,    0x43, 0x41, 0x54, 0x47, 0,   0,   0,   0,
                                   0x46, 0x41, 0x43, 0x54, 1,    0,    0,   0};
    // The size check keeps memcmp within the written bytes.
    ASSERT_GE(chunk.size(), sizeof(start));
    EXPECT_EQ(std::memcmp(chunk.data(), start, sizeof(start)), 0);
}

struct RecordCase
{
    const char* name;
    ChunkBuilder bytes;
    bool fits;
    const char* text; // the text read when it fits
    int advance;      // bytes the cursor moves when it fits
};

TEST(StateChunkRecords, StringRecordFitsOnlyWhenWhole)
{
    // The advance counts tag, length and payload: "abc" is 4 + 4 + 4 = 12 and the empty text 9.
    // With n = 5 and a zero byte after "ab", the text stops at that zero while the cursor moves
    // the full 13. Any other shape, including invalid, overlong, surrogate or cut UTF-8, fails and
    // leaves both text and cursor alone.
    const RecordCase cases[] = {
        {"plain", ChunkBuilder().text("HELP", "abc"), true, "abc", 12},
        {"empty text", ChunkBuilder().text("HELP", ""), true, "", 9},
        {"bytes after the zero byte", ChunkBuilder().raw("HELP").int32(5).raw(std::string("ab\0cd", 5)), true,
         "ab", 13},
        {"other tag", ChunkBuilder().text("HELQ", "abc"), false, "", 0},
        {"seven bytes", ChunkBuilder().raw("HELP").raw("abc"), false, "", 0},
        {"no bytes", ChunkBuilder(), false, "", 0},
        {"n is 0", ChunkBuilder().raw("HELP").int32(0).raw("xyz"), false, "", 0},
        {"n is negative", ChunkBuilder().raw("HELP").int32(-4).raw("xyz"), false, "", 0},
        {"n past the end", ChunkBuilder().raw("HELP").int32(5).raw(std::string("abc\0", 4)), false, "", 0},
        {"n near the int limit",
         ChunkBuilder().raw("HELP").int32(std::numeric_limits<int32_t>::max()).raw("a"), false, "", 0},
        {"no zero byte", ChunkBuilder().raw("HELP").int32(3).raw("abc"), false, "", 0},
        {"invalid UTF-8", ChunkBuilder().raw("HELP").int32(3).raw(std::string("\xc3\x28\0", 3)), false, "",
         0},
        {"UTF-8 surrogate", ChunkBuilder().raw("HELP").int32(4).raw(std::string("\xed\xa0\x80\0", 4)), false,
         "", 0},
        {"overlong UTF-8", ChunkBuilder().raw("HELP").int32(3).raw(std::string("\xc0\xaf\0", 3)), false, "",
         0},
        {"cut UTF-8 sequence", ChunkBuilder().raw("HELP").int32(2).raw(std::string("\xe2\0", 2)), false, "",
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<char>& b = c.bytes.bytes;
        // One spare byte keeps the pointer live for the empty case; the size passed leaves it out,
        // so the reader may not look at it.
        auto copy = std::make_unique<char[]>(b.size() + 1);
        std::copy(b.begin(), b.end(), copy.get());
        const char* data = copy.get();
        const char* cursor = data;
        // The sentinel shows that a failed read leaves the result untouched.
        juce::String result = "unchanged";
        EXPECT_EQ(readStringRecord("HELP", cursor, result, data, (int)b.size()), c.fits);
        EXPECT_EQ(result, c.fits ? juce::String(c.text) : juce::String("unchanged"));
        EXPECT_EQ(cursor - data, c.fits ? c.advance : 0);
    }
}

TEST(StateChunkRecords, IntRecordNeedsEightBytesAndItsTag)
{
    const ChunkBuilder whole = ChunkBuilder().integer("FTYP", -7);
    // Every size from 0 to 8 over the same bytes. Only the full 8 reads the value -7 and moves the
    // cursor; shorter sizes leave both as they were.
    for (int size = 0; size <= whole.size(); ++size)
    {
        const char* data = whole.bytes.data();
        const char* cursor = data;
        int value = 99;
        EXPECT_EQ(readIntRecord("FTYP", cursor, value, data, size), size == 8);
        EXPECT_EQ(value, size == 8 ? -7 : 99);
        EXPECT_EQ(cursor - data, size == 8 ? 8 : 0);
    }
    const char* data = whole.bytes.data();
    const char* cursor = data;
    int value = 99;
    // An expected tag that differs fails even though all 8 bytes are present.
    EXPECT_FALSE(readIntRecord("POLY", cursor, value, data, 8));
    cursor = data + 9; // outside the data
    EXPECT_FALSE(readIntRecord("FTYP", cursor, value, data, 8));
}

TEST(StateChunkRecords, PresetHeaderNeedsCategoryAfterName)
{
    // The header reader takes PGNM and then CATG only; FACT is left to whatever follows.
    const ChunkBuilder both = ChunkBuilder().text("PGNM", "Pad").integer("CATG", 2).integer("FACT", 1);
    const ChunkBuilder nameOnly = ChunkBuilder().text("PGNM", "Pad").integer("FACT", 1);
    const ChunkBuilder neither = ChunkBuilder().text("PTNG", "").integer("CATG", 2);

    struct Case
    {
        const char* name;
        const ChunkBuilder& bytes;
        bool result;
        const char* expectedName;
        int expectedCategory;
        int advance;
    };
    // Success moves 20 bytes: PGNM "Pad" is 4 + 4 + 4 = 12 and CATG 8. Without CATG the name is
    // still taken but the call fails, so the category stays -1 and the cursor stays at the start.
    // Without PGNM nothing changes.
    const Case cases[] = {{"name and category", both, true, "Pad", 2, 20},
                          {"name without category", nameOnly, false, "Pad", -1, 0},
                          {"no name", neither, false, "old", -1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const char* data = c.bytes.bytes.data();
        const char* cursor = data;
        juce::String name = "old";
        int category = -1;
        EXPECT_EQ(readPresetHeader(cursor, name, category, data, c.bytes.size()), c.result);
        EXPECT_EQ(name, c.expectedName);
        EXPECT_EQ(category, c.expectedCategory);
        EXPECT_EQ(cursor - data, c.advance);
    }
}

// The fixed records of a preset, up to POLS.
ChunkBuilder presetStart(const std::string& waveForm = "sin(VCO1)*ENV1")
{
    // It leaves out PTNG and PTNH and stops after PORT, so each case appends the switches, POLS
    // and any later records it needs.
    return ChunkBuilder()
        .text("PGNM", "Loaded")
        .integer("CATG", 2)
        .integer("FACT", 0)
        .text("WVFM", waveForm)
        .text("FREQ", "0")
        .text("RESO", "0")
        .text("HELP", "applied")
        .integer("FTYP", 1)
        .integer("POLY", 0)
        .real("PORT", 0.5f);
}

// A processor whose fields all differ from what the chunks of these tests hold.
class StateChunkReader : public ::testing::Test
{
protected:
    // Every field here differs from what the chunks below carry and from the reader's defaults
    // (retrigger 1, poly sensitivity 0.5), so taken, kept and defaulted values can be told apart.
    void SetUp() override
    {
        p.presetName = "Before";
        p.presetCategory = 7;
        p.presetIsFactory = true;
        p.helpText = "old help";
        p.filterType = FilterType::highPass;
        p.setPlayMode(PlayMode::monopoly);
        p.setParameter(1, 0.125f);
        p.sustainPedalMono = p.retrigger = p.releasePortamento = 0;
        p.polySensitivity = 0.9;
        p.setParameter(0, 0.3f);
    }

    TestProcessor p;
};

TEST_F(StateChunkReader, NameWithoutCategoryTakesNothingElse)
{
    // PGNM without CATG: the name is taken and the reading ends, so category and factory flag keep
    // their values and the WVFM after them is not applied.
    load(p, ChunkBuilder().text("PGNM", "New name").integer("FACT", 0).text("WVFM", "sin(VCO1)").bytes);
    EXPECT_EQ(p.presetName, "New name");
    EXPECT_EQ(p.presetCategory, 7);
    EXPECT_TRUE(p.presetIsFactory);
    // The wave form reads "0" and VCO1's slot is absent, because the load still reset the sound
    // before its first record.
    EXPECT_EQ(p.formulaSlots[waveForm]->text, "0");
    EXPECT_EQ(p.formulaSlots[0], nullptr);
}

TEST_F(StateChunkReader, HelpBeforeWaveFormEndsTheReadingAfterHelp)
{
    // Fixed records must keep their order: HELP is taken, the WVFM after it is out of place and
    // ends the reading, so FTYP 0 never applies.
    load(p, ChunkBuilder()
                .text("PGNM", "Odd")
                .integer("CATG", 1)
                .text("HELP", "early help")
                .text("WVFM", "sin(VCO1)")
                .integer("FTYP", 0)
                .bytes);
    EXPECT_EQ(p.helpText, "early help");
    EXPECT_EQ(p.formulaSlots[waveForm]->text, "0");
    EXPECT_EQ(p.filterType, FilterType::highPass);
}

TEST_F(StateChunkReader, SettingsFileChunkKeepsTheHeaderFields)
{
    // No header and no VOLU: name, category, factory flag and volume keep their values while the
    // wave form and help are taken.
    load(p,
         ChunkBuilder().text("PTNG", "").text("PTNH", "").text("WVFM", "sin(VCO1)").text("HELP", "s").bytes);
    EXPECT_EQ(p.presetName, "Before");
    EXPECT_EQ(p.presetCategory, 7);
    EXPECT_TRUE(p.presetIsFactory);
    EXPECT_FLOAT_EQ((float)p.volume, 0.3f);
    EXPECT_EQ(p.formulaSlots[waveForm]->text, "sin(VCO1)");
    EXPECT_EQ(p.helpText, "s");
}

TEST_F(StateChunkReader, MissingSwitchesTakeTheirDefaults)
{
    // The older factory form: no FACT, SPMN, RTRG, RELP or POLS.
    load(p, ChunkBuilder()
                .text("PGNM", "Old form")
                .integer("CATG", 9)
                .text("WVFM", "sin(VCO1)*ENV1")
                .text("FREQ", "0")
                .text("RESO", "0")
                .text("HELP", "")
                .integer("FTYP", 4)
                .integer("POLY", 1)
                .real("PORT", 0.0f)
                .text("VCO1", "f")
                .real("SLD1", 0.37f)
                .bytes);
    // SPMN, RTRG and RELP were 0 and POLS 0.9 before the load, so 1, 1, 1 and 0.5 here are the
    // reader's defaults, not kept values.
    EXPECT_EQ(p.sustainPedalMono, 1);
    EXPECT_EQ(p.retrigger, 1);
    EXPECT_EQ(p.releasePortamento, 1);
    EXPECT_EQ(p.polySensitivity, 0.5);
    EXPECT_TRUE(p.presetIsFactory);
    EXPECT_EQ(p.formulaSlots[0]->text, "f");
    EXPECT_FLOAT_EQ((float)p.sliderValues[0], 0.37f);

    // With FACT and SPMN present, RTRG still defaults.
    p.retrigger = 0;
    // Each switch is optional by itself: RTRG is missing between SPMN and RELP and still takes its
    // default of 1.
    load(p, ChunkBuilder()
                .text("PGNM", "x")
                .integer("CATG", 1)
                .integer("FACT", 0)
                .integer("SPMN", 0)
                .integer("RELP", 0)
                .bytes);
    EXPECT_FALSE(p.presetIsFactory);
    EXPECT_EQ(p.sustainPedalMono, 0);
    EXPECT_EQ(p.retrigger, 1);
    EXPECT_EQ(p.releasePortamento, 0);
}

TEST_F(StateChunkReader, PolySensitivitySetsTheChordWindowAtOnce)
{
    load(p, presetStart().integer("SPMN", 1).integer("RTRG", 1).integer("RELP", 1).real("POLS", 0.2f).bytes);
    // The window is derived at load: 88200 * (0.2 * 0.07) = 1234.8, truncated to 1234.
    EXPECT_EQ(p.polySensitivity, (double)0.2f);
    EXPECT_EQ(p.polySensitivityWindow, (int)(88200.0f * ((double)0.2f * 0.07)));
    EXPECT_EQ(p.polySensitivityWindow, 1234);
}

TEST_F(StateChunkReader, AppliesTheFixedRecords)
{
    // FTYP 1 maps to lp24 and POLY 0 to monophonic; with no VOLU the volume stays 0.3.
    load(p, presetStart().integer("SPMN", 0).integer("RTRG", 1).integer("RELP", 0).real("POLS", 0.5f).bytes);
    EXPECT_EQ(p.presetName, "Loaded");
    EXPECT_EQ(p.presetCategory, 2);
    EXPECT_FALSE(p.presetIsFactory);
    EXPECT_EQ(p.helpText, "applied");
    EXPECT_EQ(p.filterType, FilterType::lp24);
    EXPECT_EQ(p.playMode, PlayMode::monophonic);
    EXPECT_FLOAT_EQ((float)p.portamento, 0.5f);
    EXPECT_EQ(p.sustainPedalMono, 0);
    EXPECT_EQ(p.retrigger, 1);
    EXPECT_EQ(p.releasePortamento, 0);
    EXPECT_FLOAT_EQ((float)p.volume, 0.3f);
}

TEST_F(StateChunkReader, EmptyChunkLeavesASilentSound)
{
    // A slot set before the load shows that the empty load clears it.
    ASSERT_TRUE(setSlot(p, waveForm, "sin(VCO1) * Y2"));
    // An empty chunk resets the fixed formulas to "0", removes numbered slots 0 to 17 and puts
    // retrigger back to 1, yet leaves the name alone.
    load(p, {});
    for (int index : {waveForm, frequency, resonance})
        EXPECT_EQ(p.formulaSlots[index]->text, "0");
    for (int index = 0; index < 18; ++index)
        EXPECT_EQ(p.formulaSlots[index], nullptr);
    EXPECT_EQ(p.presetName, "Before");
    EXPECT_EQ(p.retrigger, 1);
    // A null pointer with a positive size, and a negative size, both change nothing.
    p.setStateInformation(nullptr, 100);
    p.setStateInformation("PGNM", -4);
    EXPECT_EQ(p.presetName, "Before");
}

// Values outside their fields' ranges are passed over; the reading goes on.
TEST_F(StateChunkReader, OutOfRangeValuesKeepTheCurrentField)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        int category, filter, mode;
        float portamento, polySensitivity;
    };
    // Categories 0 to 10 are taken; of the filter and mode values tried, only filter 1 and mode 0
    // apply. Portamento and poly sensitivity need 0 to 1. A refused POLS gives the reset default
    // 0.5 rather than the earlier 0.9, and the SLD2 after each refused value is still taken.
    const Case cases[] = {
        {"category -1", -1, 1, 0, 0.5f, 0.25f},     {"category 11", 11, 1, 0, 0.5f, 0.25f},
        {"filter 5", 2, 5, 0, 0.5f, 0.25f},         {"filter -1", 2, -1, 0, 0.5f, 0.25f},
        {"mode 3", 2, 1, 3, 0.5f, 0.25f},           {"mode -2147483648", 2, 1, INT32_MIN, 0.5f, 0.25f},
        {"portamento NaN", 2, 1, 0, nan, 0.25f},    {"portamento 1.5", 2, 1, 0, 1.5f, 0.25f},
        {"portamento -0.1", 2, 1, 0, -0.1f, 0.25f}, {"poly sens inf", 2, 1, 0, 0.5f, inf},
        {"poly sens 1e30", 2, 1, 0, 0.5f, 1e30f},   {"poly sens NaN", 2, 1, 0, 0.5f, nan},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // SetUp runs again so each case starts from the same fields.
        SetUp();
        load(p, ChunkBuilder()
                    .text("PGNM", "Loaded")
                    .integer("CATG", c.category)
                    .text("WVFM", "sin(VCO1)")
                    .text("HELP", "applied")
                    .integer("FTYP", c.filter)
                    .integer("POLY", c.mode)
                    .real("PORT", c.portamento)
                    .real("POLS", c.polySensitivity)
                    .real("SLD2", 0.75f)
                    .bytes);
        const bool categoryOk = c.category >= 0 && c.category <= 10;
        // NaN fails both comparisons, so it counts as out of range here as it does in the reader.
        const bool portamentoOk = c.portamento >= 0.0f && c.portamento <= 1.0f;
        const bool polySensitivityOk = c.polySensitivity >= 0.0f && c.polySensitivity <= 1.0f;
        EXPECT_EQ(p.presetName, "Loaded");
        EXPECT_EQ(p.presetCategory, categoryOk ? c.category : 7);
        EXPECT_EQ(p.filterType, c.filter == 1 ? FilterType::lp24 : FilterType::highPass);
        EXPECT_EQ(p.playMode, c.mode == 0 ? PlayMode::monophonic : PlayMode::monopoly);
        EXPECT_FLOAT_EQ((float)p.portamento, portamentoOk ? c.portamento : 0.125f);
        EXPECT_EQ(p.polySensitivity, polySensitivityOk ? (double)c.polySensitivity : 0.5);
        // The chord window stays non-negative even for refused values.
        EXPECT_GE(p.polySensitivityWindow, 0);
        EXPECT_FLOAT_EQ((float)p.sliderValues[1], 0.75f);
    }
}

// A record that does not fit ends the reading: what came before it stays
// applied, nothing after it is taken, and the record itself changes nothing.
TEST_F(StateChunkReader, RecordThatDoesNotFitEndsTheReading)
{
    const std::string invalidUtf8("\xc3\x28", 2);
    struct Case
    {
        const char* name;
        ChunkBuilder record;
    };
    // The same bad record sits between SLD1 and SLD2 in every case. The bad records are malformed
    // texts and curves, and tags for slots or curves the wave form does not name (VCO2, EXP3,
    // WAV2, GGG4, ENV3, REL9). There are also a fixed record after the numbered groups began,
    // curve points off the grid or with falling columns, and formulas that break the slot order.
    // Unlike a formula that merely fails to compile, each ends the reading.
    const Case cases[] = {
        {"text n is 0", ChunkBuilder().raw("VCO1").int32(0).raw("f*2")},
        {"text n is negative", ChunkBuilder().raw("VCO1").int32(-3).raw("f*2")},
        {"text past the end", ChunkBuilder().raw("VCO1").int32(4000).raw("f*2")},
        {"text without zero byte", ChunkBuilder().raw("VCO1").int32(3).raw("f*2")},
        {"text not UTF-8", ChunkBuilder().raw("VCO1").int32(3).raw(invalidUtf8).raw(std::string(1, '\0'))},
        {"formula for a missing VCO slot", ChunkBuilder().text("VCO2", "f")},
        {"formula for a missing Y slot", ChunkBuilder().text("EXP3", "1")},
        {"digit 0", ChunkBuilder().text("VCO0", "f")},
        {"unknown tag", ChunkBuilder().integer("ABCD", 1)},
        {"fixed record again", ChunkBuilder().text("HELP", "again")},
        {"curve size negative", ChunkBuilder().raw("WAV1").int32(-16).int32(0).int32(0)},
        {"curve size not a multiple of 8",
         ChunkBuilder().raw("WAV1").int32(20).int32(0).int32(0).int32(224).int32(0).int32(0)},
        {"curve past the end", ChunkBuilder().raw("WAV1").int32(800).int32(0).int32(0).int32(224).int32(0)},
        {"curve of one point", ChunkBuilder().curve("WAV1", {{0, 0}})},
        {"curve of no point", ChunkBuilder().curve("WAV1", {})},
        {"curve columns fall", ChunkBuilder().curve("WAV1", {{0, 0}, {120, 5}, {60, 5}, {224, 0}})},
        {"curve column past the grid", ChunkBuilder().curve("WAV1", {{0, 0}, {225, 0}})},
        {"curve column negative", ChunkBuilder().curve("WAV1", {{-1, 0}, {224, 0}})},
        {"curve row past the grid", ChunkBuilder().curve("WAV1", {{0, 0}, {224, 201}})},
        {"curve row negative", ChunkBuilder().curve("GGG1", {{0, -1}, {224, 0}})},
        {"release row past the grid", ChunkBuilder().curve("REL1", {{0, 0}, {37, 95}})},
        {"missing WAVE curve", ChunkBuilder().curve("WAV2", {{0, 0}, {224, 0}})},
        {"missing G curve", ChunkBuilder().curve("GGG4", {{0, 0}, {224, 0}})},
        {"missing envelope", ChunkBuilder().curve("ENV3", {{0, 0}, {172, 0}})},
        {"missing release", ChunkBuilder().curve("REL9", {{0, 0}, {37, 0}})},
        {"Y formula against the slot order", ChunkBuilder().text("EXP1", "Y1 + 1")},
        {"VCO formula against the slot order", ChunkBuilder().text("VCO1", "f * Y1")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestProcessor fresh;
        // The wave form names VCO1, WAVE1, G1, ENV1 and Y1, so those slots and curves exist with
        // their defaults; the WAV1 curve after SLD2 would change the wave curve if the reading
        // went on.
        load(fresh, presetStart("WAVE1(VCO1) * G1(X1) * ENV1 * Y1")
                        .real("SLD1", 0.25f)
                        .append(c.record)
                        .real("SLD2", 0.75f)
                        .curve("WAV1", {{0, 0}, {224, 200}})
                        .bytes);
        // Records before the bad one stay applied and no error is reported.
        EXPECT_EQ(fresh.helpText, "applied");
        EXPECT_EQ(fresh.errorText, "");
        // SLD2 keeps the reset value 0, so the reading did stop at the bad record.
        EXPECT_FLOAT_EQ((float)fresh.sliderValues[1], 0.0f);
        ASSERT_NE(fresh.formulaSlots[0], nullptr);
        EXPECT_EQ(fresh.formulaSlots[0]->text, defaultVcoText);
        ASSERT_NE(fresh.formulaSlots[9], nullptr);
        // Y1 keeps its default text "1" and the curves their default points, so the bad record
        // itself changed nothing.
        EXPECT_EQ(fresh.formulaSlots[9]->text, "1");
        for (Curve* const* curves : {fresh.waveCurves, fresh.gCurves})
            EXPECT_EQ(pointsOf(curves[0]), (std::vector<std::pair<int, int>>{{0, 100}, {224, 100}}));
        EXPECT_EQ(pointsOf(fresh.envReleaseCurves[0]),
                  (std::vector<std::pair<int, int>>{{0, 0}, {3, 94}, {37, 94}}));
    }
}

TEST_F(StateChunkReader, CurveTagWithoutItsByteCountEndsTheReading)
{
    // Tails of 4, 5 and 7 bytes: the tag with none or only part of its 4-byte count.
    for (const std::string& tail :
         {std::string("WAV1"), std::string("WAV1\x10", 5), std::string("WAV1\x10\0\0", 7)})
    {
        SCOPED_TRACE(tail.size());
        TestProcessor fresh;
        load(fresh, presetStart("WAVE1(VCO1)").real("SLD1", 0.25f).raw(tail).bytes);
        // The SLD1 before the tail stays taken and the wave curve keeps its default.
        EXPECT_FLOAT_EQ((float)fresh.sliderValues[0], 0.25f);
        EXPECT_EQ(pointsOf(fresh.waveCurves[0]), (std::vector<std::pair<int, int>>{{0, 100}, {224, 100}}));
    }
}

TEST_F(StateChunkReader, GroupsTakeRecordsInAnyOrderAndTheLastWins)
{
    // Numbered records may come in any order and repeat; the later EXP1 and SLD3 overwrite the
    // earlier ones, and curves are taken between them.
    load(p, presetStart("sin(VCO1) * Y1 * ENV1")
                .text("EXP1", "0.5")
                .text("VCO1", "f * 2")
                .text("EXP1", "0.25")
                .curve("ENV1", {{0, 50}, {172, 50}})
                .real("SLD3", 0.5f)
                .curve("REL1", {{0, 0}, {20, 94}, {37, 94}})
                .real("SLD3", 0.75f)
                .bytes);
    EXPECT_EQ(p.formulaSlots[9]->text, "0.25");
    EXPECT_EQ(p.formulaSlots[0]->text, "f * 2");
    EXPECT_FLOAT_EQ((float)p.sliderValues[2], 0.75f);
    EXPECT_EQ(pointsOf(p.envAttackCurves[0]), (std::vector<std::pair<int, int>>{{0, 50}, {172, 50}}));
    EXPECT_EQ(pointsOf(p.envReleaseCurves[0]),
              (std::vector<std::pair<int, int>>{{0, 0}, {20, 94}, {37, 94}}));
}

TEST_F(StateChunkReader, FormulaThatDoesNotCompileKeepsItsSlotAndTheReadingGoesOn)
{
    // "f * (" does not compile: VCO1 keeps its default text, yet the SLD4 after it is still read.
    load(p, presetStart("sin(VCO1)").text("VCO1", "f * (").real("SLD4", 0.5f).bytes);
    EXPECT_EQ(p.formulaSlots[0]->text, defaultVcoText);
    EXPECT_FLOAT_EQ((float)p.sliderValues[3], 0.5f);
}

// Each Y record comes after the formulas that read it: they are compiled again
// against it, so a product of two oscillators is band-limited, as when typed.
TEST_F(StateChunkReader, FormulasReadingAYnAreCompiledAgainstItsRecord)
{
    // EXP1 reads Y2 and EXP2 is a plain sine; reading EXP2 compiles EXP1 again, and then the wave
    // form, so each product of oscillator terms ends up as the band-limited multiply.
    load(p, presetStart("Y1 * sin(VCO1)").text("EXP1", "Y2 * sin(VCO3)").text("EXP2", "sin(VCO4)").bytes);
    ASSERT_EQ(p.formulaSlots[9]->text, "Y2 * sin(VCO3)");
    EXPECT_EQ(p.formulaSlots[10]->compiled->rootEvaluator, evalSin);
    EXPECT_EQ(p.formulaSlots[9]->compiled->rootEvaluator, evalMultiplyBandLimited);
    EXPECT_EQ(p.formulaSlots[waveForm]->compiled->rootEvaluator, evalMultiplyBandLimited);
    // Y1 now varies within a segment: its flag follows its compiled form.
    EXPECT_FALSE(p.formulaSlots[9]->segmentConstant);

    // Typed in the same order, slot by slot, the formulas compile alike.
    TestProcessor typed;
    // Each slot is set in reading order, so every formula compiles after the Y slots it reads.
    ASSERT_TRUE(setSlot(typed, waveForm, "Y1 * sin(VCO1)"));
    ASSERT_TRUE(setSlot(typed, 9, "Y2 * sin(VCO3)"));
    ASSERT_TRUE(setSlot(typed, 10, "sin(VCO4)"));
    for (int s : {9, 10, waveForm})
        EXPECT_EQ(typed.formulaSlots[s]->compiled->rootEvaluator, p.formulaSlots[s]->compiled->rootEvaluator)
            << s;
}

// A Y record that the formula reading it does not accept (a file no editor
// writes): that formula keeps the compiled form it had, and the sound plays.
TEST_F(StateChunkReader, AYRecordItsReaderDoesNotAcceptLeavesTheReaderAsItWas)
{
    // Prepared before the load so that the note below plays at once.
    p.prepareAt(44100.0, 256);
    // "LFO" is stored as Y1's text, while the wave form that passes Y1 to G1 keeps a valid
    // compiled form, and the slider after it is still read.
    load(p, presetStart("G1(Y1) * sin(VCO1)").text("EXP1", "LFO").real("SLD1", 0.5f).bytes);
    EXPECT_EQ(p.formulaSlots[9]->text, "LFO");
    ASSERT_NE(p.formulaSlots[waveForm]->compiled, nullptr);
    EXPECT_NE(p.formulaSlots[waveForm]->compiled->resultFlags & ValueKind::valid, 0);
    EXPECT_FLOAT_EQ((float)p.sliderValues[0], 0.5f);

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    // Eight blocks of 256 samples with the note held must stay finite.
    for (int block = 0; block < 8; ++block)
    {
        p.processBlock(buffer, midi);
        midi.clear();
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
    }
}

// A sound file with numbers no control can make, loaded while a loud note
// plays: the output stays finite and within full scale, and a refused value
// leaves its field as it was.
TEST(StateChunkReaderHostileNumbers, OutputStaysInRangeAndRefusedValuesKeepTheirField)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Field
    {
        const char* tag;
        std::function<double(const TessalyAudioProcessor&)> value;
    };
    // Each field is read back as a double, so a stored float compares exactly with what was
    // loaded.
    const Field fields[] = {
        {"VOLU", [](const TessalyAudioProcessor& q) { return q.volume; }},
        {"PORT", [](const TessalyAudioProcessor& q) { return q.portamento; }},
        {"POLS", [](const TessalyAudioProcessor& q) { return q.polySensitivity; }},
        {"SLD1", [](const TessalyAudioProcessor& q) { return q.sliderValues[0]; }},
    };
    for (const auto& field : fields)
        for (const float stored : {nan, inf, -inf, 1e30f, -4.0f, 2.0f, 0.25f})
        {
            SCOPED_TRACE(testing::Message() << field.tag << " " << stored);
            TestProcessor p;
            // A full-velocity note is already sounding when the chunk loads, so the new values
            // meet a running voice.
            p.prepareAt(44100.0, 256);
            load(p, presetStart("sin(VCO1) * 4 * (X1 + 0.5)").bytes);
            p.setParameter(0, 0.5f);
            p.setParameter(2, 0.5f);

            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)127), 0);
            p.processBlock(buffer, midi);
            midi.clear();

            const std::string tag = field.tag;
            // Only the field under test gets the stored value; every other field holds its
            // ordinary one.
            auto valueFor = [&](const char* t, float normal) { return tag == t ? stored : normal; };
            ChunkBuilder chunk;
            chunk.text("PGNM", "Hostile")
                .integer("CATG", 1)
                .text("WVFM", "sin(VCO1) * 4 * (X1 + 0.5)")
                .integer("FTYP", FilterType::off)
                .integer("POLY", PlayMode::polyphonic)
                .real("PORT", valueFor("PORT", 0.5f))
                .integer("SPMN", 1)
                .integer("RTRG", 1)
                .integer("RELP", 1)
                .real("POLS", valueFor("POLS", 0.5f))
                .real("VOLU", valueFor("VOLU", 0.5f))
                .real("SLD1", valueFor("SLD1", 0.5f));
            // The field's value just before the load, which a refused value must leave in place.
            const double before = field.value(p);
            load(p, chunk.bytes);
            midi.addEvent(juce::MidiMessage::noteOn(1, 64, (juce::uint8)127), 0);

            // Taken only when finite and within 0 to 1. A refused POLS falls to the default 0.5
            // and any other field keeps its previous value.
            const bool taken = std::isfinite(stored) && stored >= 0.0f && stored <= 1.0f;
            const double expected = taken ? (double)stored : (tag == "POLS" ? 0.5 : before);
            EXPECT_EQ(field.value(p), expected);

            float loudest = 0.0f;
            // Twenty blocks after a second note: every sample finite and within ±1, and the sound
            // not silenced.
            for (int block = 0; block < 20; ++block)
            {
                p.processBlock(buffer, midi);
                midi.clear();
                for (int j = 0; j < buffer.getNumSamples(); ++j)
                {
                    const float x = buffer.getSample(0, j);
                    ASSERT_TRUE(std::isfinite(x)) << "sample " << j << " of block " << block;
                    ASSERT_LE(std::abs(x), 1.0f) << "sample " << j << " of block " << block;
                    loudest = std::max(loudest, std::abs(x));
                }
            }
            EXPECT_GT(loudest, 0.0f) << "the note still sounds";
        }
}

// The host may set the volume to anything; the mix stays within full scale.
TEST(StateChunkReaderHostileNumbers, VolumeSetByTheHostNeverLeavesFullScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float volume;
        float loudest;
    };
    // A clipped square wave: full scale before the volume.
    for (const auto c : {Case{nan, 0.0f}, Case{inf, 0.0f}, Case{1e30f, 1.0f}, Case{-4.0f, 0.0f},
                         Case{2.0f, 1.0f}, Case{0.5f, 0.5f}})
    {
        // Expected peaks: a non-finite or negative volume gives silence, one above 1 full scale,
        // and 0.5 half of it.
        SCOPED_TRACE(testing::Message() << "volume " << c.volume);
        TestProcessor p;
        p.prepareAt(44100.0, 256);
        // "sin * 100" with the filter off clips to a square at full scale, so the peak shows the
        // volume's effect alone.
        load(p, ChunkBuilder().text("WVFM", "sin(VCO1) * 100").integer("FTYP", FilterType::off).bytes);
        p.setParameter(0, c.volume);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)127), 0);
        float loudest = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            p.processBlock(buffer, midi);
            midi.clear();
            for (int j = 0; j < buffer.getNumSamples(); ++j)
            {
                // The second output channel is the one measured.
                const float x = buffer.getSample(1, j);
                ASSERT_TRUE(std::isfinite(x));
                loudest = std::max(loudest, std::abs(x));
            }
        }
        EXPECT_NEAR(loudest, c.loudest, 1e-6);
    }
}

TEST(StateChunkReaderCuts, ChunkCutAnywhereLoadsWithoutHarm)
{
    TestProcessor source;
    makeRichSound(source);
    // The full-state chunk of the rich sound, header and volume included.
    const std::vector<char> whole = chunkOf(source, true, true);

    TestProcessor target;
    // Every prefix from 0 bytes to the whole chunk is loaded into the same processor in turn, and
    // the last load is the whole chunk.
    for (size_t length = 0; length <= whole.size(); ++length)
        load(target, std::vector<char>(whole.begin(), whole.begin() + (std::ptrdiff_t)length));
    // Writing after the last load gives back the whole chunk, so no earlier cut load left anything
    // behind that the whole load did not replace.
    EXPECT_EQ(chunkOf(target, true, true), whole);
}
} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
