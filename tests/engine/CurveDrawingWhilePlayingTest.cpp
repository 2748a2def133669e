// Curves drawn while the device's thread plays: the curve editor's calls into
// the engine (press, drag, release) against blocks rendering at the same time,
// with and without the voice threads.  The ThreadSanitizer tree runs these.
#include "TestProcessor.h"
#include "TestSound.h"

#include "engine/Curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace
{
constexpr int deviceBlock = 256;

// The curve editor's engine calls for one press, its drags and its release, in
// the grid coordinates of a big editor.
class CurveHand
{
public:
    explicit CurveHand(TessalyAudioProcessor& processorToUse) : p(processorToUse) {}

    // Presses at a grid cell: deletes the point there (not the first or the
    // last), or selects it, or inserts a new point.
    void press(Curve& c, CurvePoint at, bool deleting)
    {
        curve = &c;
        curve->editing.store(true);
        selected = -1;
        for (size_t i = 0; i < curve->points.size() && selected < 0; ++i)
            if (std::abs(curve->points[i].x - at.x) <= 4 && std::abs(curve->points[i].y - at.y) <= 4)
                selected = (int)i;
        const int last = (int)curve->points.size() - 1;
        xMovable = selected != 0 && selected != last;
        if (deleting)
        {
            if (selected > 0 && selected < last)
            {
                curve->fillSegment(selected - 1, selected + 1);
                curve->points.erase(curve->points.begin() + selected);
            }
            selected = -1;
        }
        else if (selected < 0)
            selected = curve->insertPoint(at);
    }

    // Moves the selected point, its column kept between its neighbours'.
    void drag(CurvePoint to)
    {
        if (curve == nullptr || selected < 0)
            return;
        auto& point = curve->points[(size_t)selected];
        point.y = std::clamp(to.y, 0, curve->height - 1);
        if (xMovable)
        {
            const int last = (int)curve->points.size() - 1;
            point.x = std::clamp(to.x, curve->points[(size_t)std::max(selected - 1, 0)].x,
                                 curve->points[(size_t)std::min(selected + 1, last)].x);
        }
        curve->updateAroundPoint(selected);
    }

    // Rebuilds a WAVE curve's tables, then lets go.
    void release()
    {
        if (curve == nullptr)
            return;
        p.curveChanged(curve);
        curve->editing.store(false, std::memory_order_release);
        curve = nullptr;
    }

private:
    TessalyAudioProcessor& p;
    Curve* curve = nullptr;
    int selected = -1;
    bool xMovable = true;
};

// The device's thread: renders blocks until stopped, with the notes given to
// it, keeping the level of the last block and whether every sample was finite
// and within full scale.
class Device
{
public:
    explicit Device(TestProcessor& processorToUse) : p(processorToUse)
    {
        p.prepareAt(44100.0, deviceBlock);
        thread = std::thread([this] { run(); });
    }

    ~Device() { stop(); }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    // Queues a note for the next block (on when velocity > 0).
    void play(int key, int velocity)
    {
        const std::lock_guard<std::mutex> lock(pendingLock);
        pending.addEvent(velocity > 0 ? juce::MidiMessage::noteOn(1, key, (juce::uint8)velocity)
                                      : juce::MidiMessage::noteOff(1, key),
                         0);
    }

    // Waits until n more blocks have rendered.
    void waitBlocks(int n)
    {
        const int target = blocks + n;
        while (blocks < target)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::atomic<int> blocks{0};
    std::atomic<double> level{0.0};
    std::atomic<bool> inRange{true};

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, deviceBlock);
        juce::MidiBuffer midi;
        while (!stopping)
        {
            {
                const std::lock_guard<std::mutex> lock(pendingLock);
                midi.swapWith(pending);
            }
            buffer.clear();
            p.processBlock(buffer, midi);
            midi.clear();
            double sum = 0.0;
            for (int i = 0; i < deviceBlock; ++i)
            {
                const float s = buffer.getSample(0, i);
                if (!(std::abs(s) <= 1.0f))
                    inRange = false;
                sum += (double)s * s;
            }
            level = std::sqrt(sum / deviceBlock);
            ++blocks;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    TestProcessor& p;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex pendingLock;
    juce::MidiBuffer pending;
};

// The drawing is heard while the curve is held, the rebuilt tables after the
// release; then formula changes, the voice threads and quick gestures on every
// kind of curve, all while playing.
TEST(CurveDrawingWhilePlaying, HeardWhileHeldAndFromTheTablesAfter)
{
    TestProcessor p;
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot, "WAVE1(VCO1) * ENV1"));
    Curve& wave = *p.waveCurves[0];
    Device device(p);
    device.play(57, 120);
    device.waitBlocks(20);
    EXPECT_LT(device.level.load(), 1e-6); // a flat curve

    CurveHand hand(p);
    hand.press(wave, {56, 100}, false);
    hand.drag({56, 10});
    device.waitBlocks(10);
    const double whileHeld = device.level;
    EXPECT_GT(whileHeld, 1e-3);
    hand.release();
    EXPECT_FALSE(wave.editing.load());
    device.waitBlocks(10);
    const double afterRelease = device.level;
    EXPECT_GT(afterRelease, whileHeld * 0.5);
    EXPECT_LT(afterRelease, whileHeld * 2.0);

    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot,
                               "WAVE1(VCO1) * ENV1 + G1(sin(VCO1)) * ENV2 * 0.3"));
    p.setMultiThreaded(true);
    device.play(64, 100);
    for (int i = 0; i < 20; ++i)
        for (Curve* c : {p.waveCurves[0], p.gCurves[0], p.envAttackCurves[1], p.envReleaseCurves[1]})
        {
            const int column = 1 + i * (c->width - 2) / 20;
            hand.press(*c, {column, c->height / 2}, false);
            hand.drag({column, (c->height - 1) * (i % 3) / 2});
            hand.release();
        }
    device.waitBlocks(10);
    p.setMultiThreaded(false);
    device.waitBlocks(10);
    device.stop();
    EXPECT_TRUE(device.inRange.load());
    EXPECT_GT(device.level.load(), 1e-4);
}

