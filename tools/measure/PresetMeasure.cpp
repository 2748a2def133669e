/*
 * Renders presets through the engine's processor and reduces each preset's takes to a Result of
 * level, peak, DC, pitch, brightness, inharmonicity, tail and slider readings, plus a feature
 * vector. measure reads the preset header, calls render for a fixed set of takes and passes the
 * mono output to the static routines of Analysis. toLine and fromLine turn a Result into a
 * tab-separated line and back, so each preset can be measured in its own run. table then judges
 * the whole bank against its median loudness and its typical nearest-neighbour distance.
 */
#include "PresetMeasure.h"

#include "engine/PresetStorage.h"
#include "engine/StateChunk.h"
#include "engine/TessalyAudioProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace
{
// Every take is rendered at this rate, and every frequency, window and duration below is converted
// with it.
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
// Used for silence wherever a level or ratio would be zero; toDb returns it for powers at or below
// 1e-20.
constexpr double silenceDb = -200.0;

// A processor without an editor.
class MeasureProcessor : public TessalyAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
};

double keyFrequency(int key)
{
    // Gives the equal-tempered frequency of a MIDI key, with key 69 at 440 Hz. Key 60 gives about
    // 261.63 Hz and key 96 about 2093 Hz.
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

double toDb(double power)
{
    return power > 1e-20 ? 10.0 * std::log10(power) : silenceDb;
}
} // namespace

// Indexed by category number; table clamps the category to 0–9 before the lookup. The category
// numbers tested in isOtherCategory, shouldRespondToVelocity and shouldBeHarmonic correspond to
// these names.
const char* const PresetMeasure::categoryNames[10] = {"Basses",  "Leads", "Pads", "Brasses", "Keyboards",
                                                      "Strings", "Drums", "SFX",  "Others",  "Templates"};

// Spectra, loudness and the other readings of one rendered take.
class PresetMeasure::Analysis
{
public:
    // At 44.1 kHz, 32768 points give bins about 1.346 Hz wide and a window about 0.74 s long.
    // transform needs a power of two.
    static constexpr int fftSize = 32768;

    // Magnitudes (Hann window) of size samples from the start sample on.
    static std::vector<double> spectrum(const std::vector<float>& x, int start, int size = fftSize)
    {
        // Samples past the end of x count as zero, so a window may run off the end of the take.
        std::vector<std::complex<double>> data(size);
        const double pi = 4.0 * std::atan(1.0);
        for (int i = 0; i < size; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos(2.0 * pi * i / size);
            const int at = start + i;
            data[(size_t)i] = at < (int)x.size() ? (double)x[(size_t)at] * w : 0.0;
        }
        transform(data);
        // Only bins 0 to size/2 − 1 are kept. Magnitudes are not normalised, so they compare only
        // between spectra of the same size.
        std::vector<double> magnitude(size / 2);
        for (int k = 0; k < size / 2; ++k)
            magnitude[(size_t)k] = std::abs(data[(size_t)k]);
        return magnitude;
    }

    // The bin spacing equals rate / FFT size: about 1.346 Hz for 32768 points, or about 21.5 Hz
    // for a 2048-point frame.
    static double binHz(const std::vector<double>& m) { return rate / (2.0 * (double)m.size()); }

    // The frequency of the lowest strong peak in [low, high]: within 20 dB of
    // the strongest there, refined by a parabola through the log magnitudes.
    static double lowestStrongPeak(const std::vector<double>& m, double low, double high)
    {
        // Bins are kept inside [2, size − 2] so that refine can read both neighbours of any peak
        // found.
        const int a = std::max(2, (int)(low / binHz(m))),
                  b = std::min((int)m.size() - 2, (int)(high / binHz(m)));
        double strongest = 0.0;
        for (int k = a; k <= b; ++k)
            strongest = std::max(strongest, m[(size_t)k]);
        if (strongest <= 0.0)
            return 0.0;
        // A factor of 0.1 in magnitude is −20 dB. Using ≥ on the left and > on the right picks a
        // single bin of a flat-topped pair. The function returns 0 when the range holds no local
        // maximum.
        for (int k = a; k <= b; ++k)
            if (m[(size_t)k] >= strongest * 0.1 && m[(size_t)k] >= m[(size_t)k - 1] &&
                m[(size_t)k] > m[(size_t)k + 1])
                return refine(m, k);
        return 0.0;
    }

    // The power-weighted mean frequency within 4 % of a peak: the centre of a line that vibrato spreads.
    static double centreOfLine(const std::vector<double>& m, double peak)
    {
        if (peak <= 0.0)
            return 0.0;
        double weighted = 0.0, sum = 0.0;
        // For a peak at 261.63 Hz in a 32768-point spectrum, the sum runs over bins 186 to 202,
        // about 250 to 272 Hz. If those bins hold no power, the peak itself is returned.
        for (int k = std::max(1, (int)(peak * 0.96 / binHz(m)));
             k <= (int)(peak * 1.04 / binHz(m)) && k < (int)m.size(); ++k)
        {
            weighted += m[(size_t)k] * m[(size_t)k] * k * binHz(m);
            sum += m[(size_t)k] * m[(size_t)k];
        }
        return sum > 0.0 ? weighted / sum : peak;
    }

