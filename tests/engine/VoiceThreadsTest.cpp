/*
 * Checks the voice threads of the processor: prepare starts eight named threads, and a new
 * prepare, a release or the destructor ends them. A recording subclass swaps in a stub renderer
 * that notes which thread rendered each voice, so tests can check how play mode, the
 * multi-threading switch and the work estimate place voices on threads. The other tests load a
 * sound with no noise or random values and play the same MIDI twice, inline and threaded, and
 * require sample-for-sample equal output. The last test checks that voice outputs fade to exact
 * zeros with no subnormal values on either path.
 */
#include "TestProcessor.h"
#include "TestSound.h"

#include "engine/VoiceThread.h"

#include "engine/Curve.h"
#include "formula/FormulaSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{
// Names of this process's threads that are voice threads.
std::multiset<std::string> voiceThreadNames()
{
    // A multiset, so two live threads with the same name count twice and fail the comparison with
    // the expected set.
    std::multiset<std::string> names;
    // On Linux each directory under /proc/self/task is one thread of this process, and its comm
    // file holds the thread's name.
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
    {
        std::ifstream comm(task.getChildFile("comm").getFullPathName().toStdString());
        std::string name;
        std::getline(comm, name);
        // rfind at position 0 is a prefix test, so every "Voice Thread" name with any suffix is
        // kept.
        if (name.rfind("Voice Thread", 0) == 0)
            names.insert(name);
    }
    return names;
}

// An ended thread leaves the task list a moment after its run returns: wait
// until the list settles on what is expected (or give up after ten seconds).
std::multiset<std::string> settledVoiceThreadNames(const std::multiset<std::string>& expected)
{
    auto names = voiceThreadNames();
    // Up to 10000 tries with 1 ms sleeps. If the list never settles, the last reading is returned,
    // so the caller's EXPECT prints the names actually found.
    for (int i = 0; i < 10000 && names != expected; ++i)
    {
        juce::Thread::sleep(1);
        names = voiceThreadNames();
    }
    return names;
}

std::multiset<std::string> eightVoiceThreadNames()
{
    std::multiset<std::string> names;
    // The expected names are "Voice Thread0" to "Voice Thread7", with no space before the number.
    for (int v = 0; v < 8; ++v)
        names.insert("Voice Thread" + std::to_string(v));
    return names;
}

TEST(VoiceThreadsTest, PrepareStartsEightNamedThreadsAndReleaseEndsThem)
{
    // Threads left over by an earlier test would break every count below, so this test stops here
    // if any remain.
    ASSERT_TRUE(settledVoiceThreadNames({}).empty());
    {
        TestProcessor p;
        p.prepareAt(44100.0, 64);
        for (int v = 0; v < 8; ++v)
            ASSERT_NE(p.voiceThreads[v], nullptr) << "voice " << v;
        EXPECT_EQ(settledVoiceThreadNames(eightVoiceThreadNames()), eightVoiceThreadNames());

        // Prepared again without a release: the old threads end first.
        p.prepareAt(96000.0, 32);
        EXPECT_EQ(settledVoiceThreadNames(eightVoiceThreadNames()), eightVoiceThreadNames());

        // Never switched to multi-threading, still ended by the release.
        EXPECT_FALSE(p.isMultiThreaded());
        p.releaseResources();
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ(p.voiceThreads[v], nullptr);
        EXPECT_TRUE(settledVoiceThreadNames({}).empty());

        // A second release with no threads must be harmless, and a prepare after a release must
        // start a fresh set of eight.
        p.releaseResources(); // nothing left to stop
        p.prepareAt(48000.0, 16);
        EXPECT_EQ(settledVoiceThreadNames(eightVoiceThreadNames()), eightVoiceThreadNames());
    } // the destructor releases
    EXPECT_TRUE(settledVoiceThreadNames({}).empty());
}

