/*
 * Tests voice rendering in TessalyAudioProcessor through VoiceTestDriver, which schedules note-ons
 * and note-offs at sample positions, renders up to a sample and records one value per sample. The
 * tests cover random values and time buffers under mono legato, glide duration and shape, reattack
 * and shortened glide when an older key is released, release on the note's first sample, events at
 * a block's end, an envelope struck while it fades, the monopoly lead swap, random values kept
 * across a release in the same block, and silence from free voices. Most checks read the
 * processor's internal buffers and voice state directly.
 */
#include "VoiceTestDriver.h"

#include "engine/Curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Index of the waveform formula slot, set by tests that need a known voice output.
constexpr int waveForm = TessalyAudioProcessor::waveFormSlot;

// True for multiples of 0.01 in [0, 1]. For example, 0.37 gives 37.0 and passes, while 0.375 gives
// 37.5 and fails.
bool isRandomStep(double value)
{
    return value >= 0.0 && value <= 1.0 && std::abs(value * 100.0 - std::round(value * 100.0)) < 1e-9;
}

// The values the renderer draws next on the voice for a fresh mono note after
// silence: rdm2, rdm4, rdm6, rdm8, then rdm1, rdm3, .., rdm9.  The voice's
// stream is left where it was.
std::array<double, 9> nextMonoDraws(TessalyAudioProcessor& p, int voice)
{
    // The stream is saved and then restored, so the note rendered afterwards draws these same
    // values. Index n ends up holding rdm(n+1).
    const TessalyAudioProcessor::VoiceRandom saved = p.voiceRandom[voice];
    std::array<double, 9> rdm{};
    for (int n : {1, 3, 5, 7, 0, 2, 4, 6, 8})
        rdm[(size_t)n] = p.drawRandomValue(voice);
    p.voiceRandom[voice] = saved;
    return rdm;
}
} // namespace

TEST(VoiceRenderingTest, MonoLegatoKeepsOddRandomValuesAndRestartsOnlyTheNoteTime)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::monophonic);
    // Sample positions: the legato note arrives while key 57 is held, and the last note comes long
    // after both keys are released at 2000.
    const int first = 10, legato = 1000, afterSilence = 100000;

    driver.on(first, 57);
    driver.renderUntil(500);
    // Voice 0's state for the first note, kept for comparison after the legato note.
    const VoiceEvent a = p.voiceState[0];

    driver.on(legato, 60);
    driver.renderUntil(legato + 1);
    const VoiceEvent b = p.voiceState[0];
    // On the legato note, note time restarts at 0 while phrase time keeps counting from the first
    // note: (1000 − 10) samples times the sample interval.
    EXPECT_EQ(driver.at(legato, p.monoNoteTimeBuffer), 0.0);
    EXPECT_NEAR(driver.at(legato, p.monoPhraseTimeBuffer), (legato - first) * p.sampleInterval, 1e-9);

    int evenChanged = 0;
    // Index n holds rdm(n+1). Even indices (rdm1, rdm3 and so on) must carry over, while at least
    // one of rdm2, rdm4, rdm6 and rdm8 must be drawn anew.
    for (int n = 0; n < 9; ++n)
    {
        EXPECT_TRUE(isRandomStep(b.rdm[n])) << n;
        if (n % 2 == 0)
            EXPECT_EQ(b.rdm[n], a.rdm[n]) << "rdm" << n + 1;
        else
            evenChanged += b.rdm[n] != a.rdm[n];
    }
    EXPECT_GT(evenChanged, 0);

    // Released, then struck again while the voice fades: a new phrase.
    driver.off(2000, 60);
    driver.off(2000, 57);
    driver.on(afterSilence, 64);
    driver.renderUntil(afterSilence + 1);
    ASSERT_EQ(p.voiceState[0].key, 64);
    EXPECT_EQ(driver.at(afterSilence, p.monoPhraseTimeBuffer), 0.0);
    EXPECT_EQ(driver.at(afterSilence, p.monoNoteTimeBuffer), 0.0);
    EXPECT_FALSE(p.voiceState[0].glideActive);
}

namespace
{
struct GlideCase
{
    double portamento;
    int interval; // semitones
};
} // namespace