    static double strongestPeak(const std::vector<double>& m, double low, double high)
    {
        const int a = std::max(2, (int)(low / binHz(m))),
                  b = std::min((int)m.size() - 2, (int)(high / binHz(m)));
        // This is a plain maximum with no strength test; on an all-zero range it refines bin a.
        int best = a;
        for (int k = a; k <= b; ++k)
            if (m[(size_t)k] > m[(size_t)best])
                best = k;
        return refine(m, best);
    }

    static double centroid(const std::vector<double>& m)
    {
        double weighted = 0.0, sum = 0.0;
        // An amplitude-weighted mean frequency from 20 Hz up (bin 14 at full size), so DC and
        // sub-audio content do not pull it down. It returns 0 for silence.
        for (size_t k = (size_t)(20.0 / binHz(m)); k < m.size(); ++k)
        {
            weighted += m[k] * (double)k * binHz(m);
            sum += m[k];
        }
        return sum > 0.0 ? weighted / sum : 0.0;
    }

    // Power off the harmonic series of f0, in dB of the power above 20 Hz: over
    // the whole held note, and over short frames (46 ms) each with f0 followed
    // within 4 %, so that neither vibrato nor a detuned unison counts as
    // inharmonic; the smaller of the two.
    static double inharmonicDb(const std::vector<float>& x, int from, int to, double f0)
    {
        if (f0 <= 0.0)
            return 0.0;
        double total = 0.0, harmonic = 0.0;
        // The whole-note pass is one 32768-point window starting at from, whatever the value of
        // to.
        addHarmonicPower(spectrum(x, from), f0, total, harmonic);
        const double whole = total > 0.0 ? (total - harmonic) / total : 1.0;

        constexpr int frame = 2048;
        total = harmonic = 0.0;
        // Frames of 2048 samples overlap by half; from 0.25 s to 1.0 s this gives 31 frames. Each
        // frame re-finds f0 with centreOfLine, so a drifting pitch is followed.
        for (int start = from; start + frame <= to; start += frame / 2)
        {
            const std::vector<double> m = spectrum(x, start, frame);
            addHarmonicPower(m, centreOfLine(m, f0), total, harmonic);
        }
        const double framed = total > 0.0 ? (total - harmonic) / total : 1.0;
        // The ratio is floored at 1e-12 (−120 dB). When neither pass has any power, both ratios
        // are 1 and the result is 0 dB.
        return toDb(std::max(1e-12, std::min(whole, framed)));
    }

    static void addHarmonicPower(const std::vector<double>& m, double f0, double& total, double& harmonic)
    {
        if (f0 <= 0.0)
            return;
        for (size_t k = (size_t)(20.0 / binHz(m)); k < m.size(); ++k)
        {
            const double f = (double)k * binHz(m), p = m[k] * m[k];
            total += p;
            // Each bin from 20 Hz up is assigned to its nearest harmonic, never below the first.
            const double h = std::max(1.0, std::round(f / f0));
            // Wide enough for vibrato and a unison detune, narrow enough to tell apart the aliases,
            // which at C7 fall 7 % to 14 % of f0 away from a harmonic.
            const double width = std::max(3.0 * binHz(m), std::min(0.012 * h, 0.05) * f0);
            // The tolerance is 1.2 % of f0 per harmonic number, capped at 5 %, and never less than
            // 3 bins. At C7 (2093 Hz) in 32768 points it is about 25 Hz for h = 1 and about 105 Hz
            // from h = 5 on.
            if (std::fabs(f - h * f0) <= width)
                harmonic += p;
        }
    }

    // Maximum momentary loudness (400 ms, K-weighted) of a signal played on both channels.
    static double maxMomentaryLoudness(const std::vector<float>& x)
    {
        // The 400 ms window is 17640 samples and moves in 100 ms steps of 4410 samples. A take
        // shorter than one window returns silenceDb.
        const std::vector<double> k = kWeighted(x);
        const int window = (int)(0.4 * rate), hop = (int)(0.1 * rate);
        double loudest = 0.0;
        for (int start = 0; start + window <= (int)k.size(); start += hop)
        {
            double sum = 0.0;
            for (int i = start; i < start + window; ++i)
                sum += k[(size_t)i] * k[(size_t)i];
            // The mean square is doubled because the mono take counts as two identical channels.
            // The −0.691 dB term is the offset in the K-weighted loudness formula.
            loudest = std::max(loudest, 2.0 * sum / window);
        }
        return loudest > 0.0 ? -0.691 + 10.0 * std::log10(loudest) : silenceDb;
    }