// Records which thread rendered each voice.
class ThreadRecordingProcessor : public TestProcessor
{
public:
    // Replaces real rendering: it zeroes the voice's stretch so the mix stays defined, and records
    // the id of the calling thread. The sets build up over blocks, so a size of 1 means the voice
    // used the same thread in every block.
    void renderPolyVoice(int voice, int start, int end) override
    {
        renderedBy[voice].insert(juce::Thread::getCurrentThreadId());
        std::fill(voiceOutputs[voice] + start, voiceOutputs[voice] + end, 0.0);
    }
    // Mono rendering goes through the same recorder under currentMonoVoice.
    void renderMonoVoice(int start, int end) override { renderPolyVoice(currentMonoVoice, start, end); }

    // One set of thread ids per voice, indexed by voice number.
    std::set<juce::Thread::ThreadID> renderedBy[numVoices];
};

TEST(VoiceThreadsTest, VoicesRunOnTheirThreadsOnlyWhenSwitchedOnOutsideMonophonicMode)
{
    struct Case
    {
        int playMode;
        bool threaded;
    };
    // All three modes are tried threaded, and polyphonic inline as the control case.
    for (const auto c : {Case{PlayMode::polyphonic, true}, Case{PlayMode::monopoly, true},
                         Case{PlayMode::monophonic, true}, Case{PlayMode::polyphonic, false}})
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.playMode << (c.threaded ? ", threaded" : ", inline"));
        ThreadRecordingProcessor p;
        p.setPlayMode(c.playMode);
        p.setMultiThreaded(c.threaded);
        EXPECT_EQ(p.isMultiThreaded(), c.threaded);
        p.minimumThreadWork = 0.0; // every voice thread, however little the work
        p.prepareAt(44100.0, 32);

        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        // Three blocks, so a voice that moved between threads would leave two ids in its set.
        for (int block = 0; block < 3; ++block)
            p.processBlock(buffer, midi);

        const auto audioThread = juce::Thread::getCurrentThreadId();
        std::set<juce::Thread::ThreadID> voiceThreadIds;
        for (int v = 0; v < 8; ++v)
        {
            const auto& by = p.renderedBy[v];
            if (c.playMode == PlayMode::monophonic)
            {
                // Only the mono voice, on the audio thread.
                EXPECT_EQ(by.size(), v == p.currentMonoVoice ? 1u : 0u) << "voice " << v;
                if (!by.empty())
                {
                    EXPECT_EQ(*by.begin(), audioThread);
                }
                continue;
            }
            ASSERT_EQ(by.size(), 1u) << "voice " << v << " rendered by one thread in every block";
            if (!c.threaded)
            {
                EXPECT_EQ(*by.begin(), audioThread);
                continue;
            }
            EXPECT_NE(*by.begin(), audioThread) << "voice " << v;
            voiceThreadIds.insert(*by.begin());
        }
        // Polyphonic with threads: eight voices on eight different threads.
        if (c.threaded && c.playMode == PlayMode::polyphonic)
        {
            EXPECT_EQ(voiceThreadIds.size(), 8u);
        }
        if (c.threaded && c.playMode == PlayMode::monopoly)
        {
            // The two lead voices share one thread.
            EXPECT_EQ(p.renderedBy[0], p.renderedBy[1]);
            // Eight voices, with the lead pair on one thread, gives seven distinct threads.
            EXPECT_EQ(voiceThreadIds.size(), 7u);
        }
        p.releaseResources();
    }
}

