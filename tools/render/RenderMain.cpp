// tessaly_render: plays notes or a MIDI file through the engine and writes a WAV file.

#include "EventList.h"
#include "SoundSetup.h"
#include "engine/PresetStorage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
// Printed for --help and after every error in the command line.
const char* const usage = R"(usage: tessaly_render [options] --out FILE.wav

The sound (applied in this order):
  --preset NAME            load the factory preset of that name
  --sound FILE.tsl         load a sound from a state chunk file
  --wave TEXT              Wave Form formula
  --freq TEXT              filter Frequency formula
  --res TEXT               filter Resonance formula
  --vco N TEXT             VCO N freq formula (N 1..9; the slot must be in use)
  --y N TEXT               Y N formula
  --g TEXT, --h TEXT       bodies of the helpers g(x,y,z) and h(x,y,z)
  --curve NAME POINTS      NAME WAVE1..9, G1..9, ENV1..9 (attack) or REL1..9 (release);
                           POINTS "x,y x,y ..." on the curve's own grid
  --slider N VALUE         slider X N
  --filter lp12|lp24|bp|hp|off
  --mode mono|poly|monopoly
  --portamento V  --volume V  --poly-sens V
  --retrigger 0|1  --sustain-mono 0|1  --release-portamento 0|1

What is played:
  --notes FILE             a text list of timed events (see below)
  --midi FILE.mid          a standard MIDI file
  --rate HZ                device rate (44100)
  --block N                device block size (512)
  --threads                render the voices on the voice threads
  --tail SECONDS           time rendered after the last event (1)
  --bits 16|24|32          WAV sample format (24; 32 is float)

Text events, one a line, times in seconds, '#' starts a comment:
  0.0 on 60 100   |  1.0 off 60  |  0.5 cc 1 64  |  0.5 bend -0.5
  0.5 pressure 60 90  |  0.2 pedal down  |  0.1 raw 90 3c 64  |  3.0 end
)";

// Defaults match the usage text; factoryPreset stays -1 when no --preset is given, and main then
// loads nothing.
struct Settings
{
    int factoryPreset = -1;
    SoundSetup sound;
    EventList events;
    juce::File output;
    double rate = 44100.0;
    int block = 512;
    bool threads = false;
    double tail = 1.0;
    int bits = 24;
};

// A processor without an editor.
class RenderProcessor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

// Pairs are split at spaces or semicolons, and each must be "x,y" with non-negative integers. For
// example, "0,0 64,127" gives two points. A pair without a comma leaves y empty and fails. An
// empty text gives no points and also fails.
bool parsePoints(const juce::String& text, std::vector<CurvePoint>& points)
{
    juce::StringArray pairs;
    pairs.addTokens(text, " ;", "");
    pairs.removeEmptyStrings();
    for (const auto& pair : pairs)
    {
        const juce::String x = pair.upToFirstOccurrenceOf(",", false, false);
        const juce::String y = pair.fromFirstOccurrenceOf(",", false, false);
        if (x.isEmpty() || y.isEmpty() || !x.containsOnly("0123456789") || !y.containsOnly("0123456789"))
            return false;
        points.push_back({x.getIntValue(), y.getIntValue()});
    }
    return !points.empty();
}

// Passes true for ignoreCase, so "LP24" matches "lp24". It returns -1 when the name is absent,
// which the callers test.
int indexOf(const juce::String& name, const juce::StringArray& names)
{
    return names.indexOf(name, true);
}