TEST(VoiceRenderingTest, LegatoGlideTakesTheTimeThePortamentoSetsWhateverTheInterval)
{
    // Octaves, a semitone and a fifth down share each portamento setting, so any change in glide
    // time with the interval would show.
    const GlideCase cases[] = {{0.0, 12}, {0.5, 12}, {0.5, 1}, {0.5, -7}, {1.0, 12}, {1.0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "portamento " << c.portamento << ", " << c.interval << " semitones");
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        p.setPlayMode(PlayMode::monophonic);
        p.portamento = c.portamento;
        const int from = 57, to = 57 + c.interval;
        // Target and starting frequencies come from the processor's own key table, so arrival can
        // be tested by exact equality.
        const double target = p.noteFrequency[to];
        const double start = p.noteFrequency[from];

        driver.on(0, from);
        const int strike = 1000;
        driver.renderUntil(strike);
        driver.on(strike, to);
        // The glide lasts the internal rate times 10^(3·portamento)/100 samples. Portamento 0.5
        // gives about 0.316 s and 1.0 gives 10 s. Portamento 0 means one sample, so the pitch
        // jumps at once.
        const double glideSamples =
            c.portamento > 0.0 ? p.internalSampleRate * std::pow(10.0, 3.0 * c.portamento) / 100.0 : 1.0;
        const auto frequency =
            driver.record(strike + (int)glideSamples + 1000, [&] { return p.frequencyBuffers[0]; });

        // Arrival is the first sample exactly equal to the target, counted inclusively from the
        // strike, and must fall within 2 samples of the glide length. After it, the frequency must
        // stay exactly on the target.
        const auto arrival = std::find(frequency.begin(), frequency.end(), target);
        ASSERT_NE(arrival, frequency.end());
        const double took = (double)(arrival - frequency.begin()) + 1.0;
        EXPECT_NEAR(took, std::ceil(glideSamples), 2.0);
        EXPECT_TRUE(std::all_of(arrival, frequency.end(), [&](double f) { return f == target; }));
        if (c.portamento > 0.0)
        {
            // Linear in Hz: halfway in time is halfway in frequency.
            const double middle = frequency[(size_t)(glideSamples / 2.0)];
            EXPECT_NEAR(middle, (start + target) / 2.0, std::abs(target - start) * 0.01);
        }
    }
}

TEST(VoiceRenderingTest, OlderKeyReleasedSoonAfterALegatoNoteRestartsTheAttackAndMayShortenTheGlide)
{
    struct Case
    {
        bool releasePortamento;
        double delay; // seconds from the legato note to the older key's release
        bool shortened;
        bool reattack;
    };
    // Release portamento decides whether the glide is shortened. The expected weight 1 −
    // noteTime/0.04 reaches zero at 0.04 s, so the 0.01 s release reattacks and the 0.1 s one does
    // not.
    const Case cases[] = {
        {true, 0.01, true, true},
        {false, 0.01, false, true},
        {true, 0.1, true, false},
        {false, 0.1, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "release portamento " << c.releasePortamento << ", " << c.delay << " s");
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        p.setPlayMode(PlayMode::monophonic);
        p.portamento = 0.5;
        p.releasePortamento = c.releasePortamento ? 1 : 0;
        const double target = p.noteFrequency[69];

        driver.on(0, 57);
        const int legato = 10000;
        const int release = legato + driver.samples(c.delay);
        driver.on(legato, 69);
        driver.off(release, 57);
        // Rendering stops at the release, so the recording starts there and arrival is measured
        // from the release sample.
        driver.renderUntil(release);
        const auto frequency = driver.record(legato + 40000, [&] { return p.frequencyBuffers[0]; });
        const VoiceEvent& state = p.voiceState[0];
        ASSERT_TRUE(state.overlapReleased);

        const int arrival =
            release + (int)(std::find(frequency.begin(), frequency.end(), target) - frequency.begin());
        // An unshortened glide at portamento 0.5 ends 10^1.5/100 s (about 0.316 s) after the
        // legato note.
        const int fullGlide = legato + (int)std::ceil(p.internalSampleRate * std::pow(10.0, 1.5) / 100.0);
        // Shortened: the rest takes as long as the newer note has been held.
        EXPECT_NEAR(arrival, c.shortened ? release + (release - legato) : fullGlide, 3);

        // Note time of the newer note at the sample before the release, which is (release − legato
        // − 1) samples.
        const double noteTime = (release - legato - 1) * p.sampleInterval;
        if (c.reattack)
        {
            EXPECT_NEAR(state.reattackTime, noteTime, 1e-6);
            // For example, a noteTime of 0.01 s gives a weight of 1 − 0.25 = 0.75.
            EXPECT_NEAR(state.reattackWeight, 1.0 - noteTime / 0.04, 1e-5);
        }
        else
        {
            EXPECT_EQ(state.reattackWeight, 0.0f);
        }
    }
}

