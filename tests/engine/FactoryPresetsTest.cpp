/*
 * Checks the factory preset bank: each index's name and category, the byte form of each stored
 * block, that loading a preset and writing it back reproduces every stored record, the exact bytes
 * of two presets, and that each preset renders finite, audible, unsaturated audio within the
 * bank's level bounds. recordsOf splits a chunk into records by tag, blockOf fetches a preset's
 * stored block, and playPhrase drives a processor through a fixed note phrase. The tests combine
 * these with the processor, the preset storage functions and the measuring tool.
 */
#include "ChunkBuilder.h"
#include "PresetMeasure.h"
#include "TestProcessor.h"
#include "engine/PresetStorage.h"
#include "engine/StateChunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// One expected row per factory index, compared with what readPresetNameAndCategory returns for
// that index.
struct FactoryEntry
{
    const char* name;
    int category;
};

// Names and categories by factory index.
const FactoryEntry factorySet[numFactoryPresets] = {
    {"Growl Bass FM", 0},
    {"Violin", 5},
    {"Taurus", 3},
    {"Lunar Orbit", 1},
    {"Space Invaders Lead", 1},
    {"Theremin", 1},
    {"Whistlers", 8},
    {"Funky Fun Man", 4},
    {"Gangnam Style", 1},
    {"I Like The Electronics", 1},
    {"Aluminium Lead", 1},
    {"Lonely Pad", 2},
    {"Nexus", 2},
    {"Icy Underground City", 4},
    {"Harp", 5},
    {"Kick", 6},
    {"Sin Wave", 9},
    {"Cellophone", 5},
    {"Bright Brass", 3},
    {"Frequency Modulation", 9},
    {"Jump", 4},
    {"Nova QT", 4},
    {"B3 Organ", 4},
    {"TurboDorvOrgan", 4},
    {"Piano", 4},
    {"E.Piano", 4},
    {"Wurlitzer", 4},
    {"Majestic Keyboard", 4},
    {"Arctique Keys", 4},
    {"Clavieristitude", 4},
    {"Despicable Me", 4},
    {"Shooting Star", 4},
    {"Square Garden", 3},
    {"Guitar2", 5},
    {"Bass Guitar", 0},
    {"Long Warm Bass", 0},
    {"Big Blue Bass", 0},
    {"Fat Smooth Bass", 0},
    {"Growl Bass", 0},
    {"FM superboost", 0},
    {"FM Motor", 7},
    {"FM Synthesis", 9},
    {"DistoLP", 8},
    {"DistoHP", 8},
    {"Ring Modulator", 9},
    {"Annoying Frog", 7},
    {"Weeping Willows", 7},
    {"Clean Brass", 3},
    {"Ice Age", 8},
    {"R2D2", 7},
    {"Hi Hat", 6},
    {"Randomatic", 8},
    {"FM Lead", 1},
    {"Royale Deluxe", 8},
    {"Empty", 9},
    {"Fourier from Sawtooth to Triangle with Fake Filter", 9},
    {"Fourier Sawtooth", 9},
    {"Fourier Pulse with Fake Filter", 9},
    {"Fourier Triangle", 9},
    {"Fourier Pulse", 9},
    {"Fourier from Sawtooth to Triangle", 9},
    {"Fourier Sawtooth with Fake Filter", 9},
    {"Fourier Square with Fake Filter", 9},
    {"Fourier Triangle with Fake Filter", 9},
    {"Fourier Square", 9},
    {"Heavy Bass Guitar", 0},
    {"Guitar Chorus", 5},
    {"November Rain", 1},
    {"Sultans of Swing", 1},
    {"No Name2", 4},
    {"No Name6", 3},
    {"Flute", 1},
    {"Xylo", 4},
    {"Baby Keyboard", 4},
    {"No Name7", 1},
    {"No Name8", 1},
    {"Echo", 4},
    {"No Name5", 4},
    {"No Name3", 4},
    {"No Name4", 1},
    {"ZKWT drop", 8},
    {"Ghost", 4},
    {"FM Adventure", 8},
    {"RVXN Lead", 1},
    {"No Name1", 4},
    {"Chinese Lead", 1},
};

