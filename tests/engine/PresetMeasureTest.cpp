// The preset measuring tool reads what the bank's bounds rely on: notes that
// differ from strike to strike, chords that clip, aliasing that a bend shows
// and short notes that are not heard.

#include "ChunkBuilder.h"
#include "PresetMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// A polyphonic sound without filter playing Wave Form on VCO1 at the key, bent by the wheel.
std::string sound(const std::string& waveForm, const ChunkBuilder& curves = ChunkBuilder())
{
    ChunkBuilder b;
    b.text("PGNM", "Fixture").integer("CATG", 4).text("WVFM", waveForm).text("FREQ", "0").text("RESO", "0");
    b.text("HELP", "").integer("FTYP", 4).integer("POLY", 1).real("PORT", 0.0f);
    b.text("VCO1", "f * 1.1225 ^ ptb").append(curves);
    return std::string(b.bytes.begin(), b.bytes.end());
}

const double clipDb = 20.0 * std::log10(PresetMeasure::clipLevel);

TEST(PresetMeasure, NotesStruckAtOtherTimesDrawTheirOwnRandomValues)
{
    const PresetMeasure::Result drawn =
        PresetMeasure::measure(0, sound("sin(VCO1) * (0.05 + rdm1) * 4"), true);
    EXPECT_GT(drawn.loudnessSpread, PresetMeasure::wideSpreadDb);
    EXPECT_GT(drawn.loudness, drawn.loudnessFirst - drawn.loudnessSpread);

    const PresetMeasure::Result steady = PresetMeasure::measure(0, sound("sin(VCO1) * 4"), true);
    EXPECT_LT(steady.loudnessSpread, 0.1);
    EXPECT_NEAR(steady.loudness, steady.loudnessFirst, 0.1);
}

TEST(PresetMeasure, FourVoicesThatMeetInPhaseClipTheChord)
{
    // Each voice reaches 12 x 0.05 = 0.6 of full scale, four together up to 2.4.
    EXPECT_GE(PresetMeasure::measure(0, sound("sin(VCO1) * 12"), true).chordPeakDb, clipDb);
    // 4 x 0.05 = 0.2 each, four together at most 0.8.
    EXPECT_LT(PresetMeasure::measure(0, sound("sin(VCO1) * 4"), true).chordPeakDb, clipDb);
}

TEST(PresetMeasure, ABendRevealsAliasingThatC7Hides)
{
    // The tenth partial of C7 lies at 20.9 kHz; bent up to D7 it passes 22.05 kHz and folds back.
    const PresetMeasure::Result edge = PresetMeasure::measure(0, sound("(sin(VCO1) + sin(VCO1 * 10)) * 2"));
    EXPECT_LT(edge.inharmonicDb, PresetMeasure::maxTopOctaveInharmonicDb);
    EXPECT_GT(edge.inharmonicBentDb, PresetMeasure::maxTopOctaveInharmonicDb);

    // A sine bent to D7 is read against the series of D7.
    const PresetMeasure::Result sine = PresetMeasure::measure(0, sound("sin(VCO1) * 4"));
    EXPECT_LT(sine.inharmonicDb, -60.0);
    EXPECT_LT(sine.inharmonicBentDb, -60.0);
}

TEST(PresetMeasure, AShortNoteOfASlowSwellIsFarBelowAHeldOne)
{
    // One voice at full level peaks at 4 x 0.05 = 0.2 of full scale.
    const double held = 20.0 * std::log10(0.2);
    EXPECT_NEAR(PresetMeasure::measure(0, sound("sin(VCO1) * ENV1 * 4")).shortPeakDb, held, 0.5);

    // ENV1 reaches 1 only after about a second: a 20 ms note ends at a fifth of it.
    ChunkBuilder swell;
    swell.curve("ENV1", {{0, 94}, {94, 0}, {172, 0}});
    EXPECT_LT(PresetMeasure::measure(0, sound("sin(VCO1) * ENV1 * 4", swell)).shortPeakDb, held - 12.0);
}
} // namespace