TEST(VoiceRenderingTest, NoteReleasedAtTheSampleItStartsReleasesFromTheEarlierLevel)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    ASSERT_TRUE(driver.set(waveForm, "ENV1"));
    // An earlier level at release for voice 0 and envelope 0. A note struck and released on the
    // same sample never rises, so its release must start from this level and must leave it
    // unchanged.
    p.levelAtRelease[0][0] = 0.25;

    driver.on(50, 60);
    driver.off(50, 60);
    driver.block(256);
    EXPECT_EQ(p.voiceState[0].kind, VoiceEventKind::released);
    // Time since note-off starts at 0 on the very sample of the strike.
    EXPECT_EQ(p.timeSinceNoteOffBuffers[0][50], 0.0);
    EXPECT_DOUBLE_EQ(p.envelopeBuffers[0][0][50], 0.25);
    EXPECT_EQ(p.levelAtRelease[0][0], 0.25);
}

// Events that land on the block's end (as an odd device block does from
// 176 kHz on) are all applied: a release and a new strike there both count.
TEST(VoiceRenderingTest, EveryEventAtTheBlockEndIsApplied)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    driver.on(0, 60);
    driver.block(64);
    ASSERT_EQ(p.voiceState[0].kind, VoiceEventKind::noteOn);

    // Holds the processor's lock while its internals are driven directly, without going through
    // processBlock.
    const juce::ScopedLock lock(p);
    p.previousBlockLength = p.blockLength;
    // A 32-sample block, with both events stamped 32, the block's end.
    p.blockLength = 32;
    p.handleMidiMessage(juce::MidiMessage::noteOff(1, 60), 32, 32);
    p.handleMidiMessage(juce::MidiMessage::noteOn(1, 60, (juce::uint8)80), 32, 32);
    ASSERT_EQ(p.eventQueue[0].size(), 2u);
    // Both queued events must be applied: the voice ends struck again at velocity 80/127 (about
    // 0.63), with noteOnReset set and the queue empty.
    p.renderVoiceWithEvents(0);

    EXPECT_TRUE(p.eventQueue[0].empty());
    EXPECT_EQ(p.voiceState[0].kind, VoiceEventKind::noteOn);
    EXPECT_DOUBLE_EQ(p.voiceState[0].velocity, 80 / 127.0);
    EXPECT_TRUE(p.noteOnReset[0]);
}

TEST(VoiceRenderingTest, NoteStruckWhileFadingHoldsEachEnvelopeUntilTheAttackRisesAboveIt)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    ASSERT_TRUE(driver.set(waveForm, "ENV1"));
    // The attack rises in a straight line over its log axis; the release keeps the level.
    Curve& attack = *p.envAttackCurves[0];
    // An attack table rising linearly from 0 to 1 across its width, and a release table of all 1s
    // that holds the level.
    for (int c = 0; c < attack.width; ++c)
        attack.table[(size_t)c] = c / (double)(attack.width - 1);
    std::fill(p.envReleaseCurves[0]->table.begin(), p.envReleaseCurves[0]->table.end(), 1.0);
    // Attack value t seconds after a strike, read on the axis log(60t + 1). For t = 2 that is
    // log(121), about 4.80.
    auto attackAt = [&](double t) { return attack.lookup(std::log(60.0 * t + 1.0)); };

    // Released at 2 s and struck again at 2.5 s while the release holds the level.
    const int release = driver.samples(2.0), strike = driver.samples(2.5);
    driver.on(0, 60);
    driver.off(release, 60);
    driver.on(strike, 60);
    const auto env = driver.record(driver.samples(5.0), [&] { return p.envelopeBuffers[0][0]; });

    // The level the release keeps: the attack's value one sample before the release.
    const double level = attackAt(2.0 - p.sampleInterval);
    EXPECT_NEAR(env[10], attackAt(10 * p.sampleInterval), 1e-9);
    EXPECT_NEAR(env[(size_t)release + 100], level, 1e-9);
    // Struck again: the envelope stays at the level it had ...
    EXPECT_DOUBLE_EQ(env[(size_t)strike], env[(size_t)strike - 1]);
    EXPECT_DOUBLE_EQ(env[(size_t)strike + driver.samples(1.0)], env[(size_t)strike - 1]);
    // ... until the restarted attack passes it, at 2 s after the strike.
    const size_t late = (size_t)strike + (size_t)driver.samples(2.2);
    // A point 0.2 s past the crossing must follow the plain restarted attack and lie above the
    // held level.
    EXPECT_NEAR(env[late], attackAt(2.2), 1e-6);
    EXPECT_GT(env[late], level);
}

