#include "ChunkBuilder.h"
#include "TestProcessor.h"
#include "engine/StateChunkProbe.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Exactly these bytes in a heap block of their size, so that the sanitizer sees any read past them.
std::unique_ptr<char[]> copyOf(const std::vector<char>& bytes)
{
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

Readings read(const std::vector<char>& bytes)
{
    TestProcessor reader, reference;
    for (auto* p : {&reader, &reference})
    {
        EXPECT_TRUE(p->loadPreset(true, 4));
        p->presetName = "Probe";
    }
    const auto copy = copyOf(bytes);
    reader.setStateInformation(copy.get(), (int)bytes.size());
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
        const auto bytes = ChunkBuilder().append(c.first).real("SLD1", 0.125f).bytes;
        EXPECT_EQ(probe(bytes), c.taken) << c.what;
        const auto readings = read(bytes);
        EXPECT_EQ(readings.after != readings.afterNothing, c.taken) << c.what;
    }
}

TEST(StateChunkProbe, ATagAloneOrNoBytesAreNothingToTake)
{
    EXPECT_FALSE(stateChunkHasRecordToTake(nullptr, 0));
    EXPECT_FALSE(stateChunkHasRecordToTake("FTYP", 0));
    EXPECT_FALSE(stateChunkHasRecordToTake("FTYP", -8));
    for (const char* tag : {"FTYP", "SLD1", "PGNM", "HELP"})
        EXPECT_FALSE(probe(ChunkBuilder().raw(tag).bytes)) << tag;
    EXPECT_FALSE(probe(ChunkBuilder().raw("FTYP").raw(std::string("\x01\x00", 2)).bytes));
    EXPECT_TRUE(probe(ChunkBuilder().integer("FTYP", 1).bytes));
}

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

// Random bytes rarely begin with a tag; whatever they begin with, the probe and the reader agree.
TEST(StateChunkProbe, AgreesWithTheReaderOnRandomBytes)
{
    std::mt19937 random(11);
    for (int i = 0; i < 60; ++i)
    {
        std::vector<char> bytes(1 + random() % 64);
        for (auto& b : bytes)
            b = (char)random();
        const auto readings = read(bytes);
        EXPECT_EQ(probe(bytes), readings.after != readings.afterNothing) << "input " << i;
    }
}
} // namespace