    static double meanSquare(const std::vector<float>& x, int from, int to)
    {
        // The range is clamped to the take, and an empty range gives 0.
        from = std::max(0, from);
        to = std::min((int)x.size(), to);
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double)x[(size_t)i] * x[(size_t)i];
        return to > from ? sum / (to - from) : 0.0;
    }

    // DC over a span relative to the RMS of the signal around it.  The mean is
    // taken under a Hann window, so that a slow partial cycle at the span's ends
    // does not count as DC.
    static double dcDb(const std::vector<float>& x, int from, int to)
    {
        const double pi = 4.0 * std::atan(1.0);
        double weighted = 0.0, weights = 0.0, squares = 0.0;
        for (int i = from; i < to; ++i)
        {
            // Needs to > from; otherwise the weights sum to zero.
            const double w = 0.5 - 0.5 * std::cos(2.0 * pi * (i - from) / (to - from));
            weighted += w * x[(size_t)i];
            squares += w * x[(size_t)i] * x[(size_t)i];
            weights += w;
        }
        const double mean = weighted / weights;
        const double ac = squares / weights - mean * mean;
        // A mean below 1e-7 in magnitude counts as no DC. Otherwise the result is mean² over the
        // windowed variance, so a mean of 0.01 on an AC RMS of 0.1 gives −20 dB.
        if (mean * mean < 1e-14)
            return silenceDb;
        return ac > 0.0 ? toDb(mean * mean / ac) : 0.0;
    }

    static double peak(const std::vector<float>& x)
    {
        float p = 0.0f;
        for (float y : x)
            p = std::max(p, std::fabs(y));
        return p;
    }

    // Power in half-octave bands from f0 / 2 up, in dB of the whole, scaled to tens of dB.
    static void bandFeatures(const std::vector<double>& m, double f0, std::vector<double>& out)
    {
        double total = 0.0;
        for (double v : m)
            total += v * v;
        for (int band = 0; band < 16; ++band)
        {
            // Band b runs from f0·2^(b/2 − 1) to √2 times that. For C4, band 0 starts at 130.8 Hz
            // and band 15 at about 23.7 kHz, above Nyquist, so band 15 holds no bins and floors at
            // −6.
            const double low = f0 * std::pow(2.0, band / 2.0 - 1.0), high = low * std::sqrt(2.0);
            double power = 0.0;
            for (int k = (int)(low / binHz(m)); k < (int)(high / binHz(m)) && k < (int)m.size(); ++k)
                power += m[(size_t)k] * m[(size_t)k];
            // Each call appends 16 values, each in [−6, 0].
            out.push_back(std::max(-60.0, toDb(total > 0.0 ? power / total : 0.0)) / 10.0);
        }
    }

    // RMS of 100 ms frames relative to the loudest, scaled to tens of dB.
    static void envelopeFeatures(const std::vector<float>& x, double seconds, std::vector<double>& out)
    {
        const int frame = (int)(0.1 * rate);
        std::vector<double> frames;
        double loudest = 0.0;
        // Frames are 100 ms, or 4410 samples, so 1.5 s gives 15 values in [−6, 0], with the
        // loudest frame at 0.
        for (int start = 0; start + frame <= (int)(seconds * rate); start += frame)
        {
            frames.push_back(meanSquare(x, start, start + frame));
            loudest = std::max(loudest, frames.back());
        }
        for (double p : frames)
            out.push_back(std::max(-60.0, toDb(loudest > 0.0 ? p / loudest : 0.0)) / 10.0);
    }

private:
    static double refine(const std::vector<double>& m, int k)
    {
        // Fits a parabola through the log magnitudes of bins k−1, k and k+1. The vertex offset is
        // used only when the parabola opens downward, and it is clamped to half a bin. The 1e-30
        // keeps the log away from zero.
        const double a = std::log(m[(size_t)k - 1] + 1e-30), b = std::log(m[(size_t)k] + 1e-30),
                     c = std::log(m[(size_t)k + 1] + 1e-30);
        const double d = a - 2.0 * b + c;
        const double offset = d < 0.0 ? 0.5 * (a - c) / d : 0.0;
        return ((double)k + std::clamp(offset, -0.5, 0.5)) * binHz(m);
    }

    static void transform(std::vector<std::complex<double>>& a)
    {
        const size_t n = a.size();
        // An in-place iterative radix-2 transform: a bit-reversal permutation first, then
        // butterflies over doubling lengths. n must be a power of two, the exponent is negative
        // and the result is not scaled.
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(a[i], a[j]);
        }
        const double pi = 4.0 * std::atan(1.0);
        for (size_t length = 2; length <= n; length <<= 1)
        {
            const std::complex<double> step = std::polar(1.0, -2.0 * pi / (double)length);
            for (size_t i = 0; i < n; i += length)
            {
                std::complex<double> w(1.0);
                for (size_t j = 0; j < length / 2; ++j)
                {
                    const auto u = a[i + j], v = a[i + j + length / 2] * w;
                    a[i + j] = u + v;
                    a[i + j + length / 2] = u - v;
                    w *= step;
                }
            }
        }
    }

    // The two filters of the K weighting (a high shelf and a high pass), designed for the rate.
    static std::vector<double> kWeighted(const std::vector<float>& x)
    {
        const double pi = 4.0 * std::atan(1.0);
        // Each array holds b0, b1, b2, a1, a2, all divided by a0. The tan prewarping places the
        // corner frequencies correctly at this rate.
        double shelf[5], pass[5];
        {
            const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
            const double k = std::tan(pi * f0 / rate), vh = std::pow(10.0, gain / 20.0),
                         vb = std::pow(vh, 0.4996667741545416), a0 = 1.0 + k / q + k * k;
            shelf[0] = (vh + vb * k / q + k * k) / a0;
            shelf[1] = 2.0 * (k * k - vh) / a0;
            shelf[2] = (vh - vb * k / q + k * k) / a0;
            shelf[3] = 2.0 * (k * k - 1.0) / a0;
            shelf[4] = (1.0 - k / q + k * k) / a0;
        }
        {
            const double f0 = 38.13547087602444, q = 0.5003270373238773;
            const double k = std::tan(pi * f0 / rate), a0 = 1.0 + k / q + k * k;
            // The high pass has the fixed numerator 1, −2, 1, which puts both zeros at 0 Hz.
            pass[0] = 1.0;
            pass[1] = -2.0;
            pass[2] = 1.0;
            pass[3] = 2.0 * (k * k - 1.0) / a0;
            pass[4] = (1.0 - k / q + k * k) / a0;
        }
        std::vector<double> y(x.begin(), x.end());
        // The two stages run in series over one buffer, shelf first, each starting from zero state
        // in direct form I.
        for (const double* c : {shelf, pass})
        {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (double& v : y)
            {
                const double out = c[0] * v + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
                x2 = x1;
                x1 = v;
                y2 = y1;
                y1 = out;
                v = out;
            }
        }
        return y;
    }
};