TEST(VoiceRenderingTest, MonopolyLeadSwapTurnsTheLeadVoiceIntoAChordVoice)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::monopoly);
    // The second key is struck while the first is held, which triggers the swap at sample 300.
    const int second = 300;
    driver.on(100, 60);
    driver.on(second, 64);
    driver.renderUntil(second + 1);

    // The mono role moves to voice 1, while voice 0 keeps key 60 and sounds as a chord voice.
    EXPECT_EQ(p.currentMonoVoice, 1);
    EXPECT_TRUE(p.leadVoiceInChord);
    EXPECT_EQ(p.voiceState[0].key, 60);
    EXPECT_EQ(p.voiceState[0].kind, VoiceEventKind::noteOn);
    EXPECT_FALSE(p.voiceState[0].swapLead);
    // The former lead's time since note-on restarts at the swap; it now renders as a chord voice.
    EXPECT_EQ(driver.at(second, p.timeSinceNoteOnBuffers[0]), 0.0);
    const auto f0 = driver.record(second + 500, [&] { return p.frequencyBuffers[0]; });
    // As a chord voice, voice 0 holds its stored frequency on every sample, with no glide.
    EXPECT_TRUE(std::all_of(f0.begin(), f0.end(), [&](double f) { return f == p.voiceState[0].frequency; }));
    EXPECT_EQ(p.voiceState[1].kind, VoiceEventKind::free);

    // The next chord's first note goes to voice 1, now the mono voice.
    const int next = driver.now + driver.samples(0.2);
    // The strike comes 0.2 s after the current position and opens a new chord.
    driver.on(next, 67);
    driver.renderUntil(next + 1);
    EXPECT_EQ(p.voiceState[1].key, 67);
    EXPECT_FALSE(p.leadVoiceInChord);
    EXPECT_EQ(driver.at(next, p.monoNoteTimeBuffer), 0.0);
    // Voice 0 is released when the new chord starts, although key 60 was never let go.
    EXPECT_EQ(p.voiceState[0].kind, VoiceEventKind::released);
}

// Random values are drawn when a note is reached; a release queued in the
// same block must keep them for the rest of the note.
TEST(VoiceRenderingTest, ReleaseInTheSameBlockKeepsTheNotesRandomValues)
{
    {
        SCOPED_TRACE("monophonic");
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        p.setPlayMode(PlayMode::monophonic);
        // Drawn in the mono order and restored, so the note draws exactly these values.
        const auto expected = nextMonoDraws(p, 0);
        driver.on(10, 60);
        driver.off(20, 60);
        driver.block(64);
        EXPECT_EQ(p.voiceState[0].kind, VoiceEventKind::released);
        for (int n = 0; n < 9; ++n)
            EXPECT_EQ(p.voiceState[0].rdm[n], expected[(size_t)n]) << "rdm" << n + 1;
    }
    {
        SCOPED_TRACE("monopoly chord voice");
        VoiceTestDriver driver;
        TessalyAudioProcessor& p = driver.processor;
        p.setPlayMode(PlayMode::monopoly);
        // For this chord voice the expected values are drawn in plain order, rdm1 to rdm9, unlike
        // the mono order.
        const TessalyAudioProcessor::VoiceRandom saved = p.voiceRandom[2];
        std::array<double, 9> expected{};
        for (double& value : expected)
            value = p.drawRandomValue(2);
        p.voiceRandom[2] = saved;
        driver.on(10, 60);
        // The second key goes to voice 2 as a chord voice and is released at sample 20, in the
        // same 64-sample block.
        driver.on(15, 64);
        driver.off(20, 64);
        driver.block(64);
        EXPECT_EQ(p.voiceState[2].kind, VoiceEventKind::released);
        for (int n = 0; n < 9; ++n)
            EXPECT_EQ(p.voiceState[2].rdm[n], expected[(size_t)n]) << "rdm" << n + 1;
    }
}

