/*
 * Checks two probes of a state chunk against the processor's own reader. stateChunkHasRecordToTake
 * must answer true exactly when loading the bytes changes the sound compared with loading nothing.
 * read() measures that by writing the full state of two processors prepared alike.
 * stateChunkIsCutShort must answer true when the record where the reader stops runs past the
 * chunk's end. Every input goes over in an exact-size heap copy so a sanitizer flags any read
 * beyond it, and the cases cover hand-built records, every cut of a known chunk, written and
 * factory chunks, and random bytes.
 */
#include "ChunkBuilder.h"
#include "TestProcessor.h"
#include "engine/PresetStorage.h"
#include "engine/StateChunkProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Exactly these bytes in a heap block of their size, so that the sanitizer sees any read past them.
std::unique_ptr<char[]> copyOf(const std::vector<char>& bytes)
{
    // The block holds at least one byte so an empty input still yields a live pointer, while the
    // size passed on stays 0; for any other input the block is exactly the input's size.
    auto copy = std::make_unique<char[]>(bytes.empty() ? 1 : bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

bool probe(const std::vector<char>& bytes)
{
    const auto copy = copyOf(bytes);
    return stateChunkHasRecordToTake(copy.get(), (int)bytes.size());
}

std::vector<char> fullState(TessalyAudioProcessor& p)
{
    juce::MemoryBlock block;
    // Both flags on: the header records and VOLU are written as well, so a difference in name,
    // category, factory flag or volume also shows in the comparison.
    p.writeStateChunk(block, true, true);
    const char* data = static_cast<const char*>(block.getData());
    return std::vector<char>(data, data + block.getSize());
}

// The sound after the reader has taken the chunk, and after it has taken nothing at all.
struct Readings
{
    std::vector<char> after;
    std::vector<char> afterNothing;
};

// Loading resets the sound before taking records, so after the reference loads nothing and the
// reader loads the bytes, their full states differ only if the reader took at least one record.
Readings read(const std::vector<char>& bytes)
{
    TestProcessor reader, reference;
    for (auto* p : {&reader, &reference})
    {
        EXPECT_TRUE(p->loadPreset(true, 4));
        // Both carry the name "Probe", so a PGNM record holding that same name changes nothing by
        // itself; that is why the "PGNM without CATG" case counts as taken by neither side.
        p->presetName = "Probe";
    }
    const auto copy = copyOf(bytes);
    reader.setStateInformation(copy.get(), (int)bytes.size());
    // A null pointer with size 0 is the empty chunk: the state the reader reaches when it takes no
    // record at all.
    reference.setStateInformation(nullptr, 0);
    return {fullState(reader), fullState(reference)};
}

struct Case
{
    const char* what;
    ChunkBuilder first;
    bool taken;
};

// Every step of the reader is tried on the first record; a slider record follows, so that a chunk
// the reader takes anything from shows it.
TEST(StateChunkProbe, AnswersWhetherTheReaderTakesTheFirstRecord)
{
    // The answers follow the reader's rules. An out-of-range fixed value such as FTYP 99 is passed
    // over, but the reading goes on to SLD1, so something is taken. A header needs CATG after
    // PGNM. A text needs a length above 0 that includes its zero byte within the chunk. Records
    // for numbered slots or curves a freshly reset sound lacks, digit 0, and unknown or lower-case
    // tags end the reading at once.
    const Case cases[] = {
        {"header", ChunkBuilder().text("PGNM", "Probe").integer("CATG", 2), true},
        {"FACT", ChunkBuilder().integer("FACT", 1), true},
        {"PTNG", ChunkBuilder().text("PTNG", "x"), true},
        {"PTNH", ChunkBuilder().text("PTNH", ""), true},
        {"WVFM", ChunkBuilder().text("WVFM", "sin(VCO1)"), true},
        {"FREQ", ChunkBuilder().text("FREQ", "f"), true},
        {"RESO", ChunkBuilder().text("RESO", "0.5"), true},
        {"HELP", ChunkBuilder().text("HELP", "a note"), true},
        {"FTYP", ChunkBuilder().integer("FTYP", 2), true},
        {"FTYP out of range", ChunkBuilder().integer("FTYP", 99), true},
        {"POLY", ChunkBuilder().integer("POLY", 0), true},
        {"PORT", ChunkBuilder().real("PORT", 0.3f), true},
        {"SPMN", ChunkBuilder().integer("SPMN", 0), true},
        {"RTRG", ChunkBuilder().integer("RTRG", 0), true},
        {"RELP", ChunkBuilder().integer("RELP", 0), true},
        {"POLS", ChunkBuilder().real("POLS", 0.25f), true},
        {"VOLU", ChunkBuilder().real("VOLU", 0.75f), true},
        {"SLD9", ChunkBuilder().real("SLD9", 0.5f), true},
        {"PGNM without CATG", ChunkBuilder().text("PGNM", "Probe"), false},
        {"CATG alone", ChunkBuilder().integer("CATG", 2), false},
        {"VCO1", ChunkBuilder().text("VCO1", "f"), false},
        {"EXP1", ChunkBuilder().text("EXP1", "1"), false},
        {"WAV1", ChunkBuilder().curve("WAV1", {{0, 10}, {127, 10}}), false},
        {"GGG1", ChunkBuilder().curve("GGG1", {{0, 10}, {127, 10}}), false},
        {"ENV1", ChunkBuilder().curve("ENV1", {{0, 10}, {127, 10}}), false},
        {"REL1", ChunkBuilder().curve("REL1", {{0, 10}, {127, 10}}), false},
        {"SLD0", ChunkBuilder().real("SLD0", 0.5f), false},
        {"unknown tag", ChunkBuilder().integer("ABCD", 1), false},
        {"lower-case tag", ChunkBuilder().integer("ftyp", 1), false},
        {"text without its 0 byte", ChunkBuilder().raw("HELP").int32(3).raw("abc"), false},
        {"text of length 0", ChunkBuilder().raw("HELP").int32(0), false},
        {"text longer than the chunk", ChunkBuilder().raw("HELP").int32(1000).raw("abc"), false},
        {"plain text", ChunkBuilder().raw("Hello, this is not a sound.\n"), false},
    };
    for (const auto& c : cases)
    {
        // Each case's record is followed by SLD1 at 0.125; when the first record ends the reading,
        // the slider is not taken either, so both sides see nothing taken.
        const auto bytes = ChunkBuilder().append(c.first).real("SLD1", 0.125f).bytes;
        EXPECT_EQ(probe(bytes), c.taken) << c.what;
        const auto readings = read(bytes);
        // The reader is the reference: the probe's answer must match whether the loaded state
        // differs from the empty load.
        EXPECT_EQ(readings.after != readings.afterNothing, c.taken) << c.what;
    }
}

TEST(StateChunkProbe, ATagAloneOrNoBytesAreNothingToTake)
{
    // No pointer, a size of 0 and a negative size all count as empty, even when the pointer is
    // readable.
    EXPECT_FALSE(stateChunkHasRecordToTake(nullptr, 0));
    EXPECT_FALSE(stateChunkHasRecordToTake("FTYP", 0));
    EXPECT_FALSE(stateChunkHasRecordToTake("FTYP", -8));
    // A lone four-byte tag has no payload, so no record fits.
    for (const char* tag : {"FTYP", "SLD1", "PGNM", "HELP"})
        EXPECT_FALSE(probe(ChunkBuilder().raw(tag).bytes)) << tag;
    // FTYP with two value bytes is 6 bytes, short of the 8 an integer record needs; with its full
    // 4-byte value it is taken.
    EXPECT_FALSE(probe(ChunkBuilder().raw("FTYP").raw(std::string("\x01\x00", 2)).bytes));
    EXPECT_TRUE(probe(ChunkBuilder().integer("FTYP", 1).bytes));
}

// Presets 0, 16 and 85, each written in all four header/volume combinations, must each hold at
// least one record the reader takes.
TEST(StateChunkProbe, EveryWrittenVariantAndEveryFactoryPresetHasRecordsToTake)
{
    TestProcessor p;
    for (int preset : {0, 16, 85})
    {
        ASSERT_TRUE(p.loadPreset(true, preset));
        for (bool header : {false, true})
            for (bool volume : {false, true})
            {
                juce::MemoryBlock block;
                p.writeStateChunk(block, header, volume);
                EXPECT_TRUE(stateChunkHasRecordToTake(static_cast<const char*>(block.getData()),
                                                      (int)block.getSize()))
                    << preset << " " << header << volume;
            }
    }
}

// The same exact-size copy as probe, for the cut-short check.
bool cutShort(const std::vector<char>& bytes)
{
    const auto copy = copyOf(bytes);
    return stateChunkIsCutShort(copy.get(), (int)bytes.size());
}

TEST(StateChunkProbe, TellsAChunkWhoseLastRecordRunsPastItsEnd)
{
    // Record ends in this chunk: PTNG with empty text is 4 + 4 + 1 = 9 bytes, WVFM "sin(VCO1)" 4 +
    // 4 + 10 = 18 (to 27), FTYP, RELP and POLS 8 each (to 51), VCO1 "f" 10 (to 61), SLD1 8 (to
    // 69), and the two-point WAV1 curve 24 (to 93); these are the ends listed below.
    const auto whole = ChunkBuilder()
                           .text("PTNG", "")
                           .text("WVFM", "sin(VCO1)")
                           .integer("FTYP", 1)
                           .integer("RELP", 1)
                           .real("POLS", 0.5f)
                           .text("VCO1", "f")
                           .real("SLD1", 0.5f)
                           .curve("WAV1", {{0, 10}, {127, 20}});
    // A cut is a record that starts inside the chunk but whose fixed part or declared length runs
    // past its end. "7 bytes more" is an SLD2 tag plus 3 of its 4 value bytes, and "text one byte
    // past the end" declares 4 bytes but holds 3. A declared length of INT32_MAX counts as a cut
    // rather than wrapping round.
    const struct
    {
        const char* what;
        ChunkBuilder bytes;
        bool cut;
    } cases[] = {
        {"whole records", whole, false},
        {"one record", ChunkBuilder().integer("FTYP", 1), false},
        {"a header", ChunkBuilder().text("PGNM", "Name").integer("CATG", 1).integer("FACT", 0), false},
        {"1 byte more", ChunkBuilder().append(whole).raw("S"), true},
        {"a tag more", ChunkBuilder().append(whole).raw("SLD2"), true},
        {"7 bytes more", ChunkBuilder().append(whole).raw("SLD2").raw(std::string(3, '\0')), true},
        {"int cut in its value", ChunkBuilder().raw("FTYP").raw(std::string(2, '\1')), true},
        {"text cut in its payload", ChunkBuilder().integer("FTYP", 1).raw("WVFM").int32(10).raw("sin("),
         true},
        {"text one byte past the end",
         ChunkBuilder().raw("HELP").int32(4).raw("ab").raw(std::string(1, '\0')), true},
        {"text of length INT32_MAX", ChunkBuilder().raw("HELP").int32(INT32_MAX).raw("abc"), true},
        {"Y formula cut", ChunkBuilder().append(whole).raw("EXP2").int32(5).raw("X1"), true},
        {"curve cut between points", ChunkBuilder().raw("ENV3").int32(24).int32(0).int32(1).int32(5).int32(2),
         true},
        {"curve of length INT32_MAX", ChunkBuilder().raw("GGG9").int32(INT32_MAX).int32(0), true},
        {"curve cut in its header", ChunkBuilder().append(whole).raw("REL2").raw(std::string(2, '\0')), true},
        // The walk stops where the reader stops: nothing after it counts.
        {"text of negative length", ChunkBuilder().raw("HELP").int32(-1).raw("abc"), false},
        {"text of length INT32_MIN", ChunkBuilder().raw("HELP").int32(INT32_MIN).raw("abc"), false},
        {"curve of negative length", ChunkBuilder().raw("WAV1").int32(-8).int32(0), false},
        {"unknown tag, then a cut text", ChunkBuilder().integer("ABCD", 1).raw("HELP").int32(99), false},
        {"digit 0, then a cut text", ChunkBuilder().integer("SLD0", 1).raw("HELP").int32(99), false},
        // Kinds go by the whole tag: RELP and REL0 carry no length, REL1 does.
        {"RELP holding 1000", ChunkBuilder().integer("RELP", 1000).real("SLD1", 0.5f), false},
        {"REL1 declaring 1000 bytes", ChunkBuilder().integer("REL1", 1000).real("SLD1", 0.5f), true},
        // Records that fit but that the reader refuses are not cuts.
        {"text of length 0, then a record", ChunkBuilder().raw("HELP").int32(0).integer("FTYP", 1), false},
        {"curve of 5 bytes", ChunkBuilder().raw("WAV1").int32(5).raw("abcde").real("SLD1", 0.5f), false},
        {"text without its 0 byte", ChunkBuilder().raw("HELP").int32(3).raw("abc"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cutShort(c.bytes.bytes), c.cut) << c.what;

    // Every cut of the whole chunk inside a record is cut short; a cut between records is not.
    const std::vector<int> ends = {9, 27, 35, 43, 51, 61, 69, 93};
    // The last listed end must be the whole size, 93 bytes, so the list and the chunk agree.
    ASSERT_EQ(ends.back(), whole.size());
    // Every prefix from 1 byte up: a length equal to a listed end stops between records and is
    // whole, while any other stops inside a record; 30 bytes, for example, holds only 3 bytes of
    // FTYP.
    for (int length = 1; length <= whole.size(); ++length)
    {
        const std::vector<char> cut(whole.bytes.begin(), whole.bytes.begin() + length);
        EXPECT_EQ(cutShort(cut), std::find(ends.begin(), ends.end(), length) == ends.end()) << length;
    }

    // Empty input, with or without a pointer, is never cut short.
    EXPECT_FALSE(stateChunkIsCutShort(nullptr, 0));
    EXPECT_FALSE(stateChunkIsCutShort("FTYP", 0));
    EXPECT_FALSE(stateChunkIsCutShort("FTYP", -8));
}

// Every stored factory preset, and each of the four written forms of it after loading, must end on
// a record boundary.
TEST(StateChunkProbe, NoWrittenChunkAndNoFactoryPresetIsCutShort)
{
    TestProcessor p;
    for (int preset = 0; preset < numFactoryPresets; ++preset)
    {
        const auto stored = loadPresetBytes(true, preset);
        ASSERT_NE(stored.data, nullptr) << preset;
        EXPECT_FALSE(stateChunkIsCutShort(stored.data, stored.size)) << preset;

        ASSERT_TRUE(p.loadPreset(true, preset));
        for (bool header : {false, true})
            for (bool volume : {false, true})
            {
                juce::MemoryBlock block;
                p.writeStateChunk(block, header, volume);
                EXPECT_FALSE(
                    stateChunkIsCutShort(static_cast<const char*>(block.getData()), (int)block.getSize()))
                    << preset << " " << header << volume;
            }
    }
}

// Random bytes rarely begin with a tag; whatever they begin with, the probe and the reader agree.
TEST(StateChunkProbe, AgreesWithTheReaderOnRandomBytes)
{
    // A fixed seed keeps the 60 inputs the same on every run.
    std::mt19937 random(11);
    for (int i = 0; i < 60; ++i)
    {
        // Lengths run from 1 to 64 bytes, each byte drawn at random.
        std::vector<char> bytes(1 + random() % 64);
        for (auto& b : bytes)
            b = (char)random();
        const auto readings = read(bytes);
        // No answer is given in advance: the reader's effect alone decides what the probe must
        // say.
        EXPECT_EQ(probe(bytes), readings.after != readings.afterNothing) << "input " << i;
    }
}
} // namespace
