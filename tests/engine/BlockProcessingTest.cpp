/*
 * Drives the audio processor through processBlock and checks what reaches the device buffer: how
 * device blocks map onto internal blocks at each sample-rate band, that long blocks render like
 * their pieces, which channels get written, how MIDI controllers, the play head and the transport
 * become per-sample buffers, how play modes mix voices, and how output is clipped, scaled and kept
 * finite. SignalProcessor swaps the formulas' voice outputs for fixed levels plus, on voice 0,
 * running time and pitch bend, so block boundaries and controller timing show in the output.
 * Replaced operator new and delete, and under glibc without sanitizers malloc, calloc, realloc and
 * rand, let RendersWithoutAllocating count calls made inside processBlock. Each test calls
 * prepareAt before processing, and tests that set a play head clear it before the head is
 * destroyed.
 */
#include "TestProcessor.h"
#include "TestSound.h"

#include "engine/Curve.h"
#include "formula/FormulaSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

//==============================================================================
// Allocation counting for this test binary (calls of the C library's
// rand() count too).  Every allocation passes through here; it is counted only while allocationCounting is
// set, so the other tests see plain malloc and free.
namespace
{
// Set only around processBlock calls in RendersWithoutAllocating.
std::atomic<bool> allocationCounting{false};
// Reset to 0 before each counted block and read after it.
std::atomic<long> allocationCount{0};

void noteAllocation()
{
    // Relaxed order is enough: the value is read only after processBlock returns, and worker
    // threads add to the same atomic.
    if (allocationCounting.load(std::memory_order_relaxed))
        allocationCount.fetch_add(1, std::memory_order_relaxed);
}

void* countedAllocation(std::size_t size)
{
    noteAllocation();
    // malloc(0) may return null, so size 0 asks for 1 byte; a null result then always means
    // failure and becomes bad_alloc.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAllocation(std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto align = (std::size_t)alignment;
    // std::aligned_alloc takes a size that is a whole multiple of the alignment: 100 bytes at 64
    // round up to 128, and 0 becomes one alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
// The nothrow forms return null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return countedAlignedAllocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return countedAlignedAllocation(size, alignment);
}
// Every form above takes its memory from malloc or aligned_alloc, both released by free, so each
// delete form ends in free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

// The framework's containers use malloc directly: count that too, except
// under AddressSanitizer and ThreadSanitizer, which own malloc.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C"
{
    // glibc's own entry points, so the overrides below forward to the allocator without calling
    // themselves.
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }
    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }
    void* realloc(void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc(p, size);
    }
    // Frees are not counted; only acquiring memory is.
    void free(void* p)
    {
        __libc_free(p);
    }

    // The C library's generator takes a lock: count its calls as well.
    int rand()
    {
        noteAllocation();
        using Rand = int (*)();
        // RTLD_NEXT finds the next rand after this one; the static keeps the lookup to the first
        // call.
        static const auto next = reinterpret_cast<Rand>(dlsym(RTLD_NEXT, "rand"));
        return next();
    }
}
#endif

//==============================================================================
namespace
{
// Voice outputs are set by the test instead of the formulas: a constant level
// per voice, and on voice 0 optionally the running time and the pitch bend,
// so that block boundaries and controller timing show in the output.
class SignalProcessor : public TestProcessor
{
public:
    // Writes samples [start, end) of the voice's output; voice 0 adds rampWeight times the running
    // time and bendWeight times the pitch bend buffer at the same internal index.
    void renderPolyVoice(int voice, int start, int end) override
    {
        for (int i = start; i < end; ++i)
        {
            double x = levels[voice];
            if (voice == 0)
                x += rampWeight * runningTimeBuffer[i] + bendWeight * pitchBendBuffer[i];
            voiceOutputs[voice][i] = x;
        }
    }

    // The mono path renders whichever voice is currentMonoVoice.
    void renderMonoVoice(int start, int end) override { renderPolyVoice(currentMonoVoice, start, end); }

    // Zero by default, so with rampWeight 1 only voice 0 sounds, and it carries the running time.
    double levels[numVoices] = {};
    double rampWeight = 1.0;
    double bendWeight = 0.0;
};

// Runs device blocks of the given sizes; returns channel 0 of all of them
// and checks that channel 1 is its copy.
std::vector<float> runBlocks(TessalyAudioProcessor& p, const std::vector<int>& sizes,
                             std::vector<int>* internalLengths = nullptr)
{
    std::vector<float> stream;
    juce::MidiBuffer midi;
    for (int size : sizes)
    {
        // At least one sample so that a zero-length block still has channel pointers; the view
        // below shares those pointers, so processBlock writes straight into buffer.
        juce::AudioBuffer<float> buffer(2, std::max(size, 1));
        buffer.clear();
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, size);
        p.processBlock(view, midi);
        if (internalLengths != nullptr)
            internalLengths->push_back(p.blockLength);
        for (int j = 0; j < size; ++j)
        {
            EXPECT_EQ(buffer.getSample(1, j), buffer.getSample(0, j)) << "sample " << j;
            stream.push_back(buffer.getSample(0, j));
        }
    }
    return stream;
}