TEST(VoiceRenderingTest, VoiceThatFadedOutStaysSilentWithoutBeingWrittenAgain)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    // A constant waveform of 1, so a sounding voice's output is nonzero.
    ASSERT_TRUE(driver.set(waveForm, "1"));
    driver.on(0, 60);
    driver.off(driver.blockSize, 60);
    driver.renderUntil(driver.blockSize * 2);
    // The voice that took the note is found by its released state, not assumed to be voice 0.
    int voice = -1;
    for (int v = 0; v < TessalyAudioProcessor::numVoices; ++v)
        if (p.voiceState[v].kind == VoiceEventKind::released)
            voice = v;
    ASSERT_GE(voice, 0);

    // Three seconds of fading, then free: silent over the whole buffer.
    driver.renderUntil(driver.blockSize * 2 + driver.samples(3.0) + driver.blockSize * 2);
    ASSERT_EQ(p.voiceState[voice].kind, VoiceEventKind::free);
    const double* out = p.voiceOutputs[voice];
    EXPECT_TRUE(std::all_of(out, out + driver.blockSize, [](double x) { return x == 0.0; }));
    // silentOutputLength records that the whole block is already zero.
    EXPECT_EQ(p.silentOutputLength[voice], driver.blockSize);

    // Something else wrote into it: the next free block writes the silence again.
    p.voiceOutputs[voice][0] = 5.0;
    driver.block(driver.blockSize);
    EXPECT_TRUE(std::all_of(out, out + driver.blockSize, [](double x) { return x == 0.0; }));

    // Struck again, the voice sounds.
    driver.on(driver.now, 60);
    driver.block(driver.blockSize);
    // Any voice may take the new strike, so the loudest last sample across all voices is checked.
    double loudest = 0.0;
    for (int v = 0; v < TessalyAudioProcessor::numVoices; ++v)
        loudest = std::max(loudest, std::fabs(p.voiceOutputs[v][driver.blockSize - 1]));
    EXPECT_GT(loudest, 0.0);
}

TEST(VoiceRenderingTest, FreeVoiceIsSilentAndEmptySegmentsRenderNothing)
{
    VoiceTestDriver driver;
    TessalyAudioProcessor& p = driver.processor;
    p.setPlayMode(PlayMode::polyphonic);
    ASSERT_TRUE(driver.set(waveForm, "1"));
    // Voice 3's buffer is filled with 7s so that any sample the renderer writes shows up.
    std::fill(p.voiceOutputs[3], p.voiceOutputs[3] + 64, 7.0);

    // The last two arguments bound a half-open range: 10 to 10 and 20 to 5 are empty and leave the
    // buffer alone, while 0 to 32 zeroes samples 0 through 31 and leaves sample 32 at 7.
    p.renderPolyVoice(3, 10, 10);
    p.renderPolyVoice(3, 20, 5);
    EXPECT_EQ(p.voiceOutputs[3][10], 7.0);
    p.renderPolyVoice(3, 0, 32);
    EXPECT_TRUE(std::all_of(p.voiceOutputs[3], p.voiceOutputs[3] + 32, [](double x) { return x == 0.0; }));
    EXPECT_EQ(p.voiceOutputs[3][32], 7.0);

    p.setPlayMode(PlayMode::monophonic);
    // A free mono voice also writes zeros over the range it renders.
    p.renderMonoVoice(0, 16);
    EXPECT_TRUE(std::all_of(p.voiceOutputs[0], p.voiceOutputs[0] + 16, [](double x) { return x == 0.0; }));
}