// Renders one take and returns its left channel, exactly seconds × rate samples long. A new
// processor is built on each call, so no voice or filter state carries over from one take to the
// next.
std::vector<float> PresetMeasure::render(const std::string& presetBytes, const Take& take)
{
    // Start phases come from the C library's generator.
    std::srand(take.seed);
    MeasureProcessor p;
    p.setStateInformation(presetBytes.data(), (int)presetBytes.size());
    // Each voice draws its notes' random values and its noise from a stream of its own; another
    // seed gives every voice the streams that a voice 8 places further on would have.
    for (int v = 0; v < TessalyAudioProcessor::numVoices; ++v)
    {
        // Seed 1 gives voice v the stream number v + 1. Seed 2 gives voice 0 stream 9, which is
        // the stream voice 8 has under seed 1.
        const auto as = (uint64_t)v + 1 + 8 * (uint64_t)(take.seed - 1);
        p.voiceRandom[v].noise = 0x2545f4914f6cdd1dull * as;
        p.voiceRandom[v].draws = 0x9e3779b97f4a7c15ull * as;
    }
    p.volume = 1.0;
    // Slider indices 0–8 set a processor slider directly. Index 9 stands for the mod wheel and is
    // sent as controller 1 below. Any other index changes nothing.
    if (take.slider >= 0 && take.slider < 9)
        p.sliderValues[take.slider] = take.sliderValue;
    p.setRateAndBufferSizeDetails(rate, blockSize);
    p.prepareToPlay(rate, blockSize);

    struct Event
    {
        int sample;
        juce::MidiMessage message;
    };
    std::vector<Event> events;
    // 8192 is the pitch wheel's centre, so an unbent take sends no wheel message; 16383 bends
    // fully up.
    if (take.bend != 8192)
        events.push_back({0, juce::MidiMessage::pitchWheel(1, take.bend)});
    if (take.slider == 9)
        events.push_back(
            {0, juce::MidiMessage::controllerEvent(1, 1, (int)std::lround(take.sliderValue * 127.0))});
    for (const Note& note : take.phrase)
    {
        events.push_back({(int)std::lround(note.on * rate),
                          juce::MidiMessage::noteOn(1, note.key, (juce::uint8)note.velocity)});
        events.push_back({(int)std::lround(note.off * rate), juce::MidiMessage::noteOff(1, note.key)});
    }
    // A stable sort keeps messages at the same sample in insertion order, so the wheel and the
    // controller at sample 0 come before the first note-on.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.sample < b.sample; });

    const int total = (int)(take.seconds * rate);
    std::vector<float> out;
    out.reserve((size_t)total + blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int start = 0; start < total; start += blockSize)
    {
        juce::MidiBuffer midi;
        // Each block scans all events and passes those inside it at their offset within the block.
        // Events at or after the take's end are never sent.
        for (const Event& e : events)
            if (e.sample >= start && e.sample < start + blockSize)
                midi.addEvent(e.message, e.sample - start);
        // The one buffer is reused for every block.
        buffer.clear();
        p.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
    }
    // The last block can run past the take. For example, 1.5 s is 66150 samples, and 130 blocks
    // give 66560, which are trimmed back.
    out.resize((size_t)total);
    p.releaseResources();
    return out;
}

PresetMeasure::Result PresetMeasure::measure(int index, bool boundsOnly)
{
    // A null data pointer results in an empty preset string.
    const PresetBytes bytes = loadPresetBytes(true, index);
    return measure(index, std::string(bytes.data, bytes.data != nullptr ? (size_t)bytes.size : 0u),
                   boundsOnly);
}

