// The engine's cost beside two yardsticks, and every factory preset's cost.
//
// 1. A three-saw patch (three detuned band-limited saws per voice, a resonant
//    two-pole low-pass that closes, an attack and decay), eight held voices at
//    44.1 kHz in blocks of 512: the engine, a hand-written rendering of the same
//    algorithms, and Csound playing a patch of the same sound when csound is
//    installed.  Whole-process CPU; the best of several runs, as other work
//    on the machine only ever adds to a figure.  Beside it the cost per second
//    of audio, from a run of a quarter of the length: the difference of the
//    two over the difference of the lengths leaves out what a run pays once
//    (Csound's start-up, loading); the same for "Empty" and the heaviest preset.
// 2. Every factory preset, eight held voices at 44.1 kHz: percent of one core,
//    inline and on the voice threads, CPU and wall clock, the best of several runs.
//
// usage: EngineBench [seconds per preset, default 4] [seconds of the three-saw patch, default 60]
//                    [only this preset index]
//   0 seconds leave that part out.
//   The Csound patch is read from TESSALY_PEER_CSD, else from
//   shared/peer/three_saws_lp12.csd in a folder above the repository.

#include "BenchClock.h"
#include "engine/Curve.h"
#include "engine/PresetStorage.h"
#include "engine/TessalyAudioProcessor.h"
#include "formula/FormulaSlot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
constexpr double deviceRate = 44100.0;
constexpr int blockSize = 512;
constexpr int voiceCount = 8;
// The keys of the Csound score.
constexpr int heldKeys[voiceCount] = {48, 52, 55, 59, 60, 64, 67, 71};
constexpr int runs = 3;
// "Empty" (one sine, one envelope) and the heaviest factory preset.
constexpr int emptyPreset = 54;
constexpr int heaviestPreset = 55;

class BenchProcessor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

struct Cost
{
    double cpu = 0.0;
    double wall = 0.0;
    double checksum = 0.0;
};

double best(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

bool setFormula(TessalyAudioProcessor& p, int slotIndex, const char* text)
{
    FormulaSlot* slot = p.formulaSlots[slotIndex];
    if (slot == nullptr)
        return false;
    slot->text = text;
    return p.setFormula(slot, slotIndex < TessalyAudioProcessor::frequencySlot ? slotIndex : -1, {}, {});
}

// WAVE1 a rising line from -1 to 1.
void setRisingLine(TessalyAudioProcessor& p)
{
    std::vector<int32_t> record{16, 0, 200, 224, 0};
    const char* cursor = reinterpret_cast<const char*>(record.data());
    p.waveCurves[0]->readPoints(cursor, cursor + record.size() * sizeof(int32_t));
    p.curveChanged(p.waveCurves[0]);
}

bool loadThreeSaws(TessalyAudioProcessor& p)
{
    const juce::ScopedLock lock(p);
    const bool ok =
        setFormula(
            p, TessalyAudioProcessor::waveFormSlot,
            "(WAVE1(VCO1) + WAVE1(VCO2) + WAVE1(VCO3)) * 0.3 * min(t0 * 5, 1.00093645 - 0.00468227 * t0)") &&
        setFormula(p, 0, "f") && setFormula(p, 1, "f * 0.999") && setFormula(p, 2, "f * 1.001") &&
        setFormula(p, TessalyAudioProcessor::frequencySlot,
                   "max(3000 - 3600 * t0, 1202.521 - 5.04202 * t0)") &&
        setFormula(p, TessalyAudioProcessor::resonanceSlot, "0.8586");
    if (!ok)
    {
        std::fprintf(stderr, "three saws: %s\n", p.errorText.toRawUTF8());
        return false;
    }
    setRisingLine(p);
    p.filterType = FilterType::lp12;
    p.setPlayMode(PlayMode::polyphonic);
    return true;
}

// Eight notes struck in the first block and held for the whole render.
Cost renderEngine(TessalyAudioProcessor& p, bool threaded, double seconds)
{
    Cost cost;
    p.setMultiThreaded(threaded);
    p.setRateAndBufferSizeDetails(deviceRate, blockSize);
    p.prepareToPlay(deviceRate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int key : heldKeys)
        midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)100), 0);

    const int blocks = (int)std::ceil(seconds * deviceRate / blockSize);
    const double cpuStart = cpuSeconds();
    const double wallStart = wallSeconds();
    for (int b = 0; b < blocks; ++b)
    {
        p.processBlock(buffer, midi);
        cost.checksum += std::fabs(buffer.getSample(0, b % blockSize));
    }
    cost.cpu = cpuSeconds() - cpuStart;
    cost.wall = wallSeconds() - wallStart;
    p.releaseResources();
    return cost;
}