// Work that pays for no wake-up stays on the audio thread; a block's worth of
// work for every voice spreads over the voice threads in runs of neighbours.
TEST(VoiceThreadsTest, ThreadsAreWokenOnlyForWorkThatPaysForThem)
{
    // An estimate of 0 s pays for no wake-up, while 1 s in a 32-sample block covers every voice,
    // so all eight threads are used.
    for (const double estimate : {0.0, 1.0})
    {
        SCOPED_TRACE(testing::Message() << "estimated work " << estimate << " s");
        ThreadRecordingProcessor p;
        p.setPlayMode(PlayMode::polyphonic);
        p.setMultiThreaded(true);
        p.prepareAt(44100.0, 32);
        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        // Set just before the block so that block's choice of threads uses it.
        p.threadWorkEstimate = estimate;
        p.processBlock(buffer, midi);

        std::set<juce::Thread::ThreadID> threads;
        for (const auto& by : p.renderedBy)
        {
            ASSERT_EQ(by.size(), 1u);
            threads.insert(*by.begin());
        }
        if (estimate == 0.0)
        {
            EXPECT_EQ(threads, std::set<juce::Thread::ThreadID>{juce::Thread::getCurrentThreadId()});
        }
        else
        {
            EXPECT_EQ(threads.size(), 8u);
            EXPECT_EQ(threads.count(juce::Thread::getCurrentThreadId()), 0u);
        }
        // The stub renders next to nothing, so the estimate updated by the block falls below the
        // 1.0 that was set.
        EXPECT_LT(p.threadWorkEstimate, 1.0) << "the estimate follows the work done";
        p.releaseResources();
    }
}

// Work near the bound between two thread counts keeps its count: the voices
// stay on their threads until the work has clearly grown or shrunk.
TEST(VoiceThreadsTest, ThreadCountChangesOnlyPastAQuarterOfAThreadsWork)
{
    ThreadRecordingProcessor p;
    p.setPlayMode(PlayMode::polyphonic);
    p.setMultiThreaded(true);
    p.prepareAt(44100.0, 32);
    // Set after prepare, so each estimate below reads directly as a number of threads' worth of
    // work.
    p.minimumThreadWork = 1.0;
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    // estimated work in units of minimumThreadWork, and the threads that render
    const std::pair<double, size_t> steps[] = {{2.3, 2}, {1.9, 2}, {3.2, 2}, {3.3, 3}, {2.8, 3},
                                               {2.7, 2}, {1.8, 2}, {1.7, 1}, {9.0, 8}, {7.9, 8}};
    // The steps show a quarter-thread margin. From 2 threads, 3.2 stays and 3.3 moves to 3. From
    // 3, 2.8 stays and 2.7 drops to 2. From 2, 1.8 stays and 1.7 drops to 1. 9.0 is capped at the
    // eight voices, and 7.9 stays above 7.75.
    for (const auto& [estimate, expected] : steps)
    {
        SCOPED_TRACE(testing::Message() << "estimated work " << estimate);
        p.threadWorkEstimate = estimate;
        // Cleared each step, so only this block's threads are counted.
        for (auto& by : p.renderedBy)
            by.clear();
        p.processBlock(buffer, midi);
        std::set<juce::Thread::ThreadID> threads;
        for (const auto& by : p.renderedBy)
            threads.insert(by.begin(), by.end());
        EXPECT_EQ(threads.size(), expected);
    }
    p.releaseResources();
}

//==============================================================================

// A sound without noise or random values: the same on any thread.
void loadSound(TessalyAudioProcessor& p, int playMode)
{
    // ASSERT in a void helper only leaves the helper on failure, and the calling test goes on. The
    // failure is still recorded.
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot,
                               "(WAVE1(VCO1) * ENV1 + sin(VCO2) * G1(mdw) * 0.3) * vel"))
        << p.errorText;
    ASSERT_TRUE(setSlotFormula(p, 1, "f * 1.5 * 1.1225 ^ ptb")) << p.errorText;
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::frequencySlot, "ENV2 * 6000 + 300 + sin(LFO) * 200"))
        << p.errorText;
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::resonanceSlot, "0.6")) << p.errorText;
    p.filterType = FilterType::lp24;
    p.portamento = 0.3;
    setCurvePoints(p, p.waveCurves[0], {{0, 0}, {224, 200}}); // a falling ramp
    setCurvePoints(p, p.gCurves[0], {{0, 200}, {224, 0}});    // rising from -1 to 1
    setCurvePoints(p, p.envAttackCurves[0], {{0, 94}, {20, 0}, {172, 40}});
    // The play mode is set last, after every slot and curve is in place.
    p.setPlayMode(playMode);
}