PresetMeasure::Result PresetMeasure::measure(int index, const std::string& sound, bool boundsOnly)
{
    Result r;
    r.index = index;
    {
        juce::String name;
        const char* cursor = sound.data();
        // Fills name and r.category from the start of the preset bytes.
        readPresetHeader(cursor, name, r.category, sound.data(), (int)sound.size());
        r.name = name.toStdString();
    }
    // Builds a take of one note that starts at time 0 with the given key, velocity and note
    // length, and lasts seconds in total.
    auto note = [](int key, int velocity, double length, double seconds)
    {
        Take t;
        t.phrase = {{0.0, length, key, velocity}};
        t.seconds = seconds;
        return t;
    };
    Take chord;
    chord.phrase = {{0.0, 1.0, 60, 110}, {0.0, 1.0, 64, 110}, {0.0, 1.0, 67, 110}};
    chord.seconds = 1.5;

    double peak = 0.0;
    // Each take passed here can raise the running peak and the worst DC reading, which is taken
    // from 0.2 s to 1.0 s.
    auto dcOf = [&](const std::vector<float>& x)
    {
        peak = std::max(peak, Analysis::peak(x));
        // The held part, after the attack.
        r.dcDb = std::max(r.dcDb, Analysis::dcDb(x, (int)(0.2 * rate), (int)(1.0 * rate)));
    };

    // C4 struck at eight places over two bars (a bar lasts 2 s), each with its own random
    // values: the bar LFO and the note's random values can move the level from note to note.
    const std::vector<float> c4 = render(sound, note(60, 110, 1.0, 1.5));
    // This first strike at time 0 counts both as one of the spread notes and as the velocity-110
    // reference for the velocity column.
    r.loudnessFirst = Analysis::maxMomentaryLoudness(c4);
    dcOf(c4);
    {
        std::vector<double> levels = {r.loudnessFirst};
        for (int k = 1; k < spreadNotes; ++k)
        {
            // With eight notes, strike k starts at 0.5625·k s, so the last starts at 3.9375 s.
            // Each of these takes uses seed k + 1 and lasts 1.5 s past its strike.
            const double at = k * 4.5 / spreadNotes;
            Take t;
            t.phrase = {{at, at + 1.0, 60, 110}};
            t.seconds = at + 1.5;
            t.seed = (unsigned)k + 1;
            const std::vector<float> x = render(sound, t);
            // Cutting the take at the strike lines the loudness windows up with the note, as they
            // are for the first strike.
            const std::vector<float> struck(x.begin() + std::lround(at * rate), x.end());
            levels.push_back(Analysis::maxMomentaryLoudness(struck));
            peak = std::max(peak, Analysis::peak(struck));
        }
        std::sort(levels.begin(), levels.end());
        // The median is the mean of the two middle sorted levels, e.g. levels[3] and levels[4] of
        // eight, which assumes an even count.
        r.loudness = 0.5 * (levels[spreadNotes / 2 - 1] + levels[spreadNotes / 2]);
        r.loudnessSpread = levels.back() - levels.front();
    }
    const std::vector<float> chordTake = render(sound, chord);
    const double chordLoudness = Analysis::maxMomentaryLoudness(chordTake);
    dcOf(chordTake);
    // Four-note chords, major and minor seventh: where partials of the four voices meet in
    // phase, their peaks add.
    for (const auto& keys : {std::array<int, 4>{60, 64, 67, 72}, std::array<int, 4>{60, 63, 67, 70}})
    {
        Take four;
        for (int key : keys)
            four.phrase.push_back({0.0, 1.0, key, 110});
        four.seconds = 1.5;
        // These peaks go only into chordPeakDb, not into peakDb.
        const double p = Analysis::peak(render(sound, four));
        r.chordPeakDb = std::max(r.chordPeakDb, toDb(p * p));
    }
    const int keys[3] = {36, 60, 84};
    std::vector<std::vector<float>> held(3);
    for (int i = 0; i < 3; ++i)
    {
        // held[1] reuses the first C4; C2 and C6 are rendered fresh.
        held[(size_t)i] = i == 1 ? c4 : render(sound, note(keys[i], 110, 1.0, 1.5));
        dcOf(held[(size_t)i]);
    }
    // peakDb covers the C4 strikes, the three-note chord and the held notes, but not the four-note
    // chords.
    r.peakDb = toDb(peak * peak);

    // The extremes of every slider that the formulas read, and of the mod wheel.
    {
        // This processor is loaded only to read which sliders, and whether the mod wheel, the
        // preset uses; render builds its own.
        MeasureProcessor p;
        p.setStateInformation(sound.data(), (int)sound.size());
        for (int s = 0; s < 10; ++s)
        {
            // s from 0 to 8 are the sliders X1 to X9, and s = 9 is the mod wheel.
            if (s < 9 ? !p.sliderUsed[s] : !p.usesModWheel)
                continue;
            for (double value : {0.0, 1.0})
            {
                Take t = chord;
                t.slider = s;
                t.sliderValue = value;
                const std::vector<float> x = render(sound, t);
                // The lift is measured against the three-note chord with no slider change. The
                // label marks where the lift was largest, for example "X3=1" or "mdw=0".
                const double lift = Analysis::maxMomentaryLoudness(x) - chordLoudness;
                if (lift > r.sliderLiftDb)
                {
                    r.sliderLiftDb = lift;
                    r.sliderLiftAt = (s < 9 ? "X" + std::to_string(s + 1) : std::string("mdw")) +
                                     (value > 0.5 ? "=1" : "=0");
                }
                r.sliderPeak = std::max(r.sliderPeak, Analysis::peak(x));
            }
        }
        // If no extreme raised the reading, the label stays empty and the lift is reported as 0.
        if (r.sliderLiftAt.empty())
            r.sliderLiftDb = 0.0;
    }
    // With boundsOnly, measure returns here with the level, peak, DC and slider readings, and
    // leaves the spectral readings and features unmeasured.
    if (boundsOnly)
        return r;

    // Spectra start at 0.25 s, past the attack, and cover about 0.74 s of the held note.
    const int from = (int)(0.25 * rate);
    std::vector<std::vector<double>> spectra;
    for (int i = 0; i < 3; ++i)
    {
        const double f = keyFrequency(keys[i]);
        spectra.push_back(Analysis::spectrum(held[(size_t)i], from));
        const std::vector<double>& m = spectra.back();
        // Searching down to f/2.5 lets a sub-octave fundamental be found: at C4, a line found at
        // 130.8 Hz gives −1200 cents. When nothing is found, 0 cents is stored.
        const double found = Analysis::centreOfLine(m, Analysis::lowestStrongPeak(m, f / 2.5, f * 6.0));
        r.pitchCents[i] = found > 0.0 ? 1200.0 * std::log2(found / f) : 0.0;
    }
    // Brightness is expressed as a multiple of the fundamental: a centroid at 785 Hz gives 3.0 at
    // C4.
    r.centroid = Analysis::centroid(spectra[1]) / keyFrequency(60);
    // Positive when C2 is louder than C6.
    r.lowDropDb = Analysis::maxMomentaryLoudness(held[0]) - Analysis::maxMomentaryLoudness(held[2]);

    const std::vector<float> soft = render(sound, note(60, 40, 1.0, 1.5));
    r.loudnessSoft = Analysis::maxMomentaryLoudness(soft);
    r.centroidSoft = Analysis::centroid(Analysis::spectrum(soft, from)) / keyFrequency(60);

    // C7, and C7 bent up two semitones, where aliased partials move down as the played ones
    // move up. The harmonic series of the fundamental as found, so that a sub-octave voice
    // counts as harmonic.
    for (const bool bent : {false, true})
    {
        // The expected fundamental is taken from key 98 when bent, since the full bend is counted
        // as two semitones.
        const double f7 = keyFrequency(bent ? 98 : 96);
        Take t = note(96, 110, 1.0, 1.5);
        if (bent)
            t.bend = 16383;
        const std::vector<float> c7 = render(sound, t);
        const std::vector<double> c7Spectrum = Analysis::spectrum(c7, from);
        double f0 =
            Analysis::centreOfLine(c7Spectrum, Analysis::lowestStrongPeak(c7Spectrum, f7 / 2.5, f7 * 6.0));
        // If no strong peak is found, this falls back to the strongest peak within 6 %, about a
        // semitone, of the expected pitch.
        if (f0 <= 0.0)
            f0 = Analysis::strongestPeak(c7Spectrum, f7 / 1.06, f7 * 1.06);
        (bent ? r.inharmonicBentDb : r.inharmonicDb) =
            Analysis::inharmonicDb(c7, from, (int)(1.0 * rate), f0);
    }

    // A 20 ms C4 in a 1.6 s take, used for the short-note peak and for the decay tail.
    const std::vector<float> shortNote = render(sound, note(60, 110, 0.02, 1.6));
    double loudest = 0.0;
    // Finds the loudest 50 ms (2205-sample) window, moving in 10 ms steps.
    for (int start = 0; start + 2205 <= (int)shortNote.size(); start += 441)
        loudest = std::max(loudest, Analysis::meanSquare(shortNote, start, start + 2205));
    // The tail is the 50 ms from 1.52 s to 1.57 s, about 1.5 s after the note ends, taken relative
    // to the loudest window and floored at silenceDb.
    const double tail = Analysis::meanSquare(shortNote, (int)(1.52 * rate), (int)(1.57 * rate));
    r.tailDb = loudest > 0.0 ? std::max(silenceDb, toDb(tail / loudest)) : silenceDb;
    {
        const double p = Analysis::peak(shortNote);
        r.shortPeakDb = toDb(p * p);
    }

    // Features are appended in a fixed order: 16 C4 bands, 16 C2 bands, then 15 envelope values.
    // distance compares them position by position.
    Analysis::bandFeatures(spectra[1], keyFrequency(60), r.features);
    Analysis::bandFeatures(spectra[0], keyFrequency(36), r.features);
    Analysis::envelopeFeatures(c4, 1.5, r.features);
    return r;
}