// Reads the command line; false after printing what is wrong.
bool parseArguments(const juce::StringArray& args, Settings& s)
{
    // Prints the message and the usage, and returns false so that main exits with 2.
    auto fail = [](const juce::String& message)
    {
        std::cerr << message << "\n\n" << usage;
        return false;
    };
    // Each option's value is skipped by the ++i at the loop's end; options with two values add one
    // more ++i.
    for (int i = 0; i < args.size(); ++i)
    {
        const juce::String& option = args[i];
        // Returns an empty string past the end of the arguments rather than reading out of range.
        auto value = [&](int k = 1) { return i + k < args.size() ? args[i + k] : juce::String(); };
        auto needs = [&](int k) { return i + k < args.size(); };

        if (option == "--help" || option == "-h")
        {
            std::cout << usage;
            std::exit(0);
        }
        if (option == "--threads")
        {
            s.threads = true;
            continue;
        }
        // Every option except --help and --threads needs a value, so a missing value is caught
        // here for all of them at once.
        if (!needs(1))
            return fail(option + " needs a value");

        if (option == "--out")
            s.output = juce::File::getCurrentWorkingDirectory().getChildFile(value());
        else if (option == "--preset")
        {
            juce::String name;
            int category = 0;
            // Exact, case-sensitive search over the factory names. When nothing matches, the loop
            // leaves the index at numFactoryPresets.
            for (s.factoryPreset = 0; s.factoryPreset < numFactoryPresets; ++s.factoryPreset)
                if (readPresetNameAndCategory(true, s.factoryPreset, name, category) && name == value())
                    break;
            if (s.factoryPreset == numFactoryPresets)
                return fail("no factory preset is named " + value());
        }
        else if (option == "--sound")
            s.sound.chunkFile = juce::File::getCurrentWorkingDirectory().getChildFile(value());
        else if (option == "--wave")
            s.sound.formulas[TessalyAudioProcessor::waveFormSlot] = value();
        else if (option == "--freq")
            s.sound.formulas[TessalyAudioProcessor::frequencySlot] = value();
        else if (option == "--res")
            s.sound.formulas[TessalyAudioProcessor::resonanceSlot] = value();
        else if (option == "--vco" || option == "--y" || option == "--slider")
        {
            const int n = value().getIntValue();
            // getIntValue reads "2a" as 2, so the digit test is what refuses such a token.
            if (!needs(2) || n < 1 || n > 9 || !value().containsOnly("0123456789"))
                return fail(option + " needs a number 1..9 and a value");
            // VCO N goes to formula slot N-1 (0..8) and Y N to slot N+8 (9..17); slider N is
            // stored at N-1.
            if (option == "--vco")
                s.sound.formulas[n - 1] = value(2);
            else if (option == "--y")
                s.sound.formulas[n + 8] = value(2);
            else
                s.sound.sliders[n - 1] = value(2).getDoubleValue();
            ++i;
        }
        else if (option == "--g" || option == "--h")
        {
            (option == "--g" ? s.sound.gText : s.sound.hText) = value();
            (option == "--g" ? s.sound.hasGText : s.sound.hasHText) = true;
        }
        else if (option == "--curve")
        {
            std::vector<CurvePoint> points;
            if (!needs(2) || !parsePoints(value(2), points))
                return fail("--curve needs a name and points \"x,y x,y ...\"");
            // The curve name is stored unchecked here; it is judged when the sound is applied.
            s.sound.curves.push_back({value(), points});
            ++i;
        }
        else if (option == "--filter")
        {
            s.sound.filterType = indexOf(value(), {"lp12", "lp24", "bp", "hp", "off"});
            if (s.sound.filterType < 0)
                return fail("--filter takes lp12, lp24, bp, hp or off");
        }
        else if (option == "--mode")
        {
            s.sound.playMode = indexOf(value(), {"mono", "poly", "monopoly"});
            if (s.sound.playMode < 0)
                return fail("--mode takes mono, poly or monopoly");
        }
        else if (option == "--portamento")
            s.sound.portamento = value().getDoubleValue();
        else if (option == "--volume")
            s.sound.volume = value().getDoubleValue();
        else if (option == "--poly-sens")
            s.sound.polySensitivity = value().getDoubleValue();
        else if (option == "--retrigger")
            s.sound.retrigger = value().getIntValue() != 0 ? 1 : 0;
        else if (option == "--sustain-mono")
            s.sound.sustainPedalMono = value().getIntValue() != 0 ? 1 : 0;
        else if (option == "--release-portamento")
            s.sound.releasePortamento = value().getIntValue() != 0 ? 1 : 0;
        else if (option == "--notes" || option == "--midi")
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(value());
            juce::String error;
            // --notes checks that the file exists before reading it as text. Several --notes and
            // --midi options all append to the same event list, and a later "end" line overrides
            // an earlier one.
            const bool read = option == "--notes"
                                  ? (file.existsAsFile() && s.events.readText(file.loadFileAsString(), error))
                                  : s.events.readMidiFile(file, error);
            if (!read)
                return fail(file.getFullPathName() + ": " + (error.isEmpty() ? "cannot read it" : error));
        }
        else if (option == "--rate")
            s.rate = value().getDoubleValue();
        else if (option == "--block")
            s.block = value().getIntValue();
        else if (option == "--tail")
            s.tail = value().getDoubleValue();
        else if (option == "--bits")
            s.bits = value().getIntValue();
        else
            return fail("unknown option " + option);
        ++i;
    }

    if (s.output == juce::File())
        return fail("--out is needed");
    // The negated comparisons make a NaN rate or tail fail too, since every comparison with NaN is
    // false.
    if (!(s.rate >= 8000.0 && s.rate <= 768000.0) || s.block < 1 || s.block > 65536 || !(s.tail >= 0.0) ||
        (s.bits != 16 && s.bits != 24 && s.bits != 32))
        return fail("rate 8000..768000, block 1..65536, tail 0 or more, bits 16, 24 or 32");
    return true;
}

