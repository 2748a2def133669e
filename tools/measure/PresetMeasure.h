#pragma once

#include <string>
#include <vector>

// Measures a factory preset as a sound designer does: renders it for a fixed
// set of notes at 44.1 kHz and reads level, DC, pitch, brightness, aliasing,
// tail, velocity response and what the sliders' extremes do to the level.
// The bank's bounds are kept here too, so that the table and the tests agree.
class PresetMeasure
{
public:
    // Bounds the factory bank keeps.
    static constexpr double maxDcDb = -40.0;           // DC relative to RMS
    static constexpr double playedLevelWindowDb = 3.0; // from the median, outside drums, SFX, templates
    static constexpr double otherLevelWindowDb = 6.0;  // drums, SFX and templates
    static constexpr double clipLevel = 0.999;         // a sample this large has been clipped
    static constexpr double maxSliderLiftDb = 6.0;     // loudness gained at a slider's or the wheel's extreme
    static constexpr double minVelocityRangeDb = 6.0;  // for the instruments that should respond
    static constexpr double maxTopOctaveInharmonicDb = -30.0;
    static constexpr double minDistanceRatio = 0.5; // of the typical distance, for distinct presets
    static constexpr double wideSpreadDb = 6.0;     // notes struck at other times differ this much
    static constexpr int spreadNotes = 8;           // struck over two bars at 120 bpm

    struct Result
    {
        int index = 0;
        std::string name;
        int category = 0;
        double loudness = -200.0;      // median of the notes' max momentary LUFS, C4 at velocity 110
        double loudnessSpread = 0.0;   // loudest minus softest of those notes
        double loudnessFirst = -200.0; // the first of them, struck at time 0
        double loudnessSoft = -200.0;  // the first at velocity 40
        double peakDb = -200.0;        // over every render at the stored settings
        double chordPeakDb = -200.0;   // four-note chords C4 E4 G4 C5 and C4 Eb4 G4 Bb4 at velocity 110
        double dcDb = -200.0;          // worst DC relative to RMS
        double pitchCents[3] = {};     // C2, C4, C6
        double lowDropDb = 0.0;        // loudness of C2 minus that of C6
        double centroid = 0.0;         // spectral centroid / fundamental at C4
        double centroidSoft = 0.0;     // the same at velocity 40
        double inharmonicDb = 0.0;     // power off the harmonic series at C7
        double inharmonicBentDb = 0.0; // the same with the pitch bent up two semitones
        double shortPeakDb = -200.0;   // peak of a 20 ms C4
        double tailDb = -200.0;        // 1.5 s after a 20 ms note, relative to its loudest
        double sliderLiftDb = -200.0;  // largest loudness gain at a slider or wheel extreme
        std::string sliderLiftAt;      // which extreme
        double sliderPeak = 0.0;       // largest sample at any extreme
        std::vector<double> features;  // spectral and temporal features for the distance
    };

    // Everything of the table.  With boundsOnly, only loudness, peak, DC and
    // the slider extremes are measured.
    static Result measure(int factoryIndex, bool boundsOnly = false);
    // The same for a sound given as its preset bytes, listed under factoryIndex.
    static Result measure(int factoryIndex, const std::string& presetBytes, bool boundsOnly = false);

    // Whether a preset belongs to drums, SFX or templates, which get the wider window.
    static bool isOtherCategory(int category);
    // Whether the velocity bound applies: keys, basses, plucks, brass, strings, drums.
    static bool shouldRespondToVelocity(const Result& r);
    // Whether the top-octave aliasing bound applies (tuned, meant to be harmonic).
    static bool shouldBeHarmonic(const Result& r);
    // Presets given byte for byte, whose sound is kept as it is.
    static bool isKeptAsGiven(int factoryIndex);

    // Median loudness of the presets that the narrow window covers.
    static double medianPlayedLoudness(const std::vector<Result>& bank);
    static double distance(const Result& a, const Result& b);
    // The median over the bank of each preset's distance to its nearest neighbour.
    static double typicalDistance(const std::vector<Result>& bank);

    // One raw line per preset (for merging measurements made in parallel) and back.
    static std::string toLine(const Result& r);
    static bool fromLine(const std::string& line, Result& r);

    // The whole table, with its summary and the bounds each preset misses.
    static std::string table(const std::vector<Result>& bank);

    static const char* const categoryNames[10];

private:
    struct Note
    {
        double on, off;
        int key, velocity;
    };
    struct Take
    {
        std::vector<Note> phrase;
        double seconds = 1.5;
        int slider = -1;          // 0..8, or 9 for the mod wheel
        double sliderValue = 0.0; // 0..1
        int bend = 8192;          // pitch wheel from the start, 0..16383
        unsigned seed = 1;        // for start phases, noise and the notes' random values
    };
    static std::vector<float> render(const std::string& presetBytes, const Take& take);
    class Analysis;
};
