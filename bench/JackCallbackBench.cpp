// What an audio callback costs the audio thread through JACK, as the program
// runs: a JACK server with the dummy driver at 44.1 kHz in 64-frame periods,
// the framework's JACK device, and on it (a) a callback that does nothing and
// (b) the processor player without a processor: the framework's and JACK's
// share; (c) the player with the engine, idle and with eight keys held
// through the keyboard state.  The audio thread sleeps between callbacks,
// while other work runs: each callback starts with its code and data partly
// out of the caches, which a bench of back-to-back blocks does not show.  Processor time of
// the audio thread per callback, over a few seconds of callbacks, the best of
// several runs.  The server is started here, under a name of its own, when
// jackd is installed; otherwise the bench says so and measures nothing.
//
// usage: JackCallbackBench [seconds per run, default 4]
//   The held keys play "Empty" (one sine, one envelope).

#include "CallbackSetup.h"
#include "engine/PresetStorage.h"
#include "engine/TessalyAudioProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace CallbackSetup;
constexpr int runs = 3;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Passes the device's callbacks on (or not) and reads the audio thread's
// processor time at the first counted callback and at the last.
class MeasuringCallback : public juce::AudioIODeviceCallback
{
public:
    MeasuringCallback(juce::AudioIODeviceCallback* inner, int settle, int counted)
        : inner(inner), settle(settle), counted(counted)
    {
    }

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override
    {
        const int n = calls++;
        if (n == settle)
            start = threadSeconds();
        if (inner != nullptr)
            inner->audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs, numSamples,
                                                    context);
        else
            for (int c = 0; c < numOutputs; ++c)
                if (outputs[c] != nullptr)
                    std::fill(outputs[c], outputs[c] + numSamples, 0.0f);
        if (n == settle + counted)
        {
            perCallback = (threadSeconds() - start) / counted;
            done.store(true);
        }
    }

    void audioDeviceAboutToStart(juce::AudioIODevice* device) override
    {
        if (inner != nullptr)
            inner->audioDeviceAboutToStart(device);
    }

    void audioDeviceStopped() override
    {
        if (inner != nullptr)
            inner->audioDeviceStopped();
    }

    juce::AudioIODeviceCallback* inner;
    const int settle, counted;
    int calls = 0;
    double start = 0.0;
    double perCallback = 0.0;
    std::atomic<bool> done{false};
};

// A JACK server of the dummy driver started for the bench, stopped with it.
class Server
{
public:
    Server()
    {
        name = "tessaly-bench-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        const std::string rate = std::to_string((int)deviceRate), period = std::to_string(blockSize);
        const char* argv[] = {"jackd", "--no-realtime", "-d",   "dummy", "-r", rate.c_str(),
                              "-p",    period.c_str(),  nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "jackd", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        if (pid != 0)
            std::this_thread::sleep_for(std::chrono::seconds(2));
    }

    ~Server()
    {
        if (pid == 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }

    bool running() const { return pid != 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    std::string name;
    pid_t pid = 0;
};

// Microseconds of the audio thread per callback with the given inner
// callback (none: the framework alone), or a negative number.
double measure(juce::AudioIODeviceType& type, juce::AudioIODeviceCallback* inner, double seconds,
               const std::function<void()>& started = {})
{
    type.scanForDevices();
    const auto outputs = type.getDeviceNames(false);
    if (outputs.isEmpty())
        return -1.0;
    std::unique_ptr<juce::AudioIODevice> device(type.createDevice(outputs[0], {}));
    if (device == nullptr)
        return -1.0;
    const juce::String error = device->open({}, juce::BigInteger(3), deviceRate, blockSize);
    if (error.isNotEmpty())
    {
        std::fprintf(stderr, "JACK device: %s\n", error.toRawUTF8());
        return -1.0;
    }
    const int perSecond = (int)(device->getCurrentSampleRate() / device->getCurrentBufferSizeSamples());
    MeasuringCallback callback(inner, perSecond, (int)(seconds * perSecond));
    device->start(&callback);
    // After the start, whose preparation empties the player's MIDI queue.
    if (started)
        started();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * 3 + 10);
    while (!callback.done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    device->stop();
    device->close();
    return callback.done.load() ? callback.perCallback * 1e6 : -1.0;
}

double best(juce::AudioIODeviceType& type, double seconds, int mode)
{
    double result = -1.0;
    for (int r = 0; r < runs; ++r)
    {
        double us = -1.0;
        if (mode == 0)
            us = measure(type, nullptr, seconds);
        else if (mode == 1)
        {
            juce::AudioProcessorPlayer player(false);
            us = measure(type, &player, seconds);
        }
        else
        {
            BenchProcessor processor;
            processor.loadPreset(true, preset);
            juce::AudioProcessorPlayer player(false);
            juce::MidiKeyboardState keyboard;
            keyboard.addListener(&player.getMidiMessageCollector());
            player.setProcessor(&processor);
            us = measure(type, &player, seconds,
                         [&]
                         {
                             if (mode == 3)
                                 for (int key : heldKeys)
                                     keyboard.noteOn(1, key, 100.0f / 127.0f);
                         });
            player.setProcessor(nullptr);
            keyboard.removeListener(&player.getMidiMessageCollector());
        }
        if (us >= 0.0 && (result < 0.0 || us < result))
            result = us;
    }
    return result;
}
} // namespace

int main(int argc, char* argv[])
{
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 4.0;
    std::printf("== One audio callback through JACK (dummy driver), %g kHz, %d-frame periods, %g s per run, "
                "best of %d runs: audio thread\n",
                deviceRate / 1000.0, blockSize, seconds, runs);
    if (std::system("command -v jackd > /dev/null 2>&1") != 0)
    {
        std::printf("  skipped: jackd is not installed\n");
        return 0;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    Server server;
    std::unique_ptr<juce::AudioIODeviceType> type(juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (!server.running() || type == nullptr)
    {
        std::printf("  skipped: no JACK server could be started\n");
        return 0;
    }

    BenchProcessor named;
    named.loadPreset(true, preset);
    const double framework = best(*type, seconds, 0);
    const double player = best(*type, seconds, 1);
    const double idle = best(*type, seconds, 2);
    const double held = best(*type, seconds, 3);
    if (framework < 0.0 || player < 0.0 || idle < 0.0 || held < 0.0)
    {
        std::printf("  skipped: the JACK device did not run\n");
        return 0;
    }
    const double perSecond = deviceRate / blockSize;
    std::printf("  %-40s %8.2f us  %5.2f%% of a core\n", "callback that does nothing (framework)", framework,
                framework * perSecond * 1e-4);
    std::printf("  %-40s %8.2f us  %5.2f%% of a core\n", "player without a processor (framework)", player,
                player * perSecond * 1e-4);
    std::printf("  %-40s %8.2f us  %5.2f%% of a core  (%.2f us beyond the player)\n", "player, engine idle",
                idle, idle * perSecond * 1e-4, idle - player);
    const juce::String heldName = "player, 8 keys, " + named.presetName;
    std::printf("  %-40s %8.2f us  %5.2f%% of a core  (%.2f us beyond the player)\n", heldName.toRawUTF8(),
                held, held * perSecond * 1e-4, held - player);
    return 0;
}