bool PresetMeasure::isOtherCategory(int category)
{
    // Categories 6, 7 and 9 are Drums, SFX and Templates in categoryNames. These get their own
    // level window and are left out of the median.
    return category == 6 || category == 7 || category == 9;
}

bool PresetMeasure::shouldRespondToVelocity(const Result& r)
{
    // Basses, brass, keyboards, strings and drums; leads, pads and effects may ignore it, and so do
    // the two organs (22 B3 Organ, 23 TurboDorvOrgan), as the instrument does.
    if (r.index == 22 || r.index == 23)
        return false;
    // Categories 0, 3, 4, 5 and 6 are Basses, Brasses, Keyboards, Strings and Drums.
    return r.category == 0 || r.category == 3 || r.category == 4 || r.category == 5 || r.category == 6;
}

bool PresetMeasure::shouldBeHarmonic(const Result& r)
{
    // Drums, effects and others are not; nor four tuned sounds whose off-series partials are the
    // sound itself: 13 Icy Underground City (a 3.5 bell ratio), 31 Shooting Star (a partial that
    // sweeps down), 44 Ring Modulator (ring modulation at a free ratio) and 73 Baby Keyboard
    // (a toy's coarse steps).
    if (r.index == 13 || r.index == 31 || r.index == 44 || r.index == 73)
        return false;
    // Leaves out categories 6, 7 and 8, which are Drums, SFX and Others.
    return r.category != 6 && r.category != 7 && r.category != 8;
}

bool PresetMeasure::isKeptAsGiven(int index)
{
    return index == 4 || index == 16;
}

double PresetMeasure::medianPlayedLoudness(const std::vector<Result>& bank)
{
    // Takes the median over presets outside those categories and returns 0 if none remain; an even
    // count averages the middle pair.
    std::vector<double> levels;
    for (const Result& r : bank)
        if (!isOtherCategory(r.category))
            levels.push_back(r.loudness);
    if (levels.empty())
        return 0.0;
    std::sort(levels.begin(), levels.end());
    const size_t n = levels.size();
    return n % 2 == 1 ? levels[n / 2] : 0.5 * (levels[n / 2 - 1] + levels[n / 2]);
}