// The records of a chunk by tag, each the bytes of its payload.  Tags that
// repeat, unknown tags or records that do not fit fail the test.
std::map<std::string, std::string> recordsOf(const char* data, int size)
{
    // These tags, and any tag starting with SLD, carry one fixed 4-byte value instead of a length;
    // every other tag is followed by a 4-byte byte count and that many bytes.
    static const std::vector<std::string> intTags = {"CATG", "FACT", "FTYP", "POLY", "PORT",
                                                     "SPMN", "RTRG", "RELP", "POLS", "VOLU"};
    std::map<std::string, std::string> records;
    int position = 0;
    while (position < size)
    {
        // A record needs at least its 4-byte tag and its 4-byte value or count; fewer leftover
        // bytes means the chunk was cut, and the loop stops.
        if (size - position < 8)
        {
            ADD_FAILURE() << "cut record at " << position;
            break;
        }
        const std::string tag(data + position, 4);
        int32_t count;
        // memcpy reads the word without an aligned access, in the machine's byte order.
        std::memcpy(&count, data + position + 4, 4);
        const bool fixedSize =
            std::find(intTags.begin(), intTags.end(), tag) != intTags.end() || tag.compare(0, 3, "SLD") == 0;
        // For variable records the stored payload keeps the count word: a text record with count
        // 12 takes 4 + 12 = 16 payload bytes, 20 bytes in all with its tag.
        const int payload = fixedSize ? 4 : 4 + count;
        // The bound is the bytes left after the tag, so a record that runs past the end fails the
        // test instead of reading beyond the data.
        if (count < 0 || payload > size - position - 4)
        {
            ADD_FAILURE() << tag << " does not fit at " << position;
            break;
        }
        EXPECT_EQ(records.count(tag), 0u) << tag << " repeats";
        // Payloads are kept as whole byte strings, so later comparisons cover the count word and
        // every value byte.
        records[tag] = std::string(data + position + 4, (size_t)payload);
        position += 4 + payload;
    }
    return records;
}

std::string blockOf(int index)
{
    int size = 0;
    const char* data = getNamedResource(factoryResourceNames[index], size);
    // A missing resource gives an empty block, which recordsOf reads as no records.
    return data == nullptr ? std::string() : std::string(data, (size_t)size);
}

TEST(FactoryPresets, NamesAndCategoriesAreTheFactorySet)
{
    for (int index = 0; index < numFactoryPresets; ++index)
    {
        SCOPED_TRACE(index);
        juce::String name;
        int category = -1;
        // ASSERT stops at the first index that cannot be read, since its name and category would
        // be meaningless.
        ASSERT_TRUE(readPresetNameAndCategory(true, index, name, category));
        EXPECT_EQ(name, factorySet[index].name);
        EXPECT_EQ(category, factorySet[index].category);
    }
}

TEST(FactoryPresets, KeepTheFactoryForm)
{
    for (int index = 0; index < numFactoryPresets; ++index)
    {
        SCOPED_TRACE(factorySet[index].name);
        const std::string block = blockOf(index);
        const auto records = recordsOf(block.data(), (int)block.size());
        // No factory block may carry these tags.
        for (const char* refused : {"PTNG", "PTNH", "RTRG", "VOLU"})
            EXPECT_EQ(records.count(refused), 0u) << refused;
        for (const auto& [tag, payload] : records)
        {
            const bool text = tag == "PGNM" || tag == "WVFM" || tag == "FREQ" || tag == "RESO" ||
                              tag == "HELP" || tag.compare(0, 3, "VCO") == 0 || tag.compare(0, 3, "EXP") == 0;
            // Text checks start after the 4-byte count and stop before the last payload byte,
            // which is not checked; records that are not text skip the loop through its condition.
            for (size_t i = 4; text && i + 1 < payload.size(); ++i)
            {
                EXPECT_TRUE(payload[i] >= 0x20 && payload[i] <= 0x7e) << tag << " is not printable ASCII";
            }
        }
    }
}

// Loading a factory preset takes every one of its records: its formulas
// compile and its curves exist, so writing the sound again repeats them all.
TEST(FactoryPresets, EveryRecordIsTaken)
{
    TestProcessor processor;
    for (int index = 0; index < numFactoryPresets; ++index)
    {
        SCOPED_TRACE(factorySet[index].name);
        // One processor loads every preset in turn, so each load must replace whatever state the
        // previous preset left.
        ASSERT_TRUE(processor.loadPreset(true, index));
        EXPECT_TRUE(processor.presetIsFactory);
        // Factory blocks carry no RTRG record, as KeepTheFactoryForm requires, so retrigger 1
        // comes from loading itself.
        EXPECT_EQ(processor.retrigger, 1);

        const std::string block = blockOf(index);
        juce::MemoryBlock written;
        processor.writeStateChunk(written, true, false);
        const auto loaded = recordsOf(block.data(), (int)block.size());
        const auto again = recordsOf(static_cast<const char*>(written.getData()), (int)written.getSize());
        // Only the stored block's records are looked up; records the writer adds beyond them are
        // not checked.
        for (const auto& [tag, payload] : loaded)
        {
            const auto found = again.find(tag);
            ASSERT_NE(found, again.end()) << tag;
            EXPECT_EQ(found->second, payload) << tag << " not taken";
        }
    }
}