// Chords close together, legato lines, releases, the pedal, bends and the wheel.
void addPlaying(juce::MidiBuffer& midi, int block)
{
    // A 12-block cycle: chord at 0, extra note at 2, release and pedal down at 3, releases at 5,
    // pedal up and new chord at 7, release of everything at 10.
    switch (block % 12)
    {
    case 0:
        // Velocity 70 + key % 30 and offset 3 + key % 5, for example key 48 gets velocity 88 at
        // offset 6 and key 64 gets velocity 74 at offset 7.
        for (int key : {48, 55, 60, 64})
            midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)(70 + key % 30)), 3 + key % 5);
        break;
    case 2:
        midi.addEvent(juce::MidiMessage::noteOn(1, 67, (juce::uint8)90), 10);
        break;
    case 3:
        // Key 60 is released before the pedal goes down at 5, while the others stay held and then
        // sustained.
        midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 5);
        break;
    case 5:
        midi.addEvent(juce::MidiMessage::noteOff(1, 64), 40);
        midi.addEvent(juce::MidiMessage::noteOff(1, 67), 41);
        break;
    case 7:
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 2);
        for (int key : {62, 65, 69})
            midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)100), 20);
        break;
    case 10:
        for (int key : {48, 55, 62, 65, 69})
            midi.addEvent(juce::MidiMessage::noteOff(1, key), 30 + key % 7);
        break;
    default:
        break;
    }
    // Every block also moves the pitch wheel, kept inside its 14-bit range (block 8 gives 16800 %
    // 16384 = 416), and the mod wheel, controller 1, kept inside 0..127.
    midi.addEvent(juce::MidiMessage::pitchWheel(1, (block * 2100) % 16384), 17);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, (block * 13) % 128), 33);
}

std::vector<float> render(TessalyAudioProcessor& p, int blocks)
{
    std::vector<float> out;
    // 64 samples, matching the block size the callers prepare with. Only channel 0 is kept.
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int block = 0; block < blocks; ++block)
    {
        addPlaying(midi, block);
        p.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 64);
    }
    return out;
}

TEST(VoiceThreadsTest, ThreadedAndInlineRenderingGiveTheSameSamples)
{
    for (int playMode : {PlayMode::polyphonic, PlayMode::monopoly, PlayMode::monophonic})
    {
        SCOPED_TRACE(testing::Message() << "mode " << playMode);
        std::vector<float> outputs[2];
        for (int threaded = 0; threaded < 2; ++threaded)
        {
            TestProcessor p;
            loadSound(p, playMode);
            // Switched before prepare, so only the threading differs between the two runs.
            p.setMultiThreaded(threaded == 1);
            p.minimumThreadWork = 0.0; // every voice on its thread
            std::srand(7);             // the same start phases
            p.prepareAt(44100.0, 64);
            outputs[threaded] = render(p, 96);
            p.releaseResources();
        }
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        float loudest = 0.0f;
        for (size_t j = 0; j < outputs[0].size(); ++j)
        {
            // Exact float equality with no tolerance: threaded rendering must give the same bits,
            // and the test stops at the first sample that differs.
            ASSERT_EQ(outputs[0][j], outputs[1][j]) << "sample " << j;
            loudest = std::max(loudest, std::abs(outputs[0][j]));
        }
        // A silent result would make the equality above meaningless.
        EXPECT_GT(loudest, 0.0f) << "the sound is heard";
    }
}