double PresetMeasure::typicalDistance(const std::vector<Result>& bank)
{
    std::vector<double> nearest;
    for (const Result& a : bank)
    {
        // Each preset's distance to its nearest other preset is collected. Results with the same
        // index are never compared, so a bank of one collects nothing and gets 1.0.
        double d = 1e300;
        for (const Result& b : bank)
            if (b.index != a.index)
                d = std::min(d, distance(a, b));
        if (d < 1e300)
            nearest.push_back(d);
    }
    if (nearest.empty())
        return 1.0;
    std::sort(nearest.begin(), nearest.end());
    // Takes the upper median of the nearest distances, floored at 1e-9, so table never divides by
    // zero.
    return std::max(1e-9, nearest[nearest.size() / 2]);
}

double PresetMeasure::distance(const Result& a, const Result& b)
{
    double sum = 0.0;
    // Euclidean distance over the features both results have; any extra features on either side
    // are ignored.
    for (size_t i = 0; i < a.features.size() && i < b.features.size(); ++i)
        sum += (a.features[i] - b.features[i]) * (a.features[i] - b.features[i]);
    return std::sqrt(sum);
}

std::string PresetMeasure::toLine(const Result& r)
{
    std::ostringstream s;
    // The field order must match fromLine. Values are written with nine significant digits. An
    // empty slider label is written as "-" so that no field is empty, and the feature count comes
    // before the features.
    s << std::setprecision(9) << r.index << '\t' << r.name << '\t' << r.category << '\t' << r.loudness << '\t'
      << r.loudnessSpread << '\t' << r.loudnessFirst << '\t' << r.loudnessSoft << '\t' << r.peakDb << '\t'
      << r.chordPeakDb << '\t' << r.dcDb << '\t' << r.pitchCents[0] << '\t' << r.pitchCents[1] << '\t'
      << r.pitchCents[2] << '\t' << r.lowDropDb << '\t' << r.centroid << '\t' << r.centroidSoft << '\t'
      << r.inharmonicDb << '\t' << r.inharmonicBentDb << '\t' << r.shortPeakDb << '\t' << r.tailDb << '\t'
      << r.sliderLiftDb << '\t' << (r.sliderLiftAt.empty() ? "-" : r.sliderLiftAt) << '\t' << r.sliderPeak
      << '\t' << r.features.size();
    for (double f : r.features)
        s << '\t' << f;
    return s.str();
}

bool PresetMeasure::fromLine(const std::string& line, Result& r)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    // 24 is the number of fixed fields up to and including the feature count, so a line with no
    // features has exactly 24.
    if (fields.size() < 24)
        return false;
    size_t i = 0;
    auto next = [&]() { return std::stod(fields[i++]); };
    r.index = (int)next();
    r.name = fields[i++];
    r.category = (int)next();
    r.loudness = next();
    r.loudnessSpread = next();
    r.loudnessFirst = next();
    r.loudnessSoft = next();
    r.peakDb = next();
    r.chordPeakDb = next();
    r.dcDb = next();
    for (double& c : r.pitchCents)
        c = next();
    r.lowDropDb = next();
    r.centroid = next();
    r.centroidSoft = next();
    r.inharmonicDb = next();
    r.inharmonicBentDb = next();
    r.shortPeakDb = next();
    r.tailDb = next();
    r.sliderLiftDb = next();
    r.sliderLiftAt = fields[i++];
    if (r.sliderLiftAt == "-")
        r.sliderLiftAt.clear();
    r.sliderPeak = next();
    const size_t count = (size_t)next();
    // The stated feature count must equal the number of fields that remain.
    if (fields.size() != i + count)
        return false;
    r.features.clear();
    while (i < fields.size())
        r.features.push_back(next());
    return true;
}