// A few seconds of what a user does while playing: curve gestures of every
// kind, undo snapshots and restores, formula changes, sliders, volume,
// portamento, the filter type and the switches, the play mode and the voice
// threads, each from the message thread while blocks render.
TEST(CurveDrawingWhilePlaying, ShortSoakWithCurveGestures)
{
    const char* const sounds[] = {
        "WAVE1(VCO1) * ENV1 + G1(WAVE2(VCO1)) * ENV2 * X1",
        "(WAVE5(VCO1) + WAVE2(VCO1 * 2) * X2) * ENV3 + G2(sin(VCO1)) * 0.2",
        "WAVE1(VCO1) * ENV1",
    };
    TestProcessor p;
    ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot, sounds[0]));
    Device device(p);
    CurveHand hand(p);
    std::mt19937 random(2026);
    auto uniform = [&](int n) { return (int)(random() % (unsigned)n); };
    juce::MemoryBlock snapshot;
    p.getStateInformation(snapshot);

    int operations = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end)
    {
        ++operations;
        if (uniform(3) == 0)
            device.play(48 + uniform(24), uniform(4) == 0 ? 0 : 1 + uniform(127));
        switch (uniform(12))
        {
        case 0:
        case 1:
        case 2:
        case 3:
        {
            // A gesture on an existing curve, recorded as an undo step would be.
            Curve** kinds[] = {p.waveCurves, p.gCurves, p.envAttackCurves, p.envReleaseCurves};
            Curve* c = kinds[uniform(4)][uniform(9)];
            if (c == nullptr)
                break;
            p.getStateInformation(snapshot);
            hand.press(*c, {uniform(c->width), uniform(c->height)}, uniform(4) == 0);
            for (int d = uniform(4); d > 0; --d)
                hand.drag({uniform(c->width), uniform(c->height)});
            hand.release();
            break;
        }
        case 4:
            p.setStateInformation(snapshot.getData(), (int)snapshot.getSize()); // undo
            break;
        case 5:
            if (uniform(4) == 0)
            {
                ASSERT_TRUE(setSlotFormula(p, TessalyAudioProcessor::waveFormSlot, sounds[uniform(3)]));
            }
            break;
        case 6:
            // Volume, portamento and X1..X9 as the host parameters the editor sets.
            p.setParameter(uniform(11), (float)(random() % 1001) / 1000.0f);
            break;
        case 7:
            p.filterType = uniform(5);
            break;
        case 8:
            p.sustainPedalMono = uniform(2);
            p.retrigger = uniform(2);
            p.releasePortamento = uniform(2);
            break;
        case 9:
            p.polySensitivity = (random() % 101) / 100.0;
            p.polySensitivityWindow = (int32_t)(p.internalSampleRate * (p.polySensitivity * 0.07));
            break;
        case 10:
            p.setMultiThreaded(uniform(2) == 0);
            break;
        default:
            if (uniform(8) == 0)
                p.setPlayMode(uniform(3));
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(uniform(300)));
    }
    device.stop();
    EXPECT_TRUE(device.inRange.load()) << operations << " operations, " << device.blocks << " blocks";
    EXPECT_GT(device.blocks.load(), 50);
}
} // namespace
