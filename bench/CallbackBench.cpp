// The cost of one audio callback at 64-frame blocks, 44.1 kHz, on the path the
// program takes: the framework's processor player draining its MIDI collector,
// which a keyboard state feeds, then processBlock with its MIDI-in filter and
// its block set-up.  Idle (no key held) and with eight held keys; beside it
// processBlock called alone on the same footing, so that the player's share
// shows as the difference; inline and on the voice threads.  Processor time of the calling thread per block,
// the best of several runs, as other work on the machine only ever adds to a figure.
//
// usage: CallbackBench [seconds of audio per run, default 20]
//   The held keys play "Empty" (one sine, one envelope).  For instruction
//   counts: valgrind --tool=callgrind with a second or two.

#include "BenchClock.h"
#include "CallbackSetup.h"
#include "engine/PresetStorage.h"
#include "engine/TessalyAudioProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
using namespace CallbackSetup;
constexpr int runs = 5;

// A stereo output device that never runs: the bench calls the player itself.
class BenchDevice : public juce::AudioIODevice
{
public:
    BenchDevice() : juce::AudioIODevice("bench", "bench") {}
    juce::StringArray getOutputChannelNames() override { return {"left", "right"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {deviceRate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {blockSize}; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return deviceRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger(3); }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

struct Figures
{
    double player = 0.0; // microseconds per callback through the player
    double alone = 0.0;  // microseconds per processBlock called alone
    double checksum = 0.0;
};

// One run: a processor as the program sets it up, the keys struck through the
// keyboard state, a second of blocks to settle, then blocks counted through
// the player or, on the same footing, processBlock called alone.
double measure(bool held, bool threaded, bool throughPlayer, int blocks, double& checksum)
{
    BenchProcessor processor;
    if (!processor.loadPreset(true, preset))
    {
        std::fprintf(stderr, "preset %d does not load\n", preset);
        std::exit(1);
    }
    processor.setMultiThreaded(threaded);

    juce::AudioProcessorPlayer player(false);
    juce::MidiKeyboardState keyboard;
    keyboard.addListener(&player.getMidiMessageCollector());
    BenchDevice device;
    player.setProcessor(&processor);
    player.audioDeviceAboutToStart(&device);

    std::vector<float> left(blockSize), right(blockSize);
    float* outputs[] = {left.data(), right.data()};
    const juce::AudioIODeviceCallbackContext context{};
    juce::AudioBuffer<float> buffer(outputs, 2, blockSize);
    juce::MidiBuffer midi;

    if (held)
        for (int key : heldKeys)
            keyboard.noteOn(1, key, 100.0f / 127.0f);
    const int settle = (int)(deviceRate / blockSize);
    for (int b = 0; b < settle; ++b)
        player.audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, blockSize, context);

    const double start = threadSeconds();
    if (throughPlayer)
        for (int b = 0; b < blocks; ++b)
        {
            player.audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, blockSize, context);
            checksum += std::abs(left[(size_t)(b % blockSize)]);
        }
    else
        for (int b = 0; b < blocks; ++b)
        {
            processor.processBlock(buffer, midi);
            checksum += std::abs(left[(size_t)(b % blockSize)]);
        }
    const double perBlock = (threadSeconds() - start) * 1e6 / blocks;

    player.audioDeviceStopped();
    player.setProcessor(nullptr);
    keyboard.removeListener(&player.getMidiMessageCollector());
    return perBlock;
}

void report(const char* name, bool held, bool threaded, int blocks)
{
    Figures best;
    for (int r = 0; r < runs; ++r)
    {
        const double p = measure(held, threaded, true, blocks, best.checksum);
        const double a = measure(held, threaded, false, blocks, best.checksum);
        best.player = r == 0 ? p : std::min(best.player, p);
        best.alone = r == 0 ? a : std::min(best.alone, a);
    }
    const double blocksPerSecond = deviceRate / blockSize;
    std::printf("  %-36s %8.2f us %8.2f us %8.2f us %7.2f%%   (checksum %.6g)\n", name, best.player,
                best.alone, best.player - best.alone, best.player * blocksPerSecond * 1e-4, best.checksum);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char* argv[])
{
    const double seconds = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 20.0;
    const int blocks = std::max(1, (int)(seconds * deviceRate / blockSize));
    std::printf("== One audio callback, %g kHz, %d-frame blocks, %d blocks per run, best of %d runs\n",
                deviceRate / 1000.0, blockSize, blocks, runs);
    std::printf("  %-36s %11s %11s %11s %8s\n", "", "player", "alone", "difference", "of core");
    BenchProcessor named;
    named.loadPreset(true, preset);
    for (const bool threaded : {false, true})
    {
        const char* mode = threaded ? "voice threads" : "inline";
        report((juce::String("idle, ") + mode).toRawUTF8(), false, threaded, blocks);
        report((juce::String("8 keys, ") + named.presetName + ", " + mode).toRawUTF8(), true, threaded,
               blocks);
    }
    return 0;
}