TEST(FactoryPresets, SpaceInvadersLeadAndSinWaveAreExact)
{
    ChunkBuilder spaceInvaders;
    // Records are appended in the stored block's order, since the whole byte string is compared,
    // not a set of records.
    spaceInvaders.text("PGNM", "Space Invaders Lead").integer("CATG", 1).integer("FACT", 1);
    spaceInvaders.text("WVFM",
                       "(WAVE1(VCO3) + WAVE1(VCO2) + WAVE1(VCO1)) * ENV2 * (1 + WAVE2(t * 8) * ENV3)");
    spaceInvaders.text("FREQ", "(X1 + ENV5) * 20000").text("RESO", "X2").text("HELP", "");
    spaceInvaders.integer("FTYP", 0)
        .integer("POLY", 2)
        .real("PORT", 0.0f)
        .integer("SPMN", 1)
        .integer("RELP", 1);
    spaceInvaders.real("POLS", 0.5f).text("VCO1", "f * 1.1225^ptb").text("VCO2", "f * 1.1225^ptb * 0.999");
    spaceInvaders.text("VCO3", "f * 1.1225^ptb * 1.001")
        .real("SLD1", 0.16f)
        .curve("WAV1", {{0, 0}, {224, 198}});
    spaceInvaders.real("SLD2", 0.5f).curve("WAV2", {{0, 100}, {41, 0}, {81, 100}, {224, 100}});
    spaceInvaders.curve("ENV2", {{0, 0}, {61, 26}, {172, 26}}).curve("REL2", {{0, 0}, {17, 94}, {37, 94}});
    spaceInvaders.real("SLD3", 0.5f).curve("ENV3", {{0, 94}, {76, 94}, {172, 42}});
    spaceInvaders.curve("REL3", {{0, 0}, {2, 94}, {37, 94}}).real("SLD4", 0.5f).real("SLD5", 0.5f);
    spaceInvaders.curve("ENV5", {{0, 48}, {51, 39}, {74, 46}, {172, 29}})
        .curve("REL5", {{0, 0}, {5, 94}, {37, 94}});
    for (const char* tag : {"SLD6", "SLD7", "SLD8", "SLD9"})
        spaceInvaders.real(tag, 0.5f);

    ChunkBuilder sinWave;
    sinWave.text("PGNM", "Sin Wave").integer("CATG", 9).text("WVFM", "sin(VCO1)*ENV1").text("FREQ", "0");
    sinWave.text("RESO", "0").text("HELP", "").integer("FTYP", 4).integer("POLY", 1).real("PORT", 0.0f);
    sinWave.text("VCO1", "f * 1.1225 ^ ptb").real("SLD1", 0.37f).curve("ENV1", {{0, 94}, {24, 0}, {172, 0}});
    // nextafter gives the float just above 0.42f, so this slider's stored bits differ by one step
    // from SLD4's 0.42f.
    sinWave.curve("REL1", {{0, 0}, {3, 94}, {37, 94}}).real("SLD2", std::nextafter(0.42f, 1.0f));
    sinWave.real("SLD3", 0.5f).real("SLD4", 0.42f).real("SLD5", 1.0f).real("SLD6", 1.0f).real("SLD7", 1.0f);
    sinWave.real("SLD8", 0.5f).real("SLD9", 0.5f);

    // Sizes are checked on their own so that a length difference shows before the byte comparison.
    EXPECT_EQ(spaceInvaders.size(), 646);
    EXPECT_EQ(sinWave.size(), 262);
    // Indices 4 and 16 are the positions of these two presets in factorySet.
    EXPECT_EQ(blockOf(4), std::string(spaceInvaders.bytes.begin(), spaceInvaders.bytes.end()));
    EXPECT_EQ(blockOf(16), std::string(sinWave.bytes.begin(), sinWave.bytes.end()));
}

struct Rendered
{
    // Only channel 0 is collected.
    std::vector<float> samples;
    bool finite = true;
};