std::string PresetMeasure::table(const std::vector<Result>& bank)
{
    // Both reference values are computed over the whole bank before any row is printed.
    const double median = medianPlayedLoudness(bank);
    const double typical = typicalDistance(bank);

    std::ostringstream s;
    s << std::fixed;
    s << "# Factory presets measured at 44.1 kHz (scripts/measure-presets).\n"
         "# LUFS: median of the max momentary loudness of eight C4s at velocity 110, struck at eight places\n"
         "# over two bars (each with its own random values); spr: loudest minus softest of the eight; d: "
         "LUFS\n"
         "# minus the bank's median; vel: dB from velocity 40 to 110 (the C4 struck at time 0), and the\n"
         "# brightness ratio; peak: dBFS over C2, C4, C6, the eight C4s and a C4 chord; chord: peak dBFS of\n"
         "# the four-note chords C4 E4 G4 C5 and C4 Eb4 G4 Bb4 at velocity 110, the louder; DC: worst mean\n"
         "# relative to RMS; cents: pitch of the fundamental at C2, C4, C6; lo: loudness of C2 minus C6;\n"
         "# cent: spectral centroid / fundamental at C4; inh: power off the harmonic series at C7, and inhB\n"
         "# the same with the pitch bent up two semitones (aliases move down); short: peak dBFS of a 20 ms\n"
         "# C4; tail: level 1.5 s after it; slider: largest loudness lift at a slider's or the wheel's\n"
         "# extreme (chord) and its peak; near: the two nearest presets by spectral and envelope features,\n"
         "# as a fraction of the typical distance (the median over the bank of each preset's distance to\n"
         "# its nearest).\n";
    s << std::setprecision(1) << "# median LUFS outside drums, SFX and templates: " << median
      << "; typical distance " << std::setprecision(2) << typical << "\n";
    s << "# flags: L level window, S spread of the eight notes, V velocity, D DC, K chord reaches full "
         "scale,\n"
         "#        A top-octave aliasing (plain or bent), C clips or jumps at a slider extreme,\n"
         "#        N near-duplicate (nearer than half the typical distance)\n";
    s << "#\n";
    s << "idx name                                   cat        LUFS  spr     d   vel  bri   peak chord    "
         "DC  "
         "cents C2/C4/C6    lo  cent   inh  inhB short  tail  slider@        spk   near"
         "                                      flags\n";
    // These track the ranges for the closing summary line; the played range leaves out Drums, SFX
    // and Templates.
    double lowest = 1e9, highest = -1e9, lowestPlayed = 1e9, highestPlayed = -1e9, widest = 0.0;
    for (const Result& r : bank)
    {
        lowest = std::min(lowest, r.loudness);
        highest = std::max(highest, r.loudness);
        widest = std::max(widest, r.loudnessSpread);
        if (!isOtherCategory(r.category))
        {
            lowestPlayed = std::min(lowestPlayed, r.loudness);
            highestPlayed = std::max(highestPlayed, r.loudness);
        }
        std::vector<std::pair<double, int>> near;
        for (const Result& o : bank)
            if (o.index != r.index)
                near.push_back({distance(r, o) / typical, o.index});
        std::sort(near.begin(), near.end());

        std::string flags;
        // Flag L compares the preset's loudness with the bank median, using a window chosen by
        // category.
        const double window = isOtherCategory(r.category) ? otherLevelWindowDb : playedLevelWindowDb;
        if (std::fabs(r.loudness - median) > window)
            flags += 'L';
        if (r.loudnessSpread > wideSpreadDb)
            flags += 'S';
        if (shouldRespondToVelocity(r) && r.loudnessFirst - r.loudnessSoft < minVelocityRangeDb)
            flags += 'V';
        if (r.dcDb > maxDcDb)
            flags += 'D';
        // chordPeakDb is 10·log10 of the peak squared, which equals 20·log10 of the peak, so it
        // compares directly with clipLevel expressed in dB.
        if (r.chordPeakDb >= 20.0 * std::log10(clipLevel))
            flags += 'K';
        if (shouldBeHarmonic(r) && std::max(r.inharmonicDb, r.inharmonicBentDb) > maxTopOctaveInharmonicDb)
            flags += 'A';
        if (r.sliderLiftDb > maxSliderLiftDb || r.sliderPeak >= clipLevel)
            flags += 'C';
        if (!near.empty() && near[0].first < minDistanceRatio)
            flags += 'N';

        // Names longer than 38 characters are cut to 37 plus "~" to keep the column width.
        std::string name = r.name.size() > 38 ? r.name.substr(0, 37) + "~" : r.name;
        s << std::setw(3) << r.index << ' ' << std::left << std::setw(38) << name << ' ' << std::setw(9)
          << categoryNames[std::clamp(r.category, 0, 9)] << std::right << std::setprecision(1) << std::setw(7)
          << r.loudness << std::setw(5) << r.loudnessSpread << std::setw(6) << r.loudness - median
          << std::setw(6) << r.loudnessFirst - r.loudnessSoft << std::setprecision(2) << std::setw(5)
          << (r.centroidSoft > 0.0 ? r.centroid / r.centroidSoft : 0.0) << std::setprecision(1)
          << std::setw(7) << r.peakDb << std::setw(6) << r.chordPeakDb << std::setw(6)
          << std::max(-99.0, r.dcDb) << std::setprecision(0) << std::setw(7) << r.pitchCents[0]
          << std::setw(6) << r.pitchCents[1] << std::setw(6) << r.pitchCents[2] << std::setprecision(1)
          << std::setw(6) << r.lowDropDb << std::setprecision(2) << std::setw(6) << r.centroid
          << std::setprecision(1) << std::setw(6) << r.inharmonicDb << std::setw(6) << r.inharmonicBentDb
          << std::setw(6) << std::max(-99.0, r.shortPeakDb) << std::setw(6) << std::max(-99.0, r.tailDb)
          << std::setw(6) << r.sliderLiftDb << ' ' << std::left << std::setw(6)
          << (r.sliderLiftAt.empty() ? "-" : r.sliderLiftAt) << std::right << std::setprecision(2)
          << std::setw(6) << r.sliderPeak << "   ";
        std::ostringstream n;
        n << std::fixed << std::setprecision(2);
        for (size_t k = 0; k < 2 && k < near.size(); ++k)
        {
            // near holds preset indices, which are used here as positions in bank. This matches
            // only when the bank is sorted by index and each index equals its position.
            const std::string other = bank[(size_t)near[k].second].name;
            n << (k ? ", " : "") << (other.size() > 14 ? other.substr(0, 13) + "~" : other) << ' '
              << near[k].first;
        }
        s << std::left << std::setw(42) << n.str() << std::right << ' ' << (flags.empty() ? "-" : flags)
          << "\n";
    }
    // The summary line follows all the rows.
    s << std::setprecision(1) << "# loudness span " << highest - lowest << " dB (" << lowest << " to "
      << highest << "); outside drums, SFX and templates " << highestPlayed - lowestPlayed
      << " dB; widest spread of the eight notes " << widest << " dB\n";
    return s.str();
}