// The running time of internal samples 0 .. count-1 after preparation, summed as the engine sums it.
std::vector<double> runningTimes(double interval, int count)
{
    std::vector<double> times;
    double t = 0.0;
    for (int k = 0; k < count; ++k)
        times.push_back(t += interval);
    return times;
}

struct StreamCase
{
    double deviceRate;
    int maxBlock;
    std::vector<int> blocks;
    std::vector<int> internalLengths;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.deviceRate << " Hz, prepared for " << c.maxBlock << ", blocks";
    for (int size : c.blocks)
        *os << " " << size;
}

class RateBandStreamTest : public testing::TestWithParam<StreamCase>
{
};

TEST_P(RateBandStreamTest, OutputFollowsTheInternalStream)
{
    const auto& c = GetParam();
    SignalProcessor p;
    p.prepareAt(c.deviceRate, c.maxBlock);

    std::vector<int> lengths;
    const auto stream = runBlocks(p, c.blocks, &lengths);
    EXPECT_EQ(lengths, c.internalLengths);

    int internalTotal = 0;
    for (int length : c.internalLengths)
        internalTotal += length;
    const auto t = runningTimes(p.sampleInterval, internalTotal + 1);

    for (size_t j = 0; j < stream.size(); ++j)
    {
        float expected = 0.0f;
        // Below 88 kHz each output sample averages internal samples 2j and 2j+1, so 512 device
        // samples need 1024 internal ones; up to 176 kHz they match one to one; above that each
        // internal sample is output twice, so 512 need 256.
        if (c.deviceRate < 88000.0)
            expected = (float)((t[2 * j] + t[2 * j + 1]) * 0.5);
        else if (c.deviceRate < 176000.0)
            expected = (float)t[j];
        else
            expected = (float)t[j / 2]; // every internal sample twice, across block ends
        ASSERT_EQ(stream[j], expected) << "output sample " << j;
    }
    p.releaseResources();
}

// An odd block at 192 kHz leaves half an internal sample pending: five samples give 3, and the
// next five give 2, one of whose outputs finishes that pending sample. Blocks of 1, 1 make one
// internal sample whose second copy fills the next block, which makes none.
INSTANTIATE_TEST_SUITE_P(
    BlockProcessing, RateBandStreamTest,
    testing::Values(StreamCase{44100.0, 512, {512}, {1024}}, StreamCase{96000.0, 512, {512}, {512}},
                    StreamCase{192000.0, 512, {512}, {256}}, StreamCase{88000.0, 64, {64, 10}, {64, 10}},
                    StreamCase{176000.0, 64, {64, 10}, {32, 5}},
                    StreamCase{192000.0, 5, {5, 5, 4, 4}, {3, 2, 2, 2}},
                    StreamCase{192000.0, 5, {5, 4, 4, 3, 2}, {3, 2, 2, 1, 1}},
                    // blocks that hold no internal sample at all
                    StreamCase{192000.0, 3, {1, 1, 1, 1, 3, 0, 2}, {1, 0, 1, 0, 2, 0, 1}},
                    StreamCase{44100.0, 64, {64, 0, 64}, {128, 0, 128}}));