// The three-saw patch written out by hand at the engine's internal rate in
// doubles: phase accumulators, the wavetable of the rising line read at the
// level its phase step asks for, the envelopes, the two-pole low-pass, the
// voice gain, the mix and the halving to the device rate.  Only the tables
// come from the engine.
Cost renderThreeSawsByHand(double seconds)
{
    BenchProcessor p;
    loadThreeSaws(p);
    p.setRateAndBufferSizeDetails(deviceRate, blockSize);
    p.prepareToPlay(deviceRate, blockSize);

    const int tableSize = BVNAudioProcessor::wavetableLength;
    const int levels = p.levelCount;
    std::vector<double> limits;
    for (const auto& level : p.wavetableLevels)
        limits.push_back(level.maxFrequency);
    const double* tables = p.wavetables[0];

    const double fs = p.internalSampleRate;
    const double fsFloatSquared = (double)(p.internalSampleRate * p.internalSampleRate);
    const double dt = 1.0 / fs;
    const int internalBlock = 2 * blockSize;

    struct Saw
    {
        double phase = 0.0;
        double increment = 0.0;
        int level = 0;
    };
    struct Voice
    {
        Saw saws[3];
        double time = 0.0;
        double y1 = 0.0, y2 = 0.0;
    } voices[voiceCount];
    for (int v = 0; v < voiceCount; ++v)
    {
        const double f = p.noteFrequency[heldKeys[v]];
        const double detune[3] = {1.0, 0.999, 1.001};
        for (int k = 0; k < 3; ++k)
            voices[v].saws[k].increment = f * detune[k] / fs;
    }

    std::vector<double> mix((size_t)internalBlock);
    std::vector<float> out((size_t)blockSize);
    Cost cost;
    const int blocks = (int)std::ceil(seconds * deviceRate / blockSize);
    const double cpuStart = cpuSeconds();
    const double wallStart = wallSeconds();
    for (int b = 0; b < blocks; ++b)
    {
        std::fill(mix.begin(), mix.end(), 0.0);
        for (auto& voice : voices)
        {
            double y1 = voice.y1, y2 = voice.y2, time = voice.time;
            for (int i = 0; i < internalBlock; ++i)
            {
                double wave = 0.0;
                for (auto& saw : voice.saws)
                {
                    double phase = saw.phase + saw.increment;
                    if (phase > 1.0)
                        phase -= std::floor(phase);
                    double step = std::fabs(phase - saw.phase);
                    if (step > 0.5)
                        step = 1.0 - step;
                    saw.phase = phase;
                    const double estimate = fs * step;
                    int level = saw.level;
                    while (level < levels && estimate > limits[(size_t)level])
                        ++level;
                    while (level > 0 && limits[(size_t)level - 1] >= estimate)
                        --level;
                    saw.level = level;
                    const double* table = tables + (size_t)level * (size_t)tableSize;
                    const double q = phase * tableSize;
                    const int j = (int)q;
                    const double t = q - j;
                    const double a = table[j & (tableSize - 1)];
                    const double c = table[(j + 1) & (tableSize - 1)];
                    wave += a + (c - a) * t;
                }
                const double amplitude = std::min(time * 5.0, 1.00093645 - 0.00468227 * time);
                const double x = wave * 0.3 * amplitude;

                const double cutoff = std::min(
                    20000.0, std::max(40.0, std::max(3000.0 - 3600.0 * time, 1202.521 - 5.04202 * time)));
                const double damping = (1.0 - 0.8586) * std::sqrt(2.0) * cutoff * 6.283;
                const double bq = cutoff * cutoff * 39.476089 / fsFloatSquared;
                double g = std::min(1.9 - 0.5 * bq, damping / fs);
                if (g * g < 8e-4 * bq && (y1 - y2) * (y1 - y2) / bq + y1 * y1 > 0.01)
                    g = std::sqrt(8e-4 * bq);
                const double y = (2.0 - bq - g) * y1 + (g - 1.0) * y2 + bq * x;
                y2 = y1;
                y1 = y;
                mix[(size_t)i] += y * 0.05;
                time += dt;
            }
            voice.y1 = y1;
            voice.y2 = y2;
            voice.time = time;
        }
        for (int j = 0; j < blockSize; ++j)
        {
            const double a = std::clamp(mix[(size_t)(2 * j)], -1.0, 1.0);
            const double c = std::clamp(mix[(size_t)(2 * j + 1)], -1.0, 1.0);
            out[(size_t)j] = (float)((a + c) * 0.5);
        }
        cost.checksum += std::fabs(out[(size_t)(b % blockSize)]);
    }
    cost.cpu = cpuSeconds() - cpuStart;
    cost.wall = wallSeconds() - wallStart;
    p.releaseResources();
    return cost;
}

