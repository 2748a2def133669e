// Every factory preset and a three-saw patch, played by eight voices, compared
// sample by sample with renders kept in tests/engine/renders.  Each file holds
// the sound as it was rendered (the preset's bytes) and the render, so that a
// preset edited later still meets its own old render.  The files were made by
// this test itself: run it with TESSALY_WRITE_RENDERS=1 to write them again
// from the current presets (only when a change of the sound is intended).

#include "TestProcessor.h"
#include "TestSound.h"

#include "engine/PresetStorage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int renderLength = 8192;
constexpr int blockSize = 512;
constexpr int threeSaws = numFactoryPresets;
// -120 dB of full scale.
constexpr double tolerance = 1e-6;
// Stored samples are whole multiples of this step.
constexpr double quantum = 1.0 / 16777216.0;

juce::File renderFolder()
{
    return juce::File(__FILE__).getSiblingFile("renders");
}

juce::File renderFile(int sound)
{
    return renderFolder().getChildFile(juce::String(sound).paddedLeft('0', 2) + ".gz");
}

// Three detuned band-limited saws, a resonant low-pass that closes, an attack and decay.
void loadThreeSaws(TessalyAudioProcessor& p)
{
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot,
                               "(WAVE1(VCO1) + WAVE1(VCO2) + WAVE1(VCO3)) * 0.3 * min(t0 * 5, 1.00093645 - "
                               "0.00468227 * t0)"))
        << p.errorText;
    ASSERT_TRUE(setSlotFormula(p, 1, "f * 0.999")) << p.errorText;
    ASSERT_TRUE(setSlotFormula(p, 2, "f * 1.001")) << p.errorText;
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::frequencySlot,
                               "max(3000 - 3600 * t0, 1202.521 - 5.04202 * t0)"))
        << p.errorText;
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::resonanceSlot, "0.8586")) << p.errorText;
    setCurvePoints(p, p.waveCurves[0], {{0, 200}, {224, 0}});
    p.filterType = FilterType::lp12;
    p.setPlayMode(PlayMode::polyphonic);
}

// Eight staggered notes, a bend, the wheel and key pressure, then the releases.
juce::MidiBuffer phrase()
{
    const int keys[8] = {48, 52, 55, 59, 62, 65, 69, 72};
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        midi.addEvent(juce::MidiMessage::noteOn(1, keys[i], (juce::uint8)(70 + 5 * i)), i * 300);
        midi.addEvent(juce::MidiMessage::noteOff(1, keys[i]), 5000 + i * 150);
    }
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 10000), 3000);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 90), 3500);
    midi.addEvent(juce::MidiMessage::aftertouchChange(1, 62, 60), 4000);
    return midi;
}

// A factory preset's bytes as they are now.
juce::MemoryBlock presetBytes(int sound)
{
    if (sound == threeSaws)
        return {};
    const PresetBytes bytes = loadPresetBytes(true, sound);
    return juce::MemoryBlock(bytes.data, (size_t)bytes.size);
}

std::vector<float> render(int sound, const juce::MemoryBlock& bytes, bool threaded)
{
    // The oscillators' start phases come from the C library's generator.
    std::srand(1);
    TestProcessor p;
    if (sound == threeSaws)
        loadThreeSaws(p);
    else
    {
        EXPECT_GT(bytes.getSize(), 0u);
        p.setStateInformation(bytes.getData(), (int)bytes.getSize());
    }
    p.setMultiThreaded(threaded);
    p.minimumThreadWork = 0.0; // every voice on its thread
    p.prepareAt(44100.0, blockSize);

    const juce::MidiBuffer all = phrase();
    std::vector<float> out;
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int start = 0; start < renderLength; start += blockSize)
    {
        juce::MidiBuffer midi;
        midi.addEvents(all, start, blockSize, -start);
        buffer.clear();
        p.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
    }
    p.releaseResources();
    return out;
}