TEST(BlockProcessingTest, BlocksLongerThanPreparedAreRenderedInPieces)
{
    struct Case
    {
        double deviceRate;
        int maxBlock;
        int longBlock;
        std::vector<int> reference;
        bool withMidi;
    };
    // Each reference is how a block longer than prepared is cut: 200 at 44.1 kHz with 64 prepared
    // runs as 64, 64, 64 and 8.
    const Case cases[] = {{44100.0, 64, 200, {64, 64, 64, 8}, true},
                          {96000.0, 64, 150, {64, 64, 22}, true},
                          {192000.0, 5, 23, {5, 5, 5, 5, 3}, false},
                          {192000.0, 64, 151, {64, 64, 23}, false}};
    // Pitch bends at positions of the whole stream: 14-bit value and position.
    const int bendPositions[] = {10, 70, 130};
    const int bendValues[] = {0, 16383, 4096};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.deviceRate << " Hz, prepared " << c.maxBlock);
        SignalProcessor whole, pieces;
        for (auto* p : {&whole, &pieces})
        {
            // The formula reads ptb, so pitch bend is recorded; without a formula reading it the
            // bend stays 0, as a later test shows.
            ASSERT_TRUE(setSlotFormula(*p, TessalyAudioProcessor::waveFormSlot, "ptb"));
            p->bendWeight = 0.25;
            p->prepareAt(c.deviceRate, c.maxBlock);
        }

        auto addBends = [&](juce::MidiBuffer& midi, int from, int to)
        {
            if (!c.withMidi)
                return;
            // Bends go to the piece holding their stream position, moved to that piece's own
            // sample offset, so both runs see each bend at the same moment.
            for (int i = 0; i < 3; ++i)
                if (bendPositions[i] >= from && bendPositions[i] < to)
                    midi.addEvent(juce::MidiMessage::pitchWheel(1, bendValues[i]), bendPositions[i] - from);
        };

        juce::AudioBuffer<float> buffer(2, c.longBlock);
        juce::MidiBuffer midi;
        addBends(midi, 0, c.longBlock);
        whole.processBlock(buffer, midi);
        // processBlock consumes the MIDI buffer.
        EXPECT_TRUE(midi.isEmpty());
        EXPECT_LE(whole.blockLength, whole.maxInternalBlockSize);

        int offset = 0;
        for (int size : c.reference)
        {
            juce::AudioBuffer<float> part(2, size);
            juce::MidiBuffer partMidi;
            addBends(partMidi, offset, offset + size);
            pieces.processBlock(part, partMidi);
            // Sample for sample equal, so cutting the long block must not change state carried
            // from one piece to the next.
            for (int j = 0; j < size; ++j)
                ASSERT_EQ(buffer.getSample(0, offset + j), part.getSample(0, j)) << "sample " << offset + j;
            offset += size;
        }
        ASSERT_EQ(offset, c.longBlock);
        for (int j = 0; j < c.longBlock; ++j)
            ASSERT_EQ(buffer.getSample(1, j), buffer.getSample(0, j));
    }
}

TEST(BlockProcessingTest, WritesOnlyTheChannelsThatExist)
{
    constexpr int size = 100; // longer than prepared, so pieces too
    constexpr float marker = 0.125f;

    SignalProcessor stereo;
    stereo.prepareAt(44100.0, 64);
    juce::AudioBuffer<float> reference(2, size);
    juce::MidiBuffer midi;
    stereo.processBlock(reference, midi);

    // Zero, one and three channels; the processor writes at most the first two.
    for (int channels : {0, 1, 3})
    {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        SignalProcessor p;
        p.prepareAt(44100.0, 64);
        juce::AudioBuffer<float> buffer(channels, size);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), marker, size);
        p.processBlock(buffer, midi);

        for (int ch = 0; ch < std::min(channels, 2); ++ch)
            for (int j = 0; j < size; ++j)
                ASSERT_EQ(buffer.getSample(ch, j), reference.getSample(0, j));
        for (int ch = 2; ch < channels; ++ch)
            for (int j = 0; j < size; ++j)
                ASSERT_EQ(buffer.getSample(ch, j), marker);
        // Time runs on also without an output to write.
        EXPECT_EQ(p.runningTimeBuffer[p.blockLength - 1], stereo.runningTimeBuffer[stereo.blockLength - 1]);
    }
}

TEST(BlockProcessingTest, ControllerMessagesBecomeStepsAtTheirInternalPosition)
{
    struct Case
    {
        std::vector<juce::uint8> bytes;
        int controller; // 1 pitch bend, 2 mod wheel, 3 aftertouch; 0 none
        double value;
    };
    // Pitch bend sends the low then high 7 bits; the test expects 0, 4096, 8192 and 16383 to give
    // -1, -0.5, 0 and 1, on any channel. Mod wheel 64 gives 64/127 and polyphonic aftertouch 127
    // gives 1.
    const Case cases[] = {
        {{0xe0, 0x00, 0x00}, 1, -1.0}, {{0xe3, 0x00, 0x40}, 1, 0.0},        {{0xe0, 0x7f, 0x7f}, 1, 1.0},
        {{0xe0, 0x00, 0x20}, 1, -0.5}, {{0xb5, 0x01, 0x40}, 2, 64 / 127.0}, {{0xa0, 0x3c, 0x7f}, 3, 1.0},
        {{0xd0, 0x40}, 0, 0.0},       // channel pressure
        {{0xb0, 0x21, 0x40}, 0, 0.0}, // CC33
        {{0xb0, 0x02, 0x40}, 0, 0.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "status " << (int)c.bytes[0] << ", data1 " << (int)c.bytes[1]);
        SignalProcessor p;
        // Reads all three controllers, so each is recorded.
        ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot, "ptb + mdw + aft"));
        p.prepareAt(44100.0, 32);
        for (int k = 1; k < 4; ++k)
            std::fill(p.controllerBuffers[k], p.controllerBuffers[k] + p.maxInternalBlockSize, 0.0);

        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        // Device position 3, which is internal sample 6 at 44.1 kHz, where two internal samples
        // make one output sample.
        midi.addEvent(c.bytes.data(), (int)c.bytes.size(), 3);
        p.processBlock(buffer, midi);

        for (int k = 1; k < 4; ++k)
            for (int i = 0; i < p.maxInternalBlockSize; ++i)
            {
                // 0 before the step and the new value from sample 6 on; every other controller
                // stays 0.
                const double expected = (k == c.controller && i >= 6) ? c.value : 0.0;
                ASSERT_EQ(p.controllerBuffers[k][i], expected) << "controller " << k << ", sample " << i;
            }
    }
}