std::string peerPatch()
{
    if (const char* path = std::getenv("TESSALY_PEER_CSD"))
        return path;
    // shared/peer/ in a folder that holds the repository, looked for upwards
    // from the working folder and from the executable's (a relative file name
    // of the source says nothing of where it lies).
    const char* const relative = "shared/peer/three_saws_lp12.csd";
    for (auto start :
         {juce::File::getCurrentWorkingDirectory(),
          juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory()})
        for (auto dir = start; dir != dir.getParentDirectory(); dir = dir.getParentDirectory())
            if (dir.getChildFile(relative).existsAsFile())
                return dir.getChildFile(relative).getFullPathName().toStdString();
    return relative;
}

bool hasCsound()
{
    return std::system("command -v csound > /dev/null 2>&1") == 0;
}

// CPU seconds of one csound run of the patch (its options ask for no audio
// output), or a negative number when it failed.
double runCsound(const std::string& patch)
{
    const char* argv[] = {"csound", "-n", "-d", "-m0", "-O", "null", patch.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "csound", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return -1.0;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 +
           (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6;
}

// The patch with every note of its score lasting the given seconds, written
// to a temporary file; empty when the patch cannot be read.
juce::File patchOfLength(const std::string& patch, double seconds)
{
    juce::StringArray lines;
    lines.addLines(juce::File(patch).loadFileAsString());
    if (lines.isEmpty())
        return {};
    for (auto& line : lines)
    {
        auto fields = juce::StringArray::fromTokens(line, " \t", "");
        fields.removeEmptyStrings();
        if (fields.size() >= 3 && fields[0].startsWith("i"))
        {
            fields.set(2, juce::String(seconds));
            line = fields.joinIntoString(" ");
        }
    }
    const juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getNonexistentChildFile("three_saws", ".csd", false);
    if (!file.replaceWithText(lines.joinIntoString("\n") + "\n"))
        return {};
    return file;
}

// The best CPU seconds of csound playing the patch for the given seconds, or a
// negative number when it failed.
double csoundCost(const std::string& patch, double seconds)
{
    const juce::File file = patchOfLength(patch, seconds);
    if (file == juce::File())
        return -1.0;
    std::vector<double> costs;
    for (int r = 0; r < runs; ++r)
        costs.push_back(runCsound(file.getFullPathName().toStdString()));
    file.deleteFile();
    const double c = best(costs);
    return *std::max_element(costs.begin(), costs.end()) < 0.0 ? -1.0 : c;
}

double percentOfCore(double cpu, double seconds)
{
    return 100.0 * cpu / seconds;
}

// The best CPU seconds of the engine playing a sound, inline, for the given seconds.
template <typename Load> double engineCost(Load load, double seconds)
{
    std::vector<double> costs;
    for (int r = 0; r < runs; ++r)
    {
        BenchProcessor p;
        if (!load(p))
            return -1.0;
        costs.push_back(renderEngine(p, false, seconds).cpu);
    }
    return best(costs);
}

// Per second of audio: the difference of the costs of two lengths over the
// difference of the lengths, which leaves out what a run pays once (start-up,
// loading, the first blocks).
double perSecond(double shortCost, double longCost, double shortSeconds, double longSeconds)
{
    return (longCost - shortCost) / (longSeconds - shortSeconds);
}

void compareThreeSaws(double seconds)
{
    std::printf("== Three-saw patch, %d held voices, %g kHz, blocks of %d, %g s, best of %d runs\n",
                voiceCount, deviceRate / 1000.0, blockSize, seconds, runs);
    std::vector<double> engine, engineThreaded, engineThreadedWall, engineWall, hand;
    for (int r = 0; r < runs; ++r)
    {
        {
            BenchProcessor p;
            if (!loadThreeSaws(p))
                return;
            const Cost cost = renderEngine(p, false, seconds);
            engine.push_back(cost.cpu);
            engineWall.push_back(cost.wall);
        }
        {
            BenchProcessor p;
            loadThreeSaws(p);
            const Cost cost = renderEngine(p, true, seconds);
            engineThreaded.push_back(cost.cpu);
            engineThreadedWall.push_back(cost.wall);
        }
        hand.push_back(renderThreeSawsByHand(seconds).cpu);
    }
    const double e = best(engine), h = best(hand);
    std::printf("  engine inline     %7.3f s CPU  %5.1f%% of a core\n", e, percentOfCore(e, seconds));
    std::printf("  engine threaded   %7.3f s CPU  %5.1f%% of a core  (wall %.3f s)\n", best(engineThreaded),
                percentOfCore(best(engineThreaded), seconds), best(engineThreadedWall));
    std::printf("  hand-written      %7.3f s CPU  %5.1f%% of a core\n", h, percentOfCore(h, seconds));

    // Per second of audio, from a run of a quarter of the length beside the full one.
    const double shortSeconds = seconds / 4.0;
    const double eShort = engineCost(loadThreeSaws, shortSeconds);
    const double ePerSecond = perSecond(eShort, e, shortSeconds, seconds);
    std::printf("  engine per second of audio        %7.4f s CPU  (%g s and %g s)\n", ePerSecond,
                shortSeconds, seconds);

    double c = -1.0, cPerSecond = -1.0;
    const std::string patch = peerPatch();
    if (!hasCsound())
        std::printf("  csound            skipped: csound is not installed\n");
    else if (!juce::File(patch).existsAsFile())
        std::printf("  csound            skipped: no patch at %s\n", patch.c_str());
    else
    {
        c = csoundCost(patch, seconds);
        const double cShort = csoundCost(patch, shortSeconds);
        if (c < 0.0 || cShort < 0.0)
        {
            c = -1.0;
            std::printf("  csound            skipped: csound failed on %s\n", patch.c_str());
        }
        else
        {
            cPerSecond = perSecond(cShort, c, shortSeconds, seconds);
            std::printf("  csound            %7.3f s CPU  %5.1f%% of a core  (its score made %g s long)\n", c,
                        percentOfCore(c, seconds), seconds);
            std::printf("  csound per second of audio        %7.4f s CPU  (%.3f s for %g s)\n", cPerSecond,
                        cShort, shortSeconds);
        }
    }
    std::printf("  ratio engine / hand-written: %.2f\n", e / std::max(h, 1e-9));
    if (c > 0.0)
        std::printf("  ratio engine / csound:       %.2f whole process, %.2f per second of audio\n", e / c,
                    ePerSecond / std::max(cPerSecond, 1e-9));
    std::printf("  ratio threaded / inline:     %.2f CPU, %.2f wall\n",
                best(engineThreaded) / std::max(e, 1e-9),
                best(engineThreadedWall) / std::max(best(engineWall), 1e-9));

    // The simplest sound and the heaviest preset beside the patch, per second of audio.
    for (const auto& [index, label] : {std::pair<int, const char*>{emptyPreset, "\"Empty\""},
                                       std::pair<int, const char*>{heaviestPreset, "heaviest preset"}})
    {
        auto load = [index = index](TessalyAudioProcessor& p) { return p.loadPreset(true, index); };
        const double costShort = engineCost(load, shortSeconds);
        const double cost = engineCost(load, seconds);
        const double each = perSecond(costShort, cost, shortSeconds, seconds);
        std::printf("  %-16s (#%d) per second of audio %7.4f s CPU, %.2f times the three-saw patch\n", label,
                    index, each, each / std::max(ePerSecond, 1e-9));
    }
    std::printf("\n");
}

void measurePresets(double seconds, int only)
{
    std::printf("== Factory presets, %d held voices, %g kHz, blocks of %d, %g s each, best of %d runs: %% of "
                "one core\n",
                voiceCount, deviceRate / 1000.0, blockSize, seconds, runs);
    std::printf("  %-3s %-44s %8s %9s %9s %7s %7s\n", "#", "preset", "inline", "threaded", "thr.wall",
                "CPU x", "wall x");
    double heaviest = 0.0, heaviestThreaded = 0.0, heaviestWallRatio = 0.0, cpuRatioSum = 0.0,
           worstCpuRatio = 0.0;
    int heaviestIndex = 0, above10 = 0, measured = 0;
    for (int n = 0; n < numFactoryPresets; ++n)
    {
        if (only >= 0 && n != only)
            continue;
        Cost costs[2];
        juce::String name;
        for (int r = 0; r < runs; ++r)
            for (int t = 0; t < 2; ++t)
            {
                BenchProcessor p;
                if (!p.loadPreset(true, n))
                    break;
                name = p.presetName;
                const Cost cost = renderEngine(p, t == 1, seconds);
                if (r == 0 || cost.cpu < costs[t].cpu)
                    costs[t].cpu = cost.cpu;
                if (r == 0 || cost.wall < costs[t].wall)
                    costs[t].wall = cost.wall;
            }
        const double inlinePercent = percentOfCore(costs[0].cpu, seconds);
        const double threadedPercent = percentOfCore(costs[1].cpu, seconds);
        const double cpuRatio = costs[1].cpu / std::max(costs[0].cpu, 1e-9);
        const double wallRatio = costs[1].wall / std::max(costs[0].wall, 1e-9);
        std::printf("  %-3d %-44s %7.1f%% %8.1f%% %8.1f%% %7.2f %7.2f\n", n, name.toRawUTF8(), inlinePercent,
                    threadedPercent, percentOfCore(costs[1].wall, seconds), cpuRatio, wallRatio);
        std::fflush(stdout);
        cpuRatioSum += cpuRatio;
        ++measured;
        worstCpuRatio = std::max(worstCpuRatio, cpuRatio);
        if (inlinePercent > 10.0)
            ++above10;
        if (inlinePercent > heaviest)
        {
            heaviest = inlinePercent;
            heaviestThreaded = threadedPercent;
            heaviestWallRatio = wallRatio;
            heaviestIndex = n;
        }
    }
    std::printf(
        "\n  heaviest preset: #%d, %.1f%% of a core inline, %.1f%% threaded; threaded / inline wall %.2f\n",
        heaviestIndex, heaviest, heaviestThreaded, heaviestWallRatio);
    std::printf("  presets above 10%% of a core inline: %d of %d\n", above10, numFactoryPresets);
    std::printf("  threaded / inline CPU: mean %.2f, worst %.2f\n", cpuRatioSum / numFactoryPresets,
                worstCpuRatio);
}
} // namespace

int main(int argc, char* argv[])
{
    const double presetSeconds = argc > 1 ? std::max(0.0, std::atof(argv[1])) : 4.0;
    const double sawSeconds = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 60.0;
    const int only = argc > 3 ? std::atoi(argv[3]) : -1;
    if (sawSeconds > 0.0)
        compareThreeSaws(sawSeconds);
    if (presetSeconds > 0.0)
        measurePresets(presetSeconds, only);
    return 0;
}