// The longest rendering the tool takes on.
constexpr double longestSeconds = 12.0 * 3600.0;

// An explicit end replaces the tail. For example, a last event at 3.0 s with the default tail
// gives 4.0 s, while a "3.0 end" line gives 3.0 s.
double renderSeconds(const Settings& s)
{
    return s.events.lastTime() + (s.events.endTime >= 0.0 ? 0.0 : s.tail);
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter(const Settings& s)
{
    // Deleting first stops a longer, older file from keeping bytes past the new data.
    s.output.deleteFile();
    auto stream = s.output.createOutputStream();
    if (stream == nullptr)
    {
        std::cerr << "cannot write " << s.output.getFullPathName() << "\n";
        return nullptr;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), s.rate, 2, s.bits, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "cannot write a " << s.bits << "-bit WAV file\n";
        return nullptr;
    }
    // When createWriterFor fails, the stream is still owned by the unique_ptr and is deleted on
    // return; only after success does the writer take it.
    stream.release(); // the writer owns it now
    return writer;
}

// Plays the events through processBlock, block by block, and writes each
// block as it comes; false when writing fails.
bool render(TessalyAudioProcessor& processor, const Settings& s, juce::AudioFormatWriter& writer,
            int64_t& total, float& peak)
{
    // At least one sample is rendered, even for an empty list with no tail. For example, 4.0 s at
    // 44100 Hz gives 176400 samples: 344 full blocks of 512 and a last block of 272.
    total = std::max<int64_t>(1, (int64_t)std::ceil(renderSeconds(s) * s.rate));
    peak = 0.0f;

    const auto& sequence = s.events.messages;
    // next persists across blocks, so each event goes into exactly one block, the one holding its
    // rounded sample position.
    int next = 0;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(2, s.block);
    for (int64_t position = 0; position < total; position += s.block)
    {
        const int length = (int)std::min<int64_t>(s.block, total - position);
        midi.clear();
        for (; next < sequence.getNumEvents(); ++next)
        {
            const auto& message = sequence.getEventPointer(next)->message;
            const auto sample = (int64_t)std::llround(message.getTimeStamp() * s.rate);
            if (sample >= position + length)
                break;
            // The offset is clamped at 0 so that it never falls before the block's start.
            midi.addEvent(message, (int)std::max<int64_t>(0, sample - position));
        }
        // Only the last block is shorter; avoidReallocating keeps the buffer's memory when it
        // shrinks.
        block.setSize(2, length, false, false, true);
        block.clear();
        processor.processBlock(block, midi);
        // getMagnitude covers both channels, so peak is the largest absolute sample written.
        peak = std::max(peak, block.getMagnitude(0, length));
        if (!writer.writeFromAudioSampleBuffer(block, 0, length))
        {
            std::cerr << "cannot write " << s.output.getFullPathName() << "\n";
            return false;
        }
    }
    return true;
}
} // namespace

// Exit codes are 2 for bad arguments or too long a rendering, 1 when writing fails, 3 when the
// sound was only partly applied, and 0 otherwise.
int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    Settings settings;
    if (!parseArguments(args, settings))
        return 2;

    const double seconds = renderSeconds(settings);
    // Written as a negation so that a NaN length is refused as well.
    if (!(seconds <= longestSeconds))
    {
        std::cerr << "the rendering would last " << seconds << " s; the longest the tool renders is "
                  << longestSeconds << " s (12 hours)\n";
        return 2;
    }

    RenderProcessor processor;
    // The preset loads first and the sound settings are applied on top, matching the order the
    // usage gives.
    if (settings.factoryPreset >= 0)
        processor.loadPreset(true, settings.factoryPreset);
    const bool soundComplete = settings.sound.applyTo(processor);

    // The rate and block size are set before prepareToPlay, which prepares the processor for them.
    processor.setRateAndBufferSizeDetails(settings.rate, settings.block);
    processor.prepareToPlay(settings.rate, settings.block);
    processor.setMultiThreaded(settings.threads);

    auto writer = createWavWriter(settings);
    int64_t total = 0;
    float peak = 0.0f;
    const bool written = writer != nullptr && render(processor, settings, *writer, total, peak);
    processor.releaseResources();
    // Destroying the writer closes the file before the result is reported.
    writer.reset();
    if (!written)
        return 1;

    std::cout << settings.output.getFullPathName() << ": " << total << " samples at " << settings.rate
              << " Hz, peak " << peak << "\n";
    // The WAV file is written even when the sound was only partly applied; exit code 3 signals
    // that case.
    return soundComplete ? 0 : 3;
}