TEST(BlockProcessingTest, ControllerListsAreNotRecordedWithoutAFormulaThatReadsThem)
{
    SignalProcessor p;
    p.prepareAt(44100.0, 32);
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    // Both messages would give non-zero values if recorded: bend 0 is -1 and mod wheel 127 is 1.
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 0), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 0);
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.pitchBendEvents.events[0].value, 0.0);
    EXPECT_EQ(p.modWheelEvents.events[0].value, 0.0);
    EXPECT_EQ(p.pitchBendBuffer[0], 0.0);
}

TEST(BlockProcessingTest, MoreControllerChangesThanTheListHoldsKeepTheNewest)
{
    SignalProcessor p;
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot, "ptb"));
    // Eight device samples at 44.1 kHz make 16 internal samples.
    p.prepareAt(44100.0, 8); // lists hold 16 changes
    ASSERT_EQ(p.pitchBendEvents.capacity, 16);

    juce::AudioBuffer<float> buffer(2, 8);
    juce::MidiBuffer midi;
    // 300 bends at positions 0 to 7, far more than the list holds.
    for (int i = 0; i < 300; ++i)
        midi.addEvent(juce::MidiMessage::pitchWheel(1, (i * 97) % 16384), i % 8);
    // The last message in the buffer at the last position.
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 7);
    p.processBlock(buffer, midi);

    // The list ends with a single entry holding the last bend, 16383, which reaches the end of the
    // block as 1.
    EXPECT_EQ(p.pitchBendBuffer[p.maxInternalBlockSize - 1], 1.0);
    EXPECT_EQ(p.pitchBendEvents.count, 1);
    EXPECT_EQ(p.pitchBendEvents.events[0].value, 1.0);
    for (int j = 0; j < 8; ++j)
        EXPECT_TRUE(std::isfinite(buffer.getSample(0, j)));
}

//==============================================================================
class FakePlayHead : public juce::AudioPlayHead
{
public:
    // Returns whatever position the test has set; an empty Optional means the host reports
    // nothing.
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

juce::AudioPlayHead::PositionInfo hostPosition(juce::Optional<double> bpm, int numerator, int denominator,
                                               juce::Optional<double> ppq, bool playing)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(bpm);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{numerator, denominator});
    info.setPpqPosition(ppq);
    info.setIsPlaying(playing);
    return info;
}