// Stored form, zlib-compressed: the sound's byte count (little-endian 32
// bits) and bytes, then the samples in steps of quantum, their second
// differences as zig-zag variable-length integers.
void writeRender(const juce::File& file, const juce::MemoryBlock& sound, const std::vector<float>& samples)
{
    juce::MemoryOutputStream raw;
    raw.writeInt((int)sound.getSize());
    raw.write(sound.getData(), sound.getSize());
    int64_t previous = 0, beforePrevious = 0;
    for (float sample : samples)
    {
        const auto value = (int64_t)std::llround((double)sample / quantum);
        const int64_t residual = value - 2 * previous + beforePrevious;
        auto zigzag = (uint64_t)((residual << 1) ^ (residual >> 63));
        while (zigzag >= 0x80)
        {
            raw.writeByte((char)(zigzag | 0x80));
            zigzag >>= 7;
        }
        raw.writeByte((char)zigzag);
        beforePrevious = previous;
        previous = value;
    }
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::GZIPCompressorOutputStream zipped(stream, 9);
    zipped.write(raw.getData(), raw.getDataSize());
}

std::vector<double> readRender(const juce::File& file, juce::MemoryBlock& sound)
{
    std::vector<double> samples;
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        return samples;
    juce::GZIPDecompressorInputStream unzipped(stream);
    juce::MemoryBlock bytes;
    unzipped.readIntoMemoryBlock(bytes);
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    if (bytes.getSize() < 4)
        return samples;
    const auto soundSize = (size_t)juce::ByteOrder::littleEndianInt(data);
    if (soundSize > bytes.getSize() - 4)
        return samples;
    sound = juce::MemoryBlock(data + 4, soundSize);
    int64_t previous = 0, beforePrevious = 0;
    for (size_t i = 4 + soundSize; i < bytes.getSize();)
    {
        uint64_t zigzag = 0;
        for (int shift = 0; i < bytes.getSize() && shift < 64; shift += 7)
        {
            const uint8_t byte = data[i++];
            zigzag |= (uint64_t)(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        const auto residual = (int64_t)(zigzag >> 1) ^ -(int64_t)(zigzag & 1);
        const int64_t value = residual + 2 * previous - beforePrevious;
        samples.push_back((double)value * quantum);
        beforePrevious = previous;
        previous = value;
    }
    return samples;
}

void expectMatches(const std::vector<float>& samples, const std::vector<double>& reference)
{
    ASSERT_EQ(samples.size(), reference.size());
    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double difference = std::fabs((double)samples[i] - reference[i]);
        if (!(difference <= worst))
        {
            worst = difference;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, tolerance) << "at sample " << worstAt << ": " << samples[worstAt] << " instead of "
                                << reference[worstAt];
}

class PresetRenderTest : public testing::TestWithParam<int>
{
};

TEST_P(PresetRenderTest, RendersAsBefore)
{
    const int sound = GetParam();
    const juce::File file = renderFile(sound);
    if (std::getenv("TESSALY_WRITE_RENDERS") != nullptr)
    {
        const juce::MemoryBlock bytes = presetBytes(sound);
        writeRender(file, bytes, render(sound, bytes, false));
    }

    juce::MemoryBlock bytes;
    const std::vector<double> reference = readRender(file, bytes);
    ASSERT_FALSE(reference.empty()) << file.getFullPathName();
    const std::vector<float> samples = render(sound, bytes, false);
    expectMatches(samples, reference);

    float loudest = 0.0f;
    for (float sample : samples)
        loudest = std::max(loudest, std::fabs(sample));
    EXPECT_GT(loudest, 0.0f) << "the sound is heard";
}

TEST_P(PresetRenderTest, VoiceThreadsRenderTheSame)
{
    const int sound = GetParam();
    const juce::MemoryBlock bytes = presetBytes(sound);
    const std::vector<float> threaded = render(sound, bytes, true);
    const std::vector<float> inlined = render(sound, bytes, false);
    ASSERT_EQ(threaded.size(), inlined.size());
    for (size_t i = 0; i < threaded.size(); ++i)
        ASSERT_EQ(threaded[i], inlined[i]) << "at sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Sounds, PresetRenderTest, testing::Range(0, numFactoryPresets + 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == threeSaws ? std::string("ThreeSaws")
                                                            : "Preset" + std::to_string(info.param);
                         });
} // namespace