// Plays a short phrase at 44.1 kHz: three notes struck a quarter second apart
// and held as a chord, then released, and the release tail.
Rendered playPhrase(TessalyAudioProcessor& processor)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);

    struct Note
    {
        double time;
        int key;
        bool on;
    };
    const Note phrase[] = {{0.0, 48, true},  {0.25, 55, true}, {0.5, 60, true},
                           {1.2, 48, false}, {1.2, 55, false}, {1.2, 60, false}};
    // 1.8 s at 44.1 kHz is 79380 samples; the loop covers it in 156 blocks of 512, so 79872
    // samples are rendered.
    const int total = (int)(1.8 * rate);

    Rendered result;
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int start = 0; start < total; start += blockSize)
    {
        juce::MidiBuffer midi;
        for (const Note& note : phrase)
        {
            // Each event is placed by its offset inside the current block: the note at 0.25 s is
            // sample 11025, which falls in the block starting at 10752, at offset 273.
            const int at = (int)(note.time * rate) - start;
            if (at >= 0 && at < blockSize)
                midi.addEvent(note.on ? juce::MidiMessage::noteOn(1, note.key, (juce::uint8)100)
                                      : juce::MidiMessage::noteOff(1, note.key),
                              at);
        }
        // Clearing each block keeps the previous block's output out of the next call's input.
        buffer.clear();
        processor.processBlock(buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            const float y = buffer.getSample(0, i);
            result.finite = result.finite && std::isfinite(y);
            result.samples.push_back(y);
        }
    }
    processor.releaseResources();
    return result;
}

TEST(FactoryPresets, EveryPresetPlaysAudiblyWithoutSaturating)
{
    for (int index = 0; index < numFactoryPresets; ++index)
    {
        SCOPED_TRACE(factorySet[index].name);
        TestProcessor processor;
        ASSERT_TRUE(processor.loadPreset(true, index));
        // Volume is set to 1 so the level checks see the preset's own level.
        processor.volume = 1.0;
        const Rendered rendered = playPhrase(processor);

        double peak = 0.0, sumOfSquares = 0.0;
        int loud = 0;
        for (float y : rendered.samples)
        {
            peak = std::max(peak, (double)std::abs(y));
            sumOfSquares += (double)y * y;
            if (std::abs(y) > 0.85f)
                ++loud;
        }
        const double rms = std::sqrt(sumOfSquares / (double)rendered.samples.size());
        EXPECT_TRUE(rendered.finite);
        EXPECT_GT(peak, 0.05);
        EXPECT_GT(rms, 0.003);
        // At most one sample in 200 may exceed 0.85: with 79872 samples, 399.
        EXPECT_LE(loud, (int)rendered.samples.size() / 200) << "peak " << peak;
        // Writes each preset's peak and RMS, to 3 and 4 decimals, into the test report under its
        // index.
        RecordProperty(std::string("preset") + std::to_string(index),
                       juce::String(peak, 3).toStdString() + " " + juce::String(rms, 4).toStdString());
    }
}

// The bank's bounds, read as the preset measuring tool reads them: no DC,
// levels matched on the median of eight notes struck at different places in
// two bars, no four-note chord at velocity 110 that reaches full scale, and no
// slider or mod wheel extreme that clips or lifts the level too far (the two
// presets kept as given are left out of the last).
TEST(FactoryPresets, KeepTheBankBounds)
{
    std::vector<PresetMeasure::Result> bank;
    for (int index = 0; index < numFactoryPresets; ++index)
        bank.push_back(PresetMeasure::measure(index, true));

    // The whole bank is measured before the median is taken, so each preset is compared with a
    // median that includes itself.
    const double median = PresetMeasure::medianPlayedLoudness(bank);
    for (const auto& preset : bank)
    {
        SCOPED_TRACE(preset.name);
        const bool kept = PresetMeasure::isKeptAsGiven(preset.index);
        if (!kept)
        {
            EXPECT_LE(preset.dcDb, PresetMeasure::maxDcDb) << "DC";
        }

        // The allowed distance from the median depends on the preset's category.
        const double window = PresetMeasure::isOtherCategory(preset.category)
                                  ? PresetMeasure::otherLevelWindowDb
                                  : PresetMeasure::playedLevelWindowDb;
        EXPECT_NEAR(preset.loudness, median, window) << "median loudness, spread " << preset.loudnessSpread;

        // clipLevel is a linear level; 20 log10 turns it into dB to compare with the dB peaks.
        EXPECT_LT(preset.peakDb, 20.0 * std::log10(PresetMeasure::clipLevel)) << "peak";
        EXPECT_LT(preset.chordPeakDb, 20.0 * std::log10(PresetMeasure::clipLevel)) << "four-note chord";
        if (!kept)
        {
            EXPECT_LT(preset.sliderPeak, PresetMeasure::clipLevel) << preset.sliderLiftAt;
            EXPECT_LE(preset.sliderLiftDb, PresetMeasure::maxSliderLiftDb) << preset.sliderLiftAt;
        }
    }
}
} // namespace