TEST(BlockProcessingTest, BarPhaseFollowsThePlayHead)
{
    struct Case
    {
        const char* name;
        bool withHead;
        juce::Optional<double> bpm;
        int numerator;
        int denominator;
        juce::Optional<double> ppq;
        bool playing;
        double firstPhase; // negative: continues from 0 by the increment
        double incrementPerInterval;
    };
    // Without a play head, while stopped, or without a tempo the phase advances 0.5 bars a second,
    // as at 120 bpm in 4/4. Playing at 140 bpm in 4/4 gives 140 / 240 bars a second; in 6/8 a bar
    // holds three quarter notes, so 60 bpm gives a third of a bar a second. ppq 1.5 in 4/4 is 1.5
    // / 4 = 0.375 of a bar, and ppq 6 is 1.5 bars, which wraps to 0.5.
    const Case cases[] = {
        {"no play head", false, {}, 4, 4, {}, false, -1.0, 0.5},
        {"90 bpm in 3/4, stopped", true, 90.0, 3, 4, {}, false, -1.0, 0.5},
        {"time only", true, {}, 0, 0, {}, false, -1.0, 0.5},
        {"tempo and signature of 0", true, 0.0, 0, 0, 2.0, false, -1.0, 0.5},
        {"playing without a position", true, 140.0, 4, 4, {}, true, -1.0, 140.0 / 240.0},
        {"playing at ppq 1.5 in 4/4", true, 120.0, 4, 4, 1.5, true, 0.375, 0.5},
        {"playing at ppq 6 in 4/4 wraps", true, 120.0, 4, 4, 6.0, true, 0.5, 0.5},
        {"playing at ppq 3 in 6/8", true, 60.0, 6, 8, 3.0, true, 1.0, 60.0 * 8 / (6 * 240.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SignalProcessor p;
        FakePlayHead head;
        head.position = hostPosition(c.bpm, c.numerator, c.denominator, c.ppq, c.playing);
        if (c.withHead)
            p.setPlayHead(&head);
        p.prepareAt(44100.0, 64);
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);

        const double increment = c.incrementPerInterval * p.sampleInterval;
        // When the host gives no position, the first sample is already one increment past 0.
        const double first = c.firstPhase < 0.0 ? increment : c.firstPhase;
        EXPECT_NEAR(p.barPhaseBuffer[0], first, 1e-12);
        double expected = p.barPhaseBuffer[0];
        for (int j = 1; j < p.blockLength; ++j)
        {
            expected += increment;
            // Wraps only above 1, so 1 itself is kept, as foldPhase does.
            if (expected > 1.0)
                expected -= 1.0;
            ASSERT_NEAR(p.barPhaseBuffer[j], expected, 1e-12) << "sample " << j;
        }
        // head is destroyed before p at the end of each pass, so p must not keep its address.
        p.setPlayHead(nullptr);
    }
}

TEST(BlockProcessingTest, BarPhaseStaysInsideZeroToOne)
{
    SignalProcessor p;
    FakePlayHead head;
    p.setPlayHead(&head);
    p.prepareAt(44100.0, 16);
    juce::AudioBuffer<float> buffer(2, 16);
    juce::MidiBuffer midi;
    for (double ppq : {0.001, 4.0, 1e9 + 0.5, 123456.75})
    {
        // 1e6 bpm in 1/64 gives about 266,667 bars a second, several bars per internal sample, and
        // ppq 1e9 + 0.5 is a large position; the phase must still stay within [0, 1].
        head.position = hostPosition(1e6, 1, 64, ppq, true);
        p.processBlock(buffer, midi);
        for (int j = 0; j < p.blockLength; ++j)
        {
            ASSERT_GE(p.barPhaseBuffer[j], 0.0);
            ASSERT_LE(p.barPhaseBuffer[j], 1.0);
        }
    }
    p.setPlayHead(nullptr);
}

TEST(BlockProcessingTest, TransportStartAndStopResetControllersAtTheLastEvent)
{
    SignalProcessor p;
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot, "ptb + mdw + aft"));
    FakePlayHead head;
    // Stopped, with no position, so the first block does not change the transport.
    head.position = hostPosition(120.0, 4, 4, {}, false);
    p.setPlayHead(&head);
    p.prepareAt(44100.0, 32);

    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 0), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 0);
    midi.addEvent(juce::MidiMessage::aftertouchChange(1, 60, 127), 0);
    // Controller 64 is the sustain pedal.
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0);
    p.processBlock(buffer, midi);
    ASSERT_EQ(p.pitchBendBuffer[0], -1.0);
    ASSERT_TRUE(p.sustainPedalDown);

    for (bool playing : {true, false})
    {
        SCOPED_TRACE(playing ? "start" : "stop");
        head.position = hostPosition(120.0, 4, 4, 8.0, playing);
        // Controller 7 records nothing but is the last event of the block, at device sample 20,
        // internal sample 40.
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 20); // recorded nowhere
        p.processBlock(buffer, midi);
        EXPECT_EQ(p.hostWasPlaying, playing);
        EXPECT_FALSE(p.sustainPedalDown);
        // The values set in the first block hold until internal sample 40 and are 0 from there on:
        // bend -1, mod wheel and aftertouch 1.
        for (int k = 1; k < 4; ++k)
            for (int i = 0; i < p.maxInternalBlockSize; ++i)
                ASSERT_EQ(p.controllerBuffers[k][i], i < 40 ? (k == 1 ? -1.0 : 1.0) : 0.0)
                    << "controller " << k << ", sample " << i;

        // Set the controllers again for the next change.
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 0), 0);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 0);
        midi.addEvent(juce::MidiMessage::aftertouchChange(1, 60, 127), 0);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0);
        p.processBlock(buffer, midi);
    }

    // No change of the transport: nothing is sent.
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 20);
    p.processBlock(buffer, midi);
    EXPECT_TRUE(p.sustainPedalDown);
    EXPECT_EQ(p.pitchBendBuffer[p.maxInternalBlockSize - 1], -1.0);
    p.setPlayHead(nullptr);
}

//==============================================================================
TEST(BlockProcessingTest, PlayModeDecidesWhichVoicesAreMixed)
{
    struct Case
    {
        int mode;
        int monoVoice;
        double expected;
    };
    // Voice v sounds at 0.01 x (v + 1).
    const Case cases[] = {{PlayMode::monophonic, 0, 0.01},
                          {PlayMode::monophonic, 1, 0.02},
                          {PlayMode::polyphonic, 0, 0.36},
                          {PlayMode::monopoly, 1, 0.36}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", mono voice " << c.monoVoice);
        SignalProcessor p;
        p.rampWeight = 0.0;
        for (int v = 0; v < 8; ++v)
            p.levels[v] = 0.01 * (v + 1);
        p.playMode = c.mode;
        p.currentMonoVoice = c.monoVoice;
        p.queueLeadVoice = c.monoVoice;
        p.prepareAt(96000.0, 16);
        // A voice that is not rendered keeps what it held.
        for (int v = 0; v < 8; ++v)
            std::fill(p.voiceOutputs[v], p.voiceOutputs[v] + 16, 0.5);

        juce::AudioBuffer<float> buffer(2, 16);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        for (int j = 0; j < 16; ++j)
            ASSERT_FLOAT_EQ(buffer.getSample(0, j), (float)c.expected) << "sample " << j;
    }
}