// A segment-constant Y slot whose formula is a literal: each voice holds its
// value in a buffer of its own, so threads never write what others read.
TEST(VoiceThreadsTest, ConstantYSlotOnThreadsMatchesInline)
{
    std::vector<float> outputs[2];
    for (int threaded = 0; threaded < 2; ++threaded)
    {
        TestProcessor p;
        ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot, "sin(VCO1)*Y1*ENV1"))
            << p.errorText;
        // Slot 9 is the Y1 slot read by the wave formula above.
        ASSERT_TRUE(setSlotFormula(p, 9, "0.5")) << p.errorText;
        p.filterType = FilterType::off;
        p.setPlayMode(PlayMode::polyphonic);
        p.setMultiThreaded(threaded == 1);
        p.minimumThreadWork = 0.0; // every voice on its thread
        std::srand(5);
        p.prepareAt(44100.0, 64);
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        for (int block = 0; block < 40; ++block)
        {
            midi.clear();
            // Both notes start in the first block only. The 40 blocks let them sound and evolve.
            if (block == 0)
                for (int key : {60, 67})
                    midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)100), 1);
            p.processBlock(buffer, midi);
            outputs[threaded].insert(outputs[threaded].end(), buffer.getReadPointer(0),
                                     buffer.getReadPointer(0) + 64);
        }
        p.releaseResources();
    }
    ASSERT_EQ(outputs[0], outputs[1]);
    EXPECT_GT(*std::max_element(outputs[0].begin(), outputs[0].end()), 0.0f);
}

TEST(VoiceThreadsTest, VoiceWithoutAThreadIsRenderedInline)
{
    for (int playMode : {PlayMode::polyphonic, PlayMode::monopoly})
    {
        SCOPED_TRACE(testing::Message() << "mode " << playMode);
        std::vector<float> outputs[2];
        for (int threaded = 0; threaded < 2; ++threaded)
        {
            TestProcessor p;
            loadSound(p, playMode);
            p.setMultiThreaded(threaded == 1);
            p.minimumThreadWork = 0.0; // every voice on its thread
            std::srand(11);
            p.prepareAt(44100.0, 64);

            // Voice 0 loses its thread, as when it cannot be started.
            p.stopVoiceThreads = true;
            p.voiceStartEvents[0].signal();
            p.voiceThreads[0]->waitForThreadToExit(-1);
            p.stopVoiceThreads = false;
            delete p.voiceThreads[0];
            // A null entry is how the processor sees a voice with no thread. Both runs make the
            // same change, so their outputs must still match.
            p.voiceThreads[0] = nullptr;

            outputs[threaded] = render(p, 48);
            p.releaseResources();
        }
        ASSERT_EQ(outputs[0], outputs[1]);
        EXPECT_GT(*std::max_element(outputs[0].begin(), outputs[0].end()), 0.0f);
    }
}
} // namespace

// A struck sound that falls silent: its filter rings down past the smallest
// normal number, where subnormals would cost the processor dearly.  On the
// audio thread and on the voice threads they count as 0.
TEST(VoiceThreadsTest, FadingFiltersRingDownToZeroWithoutSubnormals)
{
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded ? "voice threads" : "audio thread");
        TestProcessor p;
        p.setPlayMode(PlayMode::polyphonic);
        p.setMultiThreaded(threaded);
        p.minimumThreadWork = 0.0; // every voice on its thread
        // The wave falls from 1 to 0 at t0 = 0.01 and then stays 0, so only the 300 Hz lowpass
        // ring is left to decay.
        ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot, "max(0, 1 - t0 * 100)"));
        ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::frequencySlot, "300"));
        p.filterType = FilterType::lp12;
        // 130 blocks of 512 samples give the ring time to pass below the smallest normal double.
        p.prepareAt(44100.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        // All three notes start at offset 0 of the first block. The MIDI is cleared after that
        // block so they are not played again.
        for (int key : {48, 55, 60})
            midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)100), 0);
        int subnormals = 0;
        bool silent = false;
        for (int block = 0; block < 130; ++block)
        {
            p.processBlock(buffer, midi);
            midi.clear();
            silent = true;
            for (int v = 0; v < TessalyAudioProcessor::numVoices; ++v)
                for (int i = 0; i < p.blockLength; ++i)
                {
                    const double y = p.voiceOutputs[v][i];
                    subnormals += std::fpclassify(y) == FP_SUBNORMAL;
                    silent = silent && y == 0.0;
                }
        }
        EXPECT_EQ(subnormals, 0);
        EXPECT_TRUE(silent) << "the ring has died away to 0";
        p.releaseResources();
    }
}