TEST(BlockProcessingTest, OutputIsClippedScaledAndFinite)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double level;
        float expected; // times the volume
    };
    // Levels are clipped to [-1, 1] before the volume; NaN becomes 0 and infinities become ±1.
    const Case cases[] = {{0.5, 0.5f}, {3.0, 1.0f}, {-3.0, -1.0f}, {inf, 1.0f}, {-inf, -1.0f}, {nan, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        SignalProcessor p;
        p.rampWeight = 0.0;
        p.levels[3] = c.level;
        p.volume = 0.7;
        p.prepareAt(44100.0, 16);
        juce::AudioBuffer<float> buffer(2, 16);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        for (int j = 0; j < 16; ++j)
            ASSERT_EQ(buffer.getSample(0, j), (float)(c.expected * 0.7));
    }
}

class HighlightRecorder : public juce::AudioProcessorEditor
{
public:
    explicit HighlightRecorder(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p) {}
    // Records each call and expects parameter 0 to be highlighted every time.
    void setControlHighlight(ParameterControlHighlightInfo info) override
    {
        ++calls;
        EXPECT_EQ(info.parameterIndex, 0);
        EXPECT_TRUE(info.isHighlighted);
    }
    int calls = 0;
};

class EditorSignalProcessor : public SignalProcessor
{
public:
    // createEditorIfNeeded below builds a HighlightRecorder through this.
    juce::AudioProcessorEditor* createEditor() override { return new HighlightRecorder(*this); }
};

TEST(BlockProcessingTest, SaturationIsSignalledOncePerBlockBeyondTheLimit)
{
    struct Case
    {
        double level;
        int calls; // per block of 8 device samples at 44.1 kHz: 16 mixed samples
    };
    // 0.85 in magnitude is still within the limit; just beyond it, or far beyond it, the editor is
    // told once per block though all 16 mixed samples exceed it.
    const Case cases[] = {{0.85, 0}, {-0.85, 0}, {0.8500001, 1}, {-0.8500001, 1}, {2.0, 1}, {0.5, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        EditorSignalProcessor p;
        p.rampWeight = 0.0;
        p.levels[0] = c.level;
        p.prepareAt(44100.0, 8);
        auto* editor = dynamic_cast<HighlightRecorder*>(p.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);

        juce::AudioBuffer<float> buffer(2, 8);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        EXPECT_EQ(editor->calls, c.calls);
        // With the editor deleted, the next block runs with no editor to inform.
        delete editor;
        // Without an editor nothing is asked of one.
        p.processBlock(buffer, midi);
    }
}

TEST(BlockProcessingTest, MonopolyNoteTimeCountsDownWithoutOverflow)
{
    SignalProcessor p;
    p.playMode = PlayMode::monopoly;
    p.prepareAt(44100.0, 32);
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;

    // One block of 32 device samples at 44.1 kHz is 64 internal samples, so the time drops by 64.
    p.lastNoteOnTime = 100;
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.lastNoteOnTime, 100 - 64);

    // Three blocks would go 192 below this; the count stops at INT_MIN / 2.
    p.lastNoteOnTime = INT_MIN / 2 + 10;
    for (int i = 0; i < 3; ++i)
        p.processBlock(buffer, midi);
    EXPECT_EQ(p.lastNoteOnTime, INT_MIN / 2);

    p.playMode = PlayMode::polyphonic;
    p.lastNoteOnTime = 100;
    p.processBlock(buffer, midi);
    // Outside monopoly the value is left alone.
    EXPECT_EQ(p.lastNoteOnTime, 100);
}

TEST(BlockProcessingTest, UnpreparedProcessorOutputsSilence)
{
    SignalProcessor p;
    juce::AudioBuffer<float> buffer(2, 16);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 0.5f, 16);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    p.processBlock(buffer, midi);
    // processBlock on a processor that was never prepared zeroes the buffer and consumes the MIDI;
    // after releaseResources it does the same.
    EXPECT_EQ(buffer.getMagnitude(0, 16), 0.0f);
    EXPECT_TRUE(midi.isEmpty());

    p.prepareAt(44100.0, 16);
    p.releaseResources();
    p.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 16), 0.0f);
}

//==============================================================================
// The whole engine, with formulas, notes and controllers.
struct Sound
{
    const char* waveForm;
    const char* frequency;
    const char* resonance;
    int filterType;
};

void loadSound(TessalyAudioProcessor& p, const Sound& sound, int playMode)
{
    // Formulas, filter type, curves and play mode change together while p is locked; an ASSERT
    // failing in here returns only from loadSound.
    const juce::ScopedLock lock(p);
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot, sound.waveForm)) << p.errorText;
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::frequencySlot, sound.frequency)) << p.errorText;
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::resonanceSlot, sound.resonance)) << p.errorText;
    p.filterType = sound.filterType;
    // A curve is only set if the loaded formulas created it.
    if (p.waveCurves[0] != nullptr)
        setCurvePoints(p, p.waveCurves[0], {{0, 0}, {224, 200}});
    if (p.gCurves[0] != nullptr)
        setCurvePoints(p, p.gCurves[0], {{0, 200}, {224, 0}});
    p.setPlayMode(playMode);
}

// A bar of playing: chords, releases, bends, wheel, pressure and the pedal.
void addPlaying(juce::MidiBuffer& midi, int block, int blockSize)
{
    // Repeats every eight blocks; events fall at a position that moves by 7 samples per block.
    const int phase = block % 8;
    const int at = (block * 7) % blockSize;
    if (phase == 0)
        for (int key : {60, 64, 67})
            midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)(80 + key % 20)), at);
    if (phase == 2)
        midi.addEvent(juce::MidiMessage::noteOn(1, 72, (juce::uint8)100), at);
    // Pedal down at phase 3, so keys 60 and 64 released at phase 4 keep sounding until the pedal
    // comes up at phase 6.
    if (phase == 3)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0);
    if (phase == 4)
        for (int key : {60, 64})
            midi.addEvent(juce::MidiMessage::noteOff(1, key), at);
    if (phase == 6)
    {
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), at);
        midi.addEvent(juce::MidiMessage::noteOff(1, 67), at);
        midi.addEvent(juce::MidiMessage::noteOff(1, 72), blockSize - 1);
    }
    // Pitch bend, mod wheel and aftertouch change in every block, at three different positions.
    midi.addEvent(juce::MidiMessage::pitchWheel(1, (block * 1500) % 16384), at);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, block * 11 % 128), blockSize / 2);
    midi.addEvent(juce::MidiMessage::aftertouchChange(1, 64, block * 5 % 128), blockSize - 1);
}

// Uses envelopes, two oscillators, a G curve read by the mod wheel, aftertouch and velocity, and a
// filter whose cutoff follows an envelope.
const Sound fullSound = {"(WAVE1(VCO1) * ENV1 + sin(VCO2) * 0.3 * G1(mdw)) * (1 + aft) * vel",
                         "X1 * 8000 * ENV2 + 300", "0.4", FilterType::lp24};

// 200 note messages in one block, notes of all the voices struck and released many times.
void addBurst(juce::MidiBuffer& midi, int blockSize)
{
    for (int i = 0; i < 100; ++i)
    {
        // 7 and 48 share no factor, so (i × 7) % 48 visits all 48 keys from 36 to 83 before
        // repeating; 100 notes strike some keys three times.
        const int key = 36 + (i * 7) % 48;
        // Each note-off lies one sample after its note-on.
        midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)(40 + i % 80)), (2 * i) % blockSize);
        midi.addEvent(juce::MidiMessage::noteOff(1, key), (2 * i + 1) % blockSize);
    }
}

TEST(BlockProcessingTest, RendersWithoutAllocating)
{
    struct Case
    {
        int playMode;
        bool threaded;
        bool filtered;
    };
    for (const auto c : {Case{PlayMode::polyphonic, false, false}, Case{PlayMode::polyphonic, true, true},
                         Case{PlayMode::monopoly, false, true}, Case{PlayMode::monopoly, true, false},
                         Case{PlayMode::monophonic, false, false}, Case{PlayMode::monophonic, true, true}})
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.playMode << (c.threaded ? ", threaded" : ", inline")
                                        << (c.filtered ? ", MIDI-in filter" : ""));
        TestProcessor p;
        loadSound(p, fullSound, c.playMode);
        p.setMultiThreaded(c.threaded);
        p.minimumThreadWork = 0.0; // every voice on its thread
        p.prepareAt(44100.0, 256);
        // A range filter that drops a few of the burst's keys.
        p.filterMidiRange = c.filtered;
        // The burst's keys 36 to 39 fall below 40 and are dropped when the filter is on.
        p.lowestNote = 40;

        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        // Room reserved for the burst's 200 note messages plus the playing events.
        midi.ensureSize(4096);
        long allocations = 0;
        float loudest = 0.0f;
        for (int block = 0; block < 48; ++block)
        {
            addPlaying(midi, block, 256);
            if (block == 2 || block == 21)
                addBurst(midi, 256);
            // Everything after the first block counts.
            const bool counting = block >= 1;
            allocationCount = 0;
            allocationCounting = counting;
            p.processBlock(buffer, midi);
            allocationCounting = false;
            allocations += counting ? allocationCount.load() : 0;
            // Confirms that sound was produced, so zero allocations do not come from a silent
            // engine.
            loudest = std::max(loudest, buffer.getMagnitude(0, 0, 256));
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_GT(loudest, 0.0f) << "the sound is heard";
        p.releaseResources();
    }
}

TEST(BlockProcessingTest, NonNumbersFromFormulasLeaveFiniteOutput)
{
    struct Case
    {
        const char* waveForm;
        const char* vco1;
        const char* frequency;
        const char* resonance;
    };
    // log(0) is -inf, log(0-1) and (0-2)^0.5 are NaN, 10^400 overflows to inf, and 10^(1000 · sin)
    // swings between overflow and underflow within each cycle; they are tried in the wave form, in
    // VCO1 and in the filter's frequency and resonance.
    const Case cases[] = {{"log(0)", nullptr, "1000", "0"},
                          {"log(0-1)", nullptr, "1000", "0"},
                          {"(0-2)^0.5 * sin(VCO1)", nullptr, "1000", "0"},
                          {"10^400 * sin(VCO1) * ENV1", nullptr, "1000", "0.5"},
                          {"10^(1000 * sin(VCO1))", nullptr, "1000", "0"},
                          {"0 - 10^(1000 * sin(VCO1))", nullptr, "1000", "0"},
                          {"log(sin(VCO1))", nullptr, "1000", "0"},
                          {"sin(VCO1)", "10^400", "1000", "0"},
                          {"sin(VCO1)", "log(0-1)", "1000", "0"},
                          {"sin(VCO1)", nullptr, "log(sin(VCO1))", "0.2"},
                          {"sin(VCO1)", nullptr, "10^400", "log(0-1)"}};
    for (const auto& c : cases)
        for (int filterType : {FilterType::lp12, FilterType::lp24, FilterType::bandPass, FilterType::highPass,
                               FilterType::off})
        {
            SCOPED_TRACE(testing::Message()
                         << "\"" << c.waveForm << "\", VCO1 " << (c.vco1 ? c.vco1 : "-") << ", \""
                         << c.frequency << "\", \"" << c.resonance << "\", filter " << filterType);
            TestProcessor p;
            {
                const juce::ScopedLock lock(p);
                ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot, c.waveForm))
                    << p.errorText;
                if (c.vco1 != nullptr)
                {
                    // Slot 0 holds the VCO1 formula.
                    ASSERT_TRUE(setSlotFormula(p, 0, c.vco1)) << p.errorText;
                }
                ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::frequencySlot, c.frequency))
                    << p.errorText;
                ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::resonanceSlot, c.resonance))
                    << p.errorText;
                p.filterType = filterType;
                p.setPlayMode(PlayMode::polyphonic);
            }
            p.volume = 0.6;
            p.prepareAt(48000.0, 64);
            juce::AudioBuffer<float> buffer(2, 64);
            juce::MidiBuffer midi;
            for (int block = 0; block < 16; ++block)
            {
                addPlaying(midi, block, 64);
                p.processBlock(buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int j = 0; j < 64; ++j)
                    {
                        const float x = buffer.getSample(ch, j);
                        ASSERT_TRUE(std::isfinite(x));
                        // Clipping to ±1 followed by the volume bounds every output sample by 0.6.
                        ASSERT_LE(std::abs(x), 0.6f);
                    }
            }
        }
}

TEST(BlockProcessingTest, MidiWithAnyBytesIsHandledSafely)
{
    juce::Random random(20240611);
    for (int playMode : {PlayMode::monophonic, PlayMode::polyphonic, PlayMode::monopoly})
        for (bool threaded : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "mode " << playMode << (threaded ? ", threaded" : ", inline"));
            TestProcessor p;
            loadSound(p, fullSound, playMode);
            p.setMultiThreaded(threaded);
            p.minimumThreadWork = 0.0; // every voice on its thread
            p.prepareAt(44100.0, 32);
            juce::MidiBuffer midi;
            for (int block = 0; block < 200; ++block)
            {
                // Every fifth block holds 100 samples against 32 prepared, so it is rendered in
                // pieces.
                const int size = block % 5 == 0 ? 100 : 32; // some blocks longer than prepared
                juce::AudioBuffer<float> buffer(2, size);
                for (int e = 0; e < 12; ++e)
                {
                    juce::uint8 bytes[6];
                    for (auto& b : bytes)
                        b = (juce::uint8)random.nextInt(256);
                    // Mostly channel messages, with keys and values of any byte.
                    if (e % 3 != 0)
                        bytes[0] = (juce::uint8)(0x80 + random.nextInt(0x70));
                    // Positions from 20 before the block to 19 past its end.
                    const int position = random.nextInt(size + 40) - 20; // also outside the block
                    // One to six bytes, so messages are often cut short or carry extra bytes.
                    midi.addEvent(bytes, 1 + random.nextInt(6), position);
                }
                p.processBlock(buffer, midi);
                // Every event is consumed, whether inside the block or not.
                ASSERT_TRUE(midi.isEmpty());
                for (int j = 0; j < size; ++j)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(0, j)));
            }
        }
}
} // namespace
